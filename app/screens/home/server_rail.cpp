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

#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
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

    auto* listHolder = new QWidget;
    listHolder->setAutoFillBackground(false);
    listHolder->setAttribute(Qt::WA_TranslucentBackground);
    _list = new QVBoxLayout(listHolder);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    _list->addWidget(_add);
    _list->addStretch();
    _scroll->setWidget(listHolder);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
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
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(firstTwo.constData()), firstTwo.size()).toUpper();
}

void ServerRail::refresh(const std::vector<ServerModel>& servers, const std::optional<QString>& selectedServerId,
                         bool homeMode, bool isAdmin) {
    const ThemeTokens& tokens = _context.theme.tokens();
    _selectedServerId = selectedServerId;
    _homeMode = homeMode;

    _logo->setLook({.assetPath = kLogoAsset, .selected = homeMode}, tokens);

    // Tiles are reused in place so hover and scroll position survive the many notifications of the state.
    while (_tiles.size() > servers.size()) {
        delete _tiles.back();
        _tiles.pop_back();
        _tileIds.pop_back();
        _tileNames.pop_back();
        _tileLabels.pop_back();
    }
    const std::size_t shown = _tiles.size();
    _addTiles(servers);
    for (std::size_t i = 0; i < shown; ++i) _updateTile(i, servers[i]);
    _add->setLook({.icon = icons::add}, tokens);
    _admin->setLook({.icon = icons::security}, tokens);
    _admin->setVisible(isAdmin);
    _settings->setLook({.icon = icons::settings}, tokens);
    // A status the user picked is recorded in the presence map (the record is not reloaded for it).
    const AppState& state = _context.state;
    std::optional<PresenceStatus> ownStatus;
    if (state.currentUser) {
        const auto picked = state.presence.find(state.currentUser->id);
        if (picked != state.presence.end()) ownStatus = picked->second;
    }
    _avatar->refresh(state.currentUser, tokens, ownStatus);
    _divider->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(tokens.background3).name()));
    QWidget::update();
}

void ServerRail::_addTiles(const std::vector<ServerModel>& servers) {
    // A long list of servers gets its tiles a slice per turn of the loop: each new tile costs its style and layout.
    const std::size_t first = _tiles.size();
    const std::size_t end = std::min(servers.size(), first + kTilesPerTurn);
    for (std::size_t index = first; index < end; ++index) {
        auto* tile = new RailIcon;
        _list->insertWidget(int(index), tile);
        connect(tile, &RailIcon::clicked, this, [this, index] {
            if (index < _tileIds.size()) Q_EMIT serverTapped(_tileIds[index]);
        });
        _tiles.push_back(tile);
        _tileIds.emplace_back();
        _tileNames.emplace_back();
        _tileLabels.emplace_back();
        _updateTile(index, servers[index]);
    }
    if (end < servers.size() && !_moreTiles) {
        _moreTiles = true;
        QTimer::singleShot(0, this, [this] {
            _moreTiles = false;
            // The list the shell hands over is the state's.
            const std::vector<ServerModel>& all = _context.state.servers;
            if (_tiles.size() < all.size()) _addTiles(all);
        });
    }
}

void ServerRail::_updateTile(std::size_t i, const ServerModel& server) {
    const AppState& state = _context.state;
    bool hasUnread = false;
    for (const ChannelModel& c : server.channels)
        if (state.isChannelUnread(c.id)) {
            hasUnread = true;
            break;
        }
    _tileIds[i] = server.id;
    RailIcon* tile = _tiles[i];
    // A notification touches every tile: a name that did not change is neither cut nor set again.
    if (_tileNames[i] != server.name) {
        _tileNames[i] = server.name;
        tile->setToolTip(plain_tool_tip::of(server.name));
        _tileLabels[i] = initialsOf(server.name);
    }
    tile->setLook({.label = _tileLabels[i],
                   .selected = !_homeMode && _selectedServerId == server.id,
                   .hasUnread = hasUnread,
                   .unreadCount = state.unreadCountIn(server)},
                  _context.theme.tokens());
}

void ServerRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& tokens = _context.theme.tokens();
    if (tokens.railGradient && !tokens.railGradient->empty()) {
        const std::vector<Argb>& colours = *tokens.railGradient;
        QLinearGradient gradient(0, 0, 0, height());
        if (colours.size() == 1) {
            gradient.setColorAt(0, QColor::fromRgba(colours.front()));
            gradient.setColorAt(1, QColor::fromRgba(colours.front()));
        } else {
            for (std::size_t i = 0; i < colours.size(); ++i)
                gradient.setColorAt(qreal(i) / qreal(colours.size() - 1), QColor::fromRgba(colours[i]));
        }
        p.fillRect(rect(), gradient);
    } else {
        p.fillRect(rect(), QColor::fromRgba(tokens.background0));
    }
}

void ServerRail::_onStatusTapped() {
    detach(_showStatusMenu());
}

QCoro::Task<> ServerRail::_showStatusMenu() {
    QPointer self(this);
    AppState& state = _context.state;
    const L* texts = L::of(this);
    if (!texts) co_return;
    auto menu = StatusMenu::open(this, _context.theme.tokens(), *texts);
    const std::optional<QString> chosen = co_await menu;
    if (!chosen) co_return;
    if (*chosen != StatusMenu::kCustom) {
        state.setMyStatus(*chosen);
        co_return;
    }
    if (!self || !self->isVisible()) co_return;
    auto dialog = self->_showCustomStatusDialog();
    co_await dialog;
}

QCoro::Task<> ServerRail::_showCustomStatusDialog() {
    auto dialog = callIfSet(_context.routes.customStatusDialog, this, _context);
    co_await dialog;
}
