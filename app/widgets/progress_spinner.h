#pragma once
// The indeterminate progress circle, in the accent colour. It animates only while shown.

#include <QTimer>
#include <QWidget>

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 40}; }

    // A page holding one centred spinner (the router's start-up screen).
    static QWidget* page(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer _tick;
    int _angle = 0;
};
