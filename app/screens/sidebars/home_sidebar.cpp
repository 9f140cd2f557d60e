#include "screens/sidebars/home_sidebar.h"

#include "core/async.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/dm_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/row_avatars.h"
#include "screens/sidebars/sidebar_style.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/network_image_cache.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {}

HomeSidebar::HomeSidebar(AppContext& context, std::optional<QString> selectedChannelId, std::function<void()> onFriends,
                         std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent)
    : QWidget(parent),
      context_(context),
      selectedChannelId_(std::move(selectedChannelId)),
      onFriends_(std::move(onFriends)),
      onOpenDm_(std::move(onOpenDm)),
      friendsEntry_(new QPushButton(this)),
      heading_(new QLabel(this)),
      list_(new QListView(this)),
      model_(new DmListModel(this)) {
    setObjectName(QStringLiteral("HomeSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setSpacing(6);

    friendsEntry_->setObjectName(QStringLiteral("friendsEntry"));
    friendsEntry_->setFlat(true);
    friendsEntry_->setCursor(Qt::PointingHandCursor);
    friendsEntry_->setMinimumHeight(40);
    layout->addWidget(friendsEntry_);
    connect(friendsEntry_, &QPushButton::clicked, this, [this] {
        if (onFriends_) onFriends_();
    });

    heading_->setTextFormat(Qt::PlainText);
    heading_->setObjectName(QStringLiteral("dmHeading"));
    heading_->setContentsMargins(8, 10, 0, 2);
    layout->addWidget(heading_);

    list_->setObjectName(QStringLiteral("dmList"));
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setUniformItemSizes(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setItemDelegate(new PersonRowDelegate(
        context_.theme,
        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
            const DmListModel::Row& row = model_->rowAt(index.row());
            const ThemeTokens& t = context_.theme.tokens();
            row_avatars::paintUser(painter, rect, row.user, sidebar_style::color(t.accent), row.presence,
                                   sidebar_style::color(t.background1));
        },
        list_));
    layout->addWidget(list_, 1);
    // Pictures arrive after the first paint.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, list_->viewport(),
            [viewport = list_->viewport()] { viewport->update(); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) detach(openDm(model_->rowAt(index.row()).user.id));
    });

    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::DmChannels) | Change::CurrentUser | Change::Friends | Change::Members |
                  Change::Presence | Change::Unread | Change::Ringing))
            refresh();
    });
    connect(&context_.locale, &ChangeNotifier::changed, this, &HomeSidebar::refresh);
    connect(&context_.theme, &ChangeNotifier::changed, this, &HomeSidebar::applyTheme);
    applyTheme();
}

HomeSidebar::~HomeSidebar() = default;

void HomeSidebar::setSelectedChannelId(std::optional<QString> channelId) {
    if (channelId == selectedChannelId_) return;
    selectedChannelId_ = std::move(channelId);
    refresh();
}

void HomeSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) refresh();
}

void HomeSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();  // the language scope is known once the sidebar sits in the window
}

void HomeSidebar::refresh() {
    if (const L* texts = L::of(this)) {
        friendsEntry_->setText(texts->sidebarFriends());
        heading_->setText(texts->sidebarDirectMessages());
    }
    friendsEntry_->setProperty("selected", !selectedChannelId_.has_value());
    const ThemeTokens& t = context_.theme.tokens();
    const QString entryCss =
        QStringLiteral(
            "QPushButton { text-align: left; padding: 0 10px; border: none; border-radius: %1px;"
            " color: %2; background: %3; font-size: 14px; }"
            "QPushButton:hover { background: %4; }")
            .arg(t.cornerRadius)
            .arg(sidebar_style::css(t.textPrimary),
                 selectedChannelId_ ? QStringLiteral("transparent") : sidebar_style::css(t.background3),
                 sidebar_style::css(t.background3));
    // Restyling costs a polish of the button: only when the theme or the selection changed it.
    if (friendsEntry_->styleSheet() != entryCss) friendsEntry_->setStyleSheet(entryCss);
    model_->setRows(DmListModel::rowsFrom(context_.state, selectedChannelId_));
}

void HomeSidebar::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    setStyleSheet(QStringLiteral("#HomeSidebar { background: %1; } QListView { background: transparent; }")
                      .arg(sidebar_style::css(t.background1)));
    friendsEntry_->setIcon(MaterialIcon::icon(icons::people, sidebar_style::color(t.textPrimary), 22));
    friendsEntry_->setIconSize({22, 22});
    heading_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(sidebar_style::css(t.textMuted)));
    refresh();
    list_->viewport()->update();
}

QCoro::Task<> HomeSidebar::openDm(QString userId) {
    QPointer self(this);
    AppState& state = context_.state;
    try {
        ChannelModel channel = co_await state.openOrCreateDm(userId);
        // The state outlives the sidebar; marking read still belongs to this tap, so it runs only while shown.
        if (!self) co_return;
        state.markChannelRead(channel.id);
        if (onOpenDm_) onOpenDm_(channel);
    } catch (const std::exception&) {
        // A failed open selects nothing and marks nothing read.
    }
}
