// Precompiled for the library and the tests when QALMORA_PCH is on: the class headers most units include. Whole
// module headers (<QtWidgets> and the like) would make the header larger than the units it serves.
#pragma once
#ifdef __cplusplus
#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#endif
