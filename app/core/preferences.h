#pragma once
// The preferences store: small strings (theme, language, microphone, drafts) in one JSON file in the application
// data folder. Reads and changes are served from memory at once; the file is rewritten atomically, off the UI
// thread, a short pause after the last change (so a burst of changes writes it once), and at the latest when the
// process ends or another file is chosen. The file holds the drafts of
// unsent messages in the clear, so it is written owner-only (0600), in folders created owner-only; a write the disk
// refuses (full, or a file size limit) leaves the old file whole.

#include "core/ordered.h"

#include <QString>

#include <optional>

// The application's data folder: QALMORA_DATA_DIR when set, else the platform's per-user application data folder
// for "com.qalmora" / "QALMORA" (set as the application's names when it has none of its own). Empty when unknown.
QString applicationDataDirectory();

// Creates `path` and every missing folder above it readable by the owner alone (0700); folders that exist already
// are left as they are. False when a folder cannot be created.
bool makeOwnerOnlyPath(const QString& path);

class Preferences {
public:
    static std::optional<QString> getString(const QString& key);
    static void setString(const QString& key, const QString& value);
    static void remove(const QString& key);
    // Writes a change still waiting for its pause now, and returns once the file holds it.
    static void flush();
    // How often the file was written in this process.
    static int fileWrites();

    // Where the file lives; by default "preferences.json" in applicationDataDirectory(). Tests point it elsewhere,
    // or pass an empty path to keep everything in memory.
    static void useFile(const QString& path);
    static QString defaultPath();
};
