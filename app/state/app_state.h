#pragma once
// The application state that every screen observes: the signed-in session, the collections the service reports,
// the bookkeeping of typing, presence, voice, unread counts and drafts, and the encrypted messages of this run.
// It owns the REST client, the encryption service and the current gateway client, and notifies its listeners after
// every change a screen shows (drafts and caches change silently).

#include "core/api_client.h"
#include "core/change_notifier.h"
#include "core/clock.h"
#include "core/gateway_client.h"
#include "core/json.h"
#include "core/ordered.h"
#include "crypto/e2ee_service.h"
#include "models/app_user.h"
#include "models/channel_model.h"
#include "models/chat_message.h"
#include "models/friend_entry.h"
#include "models/server_member.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "models/voice_participant.h"
#include "state/channel_timeline.h"
#include "state/outbox.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class AppState : public ChangeNotifier {
    Q_OBJECT
public:
    // Sent with every device registration of this platform.
    static inline const QString kDeviceName = QStringLiteral("Windows Desktop");
    // Shown on the sign-in screen after a ban that gives no reason; the same text in every language.
    static inline const QString kDefaultBanReason = QStringLiteral("Twoje konto zostało zbanowane");

    // The service addresses of the build and the system clock.
    explicit AppState(QObject* parent = nullptr);
    // Other service addresses and another clock, for tests and local runs.
    AppState(const QString& restBaseUrl, const QString& gatewayUrl, Clock& clock, QObject* parent = nullptr);
    ~AppState() override;

    struct DeviceList {
        Json devices;  // the service's list of device objects, each with a text "id"
        std::int64_t fetchedAtMicros = 0;
    };

    // ---- Fields, in the order the screens know them. Every map iterates in insertion order. ----
    ApiClient api;
    E2eeService e2ee;
    // Shared so that a voice client that registered on it can keep it alive; replaced by _connectGateway only.
    std::shared_ptr<GatewayClient> gateway;
    std::optional<AppUser> currentUser;
    std::optional<QString> deviceId;
    bool bootstrapping = true;
    bool appInForeground = true;
    std::optional<Json> versionTooOld;
    // The status the user picked this session; sent again after every reconnect of the gateway.
    std::optional<QString> chosenStatus;
    std::vector<ServerModel> servers;
    std::vector<FriendEntry> friends;
    std::vector<ChannelModel> dmChannels;
    // Each channel's messages with the copies this device sent, told row by row to the lists that show them.
    ChannelTimelines messagesByChannel;
    OrderedMap<QString, std::vector<ServerMember>> membersByServer;
    OrderedMap<QString, std::vector<VoiceParticipant>> voiceStatesByChannel;
    OrderedMap<QString, PresenceStatus> presence;
    OrderedMap<QString, OrderedSet<QString>> typingByChannel;
    OrderedMap<QString, std::unique_ptr<Timer>> typingTimers;
    OrderedMap<QString, QDateTime> lastReadAt;
    OrderedMap<QString, QDateTime> lastMessageAt;
    OrderedMap<QString, int> unreadByChannel;
    OrderedMap<QString, DeviceList> deviceListCache;
    OrderedMap<QString, QString> drafts;
    std::unique_ptr<Timer> draftSaveTimer;
    OrderedSet<QString> ringingCalls;
    OrderedMap<QString, QString> dmPeerByChannel;
    std::optional<Json> pendingDevicePayload;
    bool tokenRefreshSubscribed = false;
    std::optional<QString> forcedLogoutReason;
    // The service ended the last session without a reason to show (its tokens refused, a forced sign-out): the
    // sign-in screen says so once and sets it back.
    bool sessionEndedByService = false;
    OrderedMap<QString, std::vector<ServerRole>> rolesByServer;

    // ---- Session and start-up ----
    QCoro::Task<> bootstrap();
    QCoro::Task<> login(QString username, QString tag, QString password, std::optional<QString> totpCode);
    // "register" is a C++ keyword.
    QCoro::Task<> registerUser(QString username, QString password);
    QCoro::Task<> logout();
    QCoro::Task<> refreshServers();
    QCoro::Task<> refreshMe();
    QCoro::Task<> refreshFriends();

    // ---- Collections, bookkeeping ----
    QCoro::Task<> refreshMembers(QString serverId);
    QCoro::Task<> refreshRoles(QString serverId);
    QCoro::Task<> refreshVoiceStates(QString serverId);
    QCoro::Task<> refreshChannelVoiceStates(QString channelId);
    QCoro::Task<ChannelModel> openOrCreateDm(QString userId);
    void markChannelRead(const QString& channelId);
    bool isChannelUnread(const QString& channelId) const;
    int unreadCountForServer(const QString& serverId) const;
    // The same for a server at hand, without looking it up among the servers.
    int unreadCountIn(const ServerModel& server) const;
    int totalUnreadDmCount() const;
    QString draftFor(const QString& channelId) const;
    void setDraft(const QString& channelId, const QString& text);
    void setMyStatus(const QString& status);
    void sendTyping(const QString& channelId);
    std::optional<AppUser> userInfoFor(const QString& userId) const;
    void dismissRingingCall(const QString& channelId);
    // The users a message in `channel` is encrypted for, besides the own account: in a server channel every loaded
    // member of its server but the signed-in user; otherwise the peer recorded when the channel was opened, else
    // the first other author among the loaded messages, else nobody.
    QStringList recipientIdsFor(const ChannelModel& channel) const;
    // The users a new message in `channel` goes to, chosen as it is sent: `recipientIdsFor`, once the members of a
    // server channel are loaded (they are loaded first when they are not). Refused when they cannot be loaded, or
    // when a direct message has nobody to go to: the message would reach the own devices only.
    enum class SendRefusal { membersNotLoaded, noRecipient };
    struct SendRecipients {
        QStringList ids;
        std::optional<SendRefusal> refusal;
    };
    QCoro::Task<SendRecipients> recipientsForSend(ChannelModel channel);

    // ---- Messages ----
    QCoro::Task<> sendDirectMessage(QString channelId, QString text, QStringList recipientIds,
                                    std::optional<QString> replyToId);
    QCoro::Task<> editMessage(QString channelId, QString messageId, QString text, QStringList recipientIds);
    QCoro::Task<> deleteMessage(QString channelId, QString messageId);
    QCoro::Task<> toggleReaction(QString channelId, QString messageId, QString emoji);
    QCoro::Task<> loadHistory(QString channelId);
    // A message of this device that never went out (no open gateway connection, no device to encrypt for, or a
    // failed device-list fetch) or whose echo did not come in time: its status in the channel's timeline is failed;
    // it keeps its text so the chat view can show it as not sent.
    bool isMessageFailed(const QString& messageId) const;
    // Sends the text of a failed copy again, to the users it was sent to: the failed copy leaves the list and a new
    // one is sent in its place at the end, replying to what it replied to. A copy whose frame had gone out is first
    // looked for in the channel's history, and one the service holds is not sent twice. Fails like
    // `sendDirectMessage` or the history load; a message that is not a failed copy of this channel is left alone.
    QCoro::Task<> retryMessage(QString channelId, QString localId);
    // Removes a failed copy from the list; nothing is sent. Any other message is left alone.
    void discardMessage(const QString& channelId, const QString& localId);
    // Sends, retries, discards and the per-device encryption of sends and edits.
    Outbox outbox{*this};
    // A chat view shows the channel (counted: two views of one channel both have to close). A message that arrives
    // in a shown channel is read at once: it raises no unread mark.
    void channelShown(const QString& channelId);
    void channelHidden(const QString& channelId);
    bool isChannelShown(const QString& channelId) const { return _shownChannels.contains(channelId); }

    // ---- Internals, reached by the gateway handlers (and by tests) ----
    QCoro::Task<> _persistAuth(Json reply, std::optional<QString> deviceIdOverride = std::nullopt);
    QCoro::Task<> _forceLocalLogout(std::optional<QString> reason = std::nullopt);
    QCoro::Task<> _connectGateway();
    QCoro::Task<> _registerPushToken();
    QCoro::Task<> _sendPushToken(QString token);
    QCoro::Task<> _loadDrafts();
    QCoro::Task<Json> _devicesForCached(QString userId);

    void _onTyping(const Json& data);
    void _onPresenceUpdate(const Json& data);
    void _onVoiceStateUpdate(const Json& data);
    void _onVoiceStateLeft(const Json& data);
    QCoro::Task<> _onMessageCreate(Json data);
    QCoro::Task<> _onMessageUpdate(Json data);
    void _onMessageDelete(const Json& data);
    void _onReaction(const Json& data, bool add);

    Clock& clock() const { return _clock; }

Q_SIGNALS:
    // A history load of the channel ended, however it ended; a later load of the same channel waits for it.
    void historyLoadEnded(const QString& channelId);

private:
    friend class Outbox;
    // A message from a device that the user's cached device list lacks: the list is out of date and goes.
    void _dropStaleDeviceList(const QString& userId, const QString& senderDeviceId);
    // Gateway handlers that only the handler table reaches.
    void _onVersionTooOld(const Json& data);
    void _onProfileUpdate(const Json& data);
    void _onMemberJoin(const Json& data);
    void _onMemberUpdate(const Json& data);
    void _onRoleChange(const Json& data);
    void _onRoleDelete(const Json& data);
    struct CheckedSession;
    static CheckedSession _checkSession(const Json& reply, const std::optional<QString>& deviceIdOverride);
    // Stores the session unless `epoch` has passed meanwhile (a sign-out, or a later sign-in attempt).
    QCoro::Task<> _storeSession(CheckedSession session, std::uint64_t epoch);
    QCoro::Task<> _loadAll();
    void _registerHandlers(GatewayClient& client);
    void _closeGateway();
    // Closes the gateway, wipes the secure store and forgets the account, even when the wipe fails; the failure is
    // handed back for the caller to report once the local state is gone.
    struct WipeOutcome {
        std::exception_ptr failure;
    };
    QCoro::Task<WipeOutcome> _wipeSession();
    // Everything that belongs to the signed-in account, so that the next account never sees it.
    void _clearAccountState();
    void _saveDraftsNow();
    QDateTime _now() const;
    // Moves the channel's read mark forward to `at` (never back).
    void _readUpTo(const QString& channelId, const QDateTime& at);
    // What the screens show of a channel's read state: whether it is unread, and its count. A change that leaves
    // both as they were is no news for them.
    std::pair<bool, int> _unreadMark(const QString& channelId) const;
    std::int64_t _nextLocalMicros();

    Clock& _clock;
    QString _gatewayUrl;
    // Bumped at every sign-out and at the start of every sign-in attempt: work that started for an earlier session,
    // or an earlier attempt, does not write into the next one.
    std::uint64_t _sessionEpoch = 0;
    // The service has refused this session; the sign-out it leads to is under way.
    bool _sessionRefused = false;
    std::int64_t _lastLocalMicros = 0;
    OrderedMap<QString, int> _shownChannels;
    // The history loads of each channel that are running, by the order they started in.
    OrderedMap<QString, std::set<std::uint64_t>> _historyLoads;
    std::uint64_t _lastHistoryLoad = 0;
    // "MESSAGE_UPDATE" events for messages that a running history load of the channel may still bring; applied
    // once it has merged them.
    OrderedMap<QString, std::vector<Json>> _heldUpdates;
};
