// Precompiled for the library and the tests: the heavy headers nearly every translation unit includes.
#pragma once
#ifdef __cplusplus
#include <QtCore/QtCore>
#include <QtGui/QtGui>
#include <QtWidgets/QtWidgets>
#include <QtNetwork/QtNetwork>
#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif
