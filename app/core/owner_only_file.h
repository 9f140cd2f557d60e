#pragma once
// Files and folders that are the user's alone: the profile folder, the secure store's folder, the preferences file
// and the store's value files. Each is created owner-only by the call that creates it (folders 0700, files 0600),
// never widened by the umask and narrowed afterwards.

#include <QByteArrayView>
#include <QString>

namespace owner_only {

// Replaces the file at `path` whole with `content`: a new file beside it, created 0600, is written, flushed to the
// disk and checked, then renamed over the old one. On any failure (disk full, a file size limit) the old file stays
// as it was and the new one is removed. Empty when it worked, else what failed.
QString replaceFile(const QString& path, QByteArrayView content);

// Creates `path` and every missing folder above it 0700. When `path` exists already, belongs to this user and lets
// group or others in, it is narrowed to 0700; the folders above it are left as they are. False when it cannot be
// created or narrowed, or is no folder.
bool makePrivateFolder(const QString& path);

}  // namespace owner_only
