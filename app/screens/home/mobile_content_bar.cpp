#include "screens/home/mobile_content_bar.h"

#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

MobileContentBar::MobileContentBar(QWidget* parent)
    : QWidget(parent), _back(new QToolButton(this)), _members(new QToolButton(this)) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    for (QToolButton* b : {_back, _members}) {
        b->setAutoRaise(true);
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(40, 40);
        b->setCursor(Qt::PointingHandCursor);
    }
    _back->setObjectName(QStringLiteral("contentBack"));
    _members->setObjectName(QStringLiteral("contentMembers"));
    row->addWidget(_back);
    row->addStretch();
    row->addWidget(_members);
    _members->hide();
    connect(_back, &QToolButton::clicked, this, &MobileContentBar::backTapped);
    connect(_members, &QToolButton::clicked, this, &MobileContentBar::membersTapped);
}

void MobileContentBar::setMembersShown(bool shown) {
    _members->setVisible(shown);
}

void MobileContentBar::setTokens(const ThemeTokens& tokens) {
    // The shell hands its tokens on at every refresh: icons are drawn again only for a new colour.
    const QColor fg = QColor::fromRgba(tokens.textPrimary);
    const QColor fill = QColor::fromRgba(tokens.background1);
    const bool back = MaterialIcon::setOn(_back, icons::arrowBack, fg);
    const bool members = MaterialIcon::setOn(_members, icons::group, fg);
    if (!back && !members && fill == _fill) return;
    _fill = fill;
    update();
}

void MobileContentBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _fill);
}
