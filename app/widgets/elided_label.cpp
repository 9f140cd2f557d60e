/*
 * Paints one line of text itself, taking its font from emoji_text::fontFor and eliding on the
 * right to the widget's current width. sizeHint asks for the whole text, while minimumSizeHint
 * allows zero width, so layouts can squeeze it down to an ellipsis or nothing.
 */
#include "widgets/elided_label.h"

#include "widgets/emoji_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    // Equal text returns early and skips a relayout and repaint.
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const QColor& color) {
    _color = color;
    update();
}

QString ElidedLabel::shownText() const {
    return QFontMetrics(emoji_text::fontFor(_text, font())).elidedText(_text, Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics m(emoji_text::fontFor(_text, font()));
    return {m.horizontalAdvance(_text) + 1, m.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    // Only the height is kept, measured with the plain widget font rather than the emoji font.
    return {0, QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(emoji_text::fontFor(_text, font()));
    // An invalid colour, which is the default until setColor is called, falls back to the
    // palette's window text colour.
    p.setPen(_color.isValid() ? _color : palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    // A new font changes the measured size, so the layout is asked to query the hints again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}
