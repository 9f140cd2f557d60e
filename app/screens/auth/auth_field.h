#pragma once
// The look the sign-in inputs share: a filled box with a 12-pixel corner radius and no border line, a label that
// rests where the text goes and floats above it once the input holds focus or text, the text inset 16 pixels from
// the sides and 14 from top and bottom, and a 1.5-pixel ring in the focus colour while focused.

#include <QColor>
#include <QString>
#include <QWidget>

class QLineEdit;

class AuthField : public QWidget {
    Q_OBJECT
public:
    explicit AuthField(QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    void setLabel(const QString& label);
    QString label() const { return _label; }
    void setColors(const QColor& fill, const QColor& label, const QColor& focus, const QColor& text);
    // A control at the end of the input (the password's eye button); the field takes ownership.
    void setTrailing(QWidget* widget);
    // The pixel size of the typed text (the label keeps its own sizes).
    void setTextPixelSize(int pixels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool _floated() const;
    QRect _editRect() const;
    void _place();

    QLineEdit* _edit;
    QWidget* _trailing = nullptr;
    QString _label;
    QColor _fill, _labelColor, _focusColor;
    int _textPixels = 16;
};
