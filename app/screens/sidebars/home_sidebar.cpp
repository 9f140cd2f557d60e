/*
 * Sets up the direct-message sidebar: a friends entry button and a heading inserted above the
 * inherited list, a DmListModel, and a PersonRowDelegate that draws user avatars. _refresh is the
 * one place that rewrites the texts, the friends entry's selected look and the model's rows. It
 * runs on relevant state changes, on a new selection and at the end of _applyTheme. A tap on a row
 * starts the _openDm coroutine, which awaits the channel from the state and only then marks it
 * read and calls `onOpenDm`.
 */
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
#include "widgets/ui_helpers.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

HomeSidebar::HomeSidebar(AppContext& context, std::optional<QString> selectedChannelId, std::function<void()> onFriends,
                         std::function<void(const ChannelModel&)> onOpenDm, QWidget* parent)
    : PersonListSidebar(context.locale, context.theme, QStringLiteral("HomeSidebar"), QStringLiteral("dmList"), parent),
      _context(context),
      _selectedChannelId(std::move(selectedChannelId)),
      _onFriends(std::move(onFriends)),
      _onOpenDm(std::move(onOpenDm)),
      _friendsEntry(new QPushButton(this)),
      _heading(new QLabel(this)),
      _model(new DmListModel(this)) {
    QVBoxLayout* layout = column();
    layout->setContentsMargins(8, 12, 8, 8);
    layout->setSpacing(6);

    _friendsEntry->setObjectName(QStringLiteral("friendsEntry"));
    _friendsEntry->setFlat(true);
    _friendsEntry->setCursor(Qt::PointingHandCursor);
    _friendsEntry->setMinimumHeight(40);
    // Indices 0 and 1 place the entry and the heading before whatever the base column already
    // holds.
    layout->insertWidget(0, _friendsEntry);
    connect(_friendsEntry, &QPushButton::clicked, this, [this] {
        // Either callback may be empty, so each is checked before the call.
        if (_onFriends) _onFriends();
    });

    _heading->setTextFormat(Qt::PlainText);
    _heading->setObjectName(QStringLiteral("dmHeading"));
    _heading->setContentsMargins(8, 10, 0, 2);
    layout->insertWidget(1, _heading);

    // This model only yields person rows, so every row has the delegate's row height and uniform
    // sizes hold.
    list()->setUniformItemSizes(true);
    setRows(_model, new PersonRowDelegate(
                        _context.theme,
                        [this](QPainter* painter, const QRect& rect, const QModelIndex& index) {
                            // The row is looked up by index at paint time, so the avatar follows
                            // the model's current rows.
                            const DmListModel::Row& row = _model->rowAt(index.row());
                            const ThemeTokens& t = _context.theme.tokens();
                            row_avatars::paintUser(painter, rect, row.user, argb(t.accent), row.presence,
                                                   argb(t.background1));
                        },
                        list()));
    connect(list(), &QListView::clicked, this, [this](const QModelIndex& index) {
        // The user id is copied into the coroutine at tap time, so a later refresh of the model
        // does not change which friend is opened.
        if (index.isValid()) detach(_openDm(_model->rowAt(index.row()).user.id));
    });

    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        // Any other kind of change leaves the sidebar as it is.
        if (c.any(ChangeFlags(Change::DmChannels) | Change::CurrentUser | Change::Friends | Change::Members |
                  Change::Presence | Change::Unread | Change::Ringing))
            _refresh();
    });
    // _applyTheme ends in _refresh, so the rows and texts are filled before the sidebar is first
    // shown.
    _applyTheme();
    retranslateNow();
}

HomeSidebar::~HomeSidebar() = default;

void HomeSidebar::setSelectedChannelId(std::optional<QString> channelId) {
    // An unchanged selection skips the rebuild.
    if (channelId == _selectedChannelId) return;
    _selectedChannelId = std::move(channelId);
    _refresh();
}

void HomeSidebar::_refresh() {
    const L& l = texts();
    _friendsEntry->setText(l.sidebarFriends());
    _heading->setText(l.sidebarDirectMessages());
    // "selected" is true exactly when no channel is selected, that is, while the friends screen is
    // shown.
    _friendsEntry->setProperty("selected", !_selectedChannelId.has_value());
    const ThemeTokens& t = _context.theme.tokens();
    // The entry's background is background3 while the friends screen is shown and transparent
    // otherwise; hover always uses background3.
    const QString entryCss = QStringLiteral(
                                 "QPushButton { text-align: left; padding: 0 10px; border: none; border-radius: %1px;"
                                 " color: %2; background: %3; font-size: 14px; }"
                                 "QPushButton:hover { background: %4; }")
                                 .arg(t.cornerRadius)
                                 .arg(hexArgb(argb(t.textPrimary)),
                                      _selectedChannelId ? QStringLiteral("transparent") : hexArgb(argb(t.background3)),
                                      hexArgb(argb(t.background3)));
    setStyleSheetIfChanged(_friendsEntry, entryCss);
    // The rows are rebuilt from the state on every refresh; setRows decides between dataChanged
    // and a reset.
    _model->setRows(DmListModel::rowsFrom(_context.state, _selectedChannelId));
}

void HomeSidebar::_applyTheme() {
    // The base theme is applied first; this method then recolours its own widgets and ends in
    // _refresh so the entry's stylesheet takes the new tokens.
    PersonListSidebar::_applyTheme();
    const ThemeTokens& t = _context.theme.tokens();
    MaterialIcon::setOn(_friendsEntry, icons::people, argb(t.textPrimary), 22);
    _friendsEntry->setIconSize({22, 22});
    setStyleSheetIfChanged(
        _heading, QStringLiteral("color: %1; font-weight: bold; font-size: 12px;").arg(hexArgb(argb(t.textMuted))));
    _refresh();
}

QCoro::Task<> HomeSidebar::_openDm(QString userId) {
    // The sidebar can be destroyed while the open is pending; the QPointer becomes null in that
    // case.
    QPointer self(this);
    AppState& state = _context.state;
    try {
        // A failure thrown by this await lands in the catch below.
        ChannelModel channel = co_await state.openOrCreateDm(userId);
        // The state outlives the sidebar; marking read still belongs to this tap, so it runs only while shown.
        if (!self) co_return;
        state.markChannelRead(channel.id);
        // The shell is told only after the channel is marked read.
        if (_onOpenDm) _onOpenDm(channel);
    } catch (const std::exception&) {
        // A failed open selects nothing and marks nothing read.
    }
}
