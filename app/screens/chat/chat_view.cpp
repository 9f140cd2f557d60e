#include "screens/chat/chat_view.h"

#include "core/async.h"
#include "core/display_text.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_row_delegate.h"
#include "screens/chat/message_toolbar.h"
#include "screens/chat/quick_reaction_menu.h"
#include "screens/chat/wallpaper_layer.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/elided_label.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kChatHeaderHeight = 48;
constexpr int kSideMargin = 16;

QString rgbaCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QToolButton* iconButton(QWidget* parent, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize({22, 22});
    return b;
}

}  // namespace

ChatView::ChatView(AppContext& context, ChannelModel channel, QWidget* parent)
    : QWidget(parent), context_(context), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("chat_view"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    buildChat();
    stack_->addWidget(chat_);
    wallpaper_ = new WallpaperLayer(this);

    if (context_.state.currentUser) draftOwner_ = context_.state.currentUser->id;
    // The rows follow the channel's timeline by themselves; the view follows what its header, typing line and
    // the rows' authors show, and its channel's record (a rename).
    connect(&context_.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.touches(Change::Messages, channel_.id) || c.any(ChangeFlags(Change::CurrentUser) | Change::Servers |
                                                              Change::Friends | Change::Members | Change::DmChannels))
            refresh();
        else if (c.touches(Change::Typing, channel_.id))
            refreshTyping();
    });
    connect(&context_.theme, &ChangeNotifier::changed, this, &ChatView::applyTheme);
    connect(&context_.locale, &ChangeNotifier::changed, this, &ChatView::retranslate);
    applyTheme();
    retranslate();
    open();
}

ChatView::~ChatView() {
    // A view that outlives its account's session (deleted after a sign-out) keeps its text to itself.
    if (context_.state.currentUser && context_.state.currentUser->id == draftOwner_)
        context_.state.setDraft(channel_.id, composer_->text());
    if (seen_) context_.state.channelHidden(channel_.id);
}

bool ChatView::isSeen() const {
    const QWidget* w = window();
    return isVisible() && w->isActiveWindow() && !(w->windowState() & Qt::WindowMinimized);
}

void ChatView::updateSeen() {
    if (window() != watchedWindow_) {
        // The window's activation and state (minimised and back) are watched where they happen.
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    const bool seen = isSeen();
    if (seen == seen_) return;
    seen_ = seen;
    if (!seen) {
        context_.state.channelHidden(channel_.id);
        return;
    }
    context_.state.channelShown(channel_.id);
    // What came in while the view was out of sight is read now; not inside the change that uncovered the view.
    QTimer::singleShot(0, this, [this] {
        if (seen_ && context_.state.isChannelUnread(channel_.id)) context_.state.markChannelRead(channel_.id);
    });
}

const L& ChatView::texts() const {
    const L* l = L::of(this);
    return l ? *l : lookupL(QStringLiteral("en"));
}

void ChatView::buildChat() {
    chat_ = new QWidget(this);
    chat_->setObjectName(QStringLiteral("chat_column"));
    auto* column = new QVBoxLayout(chat_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(chat_);
    header_->setObjectName(QStringLiteral("chat_header"));
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setFixedHeight(kChatHeaderHeight);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    headerRow->setSpacing(8);
    headerIcon_ = new MaterialIcon(icons::tag, 20, header_);
    title_ = new QLabel(header_);
    title_->setObjectName(QStringLiteral("chat_title"));
    // Channel and user names come from the service: never read as markup.
    title_->setTextFormat(Qt::PlainText);
    callButton_ = iconButton(header_, "chat_call_button");
    connect(callButton_, &QToolButton::clicked, this, [this] { setInCall(true); });
    lockIcon_ = new MaterialIcon(icons::lock, 14, header_);
    // The header's one part that gives way on a narrow window: cut with an ellipsis.
    lockLabel_ = new ElidedLabel(QString(), header_);
    lockLabel_->setObjectName(QStringLiteral("chat_encrypted_label"));
    headerRow->addWidget(headerIcon_);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    headerRow->addWidget(callButton_);
    headerRow->addSpacing(4);
    headerRow->addWidget(lockIcon_);
    headerRow->addWidget(lockLabel_);
    column->addWidget(header_);

    model_ = new MessageListModel(context_.state, channel_.id, this);
    delegate_ = new MessageRowDelegate(context_.state, *model_, this);
    list_ = new MessageListView(*model_, *delegate_, chat_);
    column->addWidget(list_, 1);
    connect(list_, &MessageListView::replyRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = loadedMessage(id)) _startReply(*m);
    });
    // A copy the service does not know yet has no id to edit, delete or react to.
    connect(list_, &MessageListView::editRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = loadedMessage(id); m && model_->isOwn(*m) && MessageListModel::isSettled(*m)) {
            _startEdit(*m);
        }
    });
    connect(list_, &MessageListView::deleteRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = loadedMessage(id); m && model_->isOwn(*m) && MessageListModel::isSettled(*m)) {
            detach(context_.state.deleteMessage(channel_.id, id));
        }
    });
    connect(list_, &MessageListView::retryRequested, this, [this](const QString& id) { detach(retry(id)); });
    connect(list_, &MessageListView::discardRequested, this,
            [this](const QString& id) { context_.state.discardMessage(channel_.id, id); });
    connect(list_, &MessageListView::reactRequested, this,
            [this](const QString& id) { detach(_showReactionPicker(id)); });
    connect(list_, &MessageListView::reactionClicked, this, [this](const QString& id, const QString& emoji) {
        detach(context_.state.toggleReaction(channel_.id, id, emoji));
    });
    connect(list_, &MessageListView::authorClicked, this, [this](const QString& userId) {
        const auto& open = context_.routes.showProfilePopup;
        if (open) open(list_, context_, userId);
    });

    typing_ = new QLabel(chat_);
    typing_->setObjectName(QStringLiteral("chat_typing_indicator"));
    typing_->setTextFormat(Qt::PlainText);
    typing_->setContentsMargins(kSideMargin, 2, kSideMargin, 2);
    typing_->hide();
    column->addWidget(typing_);

    auto* bottom = new QWidget(chat_);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(kSideMargin, 4, kSideMargin, kSideMargin);
    bottomColumn->setSpacing(4);

    banner_ = new QWidget(bottom);
    banner_->setObjectName(QStringLiteral("chat_reply_banner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(12, 4, 4, 4);
    bannerRow->setSpacing(8);
    bannerIcon_ = new MaterialIcon(icons::reply, 16, banner_);
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("chat_banner_text"));
    // The replied-to text is another user's: plain text only.
    bannerText_->setTextFormat(Qt::PlainText);
    bannerText_->setMinimumWidth(0);
    bannerText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerClose_ = iconButton(banner_, "chat_banner_close");
    bannerClose_->setIconSize({18, 18});
    connect(bannerClose_, &QToolButton::clicked, this, &ChatView::cancelMode);
    bannerRow->addWidget(bannerIcon_);
    bannerRow->addWidget(bannerText_, 1);
    bannerRow->addWidget(bannerClose_);
    banner_->hide();
    bannerText_->installEventFilter(this);
    bottomColumn->addWidget(banner_);

    refusal_ = new QLabel(bottom);
    refusal_->setObjectName(QStringLiteral("chat_send_refusal"));
    refusal_->setTextFormat(Qt::PlainText);
    refusal_->setWordWrap(true);
    refusal_->hide();
    bottomColumn->addWidget(refusal_);

    composeBox_ = new QWidget(bottom);
    composeBox_->setObjectName(QStringLiteral("chat_compose_box"));
    composeBox_->setAttribute(Qt::WA_StyledBackground);
    auto* composeRow = new QHBoxLayout(composeBox_);
    composeRow->setContentsMargins(12, 2, 4, 2);
    composeRow->setSpacing(0);
    composer_ = new QLineEdit(composeBox_);
    composer_->setObjectName(QStringLiteral("chat_composer"));
    composer_->setFrame(false);
    composer_->setMinimumHeight(40);
    emojiButton_ = iconButton(composeBox_, "chat_emoji_button");
    sendButton_ = iconButton(composeBox_, "chat_send_button");
    composeRow->addWidget(composer_, 1);
    composeRow->addWidget(emojiButton_);
    composeRow->addWidget(sendButton_);
    bottomColumn->addWidget(composeBox_);
    column->addWidget(bottom);

    // textEdited reports the user's changes only; the view's own (a draft, an edit, an emoji, the banner's close)
    // neither send "TYPING" nor touch the draft.
    connect(composer_, &QLineEdit::textEdited, this, &ChatView::onTyped);
    connect(composer_, &QLineEdit::returnPressed, this, [this] { detach(_send()); });
    connect(sendButton_, &QToolButton::clicked, this, [this] { detach(_send()); });
    connect(emojiButton_, &QToolButton::clicked, this, [this] { detach(_pickEmoji()); });
}

void ChatView::open() {
    composer_->setText(context_.state.draftFor(channel_.id));
    detach(context_.state.loadHistory(channel_.id));
    refresh();
}

void ChatView::setChannel(ChannelModel channel) {
    if (channel.id == channel_.id) return;
    context_.state.setDraft(channel_.id, composer_->text());
    replyTo_.reset();
    editing_.reset();
    setInCall(false);
    refusal_->hide();
    // Counted again below, under the new channel.
    if (seen_) context_.state.channelHidden(channel_.id);
    seen_ = false;
    channel_ = std::move(channel);
    updateSeen();
    model_->setChannelId(channel_.id);
    refreshBanner();
    retranslate();
    open();
}

void ChatView::setInCall(bool inCall) {
    if (inCall == inCall_) return;
    inCall_ = inCall;
    if (inCall_) {
        QPointer self(this);
        voicePanel_ = context_.routes.voicePanel(
            context_, channel_,
            [self] {
                if (self) self->setInCall(false);
            },
            this);
        voicePanel_->setObjectName(QStringLiteral("chat_voice_panel"));
        stack_->addWidget(voicePanel_);
        stack_->setCurrentWidget(voicePanel_);
        // The panel is the whole view: no chat wallpaper over it.
        wallpaper_->hide();
        return;
    }
    stack_->setCurrentWidget(chat_);
    applyTheme();
    if (voicePanel_) {
        stack_->removeWidget(voicePanel_);
        // The panel's own back action may be what runs now.
        voicePanel_->hide();
        voicePanel_->deleteLater();
        voicePanel_ = nullptr;
    }
}

QStringList ChatView::_recipientIds() const {
    return context_.state.recipientIdsFor(channel_);
}

const ChatMessage* ChatView::loadedMessage(const QString& id) const {
    const int row = model_->rowOf(id);
    return row < 0 ? nullptr : &model_->messageAt(row);
}

void ChatView::onTyped(const QString& text) {
    refusal_->hide();
    context_.state.sendTyping(channel_.id);
    context_.state.setDraft(channel_.id, text);
}

void ChatView::refuse(const QString& line) {
    refusal_->setText(line);
    refusal_->show();
}

QCoro::Task<std::optional<QStringList>> ChatView::recipientsForSend() {
    QPointer self(this);
    AppState& state = context_.state;
    const ChannelModel channel = channel_;
    if (channel.serverId && state.membersByServer.find(*channel.serverId) == state.membersByServer.end()) {
        // Without the members the message would go to the own devices only.
        try {
            QCoro::Task<> loading = state.refreshMembers(*channel.serverId);
            co_await loading;
        } catch (...) {
        }
        if (!self) co_return std::nullopt;
        if (state.membersByServer.find(*channel.serverId) == state.membersByServer.end()) {
            if (channel_.id == channel.id) refuse(texts().chatMembersNotLoaded());
            co_return std::nullopt;
        }
    }
    QStringList recipients = state.recipientIdsFor(channel);
    if (!channel.serverId && recipients.isEmpty()) {
        refuse(texts().chatNoRecipient());
        co_return std::nullopt;
    }
    co_return recipients;
}

QCoro::Task<> ChatView::_send() {
    QPointer self(this);
    const QString text = composer_->text().trimmed();
    if (text.isEmpty()) co_return;
    AppState& state = context_.state;
    const QString channelId = channel_.id;
    refusal_->hide();

    if (!editing_) {
        composer_->clear();
        state.setDraft(channelId, QString());
        std::optional<QString> replyToId;
        if (replyTo_) replyToId = replyTo_->id;
        replyTo_.reset();
        refreshBanner();
        QCoro::Task<std::optional<QStringList>> resolving = recipientsForSend();
        const std::optional<QStringList> recipients = co_await resolving;
        if (!self) co_return;
        if (!recipients) {
            // Refused: the text goes back into the composer, unless the user has moved on meanwhile.
            if (channel_.id == channelId && composer_->text().isEmpty() && !editing_) {
                composer_->setText(text);
                state.setDraft(channelId, text);
                if (replyToId && !replyTo_) {
                    if (const ChatMessage* m = loadedMessage(*replyToId)) _startReply(*m);
                }
            }
            co_return;
        }
        try {
            // A failed send leaves its copy in the list, marked as not sent, with "Retry" and "Discard".
            QCoro::Task<> sending = state.sendDirectMessage(channelId, text, *recipients, replyToId);
            co_await sending;
        } catch (...) {
        }
        co_return;
    }

    const QString messageId = editing_->id;
    QCoro::Task<std::optional<QStringList>> resolving = recipientsForSend();
    const std::optional<QStringList> recipients = co_await resolving;
    // Refused: the banner and the text stay.
    if (!self || !recipients) co_return;
    try {
        QCoro::Task<> saving = state.editMessage(channelId, messageId, text, *recipients);
        co_await saving;
    } catch (...) {
        // The banner and the text stay, so the user can send the edit again.
        co_return;
    }
    // Another channel took the view meanwhile: its composer holds that channel's draft.
    if (!self || channel_.id != channelId) co_return;
    editing_.reset();
    refreshBanner();
    composer_->clear();
    state.setDraft(channelId, QString());
}

QCoro::Task<> ChatView::retry(QString messageId) {
    QPointer self(this);
    const QString channelId = channel_.id;
    refusal_->hide();
    QCoro::Task<std::optional<QStringList>> resolving = recipientsForSend();
    const std::optional<QStringList> recipients = co_await resolving;
    if (!self || !recipients) co_return;
    try {
        QCoro::Task<> sending = context_.state.retryMessage(channelId, messageId, *recipients);
        co_await sending;
    } catch (...) {
        // The new copy is marked failed in its turn.
    }
}

void ChatView::_startReply(const ChatMessage& message) {
    replyTo_ = message;
    editing_.reset();
    refreshBanner();
    composer_->setFocus();
}

void ChatView::_startEdit(const ChatMessage& message) {
    editing_ = message;
    replyTo_.reset();
    composer_->setText(message.plaintext);
    composer_->setCursorPosition(int(composer_->text().size()));
    refreshBanner();
    composer_->setFocus();
}

void ChatView::cancelMode() {
    replyTo_.reset();
    editing_.reset();
    composer_->clear();
    refreshBanner();
}

void ChatView::insertEmoji(const QString& emoji) {
    QString text = composer_->text();
    int at = composer_->hasSelectedText() ? composer_->selectionStart() : composer_->cursorPosition();
    if (at < 0 || at > text.size()) at = int(text.size());
    text.insert(at, emoji);
    composer_->setText(text);
    composer_->setCursorPosition(at + int(emoji.size()));
}

QCoro::Task<> ChatView::_pickEmoji() {
    QPointer self(this);
    const auto& pick = context_.routes.pickEmoji;
    if (!pick) co_return;
    QCoro::Task<std::optional<QString>> picking = pick(this);
    const std::optional<QString> emoji = co_await picking;
    if (!self || !emoji) co_return;
    insertEmoji(*emoji);
}

QCoro::Task<> ChatView::_showReactionPicker(QString messageId) {
    QPointer self(this);
    const QString channelId = channel_.id;
    QCoro::Task<QuickReactionMenu::Choice> choosing = QuickReactionMenu::choose(this, texts().chatMoreReactions());
    const QuickReactionMenu::Choice choice = co_await choosing;
    if (!self || choice.kind == QuickReactionMenu::Choice::Dismissed) co_return;
    if (choice.kind == QuickReactionMenu::Choice::Emoji) {
        detach(context_.state.toggleReaction(channelId, messageId, choice.emoji));
        co_return;
    }
    // "More...": only while the message's row is still shown.
    if (channel_.id != channelId || model_->rowOf(messageId) < 0) co_return;
    const auto& pick = context_.routes.pickEmoji;
    if (!pick) co_return;
    QCoro::Task<std::optional<QString>> picking = pick(this);
    const std::optional<QString> emoji = co_await picking;
    if (!self || !emoji) co_return;
    detach(context_.state.toggleReaction(channelId, messageId, *emoji));
}

void ChatView::refresh() {
    AppState& state = context_.state;
    const QString ownId = state.currentUser ? state.currentUser->id : QString();
    if (ownId != ownId_) {
        // Which rows are own decides their layout.
        ownId_ = ownId;
        delegate_->forgetAll();
        list_->relayout();
    }
    const L& l = texts();
    const bool dm = channel_.type == ChannelType::dm;
    if (!dm) followRename();
    QString title;
    if (dm) {
        const QStringList recipients = _recipientIds();
        if (!recipients.isEmpty()) {
            if (const auto user = state.userInfoFor(recipients.front())) title = display::name(user->shownName());
        }
    } else {
        title = channel_.name;
    }
    title_->setText(title.isEmpty() ? l.chatMessagesTitle() : title);
    headerIcon_->setCodePoint(dm ? icons::person : icons::tag);
    callButton_->setVisible(dm);

    refreshTyping();
    // Names and avatars of the rows come from the state at paint time: the rows in view are painted again when one
    // of their authors changed (the rows' own changes reach the list as changed rows).
    if (delegate_->refreshAuthors()) list_->viewport()->update();
}

void ChatView::refreshTyping() {
    const AppState& state = context_.state;
    qsizetype typing = 0;
    if (auto it = state.typingByChannel.find(channel_.id); it != state.typingByChannel.end())
        typing = it->second.size();
    typing_->setVisible(typing > 0);
    if (typing > 0) typing_->setText(texts().chatTyping(typing));
}

void ChatView::followRename() {
    // The open view follows its channel's record: a rename shows in the header and the composer hint at once.
    for (const ServerModel& server : context_.state.servers)
        for (const ChannelModel& c : server.channels)
            if (c.id == channel_.id && c.name != channel_.name) {
                channel_.name = c.name;
                composer_->setPlaceholderText(texts().chatMessageHint(channel_.name));
                return;
            }
}

void ChatView::refreshBanner() {
    const L& l = texts();
    if (replyTo_) {
        bannerIcon_->setCodePoint(icons::reply);
        bannerFull_ = l.chatReplyingTo(replyTo_->plaintext);
    } else if (editing_) {
        bannerIcon_->setCodePoint(icons::edit);
        bannerFull_ = l.chatEditingMessage();
    }
    banner_->setVisible(replyTo_ || editing_);
    elideBanner();
}

void ChatView::elideBanner() {
    // One line: a long replied-to text ends in an ellipsis.
    QString line = bannerFull_;
    line.replace(u'\n', u' ');
    const int width = bannerText_->width();
    bannerText_->setText(width > 0 ? bannerText_->fontMetrics().elidedText(line, Qt::ElideRight, width) : line);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == bannerText_ && event->type() == QEvent::Resize) elideBanner();
    if (watched == watchedWindow_) {
        const QEvent::Type t = event->type();
        if (t == QEvent::WindowStateChange || t == QEvent::ActivationChange || t == QEvent::WindowActivate ||
            t == QEvent::WindowDeactivate)
            updateSeen();
    }
    return QWidget::eventFilter(watched, event);
}

void ChatView::retranslate() {
    const L& l = texts();
    composer_->setPlaceholderText(l.chatMessageHint(channel_.name));
    callButton_->setToolTip(l.chatStartVoiceCall());
    emojiButton_->setToolTip(l.chatEmojiTooltip());
    lockLabel_->setText(l.chatEndToEndEncrypted());
    delegate_->setTexts(l.chatEdited(), l.chatNotSent(), l.chatRetry(), l.chatDiscard());
    list_->toolbar()->setTexts(l.chatReact(), l.chatReply(), l.chatEdit(), l.chatDelete());
    list_->relayout();
    refreshBanner();
    refresh();
}

void ChatView::applyTheme() {
    const ThemeTokens& t = context_.theme.tokens();
    const QColor accent = argb(t.accent), text = argb(t.textPrimary), muted = argb(t.textMuted);
    const QColor bg0 = argb(t.background0), bg3 = argb(t.background3);
    const int radius = int(std::lround(t.cornerRadius));
    chat_->setStyleSheet(
        QStringLiteral("#chat_header { background: transparent; border-bottom: 1px solid %1; }"
                       "#chat_title { color: %2; }"
                       "#chat_encrypted_label, #chat_typing_indicator { color: %3; }"
                       "#chat_send_refusal { color: #ED4245; }"
                       "#chat_reply_banner, #chat_compose_box { background: %4; border-radius: %5px; }"
                       "#chat_banner_text { color: %2; }"
                       "QLineEdit#chat_composer { background: transparent; border: none; color: %2; padding: 0px; }"
                       "QToolButton { border: none; background: transparent; }")
            .arg(rgbaCss(bg0), rgbaCss(text), rgbaCss(muted), rgbaCss(bg3))
            .arg(radius));
    const QFont base = font();
    title_->setFont(chat_rows::pixelFont(base, 16, QFont::Bold));
    lockLabel_->setFont(chat_rows::pixelFont(base, 12));
    lockLabel_->setColor(muted);
    refusal_->setFont(chat_rows::pixelFont(base, 12));
    typing_->setFont(chat_rows::pixelFont(base, 12, QFont::Normal, true));
    composer_->setFont(chat_rows::pixelFont(base, 14));
    QPalette pal = composer_->palette();
    pal.setColor(QPalette::PlaceholderText, muted);
    pal.setColor(QPalette::Text, text);
    composer_->setPalette(pal);
    headerIcon_->setColor(muted);
    lockIcon_->setColor(muted);
    bannerIcon_->setColor(muted);
    callButton_->setIcon(MaterialIcon::icon(icons::call, muted, 22));
    emojiButton_->setIcon(MaterialIcon::icon(icons::emoji, muted, 22));
    sendButton_->setIcon(MaterialIcon::icon(icons::send, accent, 22));
    bannerClose_->setIcon(MaterialIcon::icon(icons::close, muted, 18));
    list_->toolbar()->setColors(bg0, text);
    wallpaper_->setWallpaper(t.wallpaperUrl, t.wallpaperOpacity);
    if (inCall_) wallpaper_->hide();
    wallpaper_->setGeometry(rect());
    wallpaper_->raise();
    const bool sized = delegate_->setStyle(t, base);
    const int endSpace = int(std::lround(8 * t.messageDensity));
    // A change of colours only repaints: the rows keep their heights.
    if (sized || endSpace != delegate_->endSpace()) {
        delegate_->setEndSpace(endSpace);
        list_->relayout();
    }
    list_->viewport()->update();
    update();
}

void ChatView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) retranslate();
    if (event->type() == QEvent::FontChange && wallpaper_) applyTheme();
}

void ChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSeen();
}

void ChatView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSeen();
}

void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (wallpaper_) wallpaper_->setGeometry(rect());
}

void ChatView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(context_.theme.tokens().background2));
}
