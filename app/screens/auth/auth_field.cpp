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

int editHeight(int textPixels) {
    return textPixels * 3 / 2;
}
}  // namespace

AuthField::AuthField(QWidget* parent) : QWidget(parent), edit_(new QLineEdit(this)) {
    edit_->setFrame(false);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(edit_, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
    setTextPixelSize(textPixels_);
}

void AuthField::setLabel(const QString& label) {
    label_ = label;
    edit_->setAccessibleName(label);
    update();
}

void AuthField::setColors(const QColor& fill, const QColor& label, const QColor& focus, const QColor& text) {
    fill_ = fill;
    labelColor_ = label;
    focusColor_ = focus;
    // The window's style gives every line edit a box of its own; this one is drawn by the field.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; margin: 0;"
                                        " color: %1; selection-background-color: %2; }")
                             .arg(text.name(QColor::HexArgb), focus.name(QColor::HexArgb)));
    update();
}

void AuthField::setTrailing(QWidget* widget) {
    trailing_ = widget;
    widget->setParent(this);
    widget->show();
    place();
}

void AuthField::setTextPixelSize(int pixels) {
    textPixels_ = pixels;
    QFont f = edit_->font();
    f.setPixelSize(pixels);
    edit_->setFont(f);
    updateGeometry();
    place();
}

QSize AuthField::sizeHint() const {
    return {240, kVertical + kFloatingLabelLine + editHeight(textPixels_) + kVertical};
}

bool AuthField::floated() const {
    return edit_->hasFocus() || !edit_->text().isEmpty();
}

QRect AuthField::editRect() const {
    const int trailing = trailing_ ? trailing_->sizeHint().width() + 4 : 0;
    return QRect(kFieldSide, kVertical + kFloatingLabelLine, width() - 2 * kFieldSide - trailing,
                 editHeight(textPixels_));
}

void AuthField::place() {
    edit_->setGeometry(editRect());
    if (trailing_) {
        const QSize s = trailing_->sizeHint();
        trailing_->setGeometry(width() - kFieldSide + 4 - s.width(), (height() - s.height()) / 2, s.width(),
                               s.height());
    }
}

void AuthField::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

bool AuthField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) update();
    return QWidget::eventFilter(watched, event);
}

void AuthField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    QPainterPath box;
    const qreal inset = focused ? kFocusRing / 2 : 0;
    box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kFieldRadius, kFieldRadius);
    p.fillPath(box, fill_);
    if (focused) p.strokePath(box, QPen(focusColor_, kFocusRing));

    QFont f = font();
    if (floated()) {
        f.setPixelSize(kFloatingLabelPixels);
        p.setFont(f);
        p.setPen(labelColor_);
        p.drawText(QRect(kFieldSide, kVertical - 2, editRect().width(), kFloatingLabelLine),
                   Qt::AlignLeft | Qt::AlignTop, label_);
    } else {
        // Resting: the label sits where the text will go, centred in the box.
        f.setPixelSize(kRestingLabelPixels);
        p.setFont(f);
        p.setPen(labelColor_);
        const QRect r = editRect();
        p.drawText(QRect(kFieldSide, 0, r.width(), height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    }
}
