#include "screens/home/tactical_top_bar.h"

#include "l10n/l.h"
#include "screens/home/home_fonts.h"
#include "screens/home/tactical_tab.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {}  // namespace

TacticalTopBar::TacticalTopBar(QWidget* parent)
    : QWidget(parent),
      mark_(new QLabel(kMark, this)),
      broadcast_(new MaterialIcon(icons::wifiTethering, 14, this)),
      status_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    mark_->setTextFormat(Qt::PlainText);
    mark_->setFont(home_fonts::mono(15, font(), QFont::Bold));
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(home_fonts::mono(11, font()));
    first->addWidget(mark_);
    first->addStretch();
    first->addWidget(broadcast_);
    first->addWidget(status_);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    const std::array<char32_t, 3> icons{icons::forum, icons::dns, icons::globe};
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i] = new TacticalTab(icons[i], this);
        const auto section = TopSection(i);
        connect(tabs_[i], &TacticalTab::clicked, this, [this, section] { Q_EMIT sectionTapped(section); });
        second->addWidget(tabs_[i]);
    }
    second->addStretch();
    column->addLayout(second);
}

void TacticalTopBar::refresh(TopSection section, const QString& handle, bool connected, int unreadDmCount,
                             const ThemeTokens& tokens, const L* texts) {
    fill_ = QColor::fromRgba(tokens.background0);
    mark_->setStyleSheet(colorRule(tokens.accent));
    status_->setStyleSheet(colorRule(tokens.textMuted));
    broadcast_->setColor(QColor::fromRgba(tokens.textMuted));
    const L& words = texts ? *texts : lookupL(QStringLiteral("en"));
    status_->setText((connected ? kOnlinePrefix : words.homeConnecting() + kSeparator) + handle.toUpper());
    if (texts) {
        tab(TopSection::messages)->setLabel(texts->homeTabMessages());
        tab(TopSection::servers)->setLabel(texts->homeTabServers());
        tab(TopSection::community)->setLabel(texts->homeTabCommunity());
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        tabs_[i]->setTokens(tokens);
        tabs_[i]->setSelected(TopSection(i) == section);
        tabs_[i]->setBadgeCount(TopSection(i) == TopSection::messages ? unreadDmCount : 0);
    }
    QWidget::update();
}

QString TacticalTopBar::statusLine() const {
    return status_->text();
}

void TacticalTopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), fill_);
}
