#pragma once
// Small helpers the screens share: a theme colour as a label's style sheet (hexArgb is in theme_tokens.h), restyling
// only on a change, pixel-sized fonts.

#include "theme/theme_tokens.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// "color: #AARRGGBB;" for a label's style sheet.
inline QString colorRule(Argb c) {
    return QStringLiteral("color: %1;").arg(hexArgb(argb(c)));
}

// Restyling costs a polish of the widget and its children: a sheet is set only when it changed.
inline void setStyleSheetIfChanged(QWidget* w, const QString& sheet) {
    if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

inline void setPixelSize(QWidget* w, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    w->setFont(f);
}
