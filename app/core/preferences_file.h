#pragma once
// The content of the preferences file, apart from the file itself: a JSON object whose text members are the values.

#include "core/ordered.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace preferences_file {

using Values = OrderedMap<QString, QString>;

// The text members of the JSON object in `content`, in file order; members of another type are skipped. Content
// that is not a JSON object gives no values (an unreadable file is ignored, never fatal).
Values read(QByteArrayView content);
// The file's content for `values`; `read` gives them back.
QByteArray write(const Values& values);

}  // namespace preferences_file
