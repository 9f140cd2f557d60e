// The preferences file as found on disk: any content loads (an unreadable file is ignored) and gives back only
// texts; a change writes a file that loads to the same values.
#include "core/preferences.h"
#include "fuzz_input.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fuzz::fail("cannot write the file");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    Preferences::useFile(path);
    const std::optional<QString> theme = Preferences::getString(QStringLiteral("active_theme"));
    const std::optional<QString> language = Preferences::getString(QStringLiteral("language"));
    Preferences::setString(QStringLiteral("fuzz"), QStringLiteral("x"));
    Preferences::useFile(path);
    fuzz::check(Preferences::getString(QStringLiteral("active_theme")) == theme, "a value changed on rewrite");
    fuzz::check(Preferences::getString(QStringLiteral("language")) == language, "a value changed on rewrite");
    fuzz::check(Preferences::getString(QStringLiteral("fuzz")) == QStringLiteral("x"), "the new value was lost");
    return 0;
}
