#pragma once
// A field's caption above it: it names the field while the field holds text, where a placeholder would be gone.

#include <QLabel>
#include <QWidget>

namespace field_caption {

// A muted plain-text label for `field`, named after it ("<field>Label"); its text is set where the form's texts are.
inline QLabel* make(QWidget* field, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(field->objectName() + QStringLiteral("Label"));
    label->setTextFormat(Qt::PlainText);
    label->setProperty("muted", true);
    label->setBuddy(field);
    return label;
}

}  // namespace field_caption
