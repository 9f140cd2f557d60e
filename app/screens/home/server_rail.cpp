#include "screens/home/server_rail.h"

#include "core/async.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/home/custom_status_dialog.h"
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
#include <QVBoxLayout>

namespace {
const QString kLogoAsset = QStringLiteral(":/home/logo.png");
}  // namespace

ServerRail::ServerRail(AppContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      logo_(new RailIcon(this)),
      divider_(new QFrame(this)),
      scroll_(new QScrollArea(this)),
      add_(new RailIcon),
      admin_(new RailIcon(this)),
      settings_(new RailIcon(this)),
      avatar_(new OwnAvatar(this)) {
    setObjectName(QStringLiteral("serverRail"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 12);
    column->setSpacing(0);
    column->addWidget(logo_);
    divider_->setFixedSize(32, 2);
    column->addSpacing(4);
    column->addWidget(divider_, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto* listHolder = new QWidget;
    listHolder->setAutoFillBackground(false);
    listHolder->setAttribute(Qt::WA_TranslucentBackground);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    list_->addWidget(add_);
    list_->addStretch();
    scroll_->setWidget(listHolder);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    column->addWidget(scroll_, 1);

    column->addWidget(admin_);
    column->addWidget(settings_);
    column->addSpacing(8);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);

    connect(logo_, &RailIcon::clicked, this, &ServerRail::homeTapped);
    connect(add_, &RailIcon::clicked, this, &ServerRail::addTapped);
    connect(admin_, &RailIcon::clicked, this, &ServerRail::adminTapped);
    connect(settings_, &RailIcon::clicked, this, &ServerRail::settingsTapped);
    connect(avatar_, &OwnAvatar::profileTapped, this, &ServerRail::profileTapped);
    connect(avatar_, &OwnAvatar::statusTapped, this, &ServerRail::onStatusTapped);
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
    const AppState& state = context_.state;
    const ThemeTokens& tokens = context_.theme.tokens();

    logo_->setLook({.assetPath = kLogoAsset, .selected = homeMode}, tokens);

    // Tiles are reused in place so hover and scroll position survive the many notifications of the state.
    while (tiles_.size() > servers.size()) {
        delete tiles_.back();
        tiles_.pop_back();
        tileIds_.pop_back();
    }
    while (tiles_.size() < servers.size()) {
        auto* tile = new RailIcon;
        const std::size_t index = tiles_.size();
        list_->insertWidget(int(index), tile);
        connect(tile, &RailIcon::clicked, this, [this, index] {
            if (index < tileIds_.size()) Q_EMIT serverTapped(tileIds_[index]);
        });
        tiles_.push_back(tile);
        tileIds_.emplace_back();
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
        const ServerModel& server = servers[i];
        bool hasUnread = false;
        for (const ChannelModel& c : server.channels)
            if (state.isChannelUnread(c.id)) {
                hasUnread = true;
                break;
            }
        tileIds_[i] = server.id;
        tiles_[i]->setToolTip(plain_tool_tip::of(server.name));
        tiles_[i]->setLook({.label = initialsOf(server.name),
                            .selected = !homeMode && selectedServerId == server.id,
                            .hasUnread = hasUnread,
                            .unreadCount = state.unreadCountForServer(server.id)},
                           tokens);
    }
    add_->setLook({.icon = icons::add}, tokens);
    admin_->setLook({.icon = icons::security}, tokens);
    admin_->setVisible(isAdmin);
    settings_->setLook({.icon = icons::settings}, tokens);
    // A status the user picked is recorded in the presence map (the record is not reloaded for it).
    std::optional<PresenceStatus> ownStatus;
    if (state.currentUser) {
        const auto picked = state.presence.find(state.currentUser->id);
        if (picked != state.presence.end()) ownStatus = picked->second;
    }
    avatar_->refresh(state.currentUser, tokens, ownStatus);
    divider_->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QColor::fromRgba(tokens.background3).name()));
    QWidget::update();
}

void ServerRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemeTokens& tokens = context_.theme.tokens();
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

void ServerRail::onStatusTapped() {
    detach(_showStatusMenu());
}

QCoro::Task<> ServerRail::_showStatusMenu() {
    QPointer self(this);
    AppState& state = context_.state;
    const L* texts = L::of(this);
    if (!texts) co_return;
    auto menu = StatusMenu::open(this, context_.theme.tokens(), *texts);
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
    auto dialog = CustomStatusDialog::open(context_, this);
    co_await dialog;
}
