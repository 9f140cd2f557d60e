#pragma once
// The conversation view of one channel (a server text channel, a direct message or a group direct message): header,
// message list, typing line, the reply or edit banner and the composer. It keeps no messages of its own: the list
// shows what AppState holds for the channel. In a direct message the header's call button shows the voice panel of
// the channel in place of the chat until the panel's back action. The view has no back control of its own.

#include "models/channel_model.h"
#include "models/chat_message.h"
#include "theme/theme_tokens.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

struct AppContext;
class ElidedLabel;
class HeaderBar;
class L;
class MaterialIcon;
class MessageListModel;
class MessageListView;
class MessageRowDelegate;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class WallpaperLayer;

class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(AppContext& context, ChannelModel channel, QWidget* parent = nullptr);
    // Keeps the composer text as the channel's draft.
    ~ChatView() override;

    const ChannelModel& channel() const { return _channel; }
    // Shows another channel in this view; only a new id counts. The old channel keeps its draft; the reply or edit in
    // progress and the call are dropped.
    void setChannel(ChannelModel channel);

    const std::optional<ChatMessage>& replyTo() const { return _replyTo; }
    const std::optional<ChatMessage>& editing() const { return _editing; }
    bool inCall() const { return _inCall; }
    void setInCall(bool inCall);
    QLineEdit* composer() const { return _composer; }
    MessageListModel& messageModel() const { return *_model; }
    MessageListView* messageList() const { return _list; }

    // The users the channel's messages are encrypted for, besides the own account.
    QStringList _recipientIds() const;
    // Sends the composer text as a new message, or as the edit of the message being edited. In a server channel
    // whose members are not loaded yet they are loaded first; when that fails, or a direct message has nobody to go
    // to, the send is refused with a line above the composer and the text stays in the composer.
    QCoro::Task<> _send();
    // The line of the last refused send, hidden while there is none.
    QLabel* refusalLine() const { return _refusal; }
    void _startReply(const ChatMessage& message);
    void _startEdit(const ChatMessage& message);
    // Ends a reply or an edit and empties the composer (the banner's close button).
    void cancelMode();
    // The quick-reaction menu for a message, then the emoji sheet for "More...".
    QCoro::Task<> _showReactionPicker(QString messageId);
    // Puts `emoji` in front of the selection (or at the end) without counting as typing.
    void insertEmoji(const QString& emoji);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Opens the emoji sheet and puts the chosen emoji at the caret.
    QCoro::Task<> _pickEmoji();
    const L& _texts() const;
    void _buildChat();
    void _open();
    void _refresh();
    void _refreshTyping();
    void _followRename();
    // The channel counts as shown (its messages are read as they come) only while the user can see this view: on
    // screen, in the active window, not minimised. It is marked read whenever the view comes into sight.
    bool _isSeen() const;
    void _updateSeen();
    void _refreshBanner();
    void _elideBanner();
    void _applyTheme();
    // The column's style sheet for the current theme (its colours; the boxes' corners are in their own sheets).
    QString _columnSheet() const;
    // The header's, the composer's and the column's look: their sheet, fonts, colours and icons.
    void _applyColumnTheme(const ThemeTokens& t);
    void _retranslate();
    void _onTyped(const QString& text);
    const ChatMessage* _loadedMessage(const QString& id) const;
    QCoro::Task<> _react(QString messageId, QString emoji);
    QCoro::Task<> _remove(QString messageId);
    QCoro::Task<> _retry(QString messageId);
    // The recipients of a send, loading the server's members first when needed; none when the send is refused (the
    // line then says why).
    QCoro::Task<std::optional<QStringList>> _recipientsForSend();
    void _refuse(const QString& line);

    AppContext& _context;
    ChannelModel _channel;
    // The account whose drafts this view writes.
    QString _draftOwner;
    bool _seen = false;
    QPointer<QWidget> _watchedWindow;
    std::optional<ChatMessage> _replyTo;
    std::optional<ChatMessage> _editing;
    bool _inCall = false;

    QStackedLayout* _stack = nullptr;
    QWidget* _chat = nullptr;
    QPointer<QWidget> _voicePanel;
    HeaderBar* _header = nullptr;
    MaterialIcon* _headerIcon = nullptr;
    QLabel* _title = nullptr;
    QToolButton* _callButton = nullptr;
    MaterialIcon* _lockIcon = nullptr;
    ElidedLabel* _lockLabel = nullptr;
    MessageListModel* _model = nullptr;
    MessageRowDelegate* _delegate = nullptr;
    MessageListView* _list = nullptr;
    QLabel* _typing = nullptr;
    QWidget* _banner = nullptr;
    MaterialIcon* _bannerIcon = nullptr;
    QLabel* _bannerText = nullptr;
    QToolButton* _bannerClose = nullptr;
    QString _bannerFull;
    QLabel* _refusal = nullptr;
    QWidget* _composeBox = nullptr;
    QLineEdit* _composer = nullptr;
    QToolButton* _emojiButton = nullptr;
    QToolButton* _sendButton = nullptr;
    WallpaperLayer* _wallpaper = nullptr;
    QString _ownId;
    // The theme the header, the composer and the column were last brought to.
    std::optional<ThemeTokens> _shownTokens;
};
