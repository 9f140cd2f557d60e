#pragma once
// What the active theme gives the widget tree: a palette, one style sheet for the whole window, the text font and the
// generated colour scheme that screens read for roles the palette has no slot for.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, error, onError, scrim;
};

struct MaterialTheme {
    bool dark = true;
    ColorScheme scheme;
    QPalette palette;
    QString styleSheet;
    // Rules for windows outside the root window's tree: tooltips, whose widget may sit in another window or be none.
    QString applicationStyleSheet;
    QFont font;
};
