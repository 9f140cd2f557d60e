#include "screens/voice/voice_panel.h"

#include "core/async.h"
#include "core/display_text.h"
#include "core/gateway_client.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "screens/app_context.h"
#include "screens/voice/centred_flow_layout.h"
#include "screens/voice/participant_tile.h"
#include "state/app_state.h"
#include "theme/theme_provider.h"
#include "widgets/header_bar.h"
#include "widgets/material_icon.h"
#include "widgets/ui_helpers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kTileGap = 24;
constexpr int kBottomInset = 24;
constexpr int kToggleSize = 48;

QString errorText(const std::exception& e) {
    if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->message();
    return QString::fromUtf8(e.what());
}

}  // namespace

VoicePanel::VoicePanel(AppContext& context, ChannelModel channel_, std::function<void()> onBack_, bool autoJoin_,
                       VoiceMedia media, QWidget* parent)
    : QWidget(parent),
      channel(std::move(channel_)),
      onBack(std::move(onBack_)),
      autoJoin(autoJoin_),
      _context(context),
      _media(std::move(media)),
      _autoJoinPending(autoJoin_) {
    setObjectName(QStringLiteral("VoicePanel"));
    _build();
    connect(&_context.state, &ChangeNotifier::updated, this, [this](const ChangeSet& c) {
        if (c.any(ChangeFlags(Change::VoiceStates) | Change::CurrentUser | Change::Friends | Change::Members |
                  Change::DmChannels | Change::Servers))
            _rebuild();
    });
    connect(&_context.theme, &ChangeNotifier::changed, this, &VoicePanel::_applyTheme);
    connect(&_context.locale, &ChangeNotifier::changed, this, &VoicePanel::_rebuild);
    _applyTheme();
    detach(_context.state.refreshChannelVoiceStates(channel.id));
}

VoicePanel::~VoicePanel() {
    // A failed join has already left (and so has a call the dropped gateway ended); only a call that is up or still
    // coming up is left here.
    if (!_call || _call->client->left() || (!_joined && !_connecting)) return;
    // Whatever the join had reached is released; a join still running ends when it next resumes.
    detach(_call->client->leave());
    Json left = Json::object();
    left["channelId"] = nullptr;
    _sendVoiceState(left);
}

const L& VoicePanel::_texts() const {
    const L* l = L::of(this);
    return l ? *l : lookupL(QStringLiteral("en"));
}

void VoicePanel::_build() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    _header = new HeaderBar(QStringLiteral("voiceHeader"), QStringLiteral("voiceTitle"), icons::volumeUp, this);
    QHBoxLayout* header = _header->row();
    header->setContentsMargins(8, 0, 16, 0);
    _back = new QToolButton(_header);
    _back->setObjectName(QStringLiteral("voiceBack"));
    _back->setAutoRaise(true);
    _back->setIconSize(QSize(24, 24));
    _back->setVisible(bool(onBack));
    connect(_back, &QToolButton::clicked, this, [this] {
        // The action may close the page that holds this panel: it runs after the click has been handled.
        QTimer::singleShot(0, this, [this] {
            if (onBack) onBack();
        });
    });
    header->insertWidget(0, _back);
    _speaker = _header->icon();
    _title = _header->title();
    QFont titleFont = _title->font();
    titleFont.setBold(true);
    _title->setFont(titleFont);
    header->setStretchFactor(_title, 1);
    root->addWidget(_header);

    auto* centre = new QVBoxLayout;
    centre->setContentsMargins(kBottomInset, kBottomInset, kBottomInset, 0);
    centre->setSpacing(16);
    centre->addStretch(1);
    _tilesBox = new QWidget(this);
    _tilesBox->setObjectName(QStringLiteral("voiceTiles"));
    new CentredFlowLayout(kTileGap, kTileGap, _tilesBox);
    centre->addWidget(_tilesBox);
    _empty = new QLabel(this);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setObjectName(QStringLiteral("voiceEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    centre->addWidget(_empty);
    _note = new QLabel(this);
    _note->setTextFormat(Qt::PlainText);
    _note->setObjectName(QStringLiteral("voiceNote"));
    _note->setAlignment(Qt::AlignCenter);
    _note->setWordWrap(true);
    QFont small = _note->font();
    small.setPixelSize(11);
    _note->setFont(small);
    centre->addWidget(_note);
    centre->addStretch(1);
    root->addLayout(centre, 1);

    auto* bottom = new QVBoxLayout;
    bottom->setContentsMargins(kBottomInset, kBottomInset, kBottomInset, kBottomInset);
    bottom->setSpacing(12);
    _errorLine = new QLabel(this);
    _errorLine->setTextFormat(Qt::PlainText);
    _errorLine->setObjectName(QStringLiteral("voiceError"));
    _errorLine->setAlignment(Qt::AlignCenter);
    _errorLine->setWordWrap(true);
    bottom->addWidget(_errorLine);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(16);
    controls->addStretch(1);
    auto makeToggle = [this, controls](const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(kToggleSize, kToggleSize);
        b->setIconSize(QSize(24, 24));
        b->setCursor(Qt::PointingHandCursor);
        controls->addWidget(b);
        return b;
    };
    _mute = makeToggle("voiceMute");
    connect(_mute, &QToolButton::clicked, this, &VoicePanel::_toggleMute);
    _deafen = makeToggle("voiceDeafen");
    connect(_deafen, &QToolButton::clicked, this, &VoicePanel::_toggleDeafen);
    _disconnect = new QPushButton(this);
    _disconnect->setObjectName(QStringLiteral("voiceDisconnect"));
    _disconnect->setCursor(Qt::PointingHandCursor);
    _disconnect->setIconSize(QSize(20, 20));
    connect(_disconnect, &QPushButton::clicked, this, &VoicePanel::_onLeaveClicked);
    controls->addWidget(_disconnect);
    _joinButton = new QPushButton(this);
    _joinButton->setObjectName(QStringLiteral("voiceJoin"));
    _joinButton->setCursor(Qt::PointingHandCursor);
    _joinButton->setIconSize(QSize(20, 20));
    connect(_joinButton, &QPushButton::clicked, this, &VoicePanel::_onJoinClicked);
    controls->addWidget(_joinButton);
    controls->addStretch(1);
    bottom->addLayout(controls);
    root->addLayout(bottom);
}

QString VoicePanel::title() const {
    const AppState& state = _context.state;
    std::optional<QString> name;
    if (channel.type != ChannelType::dm) {
        name = channel.name;
        // The channel's record as the state has it now: a rename shows at once.
        for (const ServerModel& server : state.servers)
            for (const ChannelModel& c : server.channels)
                if (c.id == channel.id) name = c.name;
    } else if (auto peer = state.dmPeerByChannel.find(channel.id); peer != state.dmPeerByChannel.end()) {
        if (const std::optional<AppUser> user = state.userInfoFor(peer->second)) name = user->shownName();
    } else if (auto list = state.voiceStatesByChannel.find(channel.id);
               list != state.voiceStatesByChannel.end() && !list->second.empty()) {
        name = display::handle(list->second.front().username, list->second.front().tag);
    }
    if (!name || name->isEmpty()) return _texts().chatMessagesTitle();
    // A name somebody chose: one bounded line that cannot reorder the header around it.
    return display::name(*name);
}

QString VoicePanel::participantLabel(const VoiceParticipant& p) const {
    // A participant who is no member of a loaded server (the peer of a direct call, or the user themselves there)
    // arrives without tag, under a piece of their id: the user record the state holds names them instead.
    if (p.tag.isEmpty()) {
        if (const std::optional<AppUser> user = _context.state.userInfoFor(p.userId))
            return display::handle(user->username, user->tag);
    }
    return display::handle(p.username, p.tag);
}

void VoicePanel::_applyTheme() {
    const ThemeTokens& t = _context.theme.tokens();
    const QColor primary = argb(t.textPrimary), muted = argb(t.textMuted);
    _header->setEdge(argb(t.background0));
    _back->setIcon(MaterialIcon::icon(icons::arrowBack, primary));
    // A bare arrow on the header, lit only under the pointer: the style's own button face would show as a box.
    _back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 6px; }"
                                        "QToolButton:hover { background: %1; }")
                             .arg(hexArgb(argb(t.background2))));
    _speaker->setColor(muted);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(primary)));
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(muted)));
    _note->setStyleSheet(QStringLiteral("color: %1;").arg(hexArgb(muted)));
    const QString toggleCss = QStringLiteral(
                                  "QToolButton { background: %1; border: none; border-radius: %2px; }"
                                  "QToolButton:hover { background: %3; }")
                                  .arg(hexArgb(argb(t.background2)))
                                  .arg(kToggleSize / 2)
                                  .arg(hexArgb(argb(t.background2).lighter(130)));
    _mute->setStyleSheet(toggleCss);
    _deafen->setStyleSheet(toggleCss);
    // Words and icon in one colour, whichever of black and white reads on the fill.
    const DerivedColours& colours = _context.theme.colours();
    _disconnect->setIcon(MaterialIcon::icon(icons::callEnd, colours.onError));
    _disconnect->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %3; }"
                       "QPushButton:hover { background: %2; }")
            .arg(hexArgb(colours.error), hexArgb(colours.error.lighter(112)), hexArgb(colours.onError)));
    _rebuild();
}

void VoicePanel::_rebuild() {
    const L& l = _texts();
    const ThemeTokens& t = _context.theme.tokens();
    const QColor accent = argb(t.accent), primary = argb(t.textPrimary), muted = argb(t.textMuted);

    _title->setText(title());

    // Tiles: the service's participants, then "You" until the service reports the own join. A tile is kept by user
    // id while its person stays; "You" has the own id, so the service's record of the join takes that tile over.
    struct Row {
        QString userId;
        QString label;
        bool muted;
        bool deafened;
    };
    std::vector<Row> rows;
    bool selfListed = false;
    const AppState& state = _context.state;
    if (auto it = state.voiceStatesByChannel.find(channel.id); it != state.voiceStatesByChannel.end()) {
        for (const VoiceParticipant& p : it->second) {
            rows.push_back({p.userId, participantLabel(p), p.muted, p.deafened});
            if (state.currentUser && p.userId == state.currentUser->id) selfListed = true;
        }
    }
    const bool micMuted = voiceClient() && voiceClient()->muted();
    if (_joined && !selfListed)
        rows.push_back({state.currentUser ? state.currentUser->id : QString(), l.voiceYou(), micMuted, _deafened});

    for (const Row& row : rows)
        _tileRows.take(row.userId, [this] { return new ParticipantTile(_tilesBox); })
            ->set(row.label, row.muted, row.deafened, accent, primary, _context.theme.colours().error);
    _tiles = _tileRows.finish();
    placeInOrder(static_cast<CentredFlowLayout*>(_tilesBox->layout()), _tiles);
    _tilesBox->setVisible(!rows.empty());
    _empty->setVisible(rows.empty());
    _empty->setText(l.voiceNoOneJoined());
    _note->setText(l.voiceEncryptionNote());

    // The error of the last join or call, or, without one, that the call is being joined again.
    const bool rejoinNotice = !_error && _rejoinPending;
    _errorLine->setVisible(_error.has_value() || rejoinNotice);
    _errorLine->setText(_error ? *_error : rejoinNotice ? l.voiceRejoining() : QString());
    setStyleSheetIfChanged(
        _errorLine, QStringLiteral("color: %1;").arg(hexArgb(rejoinNotice ? muted : _context.theme.colours().error)));

    _mute->setVisible(_joined);
    _mute->setIcon(
        MaterialIcon::icon(micMuted ? icons::micOff : icons::mic, micMuted ? _context.theme.colours().error : primary));
    _deafen->setVisible(_joined);
    _deafen->setIcon(MaterialIcon::icon(_deafened ? icons::headsetOff : icons::headset,
                                        _deafened ? _context.theme.colours().error : primary));
    _disconnect->setVisible(_joined);
    _disconnect->setText(l.voiceDisconnect());
    _joinButton->setVisible(!_joined);
    _joinButton->setEnabled(!_connecting);
    _joinButton->setText(_connecting ? l.voiceConnecting() : _callLost ? l.voiceJoinAgain() : l.voiceJoinCall());
    // The filled button's words are black or white by the accent; its icon takes the same colour.
    _joinButton->setIcon(MaterialIcon::icon(icons::call, _connecting ? muted : _context.theme.colours().onAccent));
}

void VoicePanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange) _rebuild();
    QWidget::changeEvent(event);
}

void VoicePanel::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    QWidget::paintEvent(event);
    if (std::exchange(_autoJoinPending, false)) {
        // After the first frame, not inside its paint.
        QTimer::singleShot(0, this, &VoicePanel::_onJoinClicked);
    }
}

Json VoicePanel::_stateData(bool muted, bool deafened) const {
    Json data = Json::object();
    data["channelId"] = json::str(channel.id);
    data["muted"] = muted;
    data["deafened"] = deafened;
    return data;
}

void VoicePanel::_sendVoiceState(const Json& data) const {
    if (_context.state.gateway) _context.state.gateway->send(QStringLiteral("VOICE_STATE_UPDATE"), data);
}

void VoicePanel::_onJoinClicked() {
    if (_connecting || _joined) return;
    detach(_join());
}

void VoicePanel::_onLeaveClicked() {
    if (_leaving || !_joined) return;
    detach(_leave());
}

QCoro::Task<> VoicePanel::_join() {
    QCoro::Task<> joining = _runJoin(false);
    co_await std::move(joining);
}

QCoro::Task<> VoicePanel::_runJoin(bool rejoin) {
    QPointer self(this);
    _joinRunning = true;
    _connecting = true;
    _error.reset();
    _callLost = false;
    if (!rejoin) _rejoinMuted = false;
    _rebuild();
    const QString channelId = channel.id;
    const int drops = _drops;
    std::shared_ptr<Call> call;
    std::optional<QString> failure;
    try {
        if (!_context.state.gateway) throw AppError("no connection to the gateway");
        call = std::make_shared<Call>();
        call->gateway = _context.state.gateway;
        call->client = std::make_shared<VoiceClient>(*call->gateway, _media);
        _call = call;
        QObject::disconnect(_gatewayLink);
        _gatewayLink = connect(call->gateway.get(), &GatewayClient::connectedChanged, this, [this](bool connected) {
            // Counted at once, so that a join whose request fails in the same turn knows its call is gone; acted on
            // later, as the gateway says it while it dispatches and a rejoin registers handlers on it.
            if (!connected) ++_drops;
            QMetaObject::invokeMethod(
                this, [this, connected] { _onGatewayConnected(connected); }, Qt::QueuedConnection);
        });
        QPointer<VoiceClient> client(call->client.get());
        connect(
            call->client.get(), &VoiceClient::callLost, this, [this, client] { _onCallLost(client); },
            Qt::QueuedConnection);
        if (rejoin) {
            // The states the user had in the call the drop ended, set before any sound goes out or comes in.
            if (_rejoinMuted) call->client->toggleMute();
            call->client->setDeafened(_deafened);
        }
        // A join that fails has left the call before it reports the failure.
        QCoro::Task<> joining = call->client->join(channelId);
        co_await std::move(joining);
        if (!self) co_return;
        if (!_context.state.gateway) throw AppError("no connection to the gateway");
        if (_drops == drops) {
            _sendVoiceState(_stateData(call->client->muted(), _deafened));
            _joined = true;
            ++_joins;
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self) co_return;
    _joinRunning = false;
    if (_drops != drops && call) {
        // The connection dropped while the call came up: the service has ended what this join set up, and the
        // join is made again once the gateway is back.
        _awaitRejoin();
        co_return;
    }
    if (failure && call && !call->client->left()) {
        // Joined, but the gateway went meanwhile: the microphone and transports must not stay live.
        try {
            QCoro::Task<> leaving = call->client->leave();
            co_await std::move(leaving);
        } catch (...) {
            // Best effort: what could be released is.
        }
        if (!self) co_return;
    }
    if (failure) {
        _error = _texts().voiceJoinFailed(*failure);
        _deafened = false;
    }
    _rejoinPending = false;
    _connecting = false;
    _rebuild();
    // The media ended while the join completed.
    if (!failure && call->client->lost()) _onCallLost(call->client.get());
}

void VoicePanel::_awaitRejoin() {
    if (_call && !_call->client->left()) {
        _rejoinMuted = _call->client->muted();
        // The leave frame goes nowhere; what matters is that the microphone and transports are released.
        detach(_call->client->leave());
    }
    _joined = false;
    _callLost = false;
    _rejoinPending = true;
    _connecting = true;
    _rebuild();
    if (_call && _call->gateway->isConnected()) _onGatewayConnected(true);
}

void VoicePanel::_onGatewayConnected(bool connected) {
    if (!_call) return;
    const std::shared_ptr<GatewayClient> gateway = _call->gateway;
    if (!connected) {
        // A join under way sees the drop when it ends; a call that is up is ended by the service with the
        // connection.
        if (!_joined || _joinRunning) return;
        if (gateway->isClosedByUser()) {
            // Closed for good (signed out): there is no connection to join again on.
            detach(_call->client->leave());
            _joined = false;
            _deafened = false;
            _connecting = false;
            _rebuild();
            return;
        }
        _awaitRejoin();
        return;
    }
    // Told late (the slot is queued): only a connection that is still up is joined on.
    if (!_rejoinPending || _joinRunning || !gateway->isConnected()) return;
    detach(_runJoin(true));
}

void VoicePanel::_onCallLost(VoiceClient* client) {
    if (!client || !_call || _call->client.get() != client || !_joined || _joinRunning) return;
    if (!_call->gateway->isConnected() && !_call->gateway->isClosedByUser()) {
        // The gateway dropped with it: the service ended the call, which is joined again once the gateway is back.
        _awaitRejoin();
        return;
    }
    // The call has no sound any more: it is left, so that the others no longer see the user in it.
    detach(_call->client->leave());
    Json left = Json::object();
    left["channelId"] = nullptr;
    _sendVoiceState(left);
    _joined = false;
    _deafened = false;
    _callLost = true;
    _error = _texts().voiceCallLost();
    _call.reset();
    _rebuild();
}

void VoicePanel::_toggleMute() {
    if (!_call) return;
    _call->client->toggleMute();
    _rebuild();
    _sendVoiceState(_stateData(_call->client->muted(), _deafened));
}

void VoicePanel::_toggleDeafen() {
    _deafened = !_deafened;
    if (_call) _call->client->setDeafened(_deafened);
    _rebuild();
    _sendVoiceState(_stateData(voiceClient() && voiceClient()->muted(), _deafened));
}

QCoro::Task<> VoicePanel::_leave() {
    QPointer self(this);
    _leaving = true;
    _disconnect->setEnabled(false);
    if (std::shared_ptr<Call> call = _call) {
        try {
            QCoro::Task<> leaving = call->client->leave();
            co_await std::move(leaving);
        } catch (...) {
            // The client has released what it could; the panel still reports the leave and resets.
        }
        if (!self) co_return;
    }
    Json left = Json::object();
    left["channelId"] = nullptr;
    _sendVoiceState(left);
    _joined = false;
    _leaving = false;
    _disconnect->setEnabled(true);
    _call.reset();
    _deafened = false;
    _rejoinPending = false;
    _connecting = false;
    _callLost = false;
    _rebuild();
}
