#include "theme/app_palette.h"

namespace app_palette {

namespace {

QColor rgba(Argb value) {
    return QColor::fromRgba(value);
}

// `colour` moved `amount` (0..1) of the way towards `target`.
QColor towards(const QColor& colour, const QColor& target, double amount) {
    auto mix = [amount](int a, int b) { return int(a + (b - a) * amount + 0.5); };
    return QColor(mix(colour.red(), target.red()), mix(colour.green(), target.green()),
                  mix(colour.blue(), target.blue()));
}

}  // namespace

QPalette fromTheme(const ThemeTokens& t, const ColorScheme& s, const DerivedColours& d) {
    const QColor window = s.surface, text = s.onSurface, muted = s.onSurfaceVariant;
    const bool dark = window.lightnessF() < 0.5;
    // Fields, lists and the boxes of check boxes and radio buttons: the styles frame them a shade darker than the
    // window, so on a dark window they stand a little lighter than it to show at all.
    const QColor base = dark ? towards(window, text, 0.12) : rgba(t.background1);
    // Slider handles, combo boxes, spin boxes and tabs: on a dark window a shade lighter than the third background,
    // so a handle shows against its groove.
    const QColor button = dark ? towards(rgba(t.background3), text, 0.12) : rgba(t.background3);
    const QColor deep = rgba(t.background0);
    QPalette p;
    // Every group first (active, inactive, disabled), then the disabled group's own.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, towards(base, button, 0.5));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, muted);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, d.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, d.onAccent);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.primary);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    // The bevel shades the styles draw frames, grooves and indicators' edges with: between the button colour and
    // the text colour above it, the deepest background below it.
    p.setColor(QPalette::Light, towards(button, text, 0.35));
    p.setColor(QPalette::Midlight, towards(button, text, 0.18));
    p.setColor(QPalette::Mid, towards(button, deep, 0.5));
    p.setColor(QPalette::Dark, deep);
    p.setColor(QPalette::Shadow, towards(deep, QColor(Qt::black), 0.5));
    for (QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::PlaceholderText})
        p.setColor(QPalette::Disabled, role, towards(muted, window, 0.3));
    p.setColor(QPalette::Disabled, QPalette::Base, towards(base, window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Button, towards(button, window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::Highlight, towards(s.primary, window, 0.5));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, towards(d.onAccent, window, 0.3));
    return p;
}

}  // namespace app_palette
