/*
 * Builds a two-row bar: the mark, a broadcast icon and the status line on top, three TacticalTabs
 * below, each tap re-emitted as sectionTapped with its section. The bar keeps no state beyond its
 * fill colour: refresh pushes theme colours, status text, labels, selection and badge counts into
 * the children on every call, and paintEvent fills the background with the colour refresh last
 * stored.
 */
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
      _mark(new QLabel(kMark, this)),
      _broadcast(new MaterialIcon(icons::wifiTethering, 14, this)),
      _status(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    _mark->setTextFormat(Qt::PlainText);
    _mark->setFont(home_fonts::mono(15, font(), QFont::Bold));
    _status->setTextFormat(Qt::PlainText);
    _status->setFont(home_fonts::mono(11, font()));
    first->addWidget(_mark);
    first->addStretch();
    first->addWidget(_broadcast);
    first->addWidget(_status);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    // Tab i is TopSection(i) and gets icons[i], the same index tab(section) uses, so this order
    // decides which icon each section shows.
    const std::array<char32_t, 3> icons{icons::forum, icons::dns, icons::globe};
    for (std::size_t i = 0; i < _tabs.size(); ++i) {
        _tabs[i] = new TacticalTab(icons[i], this);
        const auto section = TopSection(i);
        connect(_tabs[i], &TacticalTab::clicked, this, [this, section] { Q_EMIT sectionTapped(section); });
        second->addWidget(_tabs[i]);
    }
    second->addStretch();
    column->addLayout(second);
}

void TacticalTopBar::refresh(TopSection section, const QString& handle, bool connected, int unreadDmCount,
                             const ThemeTokens& tokens, const L* texts) {
    _fill = QColor::fromRgba(tokens.background0);
    setStyleSheetIfChanged(_mark, colorRule(tokens.accent));
    setStyleSheetIfChanged(_status, colorRule(tokens.textMuted));
    _broadcast->setColor(QColor::fromRgba(tokens.textMuted));
    // Without texts the status line falls back to English; disconnected with handle "ana#1234" it
    // reads the connecting word, "  ·  ", then "ANA#1234".
    const L& words = texts ? *texts : lookupL(QStringLiteral("en"));
    _status->setText((connected ? kOnlinePrefix : words.homeConnecting() + kSeparator) + handle.toUpper());
    // Without texts the tab labels keep whatever they last showed.
    if (texts) {
        tab(TopSection::messages)->setLabel(texts->homeTabMessages());
        tab(TopSection::servers)->setLabel(texts->homeTabServers());
        tab(TopSection::community)->setLabel(texts->homeTabCommunity());
    }
    for (std::size_t i = 0; i < _tabs.size(); ++i) {
        _tabs[i]->setTokens(tokens);
        _tabs[i]->setSelected(TopSection(i) == section);
        // Only the messages tab gets the unread count; the others get 0, which is not positive and
        // so shows no badge.
        _tabs[i]->setBadgeCount(TopSection(i) == TopSection::messages ? unreadDmCount : 0);
    }
    // Repaints the bar so paintEvent uses the new background colour.
    QWidget::update();
}

QString TacticalTopBar::statusLine() const {
    return _status->text();
}

void TacticalTopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _fill);
}
