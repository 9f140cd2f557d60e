#pragma once
// The view of one call: a server voice channel's or a direct-message channel's. It shows who is in the call, joins
// it, mutes, marks the user as deafened and disconnects, and reports each of these to the others with
// "VOICE_STATE_UPDATE". It builds a new voice client for every join and owns it; closing the panel leaves the call.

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

    QWidget* _header = nullptr;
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
