#include "theme/font_library.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <QResource>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <mutex>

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

quint16 read16(const QByteArray& d, qsizetype at) {
    return at + 2 <= d.size() ? quint16((quint8(d[at]) << 8) | quint8(d[at + 1])) : 0;
}
quint32 read32(const QByteArray& d, qsizetype at) {
    return (quint32(read16(d, at)) << 16) | read16(d, at + 2);
}
void write16(QByteArray& d, qsizetype at, quint32 v) {
    if (at + 2 > d.size()) return;
    d[at] = char((v >> 8) & 0xFF);
    d[at + 1] = char(v & 0xFF);
}
void write32(QByteArray& d, qsizetype at, quint32 v) {
    write16(d, at, v >> 16);
    write16(d, at + 2, v & 0xFFFF);
}

// The symbols the colour emoji font draws (past the Latin signs it also holds: digits, "#", "*", "©", "®").
const QSet<char32_t>& emojiCodePoints() {
    static const QSet<char32_t> points = [] {
        QSet<char32_t> out;
        QResource res(QStringLiteral(":/fonts/NotoColorEmoji.ttf"));
        if (!res.isValid()) return out;
        const QByteArray data = res.uncompressedData();
        const QRawFont emoji(data, 16);
        if (!emoji.isValid()) return out;
        for (auto [from, to] : {std::pair<char32_t, char32_t>{0x2300, 0x2BFF}, {0x1F000, 0x1FAFF}})
            for (char32_t c = from; c <= to; ++c)
                if (emoji.supportsCharacter(c)) out.insert(c);
        return out;
    }();
    return points;
}

// Takes `points` out of the character map of a text font, so that the font database reaches the colour emoji font
// for them instead of the text font's plain symbols (the heart of U+2764, say). A mapping that cannot be taken
// out without rewriting the table (inside a run of consecutive glyphs) stays.
void unmap(QByteArray& font, const QSet<char32_t>& points) {
    const quint16 tables = read16(font, 4);
    qsizetype cmap = -1;
    for (int i = 0; i < tables; ++i)
        if (font.mid(12 + 16 * i, 4) == "cmap") cmap = read32(font, 12 + 16 * i + 8);
    if (cmap < 0) return;
    const quint16 subtables = read16(font, cmap + 2);
    for (int i = 0; i < subtables; ++i) {
        const quint16 platform = read16(font, cmap + 4 + 8 * i), encoding = read16(font, cmap + 6 + 8 * i);
        if (platform != 0 && !(platform == 3 && (encoding == 1 || encoding == 10))) continue;
        const qsizetype table = cmap + read32(font, cmap + 8 + 8 * i);
        const quint16 format = read16(font, table);
        if (format == 4) {
            const quint16 segX2 = read16(font, table + 6);
            const qsizetype ends = table + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                            ranges = deltas + segX2;
            for (qsizetype seg = 0; seg < segX2 / 2; ++seg) {
                for (bool changed = true; changed;) {
                    changed = false;
                    const quint16 start = read16(font, starts + 2 * seg), end = read16(font, ends + 2 * seg);
                    const quint16 range = read16(font, ranges + 2 * seg);
                    if (start == 0xFFFF) break;
                    for (quint32 c = start; c <= end; ++c) {
                        if (!points.contains(c)) continue;
                        if (range != 0) {
                            const qsizetype at = ranges + 2 * seg + range + 2 * (c - start);
                            if (read16(font, at) != 0) write16(font, at, 0);
                        } else if (start == end) {
                            write16(font, deltas + 2 * seg, (0x10000 - c) & 0xFFFF);  // maps to glyph 0
                        } else if (c == start) {
                            write16(font, starts + 2 * seg, c + 1);
                            changed = true;
                            break;
                        } else if (c == end) {
                            write16(font, ends + 2 * seg, c - 1);
                            changed = true;
                            break;
                        }
                    }
                }
            }
        } else if (format == 12) {
            const quint32 groups = read32(font, table + 12);
            for (quint32 g = 0; g < groups; ++g) {
                const qsizetype at = table + 16 + 12 * qsizetype(g);
                for (bool changed = true; changed;) {
                    changed = false;
                    const quint32 start = read32(font, at), end = read32(font, at + 4);
                    for (quint32 c = start; c <= end && c - start < 0x10000; ++c) {
                        if (!points.contains(c)) continue;
                        if (start == end) {
                            write32(font, at + 8, 0);
                        } else if (c == start) {
                            write32(font, at, c + 1);
                            write32(font, at + 8, read32(font, at + 8) + 1);
                            changed = true;
                        } else if (c == end) {
                            write32(font, at + 4, c - 1);
                            changed = true;
                        }
                        break;
                    }
                }
            }
        }
    }
}

bool registerResource(const QString& file, bool textFamily) {
    if (textFamily) {
        // A text family is small: it is read, its emoji mappings are taken out, and the copy is registered.
        QFile source(QStringLiteral(":/fonts/") + file);
        if (!source.open(QIODevice::ReadOnly)) return false;
        QByteArray data = source.readAll();
        unmap(data, emojiCodePoints());
        return QFontDatabase::addApplicationFontFromData(data) >= 0;
    }
    // The resources are stored uncompressed, so the font database can read them in place without a copy of the
    // (large) emoji font.
    QResource res(QStringLiteral(":/fonts/") + file);
    if (!res.isValid() || res.compressionAlgorithm() != QResource::NoCompression) {
        return QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/") + file) >= 0;
    }
    const auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(res.data()), qsizetype(res.size()));
    return QFontDatabase::addApplicationFontFromData(data) >= 0;
}

std::atomic<int> registeredFiles{0}, registeredOnUiThread{0};

// A family's registration: whoever claims it first (a pool thread started by `preloadFamily`, or the UI thread when
// the family is used before that thread got to it) registers the files; anyone else waits until it is done.
struct Registration {
    std::atomic<bool> claimed{false};
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
};

// Each family's registration, and whether the font database has the family once it is done. Guarded by
// `familiesLock`; the registration itself runs outside it.
std::mutex familiesLock;
QHash<QString, std::shared_ptr<Registration>>& registrations() {
    static QHash<QString, std::shared_ptr<Registration>> all;
    return all;
}
QHash<QString, bool>& presence() {
    static QHash<QString, bool> all;
    return all;
}

void registerFamily(const QString& family) {
    const auto it = bundled().constFind(family);
    if (it == bundled().constEnd()) return;
    const bool textFamily = textFamilies().contains(family);
    const QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    for (const QString& file : *it) {
        registerResource(file, textFamily);
        ++registeredFiles;
        if (uiThread) ++registeredOnUiThread;
    }
}

std::shared_ptr<Registration> registrationOf(const QString& family) {
    const std::lock_guard lock(familiesLock);
    std::shared_ptr<Registration>& r = registrations()[family];
    if (!r) r = std::make_shared<Registration>();
    return r;
}

// Registers the family unless someone else claimed it; true when this call did.
bool claimAndRegister(const QString& family, Registration& r) {
    if (r.claimed.exchange(true)) return false;
    registerFamily(family);
    r.finished.set_value();
    return true;
}

}  // namespace

QStringList textFamilies() {
    return {QStringLiteral("Inter"), QStringLiteral("Roboto"), QStringLiteral("Poppins"),
            QStringLiteral("JetBrains Mono")};
}

bool ensureFamily(const QString& family) {
    {
        const std::lock_guard lock(familiesLock);
        const auto known = presence().constFind(family);
        if (known != presence().constEnd()) return *known;
    }
    const std::shared_ptr<Registration> r = registrationOf(family);
    if (!claimAndRegister(family, *r)) r->done.wait();
    // Asking the database resolves the name through the system's font configuration each time: asked once.
    const bool present = QFontDatabase::hasFamily(family);
    const std::lock_guard lock(familiesLock);
    presence().insert(family, present);
    return present;
}

void preloadFamily(const QString& family) {
    // The emoji symbols a text family gives up are found here, once, before the pool thread reads them.
    if (textFamilies().contains(family)) emojiCodePoints();
    const std::shared_ptr<Registration> r = registrationOf(family);
    if (r->claimed) return;
    QThreadPool::globalInstance()->start([family, r] { claimAndRegister(family, *r); });
}

int filesRegistered() {
    return registeredFiles;
}

int filesRegisteredOnUiThread() {
    return registeredOnUiThread;
}

QFont fontFor(const QString& family, int pixelSize, const QFont& base) {
    QFont font = base;
    QStringList families = font.families();
    if (ensureFamily(family)) families = {family};
    // The colour emoji font right after the text family: an emoji the text family lacks comes from it, in colour,
    // before the system's own fallbacks (which draw many of them as plain symbols).
    if (ensureFamily(emojiFamily()) && !families.contains(emojiFamily())) families.append(emojiFamily());
    font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace font_library
