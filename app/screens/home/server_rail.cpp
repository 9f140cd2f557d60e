/*
 * Lays out the rail as a fixed-width column and creates server tiles only around the scroll
 * position. refresh keeps a pointer to the caller's server vector along with the selection, so
 * that vector must outlive later calls. _placeTiles makes, reuses or deletes tiles for the current
 * window whenever the scroll value, size, visibility or marks change. Tile clicks and the fixed
 * entries are re-emitted as the rail's signals, and the avatar's status tap starts the status-menu
 * coroutine.
 */
#include "screens/home/server_rail.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/own_avatar.h"
#include "screens/home/rail_icon.h"
#include "screens/home/status_menu.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/ui_helpers.h"

#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The one logo of the client, the picture the sign-in screen shows too.
const QString kLogoAsset = QStringLiteral(":/auth/logo.png");
}  // namespace

ServerRail::ServerRail(AppContext& context, QWidget* parent)
    : QWidget(parent),
      _context(context),
      _logo(new RailIcon(this)),
      _divider(new QFrame(this)),
      _scroll(new QScrollArea(this)),
      _add(new RailIcon),
      _admin(new RailIcon(this)),
      _settings(new RailIcon(this)),
      _avatar(new OwnAvatar(this)) {
    setObjectName(QStringLiteral("serverRail"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 12);
    column->setSpacing(0);
    column->addWidget(_logo);
    _divider->setFixedSize(32, 2);
    column->addSpacing(4);
    column->addWidget(_divider, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    // The tiles are placed by hand at their server's place; the add tile closes the list.
    _list = new QWidget;
    _list->setAutoFillBackground(false);
    _list->setAttribute(Qt::WA_TranslucentBackground);
    // _add starts without a parent and is moved into _list, which the scroll area then takes over
    // through setWidget.
    _add->setParent(_list);
    _scroll->setWidget(_list);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll area and the list inside its viewport transparent, so the rail's painted
    // background shows through behind the tiles.
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Each scroll step re-runs _placeTiles, so tiles are made before they come into view and
    // dropped once far from it.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ServerRail::_placeTiles);
    column->addWidget(_scroll, 1);

    column->addWidget(_admin);
    column->addWidget(_settings);
    column->addSpacing(8);
    column->addWidget(_avatar, 0, Qt::AlignHCenter);

    connect(_logo, &RailIcon::clicked, this, &ServerRail::homeTapped);
    connect(_add, &RailIcon::clicked, this, &ServerRail::addTapped);
    connect(_admin, &RailIcon::clicked, this, &ServerRail::adminTapped);
    connect(_settings, &RailIcon::clicked, this, &ServerRail::settingsTapped);
    connect(_avatar, &OwnAvatar::profileTapped, this, &ServerRail::profileTapped);
    connect(_avatar, &OwnAvatar::statusTapped, this, &ServerRail::_onStatusTapped);
}

QString ServerRail::initialsOf(const QString& serverName) {
    const QString name = serverName.trimmed();
    if (name.isEmpty()) return QStringLiteral("?");
    // Whole characters, so a name starting with an emoji or another supplementary character is not cut in half.
    const QList<uint> codePoints = name.toUcs4();
    const QList<uint> firstTwo = codePoints.mid(0, 2);
    // QList<uint> holds the same 32-bit code point values that char32_t expects. For example, "
    // ab cd" trims to "ab cd" and yields "AB".
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(firstTwo.constData()), firstTwo.size()).toUpper();
}

void ServerRail::refresh(const std::vector<ServerModel>& servers, const std::optional<QString>& selectedServerId,
                         bool homeMode, bool isAdmin) {
    const ThemeTokens& tokens = _context.theme.tokens();
    _selectedServerId = selectedServerId;
    _homeMode = homeMode;

    // The logo counts as selected exactly while the rail is in home mode.
    _logo->setLook({.assetPath = kLogoAsset, .selected = homeMode}, tokens);

    // Only the address is kept; _placeTiles and tileFor read through it later.
    _servers = &servers;
    _placeTiles();
    _add->setLook({.icon = icons::add}, tokens);
    _admin->setLook({.icon = icons::security}, tokens);
    _admin->setVisible(isAdmin);
    _settings->setLook({.icon = icons::settings}, tokens);
    // A status the user picked is recorded in the presence map (the record is not reloaded for it).
    const AppState& state = _context.state;
    std::optional<PresenceStatus> ownStatus;
    if (state.currentUser) {
        const auto picked = state.presence.find(state.currentUser->id);
        // With no presence entry, ownStatus stays empty and the avatar shows the record's own
        // status.
        if (picked != state.presence.end()) ownStatus = picked->second;
    }
    _avatar->refresh(state.currentUser, tokens, ownStatus);
    setStyleSheetIfChanged(
        _divider, QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(tokens.background3).name()));
    QWidget::update();
}

void ServerRail::refreshMarks() {
    _placeTiles();
}

std::vector<RailIcon*> ServerRail::serverTiles() const {
    std::vector<const Tile*> tiles;
    for (const Tile& tile : _tiles) tiles.push_back(&tile);
    // _tiles is an unordered hash, so the tiles are sorted by the index each was last placed at.
    std::sort(tiles.begin(), tiles.end(), [](const Tile* a, const Tile* b) { return a->index < b->index; });
    std::vector<RailIcon*> icons;
    for (const Tile* tile : tiles) icons.push_back(tile->icon);
    return icons;
}

RailIcon* ServerRail::tileFor(const QString& serverId) {
    if (!_servers) return nullptr;
    const auto at = std::find_if(_servers->begin(), _servers->end(),
                                 [&](const ServerModel& server) { return server.id == serverId; });
    if (at == _servers->end()) return nullptr;
    const int index = int(at - _servers->begin());
    // Asks for the centre of the server's place, with half a tile of margin; index 10 gives y 588.
    // If the scroll position already suits, no valueChanged fires, so tiles are placed explicitly
    // before the lookup.
    _scroll->ensureVisible(kWidth / 2, index * kTileHeight + kTileHeight / 2, 0, kTileHeight / 2);
    _placeTiles();
    const auto tile = _tiles.constFind(serverId);
    return tile == _tiles.constEnd() ? nullptr : tile->icon;
}

void ServerRail::_placeTiles() {
    const std::vector<ServerModel> none;
    const std::vector<ServerModel>& servers = _servers ? *_servers : none;
    const int count = int(servers.size());
    // One extra place below the last server holds the add tile.
    _list->setFixedHeight((count + 1) * kTileHeight);
    _add->setGeometry(0, count * kTileHeight, kWidth, kTileHeight);
    // The servers in view and a screen's worth either side.
    const int page = std::max({_scroll->viewport()->height(), height(), kTileHeight});
    const int top = _scroll->verticalScrollBar()->value();
    // For example, with top 1120 and page 560, first is 10 and end is min(count, 41), so servers
    // 10 to 40 get tiles.
    const int first = std::max(0, (top - page) / kTileHeight);
    const int end = std::min(count, (top + 2 * page) / kTileHeight + 1);
    QHash<QString, Tile> kept;
    kept.reserve(end - first);
    for (int index = first; index < end; ++index) {
        const ServerModel& server = servers[std::size_t(index)];
        // When an id is repeated in the list, only its first place gets a tile.
        if (kept.contains(server.id)) continue;
        // take removes each reused tile from _tiles, so whatever is left after the loop is exactly
        // what to drop. An unknown id yields a default Tile with a null icon.
        Tile tile = _tiles.take(server.id);
        if (!tile.icon) {
            tile.icon = new RailIcon(_list);
            // The lambda captures the server id, not the index, so a click still reports the right
            // server after the list reorders.
            connect(tile.icon, &RailIcon::clicked, this, [this, id = server.id] { Q_EMIT serverTapped(id); });
        }
        tile.index = index;
        tile.icon->setGeometry(0, index * kTileHeight, kWidth, kTileHeight);
        _updateTile(tile, server);
        if (tile.icon->isHidden()) tile.icon->show();
        kept.insert(server.id, tile);
    }
    // The tiles of servers gone or far from the view; a press that led here may still be inside one of them.
    for (const Tile& tile : std::as_const(_tiles)) {
        tile.icon->hide();
        tile.icon->deleteLater();
    }
    _tiles = std::move(kept);
}

void ServerRail::_updateTile(Tile& tile, const ServerModel& server) {
    const AppState& state = _context.state;
    bool hasUnread = false;
    for (const ChannelModel& c : server.channels)
        if (state.isChannelUnread(c.id)) {
            hasUnread = true;
            break;
        }
    // A notification touches every tile: a name that did not change is neither cut nor set again.
    if (tile.name != server.name) {
        tile.name = server.name;
        tile.icon->setToolTip(plain_tool_tip::of(server.name));
        tile.label = initialsOf(server.name);
    }
    // Home mode clears every server selection, so the logo and a server tile are never selected
    // together. setLook returns early on an unchanged look, so only tiles whose marks changed
    // repaint.
    tile.icon->setLook({.label = tile.label,
                        .selected = !_homeMode && _selectedServerId == server.id,
                        .hasUnread = hasUnread,
                        .unreadCount = state.unreadCountIn(server)},
                       _context.theme.tokens());
}

void ServerRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeTiles();
}

void ServerRail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _placeTiles();
}

void ServerRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& tokens = _context.theme.tokens();
    if (tokens.railGradient && !tokens.railGradient->empty()) {
        const std::vector<Argb>& colours = *tokens.railGradient;
        QLinearGradient gradient(0, 0, 0, height());
        // With one colour, the spacing below would divide by zero, so that colour is set at both
        // ends. Otherwise the stops are evenly spaced; three colours sit at 0, 0.5 and 1.
        if (colours.size() == 1) {
            gradient.setColorAt(0, QColor::fromRgba(colours.front()));
            gradient.setColorAt(1, QColor::fromRgba(colours.front()));
        } else {
            for (std::size_t i = 0; i < colours.size(); ++i)
                gradient.setColorAt(qreal(i) / qreal(colours.size() - 1), QColor::fromRgba(colours[i]));
        }
        p.fillRect(rect(), gradient);
    } else {
        // An absent or empty gradient falls back to the flat background0.
        p.fillRect(rect(), QColor::fromRgba(tokens.background0));
    }
}

void ServerRail::_onStatusTapped() {
    detach(_showStatusMenu());
}

QCoro::Task<> ServerRail::_showStatusMenu() {
    // self lets the code after the await tell whether the rail was destroyed while the menu was
    // open.
    QPointer self(this);
    AppState& state = _context.state;
    const L* texts = L::of(this);
    // Without localised texts for this widget, no menu opens.
    if (!texts) co_return;
    auto menu = StatusMenu::open(this, _context.theme.tokens(), *texts);
    const std::optional<QString> chosen = co_await menu;
    if (!chosen) co_return;
    // The three presence values go straight to the state; only kCustom continues on to the dialog.
    if (*chosen != StatusMenu::kCustom) {
        state.setMyStatus(*chosen);
        co_return;
    }
    // The dialog opens only from a rail that still exists and is visible after the menu closes.
    if (!self || !self->isVisible()) co_return;
    auto dialog = self->_showCustomStatusDialog();
    co_await dialog;
}

QCoro::Task<> ServerRail::_showCustomStatusDialog() {
    auto dialog = callIfSet(_context.routes.customStatusDialog, this, _context);
    co_await dialog;
}
