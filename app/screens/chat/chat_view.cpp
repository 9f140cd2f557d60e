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
#include "widgets/emoji_text.h"
#include "widgets/header_bar.h"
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

constexpr int kSideMargin = 16;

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
    : QWidget(parent), _context(context), _channel(std::move(channel)) {
    setObjectName(QStringLiteral("chat_view"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _buildChat();
    _stack->addWidget(_chat);
    _wallpaper = new WallpaperLayer(this);

    if (_context.state.currentUser) _draftOwner = _context.state.currentUser->id;
    // The rows follow the channel's timeline by themselves; the view follows what its header, typing line and
    // the rows' authors show, and its channel's record (a rename).
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.touches(Change::Messages, _channel.id) || c.any(ChangeFlags(Change::CurrentUser) | Change::Servers |
                                                              Change::Friends | Change::Members | Change::DmChannels))
            _refresh();
        else if (c.touches(Change::Typing, _channel.id))
            _refreshTyping();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &ChatView::_applyTheme);
    connect(&_context.locale, &ChangeNotifier::changed, this, &ChatView::_retranslate);
    _applyTheme();
    _retranslate();
    _open();
}

ChatView::~ChatView() {
    // A view that outlives its account's session (deleted after a sign-out) keeps its text to itself.
    if (_context.state.currentUser && _context.state.currentUser->id == _draftOwner)
        _context.state.setDraft(_channel.id, _composer->text());
    if (_seen) _context.state.channelHidden(_channel.id);
}

bool ChatView::_isSeen() const {
    const QWidget* w = window();
    return isVisible() && w->isActiveWindow() && !(w->windowState() & Qt::WindowMinimized);
}

void ChatView::_updateSeen() {
    if (window() != _watchedWindow) {
        // The window's activation and state (minimised and back) are watched where they happen.
        if (_watchedWindow) _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    const bool seen = _isSeen();
    if (seen == _seen) return;
    _seen = seen;
    if (!seen) {
        _context.state.channelHidden(_channel.id);
        return;
    }
    _context.state.channelShown(_channel.id);
    // What came in while the view was out of sight is read now; not inside the change that uncovered the view.
    QTimer::singleShot(0, this, [this] {
        if (_seen && _context.state.isChannelUnread(_channel.id)) _context.state.markChannelRead(_channel.id);
    });
}

const L& ChatView::_texts() const {
    const L* l = L::of(this);
    return l ? *l : lookupL(QStringLiteral("en"));
}

void ChatView::_buildChat() {
    _chat = new QWidget(this);
    _chat->setObjectName(QStringLiteral("chat_column"));
    // The column's sheet before its widgets: each takes it as it is made and is polished once, when shown. Set after
    // them, it would polish again every one that had been measured meanwhile.
    _chat->setStyleSheet(_columnSheet());
    auto* column = new QVBoxLayout(_chat);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _header = new HeaderBar(QStringLiteral("chat_header"), QStringLiteral("chat_title"), icons::tag, _chat);
    QHBoxLayout* headerRow = _header->row();
    headerRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    _headerIcon = _header->icon();
    _title = _header->title();
    _callButton = iconButton(_header, "chat_call_button");
    connect(_callButton, &QToolButton::clicked, this, [this] { setInCall(true); });
    _lockIcon = new MaterialIcon(icons::lock, 14, _header);
    // The header's one part that gives way on a narrow window: cut with an ellipsis.
    _lockLabel = new ElidedLabel(QString(), _header);
    _lockLabel->setObjectName(QStringLiteral("chat_encrypted_label"));
    headerRow->addStretch(1);
    headerRow->addWidget(_callButton);
    headerRow->addSpacing(4);
    headerRow->addWidget(_lockIcon);
    headerRow->addWidget(_lockLabel);
    column->addWidget(_header);

    _model = new MessageListModel(_context.state, _channel.id, this);
    _delegate = new MessageRowDelegate(_context.state, *_model, this);
    _list = new MessageListView(*_model, *_delegate, _chat);
    column->addWidget(_list, 1);
    connect(_list, &MessageListView::replyRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = _loadedMessage(id)) _startReply(*m);
    });
    // A copy the service does not know yet has no id to edit, delete or react to.
    connect(_list, &MessageListView::editRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = _loadedMessage(id); m && _model->isOwn(*m) && MessageListModel::isSettled(*m)) {
            _startEdit(*m);
        }
    });
    connect(_list, &MessageListView::deleteRequested, this, [this](const QString& id) {
        if (const ChatMessage* m = _loadedMessage(id); m && _model->isOwn(*m) && MessageListModel::isSettled(*m)) {
            detach(_context.state.deleteMessage(_channel.id, id));
        }
    });
    connect(_list, &MessageListView::retryRequested, this, [this](const QString& id) { detach(_retry(id)); });
    connect(_list, &MessageListView::discardRequested, this,
            [this](const QString& id) { _context.state.discardMessage(_channel.id, id); });
    connect(_list, &MessageListView::reactRequested, this,
            [this](const QString& id) { detach(_showReactionPicker(id)); });
    connect(_list, &MessageListView::reactionClicked, this, [this](const QString& id, const QString& emoji) {
        detach(_context.state.toggleReaction(_channel.id, id, emoji));
    });
    connect(_list, &MessageListView::authorClicked, this,
            [this](const QString& userId) { callIfSet(_context.routes.showProfilePopup, _list, _context, userId); });

    _typing = new QLabel(_chat);
    _typing->setObjectName(QStringLiteral("chat_typing_indicator"));
    _typing->setTextFormat(Qt::PlainText);
    _typing->setContentsMargins(kSideMargin, 2, kSideMargin, 2);
    _typing->hide();
    column->addWidget(_typing);

    auto* bottom = new QWidget(_chat);
    auto* bottomColumn = new QVBoxLayout(bottom);
    bottomColumn->setContentsMargins(kSideMargin, 4, kSideMargin, kSideMargin);
    bottomColumn->setSpacing(4);

    _banner = new QWidget(bottom);
    _banner->setObjectName(QStringLiteral("chat_reply_banner"));
    _banner->setAttribute(Qt::WA_StyledBackground);
    auto* bannerRow = new QHBoxLayout(_banner);
    bannerRow->setContentsMargins(12, 4, 4, 4);
    bannerRow->setSpacing(8);
    _bannerIcon = new MaterialIcon(icons::reply, 16, _banner);
    _bannerText = new QLabel(_banner);
    _bannerText->setObjectName(QStringLiteral("chat_banner_text"));
    // The replied-to text is another user's: plain text only.
    _bannerText->setTextFormat(Qt::PlainText);
    _bannerText->setMinimumWidth(0);
    _bannerText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _bannerClose = iconButton(_banner, "chat_banner_close");
    _bannerClose->setIconSize({18, 18});
    connect(_bannerClose, &QToolButton::clicked, this, &ChatView::cancelMode);
    bannerRow->addWidget(_bannerIcon);
    bannerRow->addWidget(_bannerText, 1);
    bannerRow->addWidget(_bannerClose);
    _banner->hide();
    _bannerText->installEventFilter(this);
    bottomColumn->addWidget(_banner);

    _refusal = new QLabel(bottom);
    _refusal->setObjectName(QStringLiteral("chat_send_refusal"));
    _refusal->setTextFormat(Qt::PlainText);
    _refusal->setWordWrap(true);
    _refusal->hide();
    bottomColumn->addWidget(_refusal);

    _composeBox = new QWidget(bottom);
    _composeBox->setObjectName(QStringLiteral("chat_compose_box"));
    _composeBox->setAttribute(Qt::WA_StyledBackground);
    auto* composeRow = new QHBoxLayout(_composeBox);
    composeRow->setContentsMargins(12, 2, 4, 2);
    composeRow->setSpacing(0);
    _composer = new QLineEdit(_composeBox);
    _composer->setObjectName(QStringLiteral("chat_composer"));
    _composer->setFrame(false);
    _composer->setMinimumHeight(40);
    emoji_text::colourEmojiIn(_composer);
    _emojiButton = iconButton(_composeBox, "chat_emoji_button");
    _sendButton = iconButton(_composeBox, "chat_send_button");
    composeRow->addWidget(_composer, 1);
    composeRow->addWidget(_emojiButton);
    composeRow->addWidget(_sendButton);
    bottomColumn->addWidget(_composeBox);
    column->addWidget(bottom);

    // textEdited reports the user's changes only; the view's own (a draft, an edit, an emoji, the banner's close)
    // neither send "TYPING" nor touch the draft.
    connect(_composer, &QLineEdit::textEdited, this, &ChatView::_onTyped);
    connect(_composer, &QLineEdit::returnPressed, this, [this] { detach(_send()); });
    connect(_sendButton, &QToolButton::clicked, this, [this] { detach(_send()); });
    connect(_emojiButton, &QToolButton::clicked, this, [this] { detach(_pickEmoji()); });
}

void ChatView::_open() {
    _composer->setText(_context.state.draftFor(_channel.id));
    detach(_context.state.loadHistory(_channel.id));
    _refresh();
}

void ChatView::setChannel(ChannelModel channel) {
    if (channel.id == _channel.id) return;
    _context.state.setDraft(_channel.id, _composer->text());
    _replyTo.reset();
    _editing.reset();
    setInCall(false);
    _refusal->hide();
    // Counted again below, under the new channel.
    if (_seen) _context.state.channelHidden(_channel.id);
    _seen = false;
    _channel = std::move(channel);
    _updateSeen();
    _model->setChannelId(_channel.id);
    _refreshBanner();
    _retranslate();
    _open();
}

void ChatView::setInCall(bool inCall) {
    if (inCall == _inCall) return;
    _inCall = inCall;
    if (_inCall) {
        QPointer self(this);
        _voicePanel = _context.routes.voicePanel(
            _context, _channel,
            [self] {
                if (self) self->setInCall(false);
            },
            this);
        _voicePanel->setObjectName(QStringLiteral("chat_voice_panel"));
        _stack->addWidget(_voicePanel);
        _stack->setCurrentWidget(_voicePanel);
        // The panel is the whole view: no chat wallpaper over it.
        _wallpaper->hide();
        return;
    }
    _stack->setCurrentWidget(_chat);
    _applyTheme();
    if (_voicePanel) {
        _stack->removeWidget(_voicePanel);
        // The panel's own back action may be what runs now.
        _voicePanel->hide();
        _voicePanel->deleteLater();
        _voicePanel = nullptr;
    }
}

QStringList ChatView::_recipientIds() const {
    return _context.state.recipientIdsFor(_channel);
}

const ChatMessage* ChatView::_loadedMessage(const QString& id) const {
    const int row = _model->rowOf(id);
    return row < 0 ? nullptr : &_model->messageAt(row);
}

void ChatView::_onTyped(const QString& text) {
    _refusal->hide();
    _context.state.sendTyping(_channel.id);
    _context.state.setDraft(_channel.id, text);
}

void ChatView::_refuse(const QString& line) {
    _refusal->setText(line);
    _refusal->show();
}

QCoro::Task<std::optional<QStringList>> ChatView::_recipientsForSend() {
    QPointer self(this);
    const QString channelId = _channel.id;
    QCoro::Task<AppState::SendRecipients> choosing = _context.state.recipientsForSend(_channel);
    AppState::SendRecipients recipients = co_await choosing;
    if (!self) co_return std::nullopt;
    if (!recipients.refusal) co_return std::move(recipients.ids);
    if (_channel.id == channelId) {
        _refuse(*recipients.refusal == AppState::SendRefusal::membersNotLoaded ? _texts().chatMembersNotLoaded()
                                                                               : _texts().chatNoRecipient());
    }
    co_return std::nullopt;
}

QCoro::Task<> ChatView::_send() {
    QPointer self(this);
    const QString text = _composer->text().trimmed();
    if (text.isEmpty()) co_return;
    AppState& state = _context.state;
    const QString channelId = _channel.id;
    _refusal->hide();

    if (!_editing) {
        _composer->clear();
        state.setDraft(channelId, QString());
        std::optional<QString> replyToId;
        if (_replyTo) replyToId = _replyTo->id;
        _replyTo.reset();
        _refreshBanner();
        QCoro::Task<std::optional<QStringList>> resolving = _recipientsForSend();
        const std::optional<QStringList> recipients = co_await resolving;
        if (!self) co_return;
        if (!recipients) {
            // Refused: the text goes back into the composer, unless the user has moved on meanwhile.
            if (_channel.id == channelId && _composer->text().isEmpty() && !_editing) {
                _composer->setText(text);
                state.setDraft(channelId, text);
                if (replyToId && !_replyTo) {
                    if (const ChatMessage* m = _loadedMessage(*replyToId)) _startReply(*m);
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

    const QString messageId = _editing->id;
    QCoro::Task<std::optional<QStringList>> resolving = _recipientsForSend();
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
    if (!self || _channel.id != channelId) co_return;
    _editing.reset();
    _refreshBanner();
    _composer->clear();
    state.setDraft(channelId, QString());
}

QCoro::Task<> ChatView::_retry(QString messageId) {
    _refusal->hide();
    try {
        // To the users it was sent to; the state tells whether the service has it already.
        QCoro::Task<> sending = _context.state.retryMessage(_channel.id, messageId);
        co_await sending;
    } catch (...) {
        // The new copy is marked failed in its turn.
    }
}

void ChatView::_startReply(const ChatMessage& message) {
    _replyTo = message;
    _editing.reset();
    _refreshBanner();
    _composer->setFocus();
}

void ChatView::_startEdit(const ChatMessage& message) {
    _editing = message;
    _replyTo.reset();
    _composer->setText(message.plaintext);
    _composer->setCursorPosition(int(_composer->text().size()));
    _refreshBanner();
    _composer->setFocus();
}

void ChatView::cancelMode() {
    _replyTo.reset();
    _editing.reset();
    _composer->clear();
    _refreshBanner();
}

void ChatView::insertEmoji(const QString& emoji) {
    QString text = _composer->text();
    int at = _composer->hasSelectedText() ? _composer->selectionStart() : _composer->cursorPosition();
    if (at < 0 || at > text.size()) at = int(text.size());
    text.insert(at, emoji);
    _composer->setText(text);
    _composer->setCursorPosition(at + int(emoji.size()));
}

QCoro::Task<> ChatView::_pickEmoji() {
    QPointer self(this);
    QCoro::Task<std::optional<QString>> picking = callIfSet(_context.routes.pickEmoji, this);
    const std::optional<QString> emoji = co_await picking;
    if (!self || !emoji) co_return;
    insertEmoji(*emoji);
}

QCoro::Task<> ChatView::_showReactionPicker(QString messageId) {
    QPointer self(this);
    const QString channelId = _channel.id;
    QCoro::Task<QuickReactionMenu::Choice> choosing = QuickReactionMenu::choose(this, _texts().chatMoreReactions());
    const QuickReactionMenu::Choice choice = co_await choosing;
    if (!self || choice.kind == QuickReactionMenu::Choice::Dismissed) co_return;
    if (choice.kind == QuickReactionMenu::Choice::Emoji) {
        detach(_context.state.toggleReaction(channelId, messageId, choice.emoji));
        co_return;
    }
    // "More...": only while the message's row is still shown.
    if (_channel.id != channelId || _model->rowOf(messageId) < 0) co_return;
    QCoro::Task<std::optional<QString>> picking = callIfSet(_context.routes.pickEmoji, this);
    const std::optional<QString> emoji = co_await picking;
    if (!self || !emoji) co_return;
    detach(_context.state.toggleReaction(channelId, messageId, *emoji));
}

void ChatView::_refresh() {
    AppState& state = _context.state;
    const QString ownId = state.currentUser ? state.currentUser->id : QString();
    if (ownId != _ownId) {
        // Which rows are own decides their layout.
        _ownId = ownId;
        _delegate->forgetAll();
        _list->relayout();
    }
    const L& l = _texts();
    const bool dm = _channel.type == ChannelType::dm;
    if (!dm) _followRename();
    QString title;
    if (dm) {
        const QStringList recipients = _recipientIds();
        if (!recipients.isEmpty()) {
            if (const auto user = state.userInfoFor(recipients.front())) title = display::name(user->shownName());
        }
    } else {
        title = _channel.name;
    }
    _title->setText(title.isEmpty() ? l.chatMessagesTitle() : title);
    _headerIcon->setCodePoint(dm ? icons::person : icons::tag);
    _callButton->setVisible(dm);

    _refreshTyping();
    // Names and avatars of the rows come from the state at paint time: the rows in view are painted again when one
    // of their authors changed (the rows' own changes reach the list as changed rows).
    if (_delegate->refreshAuthors()) _list->viewport()->update();
}

void ChatView::_refreshTyping() {
    const AppState& state = _context.state;
    qsizetype typing = 0;
    if (auto it = state.typingByChannel.find(_channel.id); it != state.typingByChannel.end())
        typing = it->second.size();
    _typing->setVisible(typing > 0);
    if (typing > 0) _typing->setText(_texts().chatTyping(typing));
}

void ChatView::_followRename() {
    // The open view follows its channel's record: a rename shows in the header and the composer hint at once.
    for (const ServerModel& server : _context.state.servers) {
        if (_channel.serverId && server.id != *_channel.serverId) continue;
        for (const ChannelModel& c : server.channels)
            if (c.id == _channel.id && c.name != _channel.name) {
                _channel.name = c.name;
                _composer->setPlaceholderText(_texts().chatMessageHint(_channel.name));
                return;
            }
    }
}

void ChatView::_refreshBanner() {
    const L& l = _texts();
    if (_replyTo) {
        _bannerIcon->setCodePoint(icons::reply);
        _bannerFull = l.chatReplyingTo(_replyTo->plaintext);
    } else if (_editing) {
        _bannerIcon->setCodePoint(icons::edit);
        _bannerFull = l.chatEditingMessage();
    }
    _banner->setVisible(_replyTo || _editing);
    _elideBanner();
}

void ChatView::_elideBanner() {
    // One line: a long replied-to text ends in an ellipsis.
    QString line = _bannerFull;
    line.replace(u'\n', u' ');
    const int width = _bannerText->width();
    _bannerText->setText(width > 0 ? _bannerText->fontMetrics().elidedText(line, Qt::ElideRight, width) : line);
}

bool ChatView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _bannerText && event->type() == QEvent::Resize) _elideBanner();
    if (watched == _watchedWindow) {
        const QEvent::Type t = event->type();
        if (t == QEvent::WindowStateChange || t == QEvent::ActivationChange || t == QEvent::WindowActivate ||
            t == QEvent::WindowDeactivate)
            _updateSeen();
    }
    return QWidget::eventFilter(watched, event);
}

void ChatView::_retranslate() {
    const L& l = _texts();
    _composer->setPlaceholderText(l.chatMessageHint(_channel.name));
    _callButton->setToolTip(l.chatStartVoiceCall());
    _emojiButton->setToolTip(l.chatEmojiTooltip());
    _lockLabel->setText(l.chatEndToEndEncrypted());
    _delegate->setTexts(l.chatEdited(), l.chatNotSent(), l.chatRetry(), l.chatDiscard());
    _list->toolbar()->setTexts(l.chatReact(), l.chatReply(), l.chatEdit(), l.chatDelete());
    _list->relayout();
    _refreshBanner();
    _refresh();
}

QString ChatView::_columnSheet() const {
    const ThemeTokens& t = _context.theme.tokens();
    return QStringLiteral(
               "#chat_title { color: %1; }"
               "#chat_encrypted_label, #chat_typing_indicator { color: %2; }"
               "#chat_send_refusal { color: %3; }"
               "#chat_banner_text { color: %1; }"
               "QLineEdit#chat_composer { background: transparent; border: none; color: %1; padding: 0px; }"
               "QToolButton { border: none; background: transparent; }")
        .arg(hexArgb(argb(t.textPrimary)), hexArgb(argb(t.textMuted)), hexArgb(_context.theme.colours().error));
}

void ChatView::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    // A step of the rows' own settings (density, bubbles, wallpaper) leaves the header, the composer and the column
    // as they are: only the rows are laid out and painted again.
    if (!_shownTokens || !_shownTokens->sameOutsideChat(t)) _applyColumnTheme(t);
    _shownTokens = t;
    _wallpaper->setWallpaper(t.wallpaperUrl, t.wallpaperOpacity);
    if (_inCall) _wallpaper->hide();
    _wallpaper->setGeometry(rect());
    _wallpaper->raise();
    _delegate->setErrorColor(_context.theme.colours().error);
    const bool sized = _delegate->setStyle(t, font());
    const int endSpace = int(std::lround(8 * t.messageDensity));
    // A change of colours only repaints: the rows keep their heights.
    if (sized || endSpace != _delegate->endSpace()) {
        _delegate->setEndSpace(endSpace);
        _list->relayout();
    }
    _list->viewport()->update();
}

void ChatView::_applyColumnTheme(const ThemeTokens& t) {
    const QColor accent = argb(t.accent), text = argb(t.textPrimary), muted = argb(t.textMuted);
    const QColor bg0 = argb(t.background0), bg3 = argb(t.background3);
    const int radius = int(std::lround(t.cornerRadius));
    // Set again only when it changed: a new sheet polishes every widget under it again. The column's sheet holds
    // colours only; the corner radius is in the sheets of the two boxes that have one, so a step of its slider
    // polishes those boxes, not the whole column.
    setStyleSheetIfChanged(_chat, _columnSheet());
    for (QWidget* box : {_banner, _composeBox}) {
        setStyleSheetIfChanged(box, QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                                        .arg(box->objectName(), hexArgb(bg3))
                                        .arg(radius));
    }
    _header->setEdge(bg0);
    const QFont base = font();
    _title->setFont(chat_rows::pixelFont(base, 16, QFont::Bold));
    _lockLabel->setFont(chat_rows::pixelFont(base, 12));
    _lockLabel->setColor(muted);
    _refusal->setFont(chat_rows::pixelFont(base, 12));
    _typing->setFont(chat_rows::pixelFont(base, 12, QFont::Normal, true));
    _composer->setFont(chat_rows::pixelFont(base, 14));
    QPalette pal = _composer->palette();
    pal.setColor(QPalette::PlaceholderText, muted);
    pal.setColor(QPalette::Text, text);
    _composer->setPalette(pal);
    _headerIcon->setColor(muted);
    _lockIcon->setColor(muted);
    _bannerIcon->setColor(muted);
    MaterialIcon::setOn(_callButton, icons::call, muted, 22);
    MaterialIcon::setOn(_emojiButton, icons::emoji, muted, 22);
    MaterialIcon::setOn(_sendButton, icons::send, accent, 22);
    MaterialIcon::setOn(_bannerClose, icons::close, muted, 18);
    _list->toolbar()->setColors(bg0, text, _context.theme.colours().error);
    // The view paints its whole ground: when that is opaque, what lies under it need not be painted with it.
    setAttribute(Qt::WA_OpaquePaintEvent, argb(t.background2).alpha() == 255);
    update();
}

void ChatView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange) _retranslate();
    if (event->type() == QEvent::FontChange && _wallpaper) {
        // The same theme in another font: everything is set again.
        _shownTokens.reset();
        _applyTheme();
    }
}

void ChatView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _updateSeen();
}

void ChatView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _updateSeen();
}

void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_wallpaper) _wallpaper->setGeometry(rect());
}

void ChatView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), argb(_context.theme.tokens().background2));
}
