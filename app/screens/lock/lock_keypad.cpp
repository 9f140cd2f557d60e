/*
 * Lays out round digit keys and a backspace key in a three-column grid and forwards their clicks
 * to onDigit and onBackspace, only while the pad is enabled and the callback is set. Each key
 * keeps a pointer back to the pad and reads its text and key colours when it paints, so setColors
 * only stores them and repaints. Keys are found again by object name: "key" plus the digit, or
 * "keyBackspace".
 */
#include "screens/lock/lock_keypad.h"

#include "widgets/material_icon.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QPainter>

namespace {

// One round key: a filled circle with its digit, or the unfilled backspace symbol.
class KeypadKey : public QAbstractButton {
public:
    KeypadKey(const QString& digit, const LockKeypad* pad, QWidget* parent)
        : QAbstractButton(parent), _digit(digit), _pad(pad) {
        setText(digit);
        setFixedSize(LockKeypad::kKeyDiameter, LockKeypad::kKeyDiameter);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.5);
        // An empty digit marks the backspace key: it draws the icon centred at 70% of the current
        // opacity, with no circle behind it.
        if (_digit.isEmpty()) {
            const QPixmap symbol = MaterialIcon::pixmap(icons::backspace, _pad->textColor(), 26, devicePixelRatioF());
            p.setOpacity(p.opacity() * 0.7);
            const QSizeF size = symbol.deviceIndependentSize();
            p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
            return;
        }
        QColor fill = _pad->keyColor();
        if (isDown()) fill = fill.lighter(130);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        QFont f = font();
        f.setPixelSize(26);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(_pad->textColor());
        p.drawText(rect(), Qt::AlignCenter, _digit);
    }
    // Only points inside the inscribed circle count: on a 68-pixel key the corner is 34 pixels off
    // on each axis, 2312 > 1156, so it misses.
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= (width() / 2.0) * (width() / 2.0);
    }

private:
    QString _digit;
    const LockKeypad* _pad;
};

}  // namespace

LockKeypad::LockKeypad(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lockKeypad"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    // "0" sits in the middle of the last row, after the empty cell.
    const QString digits = QStringLiteral("1234567890");
    for (int i = 0; i < digits.size(); ++i) {
        const QString digit = digits.mid(i, 1);
        auto* key = new KeypadKey(digit, this, this);
        key->setObjectName(QStringLiteral("key") + digit);
        connect(key, &QAbstractButton::clicked, this, [this, digit] {
            if (isEnabled() && onDigit) onDigit(digit);
        });
        // Digits 1 to 9 fill cells 0 to 8 row by row; "0" (i = 9) skips cell 9 and lands in cell
        // 10, row 3 column 1.
        const int cell = i < 9 ? i : 10;
        grid->addWidget(key, cell / 3, cell % 3);
    }
    auto* back = new KeypadKey(QString(), this, this);
    back->setObjectName(QStringLiteral("keyBackspace"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (isEnabled() && onBackspace) onBackspace();
    });
    grid->addWidget(back, 3, 2);
    // The empty cell keeps its place in the grid.
    grid->setColumnMinimumWidth(0, kKeyDiameter);
    grid->setRowMinimumHeight(3, kKeyDiameter);
}

void LockKeypad::setColors(const QColor& textColor, const QColor& keyColor) {
    _textColor = textColor;
    _keyColor = keyColor;
    update();
    // Each key reads the colours at paint time, so every key is repainted, not only the pad.
    for (QWidget* key : findChildren<QAbstractButton*>()) key->update();
}

QAbstractButton* LockKeypad::key(QChar digit) const {
    // Any other character looks up "key" plus that character; no such key gives null.
    const QString name = digit == u'<' ? QStringLiteral("keyBackspace") : QStringLiteral("key") + digit;
    return findChild<QAbstractButton*>(name);
}
