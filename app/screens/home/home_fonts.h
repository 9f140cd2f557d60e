#pragma once
// The monospace type of the shell's technical look (top bar, tabs, community page).

#include "theme/font_library.h"

#include <QFont>

namespace home_fonts {

inline QFont mono(int pixelSize, const QFont& base, QFont::Weight weight = QFont::Normal) {
    QFont f = font_library::fontFor(QStringLiteral("JetBrains Mono"), pixelSize, base);
    f.setStyleHint(QFont::Monospace);
    f.setWeight(weight);
    return f;
}

}  // namespace home_fonts
