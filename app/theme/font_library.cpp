#include "theme/font_library.h"

#include <QFontDatabase>
#include <QHash>
#include <QResource>
#include <QSet>
#include <QStringList>

namespace font_library {
namespace {

// Resource files of each bundled family, as the build places them under :/fonts.
const QHash<QString, QStringList>& bundled() {
    static const QHash<QString, QStringList> files = {
        {QStringLiteral("Inter"), {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf", "Inter-Bold.otf"}},
        {QStringLiteral("Roboto"), {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf"}},
        {QStringLiteral("Poppins"),
         {"Poppins_400Regular.ttf", "Poppins_500Medium.ttf", "Poppins_600SemiBold.ttf", "Poppins_700Bold.ttf"}},
        {QStringLiteral("JetBrains Mono"),
         {"JetBrainsMono-Regular.ttf", "JetBrainsMono-Medium.ttf", "JetBrainsMono-Bold.ttf"}},
        {QStringLiteral("Material Icons"), {"MaterialIcons-Regular.ttf"}},
        {QStringLiteral("Noto Color Emoji"), {"NotoColorEmoji.ttf"}},
    };
    return files;
}

bool registerResource(const QString& file) {
    // The resources are stored uncompressed, so the font database can read them in place without a copy of the
    // (large) emoji font.
    QResource res(QStringLiteral(":/fonts/") + file);
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression) {
        return QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) >= 0;
    }
    const auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()), qsizetype(res.size()));
    return QFontDatabase::addApplicationFontFromData(data) >= 0;
}

}  // namespace

QStringList textFamilies() {
    return {QStringLiteral("Inter"), QStringLiteral("Roboto"), QStringLiteral("Poppins"),
            QStringLiteral("JetBrains Mono")};
}

bool ensureFamily(const QString& family) {
    static QSet<QString> tried;
    if (!tried.contains(family)) {
        tried.insert(family);
        const auto it = bundled().constFind(family);
        if (it != bundled().constEnd())
            for (const QString& file : *it) registerResource(file);
    }
    return QFontDatabase::hasFamily(family);
}

QFont fontFor(const QString& family, int pixelSize, const QFont& base) {
    QFont font = base;
    if (ensureFamily(family)) font.setFamilies({family});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace font_library
