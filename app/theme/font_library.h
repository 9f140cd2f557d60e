#pragma once
// The font families bundled with the application. A family's files are registered on its first use only, so start-up
// pays for the one family the first screen shows, not for all of them.

#include <QFont>
#include <QString>
#include <QStringList>

namespace font_library {

// Makes `family` available (registering bundled files on first use); false when neither the bundle nor the system
// has it. While the family is being registered on a pool thread (`preloadFamily`), this waits for that to end; a
// preload that the pool has not started yet is done here instead.
bool ensureFamily(const QString& family);

// Starts registering `family`'s bundled files on a pool thread, so that its first use on the UI thread costs
// nothing; a family already registered or under way is left alone. Registering a file there also leaves the UI
// thread's cache of loaded fonts as it was (registering on the UI thread empties it, and every font in use is then
// loaded again).
void preloadFamily(const QString& family);

// How many bundled font files have been handed to the font database so far: in all, and on the UI thread.
int filesRegistered();
int filesRegisteredOnUiThread();

// The bundled families for text, as the theme names them.
QStringList textFamilies();

// The family that draws icons by code point and the one that draws emoji in colour.
inline QString iconFamily() {
    return QStringLiteral("Material Icons");
}
inline QString emojiFamily() {
    return QStringLiteral("Noto Color Emoji");
}

// `family` at `pixelSize`, or `base` at that size when the family is unavailable; either followed by the colour
// emoji family, so that emoji are drawn in colour wherever the font goes.
QFont fontFor(const QString& family, int pixelSize, const QFont& base);

}  // namespace font_library
