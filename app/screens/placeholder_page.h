#pragma once
// The look of a screen that is not built yet: its name, centred, and one line of detail.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace placeholder_page {

// Fills `page` with the title and a detail label, and returns the detail label for the screen to update.
inline QLabel* build(QWidget* page, const QString& title, const QString& detail = {}) {
    page->setProperty("page", true);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setAlignment(Qt::AlignCenter);
    QFont f = heading->font();
    f.setPixelSize(28);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    auto* line = new QLabel(detail, page);
    line->setObjectName(QStringLiteral("placeholderDetail"));
    line->setProperty("muted", true);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addWidget(line);
    layout->addStretch();
    return line;
}

}  // namespace placeholder_page
