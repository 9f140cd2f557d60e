#pragma once
// The monospace type of the shell's technical look (top bar, tabs, community page).

#include "theme/font_library.h"

#include <QFont>

namespace home_fonts {

inline QString monoFamily() {
    return QStringLiteral("JetBrains Mono");
}

// Registers the shell's type on a pool thread ahead of the shell's first build (the sign-in screen starts it once
// it is drawn), so building the shell does not wait for it.
inline void preload() {
    font_library::preloadFamily(monoFamily());
}

inline QFont mono(int pixelSize, const QFont& base, QFont::Weight weight = QFont::Normal) {
    QFont f = font_library::fontFor(monoFamily(), pixelSize, base);
    f.setStyleHint(QFont::Monospace);
    f.setWeight(weight);
    return f;
}

}  // namespace home_fonts
