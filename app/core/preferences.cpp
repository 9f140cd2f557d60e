#include "core/preferences.h"

#include "core/json.h"
#include "core/owner_only_file.h"
#include "core/preferences_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// What one write puts in the file; a later write (higher `sequence`) is never overwritten by an earlier one.
struct Snapshot {
    quint64 sequence = 0;
    QString path;
    OrderedMap<QString, QString> values;
};

void writeFile(const Snapshot& s) {
    // The folder is the application's own: made owner-only, and narrowed when an older program made it wider. The
    // new file is owner-only from its creation, and replaces the old one only once every byte is on the disk: a full
    // disk or a file size limit keeps the old file (theme, language, drafts) as it was.
    const QString folder = QFileInfo(s.path).absolutePath();
    if (!owner_only::makePrivateFolder(folder)) {
        qWarning("preferences: cannot create the folder %s", qPrintable(folder));
        return;
    }
    if (const QString failure = owner_only::replaceFile(s.path, preferences_file::write(s.values)); !failure.isEmpty())
        qWarning("preferences: %s", qPrintable(failure));
}

// Writes the file on a thread of its own, a short pause after the last change: a burst of changes (a slider
// dragged, a draft typed) costs the UI thread no file access and the disk one write.
class Writer {
public:
    static constexpr auto kPause = std::chrono::milliseconds(250);

    ~Writer() {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_one();
        if (_thread.joinable()) _thread.join();
    }

    void post(Snapshot s) {
        {
            const std::lock_guard lock(_mutex);
            s.sequence = ++_sequence;
            _pending = std::move(s);
            _due = std::chrono::steady_clock::now() + kPause;
            if (!_thread.joinable()) _thread = std::thread([this] { _run(); });
        }
        _wake.notify_one();
    }

    // Writes what waits at once, in the calling thread, after a write in progress.
    void flush() {
        std::optional<Snapshot> s;
        {
            const std::lock_guard lock(_mutex);
            s.swap(_pending);
        }
        if (s) {
            _write(*s);
        } else {
            const std::lock_guard writing(_writing);
        }
    }

    int writes() const { return _writes.load(); }

private:
    void _run() {
        for (;;) {
            Snapshot s;
            {
                std::unique_lock lock(_mutex);
                for (;;) {
                    if (_pending && (_stopping || std::chrono::steady_clock::now() >= _due)) break;
                    if (!_pending && _stopping) return;
                    if (_pending) {
                        _wake.wait_until(lock, _due);
                    } else {
                        _wake.wait(lock);
                    }
                }
                s = std::move(*_pending);
                _pending.reset();
            }
            _write(s);
        }
    }

    void _write(const Snapshot& s) {
        const std::lock_guard writing(_writing);
        if (s.sequence <= _written) return;
        _written = s.sequence;
        writeFile(s);
        ++_writes;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::optional<Snapshot> _pending;
    std::chrono::steady_clock::time_point _due;
    quint64 _sequence = 0;
    bool _stopping = false;
    std::mutex _writing;
    quint64 _written = 0;
    std::atomic<int> _writes{0};
    std::thread _thread;
};

struct Store {
    bool loaded = false;
    bool pathSet = false;
    QString path;
    OrderedMap<QString, QString> values;
    Writer writer;

    void ensureLoaded() {
        if (loaded) return;
        loaded = true;
        if (!pathSet) path = Preferences::defaultPath();
        if (path.isEmpty()) return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        values = preferences_file::read(file.readAll());
    }

    void save() {
        if (path.isEmpty()) return;
        writer.post(Snapshot{0, path, values});
    }
};

}  // namespace

preferences_file::Values preferences_file::read(QByteArrayView content) {
    Values values;
    try {
        const Json doc = json::parse(content);
        if (!doc.is_object()) return values;
        for (auto it = doc.begin(); it != doc.end(); ++it)
            if (it.value().is_string()) values[json::toQString(it.key())] = json::toQString(it.value());
    } catch (const JsonError& e) {
        qWarning("preferences: ignoring unreadable file: %s", e.what());
    }
    return values;
}

QByteArray preferences_file::write(const Values& values) {
    Json doc = Json::object();
    for (const auto& [k, v] : values) doc[k.toStdString()] = v.toStdString();
    return json::serialize(doc);
}

namespace {

Store& store() {
    static Store s;
    return s;
}

}  // namespace

std::optional<QString> Preferences::getString(const QString& key) {
    auto& s = store();
    s.ensureLoaded();
    auto it = s.values.find(key);
    if (it == s.values.end()) return std::nullopt;
    return it->second;
}

void Preferences::setString(const QString& key, const QString& value) {
    auto& s = store();
    s.ensureLoaded();
    s.values[key] = value;
    s.save();
}

void Preferences::remove(const QString& key) {
    auto& s = store();
    s.ensureLoaded();
    if (s.values.erase(key)) s.save();
}

void Preferences::flush() {
    store().writer.flush();
}

int Preferences::fileWrites() {
    return store().writer.writes();
}

void Preferences::useFile(const QString& path) {
    auto& s = store();
    s.writer.flush();
    s.values.clear();
    s.loaded = false;
    s.pathSet = true;
    s.path = path;
}

bool makeOwnerOnlyPath(const QString& path) {
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    while (!QFileInfo(existing).isDir()) {
        if (QFileInfo::exists(existing)) return false;  // a file where a folder should be
        const QFileInfo info(existing);
        if (info.path() == existing) return false;
        missing.prepend(info.fileName());
        existing = info.path();
    }
    QDir dir(existing);
    for (const QString& name : missing) {
        if (!dir.mkdir(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
            !dir.exists(name))
            return false;
        if (!dir.cd(name)) return false;
    }
    return true;
}

QString applicationDataDirectory() {
    const QString overridden = qEnvironmentVariable("QALMORA_DATA_DIR");
    if (!overridden.isEmpty()) return QDir(overridden).absolutePath();
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("com.qalmora"));
    // Without a name of its own the application is named after its executable.
    const QString name = QCoreApplication::applicationName();
    if (name.isEmpty() ||
        (QCoreApplication::instance() && name == QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()))
        QCoreApplication::setApplicationName(QStringLiteral("QALMORA"));
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Preferences::defaultPath() {
    const QString dir = applicationDataDirectory();
    if (dir.isEmpty()) return {};
    return dir + QStringLiteral("/preferences.json");
}
