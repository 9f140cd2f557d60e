#include "core/preferences.h"

#include "core/json.h"
#include "core/preferences_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

struct Store {
    bool loaded = false;
    bool pathSet = false;
    QString path;
    OrderedMap<QString, QString> values;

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
        makeOwnerOnlyPath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        // Set on the new file before anything is written to it; the rename keeps it, so an older, wider file is
        // narrowed by the next save.
        const bool opened =
            file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!opened || file.write(preferences_file::write(values)) < 0 || !file.commit())
            qWarning("preferences: cannot write %s", qPrintable(path));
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

void Preferences::useFile(const QString& path) {
    auto& s = store();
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
