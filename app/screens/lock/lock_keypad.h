#pragma once
// The lock screen's digit pad: four rows of three round keys, "1" to "9", then an empty cell, "0" and backspace.
// A disabled pad ignores taps. The keys take no keyboard focus: digits come from taps only.

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

class LockKeypad : public QWidget {
    Q_OBJECT
public:
    static constexpr int kKeyDiameter = 68;

    explicit LockKeypad(QWidget* parent = nullptr);

    // A digit key was tapped; the digit as a one-character text.
    std::function<void(const QString&)> onDigit;
    std::function<void()> onBackspace;

    void setColors(const QColor& textColor, const QColor& keyColor);
    QColor textColor() const { return _textColor; }
    QColor keyColor() const { return _keyColor; }

    // The key showing `digit`, or the backspace key for "<".
    QAbstractButton* key(QChar digit) const;

private:
    QColor _textColor;
    QColor _keyColor;
};
