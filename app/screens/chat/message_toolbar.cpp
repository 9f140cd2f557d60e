/*
 * A small floating frame of four icon buttons (react, reply, edit, delete), each click passed on
 * as the toolbar's own signal. It paints its own rounded background under a drop shadow.
 * `setColors` sets that background and rebuilds every icon, and the constructor calls it once with
 * defaults. `setOwn` hides or shows the edit and delete buttons and resizes the frame to match.
 */
#include "screens/chat/message_toolbar.h"

#include "widgets/material_icon.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kIconSize = 18;
constexpr int kToolbarRadius = 6;

// Each button is flat, borderless and transparent, so the frame's painted rounded fill shows
// behind it; the object name lets the button be found by name.
QToolButton* button(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIconSize({kIconSize, kIconSize});
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; background: transparent; }"));
    return b;
}
}  // namespace

MessageToolbar::MessageToolbar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("chat_message_toolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    _react = button(this, "chat_toolbar_react");
    _reply = button(this, "chat_toolbar_reply");
    _edit = button(this, "chat_toolbar_edit");
    _delete = button(this, "chat_toolbar_delete");
    for (QToolButton* b : {_react, _reply, _edit, _delete}) row->addWidget(b);
    connect(_react, &QToolButton::clicked, this, &MessageToolbar::reactClicked);
    connect(_reply, &QToolButton::clicked, this, &MessageToolbar::replyClicked);
    connect(_edit, &QToolButton::clicked, this, &MessageToolbar::editClicked);
    connect(_delete, &QToolButton::clicked, this, &MessageToolbar::deleteClicked);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    // Until the view hands over the theme's colours, the delete action takes the glyphs' colour.
    setColors(QColor(0x0B, 0x0B, 0x0D), QColor(0xF5, 0xF5, 0xF7), QColor(0xF5, 0xF5, 0xF7));
}

void MessageToolbar::setOwn(bool own) {
    _edit->setVisible(own);
    _delete->setVisible(own);
    // Resizes the frame to the buttons now visible, so the rounded background fits two buttons or
    // four.
    adjustSize();
}

void MessageToolbar::setTexts(const QString& react, const QString& reply, const QString& edit, const QString& remove) {
    _react->setToolTip(react);
    _reply->setToolTip(reply);
    _edit->setToolTip(edit);
    _delete->setToolTip(remove);
}

void MessageToolbar::setColors(const QColor& background, const QColor& icon, const QColor& remove) {
    _background = background;
    _icon = icon;
    // Icons are drawn once in the given colour; the delete icon takes `remove`, so it can be
    // coloured apart from the rest.
    _react->setIcon(MaterialIcon::icon(icons::addReaction, icon, kIconSize));
    _reply->setIcon(MaterialIcon::icon(icons::reply, icon, kIconSize));
    _edit->setIcon(MaterialIcon::icon(icons::edit, icon, kIconSize));
    _delete->setIcon(MaterialIcon::icon(icons::delete_, remove, kIconSize));
    update();
}

// Only the rounded fill is painted: no pen, so there is no outline, and antialiasing smooths the
// corners.
void MessageToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_background);
    p.drawRoundedRect(QRectF(rect()), kToolbarRadius, kToolbarRadius);
}
