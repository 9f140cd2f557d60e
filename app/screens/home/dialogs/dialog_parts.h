#pragma once
// The look shared by the home shell's dialogs: the title and the segmented choice.

#include "theme/theme_tokens.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace dialog_parts {

inline void styleTitle(QLabel* title) {
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
}

// For checkable buttons in a row; the checked one is tinted with the accent.
inline QString segmentStyle(const ThemeTokens& tokens) {
    const QColor accent = QColor::fromRgba(tokens.accent);
    return QStringLiteral(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 7px 10px; }"
               "QPushButton:checked { background: %3; }")
        .arg(QColor::fromRgba(tokens.textPrimary).name(), QColor::fromRgba(tokens.textMuted).name(),
             QColor(accent.red(), accent.green(), accent.blue(), 60).name(QColor::HexArgb));
}

}  // namespace dialog_parts
