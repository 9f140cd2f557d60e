#pragma once
// The own presence in the server rail: a 12-pixel circle in the presence colour inside a 2-pixel ring. A click on it
// opens the status menu, so it reports clicks.

#include "models/presence_status.h"
#include "screens/home/tap_target.h"

#include <QColor>

class PresenceDot : public TapTarget {
    Q_OBJECT
public:
    static constexpr int kSize = 12;

    explicit PresenceDot(QWidget* parent = nullptr);
    void setStatus(PresenceStatus status);
    void setRingColor(const QColor& ring);
    PresenceStatus status() const { return _status; }

    // The same colours wherever presence is shown.
    static QColor colorOf(PresenceStatus status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PresenceStatus _status = PresenceStatus::offline;
    QColor _ring;
};
