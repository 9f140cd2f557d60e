#include "screens/home/mobile_content_bar.h"

#include "widgets/material_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

MobileContentBar::MobileContentBar(QWidget* parent)
    : QWidget(parent), back_(new QToolButton(this)), members_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    for (QToolButton* b : {back_, members_}) {
        b->setAutoRaise(true);
        b->setIconSize(QSize(24, 24));
        b->setFixedSize(40, 40);
        b->setCursor(Qt::PointingHandCursor);
    }
    back_->setObjectName(QStringLiteral("contentBack"));
    members_->setObjectName(QStringLiteral("contentMembers"));
    row->addWidget(back_);
    row->addStretch();
    row->addWidget(members_);
    members_->hide();
    connect(back_, &QToolButton::clicked, this, &MobileContentBar::backTapped);
    connect(members_, &QToolButton::clicked, this, &MobileContentBar::membersTapped);
}

void MobileContentBar::setMembersShown(bool shown) {
    members_->setVisible(shown);
}

void MobileContentBar::setTokens(const ThemeTokens& tokens) {
    const QColor fg = QColor::fromRgba(tokens.textPrimary);
    back_->setIcon(MaterialIcon::icon(icons::arrowBack, fg));
    members_->setIcon(MaterialIcon::icon(icons::group, fg));
    fill_ = QColor::fromRgba(tokens.background1);
    update();
}

void MobileContentBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}
