#pragma once
// Insertion-ordered map and set: every map of the application state iterates in the order its keys were first
// inserted. Removal keeps the order of the rest (erase, never unordered_erase).

#include <QHash>
#include <QString>

#include <tsl/ordered_map.h>
#include <tsl/ordered_set.h>

#include <functional>

template <class K, class V, class Hash = std::hash<K>>
using OrderedMap = tsl::ordered_map<K, V, Hash>;

template <class K, class Hash = std::hash<K>>
using OrderedSet = tsl::ordered_set<K, Hash>;
