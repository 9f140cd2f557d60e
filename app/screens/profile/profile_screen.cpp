#include "screens/profile/profile_screen.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "screens/app_context.h"
#include "screens/profile/profile_common.h"
#include "screens/profile/profile_edit_screen.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/page_header.h"
#include "widgets/profile_card.h"
#include "widgets/progress_spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kProfileCardMaxWidth = 440;
constexpr int kProfileMargin = 24;

}  // namespace

ProfileScreen::ProfileScreen(AppContext& context, QString userId, QWidget* parent)
    : PageFrame(context, QStringLiteral("ProfileScreen"), parent), userId_(std::move(userId)) {
    pages_ = new QStackedWidget(this);
    frameLayout()->addWidget(pages_, 1);
    pages_->addWidget(ProgressSpinner::page(pages_));

    auto* failed = new QWidget(pages_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedLine_ = new QLabel(failed);
    failedLine_->setObjectName(QStringLiteral("profileLoadFailed"));
    failedLine_->setProperty("muted", true);
    failedLine_->setAlignment(Qt::AlignCenter);
    failedLine_->setWordWrap(true);
    failedColumn->addWidget(failedLine_, 1);
    pages_->addWidget(failed);

    auto* scroll = new QScrollArea(pages_);
    scroll->setObjectName(QStringLiteral("profileScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    cardHost_ = new QWidget(scroll);
    cardHost_->setProperty("page", true);
    cardHost_->setAttribute(Qt::WA_StyledBackground);
    auto* hostColumn = new QVBoxLayout(cardHost_);
    hostColumn->setContentsMargins(kProfileMargin, kProfileMargin, kProfileMargin, kProfileMargin);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    auto* cardSlot = new QWidget(cardHost_);
    cardSlot->setMaximumWidth(kProfileCardMaxWidth);
    QSizePolicy slotPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    slotPolicy.setHeightForWidth(true);
    cardSlot->setSizePolicy(slotPolicy);
    cardLayout_ = new QVBoxLayout(cardSlot);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(cardSlot, 100);
    centred->addStretch(1);
    hostColumn->addLayout(centred);
    hostColumn->addStretch(1);
    scroll->setWidget(cardHost_);
    pages_->addWidget(scroll);
    pages_->setCurrentIndex(0);

    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::CurrentUser) | Change::Friends | Change::Presence | Change::Members))
            onStateChanged();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &ProfileScreen::rebuild);
    retranslateNow();
    detach(_load());
}

bool ProfileScreen::isMe() const {
    return context_.state.currentUser && context_.state.currentUser->id == userId_;
}

QCoro::Task<> ProfileScreen::_load() {
    QPointer self(this);
    const bool own = isMe();
    auto request = own ? context_.state.api.me() : context_.state.api.userById(userId_);
    std::optional<AppUser> loaded;
    try {
        ApiResponse reply = co_await request;
        loaded = AppUser::fromJson(reply.body);
    } catch (...) {
        // A failed first load says so under the header; a failed reload keeps the record on screen.
        if (self && !user_) {
            failed_ = true;
            pages_->setCurrentIndex(1);
        }
        co_return;
    }
    if (!self || !profile_common::onStack(this)) co_return;
    user_ = std::move(loaded);
    loading_ = false;
    failed_ = false;
    shown_.reset();
    pages_->setCurrentIndex(2);
    retranslate(texts());
}

void ProfileScreen::retranslate(const L& l) {
    header()->setTitle(isMe() ? l.profileTitleOwn() : user_ ? display::name(user_->shownName()) : QString());
    failedLine_->setText(l.profileLoadFailed());
    shown_.reset();
    rebuild();
}

ProfileScreen::Shown ProfileScreen::shownNow() const {
    Shown s;
    if (!user_) return s;
    auto found = context_.state.presence.find(user_->id);
    if (found != context_.state.presence.end()) s.presence = found->second;
    for (const FriendEntry& entry : context_.state.friends) {
        if (entry.user.id != user_->id) continue;
        s.friendship = entry.status == u"pending" ? 1 : 2;
        s.friendshipId = entry.friendshipId;
        break;
    }
    return s;
}

void ProfileScreen::onStateChanged() {
    // The state notifies for every message and typing mark; the card follows only what it shows.
    if (!user_ || (shown_ && *shown_ == shownNow())) return;
    rebuild();
}

void ProfileScreen::rebuild() {
    if (!user_) return;
    const L& l = texts();
    const ThemeTokens& t = context_.theme.tokens();
    const Shown s = shownNow();
    shown_ = s;
    const QColor onAccent = ThemeProvider::materialThemeFor(t).scheme.onPrimary;
    const QColor accent = QColor::fromRgba(t.accent);

    edit_ = friend_ = message_ = nullptr;
    pending_ = nullptr;
    std::vector<QWidget*> actions;
    if (isMe()) {
        edit_ = profile_common::iconButton(icons::edit, onAccent, false);
        edit_->setObjectName(QStringLiteral("profileEdit"));
        edit_->setText(l.profileActionEdit());
        connect(edit_, &QPushButton::clicked, this, [this] { detach(openEditing()); });
        actions.push_back(edit_);
    } else {
        if (s.friendship == 1) {
            pending_ = profile_common::plainLabel(l.profileRequestPending());
            pending_->setObjectName(QStringLiteral("profilePending"));
            pending_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 14px;"
                                                   " padding: 6px 12px; }")
                                        .arg(QColor::fromRgba(t.background3).name(QColor::HexArgb),
                                             QColor::fromRgba(t.textMuted).name(QColor::HexArgb)));
            actions.push_back(pending_);
        } else if (s.friendship == 2) {
            friend_ = profile_common::iconButton(icons::personRemove, accent, true);
            friend_->setObjectName(QStringLiteral("profileRemoveFriend"));
            friend_->setText(l.profileActionRemoveFriend());
            const QString id = s.friendshipId;
            connect(friend_, &QPushButton::clicked, this, [this, id] { detach(removeFriend(id)); });
            actions.push_back(friend_);
        } else {
            friend_ = profile_common::iconButton(icons::personAdd, onAccent, false);
            friend_->setObjectName(QStringLiteral("profileAddFriend"));
            friend_->setText(l.profileActionAddFriend());
            connect(friend_, &QPushButton::clicked, this, [this] { detach(addFriend()); });
            actions.push_back(friend_);
        }
        message_ = profile_common::iconButton(icons::chatBubble, onAccent, false);
        message_->setObjectName(QStringLiteral("profileMessage"));
        message_->setText(l.profileActionMessage());
        connect(message_, &QPushButton::clicked, this, [this] { messageTap_.start([this] { return message(); }); });
        actions.push_back(message_);
    }

    auto* card = new ProfileCard(*user_, t, s.presence, std::move(actions), false);
    if (card_) {
        // The layout hands back the old card's item, which is ours to delete.
        delete cardLayout_->replaceWidget(card_, card);
        card_->deleteLater();
        card_->hide();
    } else {
        cardLayout_->addWidget(card);
    }
    card->show();
    card_ = card;
}

QCoro::Task<> ProfileScreen::openEditing() {
    QPointer self(this);
    QPointer<Navigator> nav = Navigator::of(this);
    if (!nav) co_return;
    auto closed = nav->push(new ProfileEditScreen(context_));
    co_await closed;
    // However the editing page was left, the page shows the account as it is now.
    if (!self || !profile_common::onStack(this)) co_return;
    co_await _load();
}

QCoro::Task<> ProfileScreen::addFriend() {
    if (!user_) co_return;
    QPointer self(this);
    AppState& state = context_.state;
    try {
        auto sent = state.api.sendFriendRequest(user_->username, user_->tag);
        co_await sent;
        auto reloaded = state.refreshFriends();
        co_await reloaded;
    } catch (...) {
        // Nothing changes on screen; the button stays as it was.
        co_return;
    }
    if (self) onStateChanged();
}

QCoro::Task<> ProfileScreen::removeFriend(QString friendshipId) {
    QPointer self(this);
    AppState& state = context_.state;
    try {
        auto removed = state.api.removeFriendship(friendshipId);
        co_await removed;
        auto reloaded = state.refreshFriends();
        co_await reloaded;
    } catch (...) {
        co_return;
    }
    if (self) onStateChanged();
}

QCoro::Task<> ProfileScreen::message() {
    QPointer self(this);
    AppContext& context = context_;
    const QString userId = userId_;
    ChannelModel channel;
    try {
        auto opened = context.state.openOrCreateDm(userId);
        channel = co_await opened;
    } catch (...) {
        co_return;
    }
    // A page popped while the request ran is still alive until its deferred delete; it pushes nothing.
    if (!self || !profile_common::onStack(this)) co_return;
    const auto& open = context.routes.openChatPage;
    if (open) open(this, context, channel);
}
