#pragma once
// The label that names a field: the one whose buddy it is, searched among the widgets around it.

#include <QLabel>
#include <QWidget>

inline QLabel* captionOf(QWidget* field, QWidget* within) {
    for (QLabel* label : within->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}
