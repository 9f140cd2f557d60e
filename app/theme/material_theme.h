#pragma once
// What the active theme gives the widget tree: a palette, one style sheet for the whole window, the text font, the
// generated colour scheme and the colours derived for roles the tokens do not name. The theme provider holds the
// active one (`ThemeProvider::theme()`, `colours()`); screens read it there.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

struct ColorScheme {
    QColor primary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, scrim;
};

// The colours every screen takes by name, derived from the tokens.
struct DerivedColours {
    // Error lines and what destroys or ends something (sign-out, kick, revoke, decline, hang-up, the danger zone):
    // one red, made lighter or darker until it reads at 4.5:1 on the page, on a dialog and on the deepest ground.
    QColor error;
    // Text and glyphs on a fill of the accent or of the error red: black or white, whichever reads better.
    QColor onAccent, onError;
    // The edge of text fields and drop-downs, told apart from the page and the dialog they stand on.
    QColor edge;
};

struct MaterialTheme {
    bool dark = true;
    ColorScheme scheme;
    DerivedColours colours;
    QPalette palette;
    QString styleSheet;
    // Rules for windows outside the root window's tree: tooltips, whose widget may sit in another window or be none.
    QString applicationStyleSheet;
    QFont font;
};
