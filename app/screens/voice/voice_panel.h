#pragma once
// The view of one call: a server voice channel's or a direct-message channel's. It shows who is in the call, joins
// it, mutes, marks the user as deafened and disconnects, and reports each of these to the others with
// "VOICE_STATE_UPDATE". It builds a new voice client for every join and owns it; closing the panel leaves the call.
//
// A call outlives a dropped gateway connection: the service ends the device's call when the connection drops, so the
// panel releases its client and, once the gateway is back, joins again with the microphone and deafen states the
// user had. A call whose media the forwarding unit ends (a transport closed or failed) is not left silent: the panel
// leaves it, says so and offers to join again.

#include "models/channel_model.h"
#include "models/voice_participant.h"
#include "voice/voice_client.h"
#include "widgets/keyed_rows.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class GatewayClient;
class HeaderBar;
class ParticipantTile;
class MaterialIcon;
class QLabel;
class QPushButton;
class QToolButton;
struct AppContext;
class L;

class VoicePanel : public QWidget {
    Q_OBJECT
public:
    // `onBack` set: the header carries a back arrow that runs it. `autoJoin`: joins once the first frame is drawn.
    // `media` is where the voice clients capture and build their transports (the process engine by default).
    VoicePanel(AppContext& context, ChannelModel channel, std::function<void()> onBack = {}, bool autoJoin = false,
               VoiceMedia media = {}, QWidget* parent = nullptr);
    // Closing the panel leaves the call it holds.
    ~VoicePanel() override;

    const ChannelModel channel;
    const std::function<void()> onBack;
    const bool autoJoin;

    // The client of the current or last attempted join.
    VoiceClient* voiceClient() const { return _call ? _call->client.get() : nullptr; }
    bool connecting() const { return _connecting; }
    bool joined() const { return _joined; }
    bool deafened() const { return _deafened; }
    const std::optional<QString>& error() const { return _error; }
    // The gateway dropped during the call: the panel joins again once it is back.
    bool rejoining() const { return _rejoinPending; }
    // The last call was lost (its media ended) and was left; the button offers to join again.
    bool callLost() const { return _callLost; }
    // Joins completed since the panel opened, rejoins included.
    int joins() const { return _joins; }

    QCoro::Task<> _join();
    QCoro::Task<> _leave();
    void _toggleMute();
    void _toggleDeafen();

    // The title the header shows.
    QString title() const;
    // The label of a participant's tile.
    QString participantLabel(const VoiceParticipant& participant) const;
    const std::vector<ParticipantTile*>& tiles() const { return _tiles; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The client with the gateway it signals on: the gateway must outlive the client, also when the application
    // state replaces its gateway meanwhile, and a join still running when the panel closes keeps both alive.
    struct Call {
        std::shared_ptr<GatewayClient> gateway;
        std::shared_ptr<VoiceClient> client;
    };

    void _build();
    void _applyTheme();
    void _rebuild();
    const L& _texts() const;
    void _sendVoiceState(const Json& data) const;
    Json _stateData(bool muted, bool deafened) const;
    void _onJoinClicked();
    void _onLeaveClicked();
    // The join behind `_join`; a rejoin restores the microphone and deafen states of the call it replaces.
    QCoro::Task<> _runJoin(bool rejoin);
    void _onGatewayConnected(bool connected);
    void _onCallLost(VoiceClient* client);
    // The call the service has ended with the dropped connection: released here, joined again once it is back.
    void _awaitRejoin();

    AppContext& _context;
    VoiceMedia _media;
    std::shared_ptr<Call> _call;
    bool _connecting = false;
    bool _joined = false;
    // A Disconnect is under way: a second tap meanwhile does nothing.
    bool _leaving = false;
    bool _deafened = false;
    std::optional<QString> _error;
    bool _autoJoinPending;
    bool _joinRunning = false;
    bool _rejoinPending = false;
    bool _rejoinMuted = false;
    bool _callLost = false;
    int _joins = 0;
    // Connections lost by the gateway of the current call so far.
    int _drops = 0;
    QMetaObject::Connection _gatewayLink;

    HeaderBar* _header = nullptr;
    QToolButton* _back = nullptr;
    MaterialIcon* _speaker = nullptr;
    QLabel* _title = nullptr;
    QWidget* _tilesBox = nullptr;
    std::vector<ParticipantTile*> _tiles;  // in the order shown
    KeyedRows<ParticipantTile> _tileRows;  // by user id
    QLabel* _empty = nullptr;
    QLabel* _note = nullptr;
    QLabel* _errorLine = nullptr;
    QToolButton* _mute = nullptr;
    QToolButton* _deafen = nullptr;
    QPushButton* _disconnect = nullptr;
    QPushButton* _joinButton = nullptr;
};
