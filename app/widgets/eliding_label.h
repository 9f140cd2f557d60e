#pragma once
// A one-line label that takes the room its layout leaves and ends in an ellipsis where its text does not fit,
// rather than hold its column or window wide; text() keeps the whole text. Styled like any label (style sheet,
// font); the text is always drawn as plain text.

#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString& text = {}, QWidget* parent = nullptr);
    explicit ElidingLabel(QWidget* parent) : ElidingLabel(QString(), parent) {}

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
