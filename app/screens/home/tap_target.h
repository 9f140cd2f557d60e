#pragma once
// A widget that reports a left click released over it: the shell's tiles, tabs, dot and avatar.

#include <QWidget>

class TapTarget : public QWidget {
    Q_OBJECT
public:
    explicit TapTarget(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
