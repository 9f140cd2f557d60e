#pragma once
// The full-window screen of a ringing direct call: the caller, and two round buttons to decline or answer. Answer
// opens the call's voice panel as a page above the window's root; declining, or trying to go back, stops the ringing.

#include "models/app_user.h"
#include "models/channel_model.h"

#include <QString>
#include <QWidget>

#include <optional>

class CallButton;
class QLabel;
class QVBoxLayout;
class UserAvatar;
struct AppContext;
class L;

class IncomingCallScreen : public QWidget {
    Q_OBJECT
public:
    IncomingCallScreen(AppContext& context, QString channelId, QWidget* parent = nullptr);
    // The router shows the next ringing call in the same screen.
    void setChannelId(QString channelId);
    const QString& channelId() const { return _channelId; }

    // The channel the call is in: the known direct-message channel, else one made from the id alone.
    ChannelModel callChannel() const;
    // Who calls: the peer recorded for the channel, when the state knows that user.
    QString callerName() const;
    std::optional<AppUser> caller() const;

    void decline();
    void answer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _applyTheme();
    void _rebuild();
    const L& _texts() const;

    AppContext& _context;
    QString _channelId;
    QVBoxLayout* _column = nullptr;
    UserAvatar* _avatar = nullptr;
    QLabel* _name = nullptr;
    QLabel* _status = nullptr;
    CallButton* _decline = nullptr;
    CallButton* _answer = nullptr;
};
