#pragma once
// The text of one stored BlobKv blob: a JSON object whose members are all texts.

#include "core/ordered.h"

#include <QString>

namespace blob_text {

using Map = OrderedMap<QString, QString>;

// The map in `text`, in member order. Throws StorageError naming `storageKey` for text that is not JSON, not an
// object, or has a member that is not a text.
Map decode(const QString& storageKey, const QString& text);
// The same text as json::serialize gives for the map as a JSON object; `decode` gives the map back.
QString serialize(const Map& map);

}  // namespace blob_text
