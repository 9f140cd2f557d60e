#include "screens/sidebars/home_sidebar.h"

#include "core/async.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/sidebars/dm_list_model.h"
#include "screens/sidebars/person_row_delegate.h"
#include "screens/sidebars/row_avatars.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/network_image_cache.h"
#include "widgets/ui_helpers.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {}

HomeSidebar::HomeSidebar(AppContext& context, std::optional<QString> selectedChannelId, std::function<void()> onFriends,
                         std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _selectedChannelId(std::move(selectedChannelId)),
      _onFriends(std::move(onFriends)),
      _onOpenDm(std::move(onOpenDm)),
      _friendsEntry(new QPushButton(this)),
      _heading(new QLabel(this)),
      _list(new QListView(this)),
      _model(new DmListModel(this)) {
    setObjectName(QStringLiteral("HomeSidebar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setSpacing(6);

    _friendsEntry->setObjectName(QStringLiteral("friendsEntry"));
    _friendsEntry->setFlat(true);
    _friendsEntry->setCursor(Qt::PointingHandCursor);
    _friendsEntry->setMinimumHeight(40);
    layout->addWidget(_friendsEntry);
    connect(_friendsEntry, &QPushButton::clicked, this, [this] {
        if (_onFriends) _onFriends();
    });

    _heading->setTextFormat(Qt::PlainText);
    _heading->setObjectName(QStringLiteral("dmHeading"));
    _heading->setContentsMargins(8, 10, 0, 2);
    layout->addWidget(_heading);

    _list->setObjectName(QStringLiteral("dmList"));
    _list->setModel(_model);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setUniformItemSizes(true);
    _list->viewport()->setAutoFillBackground(false);
    _list->setItemDelegate(new PersonRowDelegate(
        _context.theme,
        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
            const DmListModel::Row& row = _model->rowAt(index.row());
            const ThemeTokens& t = _context.theme.tokens();
            row_avatars::paintUser(painter, rect, row.user, argb(t.accent), row.presence, argb(t.background1));
        },
        _list));
    layout->addWidget(_list, 1);
    // Pictures arrive after the first paint.
    connect(&NetworkImageCache::shared(), &NetworkImageCache::loaded, _list->viewport(),
            [viewport = _list->viewport()] { viewport->update(); });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) detach(_openDm(_model->rowAt(index.row()).user.id));
    });

    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::DmChannels) | Change::CurrentUser | Change::Friends | Change::Members |
                  Change::Presence | Change::Unread | Change::Ringing))
            _refresh();
    });
    connect(&_context.locale, &ChangeNotifier::changed, this, &HomeSidebar::_refresh);
    connect(&_context.theme, &ChangeNotifier::changed, this, &HomeSidebar::_applyTheme);
    _applyTheme();
}

HomeSidebar::~HomeSidebar() = default;

void HomeSidebar::setSelectedChannelId(std::optional<QString> channelId) {
    if (channelId == _selectedChannelId) return;
    _selectedChannelId = std::move(channelId);
    _refresh();
}

void HomeSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) _refresh();
}

void HomeSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _refresh();  // the language scope is known once the sidebar sits in the window
}

void HomeSidebar::_refresh() {
    if (const L* texts = L::of(this)) {
        _friendsEntry->setText(texts->sidebarFriends());
        _heading->setText(texts->sidebarDirectMessages());
    }
    _friendsEntry->setProperty("selected", !_selectedChannelId.has_value());
    const ThemeTokens& t = _context.theme.tokens();
    const QString entryCss = QStringLiteral(
                                 "QPushButton { text-align: left; padding: 0 10px; border: none; border-radius: %1px;"
                                 " color: %2; background: %3; font-size: 14px; }"
                                 "QPushButton:hover { background: %4; }")
                                 .arg(t.cornerRadius)
                                 .arg(hexArgb(argb(t.textPrimary)),
                                      _selectedChannelId ? QStringLiteral("transparent") : hexArgb(argb(t.background3)),
                                      hexArgb(argb(t.background3)));
    setStyleSheetIfChanged(_friendsEntry, entryCss);
    _model->setRows(DmListModel::rowsFrom(_context.state, _selectedChannelId));
}

void HomeSidebar::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    setStyleSheet(QStringLiteral("#HomeSidebar { background: %1; } QListView { background: transparent; }")
                      .arg(hexArgb(argb(t.background1))));
    _friendsEntry->setIcon(MaterialIcon::icon(icons::people, argb(t.textPrimary), 22));
    _friendsEntry->setIconSize({22, 22});
    _heading->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(hexArgb(argb(t.textMuted))));
    _refresh();
    _list->viewport()->update();
}

QCoro::Task<> HomeSidebar::_openDm(QString userId) {
    QPointer self(this);
    AppState& state = _context.state;
    try {
        ChannelModel channel = co_await state.openOrCreateDm(userId);
        // The state outlives the sidebar; marking read still belongs to this tap, so it runs only while shown.
        if (!self) co_return;
        state.markChannelRead(channel.id);
        if (_onOpenDm) _onOpenDm(channel);
    } catch (const std::exception&) {
        // A failed open selects nothing and marks nothing read.
    }
}
