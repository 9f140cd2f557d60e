/*
 * Wraps a frameless QLineEdit in a widget that paints the box, the focus ring and the label
 * itself. The edit sits in a fixed band below a 16-pixel label line, narrowed by any trailing
 * control placed at the right end. Focus changes, seen through an event filter on the edit, and
 * text changes both repaint. That way the ring and the label move between resting and floating at
 * once. Size depends on the text pixel size, so changing it updates the geometry and places the
 * children again.
 */
#include "screens/auth/auth_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kFieldSide = 16;
constexpr int kVertical = 14;
constexpr int kFloatingLabelPixels = 12;
constexpr int kRestingLabelPixels = 16;
constexpr int kFloatingLabelLine = 16;
constexpr double kFieldRadius = 12.0;
constexpr double kFocusRing = 1.5;

// The edit's band is one and a half times the text size: 16 gives 24, 22 gives 33.
int editHeight(int textPixels) {
    return textPixels * 3 / 2;
}
}  // namespace

AuthField::AuthField(QWidget* parent) : QWidget(parent), _edit(new QLineEdit(this)) {
    _edit->setFrame(false);
    _edit->installEventFilter(this);
    // Focusing the field, by tab or by a label buddy, goes to the edit inside it.
    setFocusProxy(_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty edit with no focus shows the resting label, so each text change has to repaint.
    connect(_edit, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    setTextPixelSize(_textPixels);
}

void AuthField::setLabel(const QString& label) {
    _label = label;
    // The label is painted rather than a widget, so it is given to the edit as its accessible
    // name.
    _edit->setAccessibleName(label);
    update();
}

void AuthField::setColors(const QColor& fill, const QColor& label, const QColor& focus, const QColor& text) {
    _fill = fill;
    _labelColor = label;
    _focusColor = focus;
    // The window's style gives every line edit a box of its own; this one is drawn by the field.
    _edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; margin: 0;"
                                        " color: %1; selection-background-color: %2; }")
                             .arg(text.name(QColor::HexArgb), focus.name(QColor::HexArgb)));
    // HexArgb keeps the alpha of the text and selection colours in the style sheet.
    update();
}

void AuthField::setTrailing(QWidget* widget) {
    _trailing = widget;
    widget->setParent(this);
    widget->show();
    _place();
}

void AuthField::setTextPixelSize(int pixels) {
    _textPixels = pixels;
    QFont f = _edit->font();
    f.setPixelSize(pixels);
    _edit->setFont(f);
    // The height hint depends on the text size, so the layout must ask again.
    updateGeometry();
    _place();
}

QSize AuthField::sizeHint() const {
    // At the default 16 pixels this is 14 + 16 + 24 + 14 = 68.
    return {240, kVertical + kFloatingLabelLine + editHeight(_textPixels) + kVertical};
}

bool AuthField::_floated() const {
    return _edit->hasFocus() || !_edit->text().isEmpty();
}

QRect AuthField::_editRect() const {
    // A trailing control takes its hinted width plus a 4-pixel gap from the edit.
    const int trailing = _trailing ? _trailing->sizeHint().width() + 4 : 0;
    return QRect(kFieldSide, kVertical + kFloatingLabelLine, width() - 2 * kFieldSide - trailing,
                 editHeight(_textPixels));
}

void AuthField::_place() {
    _edit->setGeometry(_editRect());
    if (_trailing) {
        const QSize s = _trailing->sizeHint();
        // The control's right edge sits 12 pixels inside the field and it is centred on the whole
        // height. A 26-pixel control in a 240-wide field starts at x = 202.
        _trailing->setGeometry(width() - kFieldSide + 4 - s.width(), (height() - s.height()) / 2, s.width(),
                               s.height());
    }
}

void AuthField::resizeEvent(QResizeEvent* event) {
    // The edit and the control follow the new width before the base handler runs.
    _place();
    QWidget::resizeEvent(event);
}

bool AuthField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    // The base result is returned, so the edit still receives its focus events.
    return QWidget::eventFilter(watched, event);
}

void AuthField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = _edit->hasFocus();
    QPainterPath box;
    // A stroke straddles its path, so the box shrinks by half the ring width and the 1.5-pixel
    // ring stays inside the widget.
    const qreal inset = focused ? kFocusRing / 2 : 0;
    box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kFieldRadius, kFieldRadius);
    p.fillPath(box, _fill);
    if (focused) p.strokePath(box, QPen(_focusColor, kFocusRing));

    QFont f = font();
    if (_floated()) {
        f.setPixelSize(kFloatingLabelPixels);
        p.setFont(f);
        p.setPen(_labelColor);
        // The floating label sits 2 pixels above the top margin, in the 16-pixel line above the
        // edit.
        p.drawText(QRect(kFieldSide, kVertical - 2, _editRect().width(), kFloatingLabelLine),
                   Qt::AlignLeft | Qt::AlignTop, _label);
    } else {
        // Resting: the label sits where the text will go, centred in the box.
        f.setPixelSize(kRestingLabelPixels);
        p.setFont(f);
        p.setPen(_labelColor);
        const QRect r = _editRect();
        // The resting label spans the whole height and uses the edit's width, so a trailing
        // control never overlaps it.
        p.drawText(QRect(kFieldSide, 0, r.width(), height()), Qt::AlignLeft | Qt::AlignVCenter, _label);
    }
}
