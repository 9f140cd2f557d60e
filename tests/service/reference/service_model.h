#pragma once
// The reference service's whole state, in memory: accounts with their sessions and devices, servers with channels,
// roles, members and invites, friendships, messages with their per-device entries, reactions, badges, voice states
// and stored uploads. Routes and the gateway read and change it; it knows nothing of HTTP or WebSockets.

#include "core/json.h"
#include "credentials.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

class Clock;

struct ServiceUser {
    QString id;
    QString username;
    QString tag;
    credentials::PasswordDigest password;
    Json profile = Json::object();  // displayName, pronouns, bio, colours, status texts...; every key present
    QString role = QStringLiteral("USER");
    bool isPremium = false;
    std::int64_t createdAtMicros = 0;
    QStringList badgeIds;
    bool banned = false;
    std::optional<QString> bannedReason;
    QByteArray totpSecret;
    QByteArray pendingTotpSecret;
    QString friendRequestPolicy = QStringLiteral("everyone");
    QString chosenStatus = QStringLiteral("online");
    Json themeTokens = nullptr;
    int failedLogins = 0;
    std::int64_t lockedUntilMicros = 0;
};

struct ServiceDevice {
    QString id;
    QString userId;
    QString name;
    QString platform;
    std::int64_t registrationId = 0;
    QString identityKeyPublic;
    std::int64_t signedPreKeyId = 0;
    QString signedPreKeyPublic;
    QString signedPreKeySignature;
    std::deque<Json> oneTimePreKeys;  // {"keyId", "publicKey"}, handed out from the front, each once
    std::int64_t createdAtMicros = 0;
    std::optional<std::int64_t> revokedAtMicros;
    QString pushToken;
};

struct ServiceSession {
    QString userId;
    QString deviceId;
    std::int64_t expiresAtMicros = 0;
};

struct ServiceServer {
    QString id;
    QString name;
    std::optional<QString> iconUrl;
    QString ownerId;
};

struct ServiceChannel {
    QString id;
    QString serverId;  // empty for direct messages
    std::optional<QString> parentId;
    QString type;  // TEXT, VOICE, CATEGORY, DM
    QString name;
    std::int64_t position = 0;
    QStringList participants;  // direct messages only
};

struct ServiceMember {
    QString serverId;
    QString userId;
    std::optional<QString> nickname;
    QStringList roleIds;
};

struct ServiceRole {
    QString id;
    QString serverId;
    QString name;
    std::int64_t color = 0;
    std::string permissions = "0";  // decimal digits of a bit field of any width
    std::int64_t position = 0;
};

struct ServiceInvite {
    QString id;
    QString code;
    QString serverId;
    QString creatorId;
    std::int64_t uses = 0;
    std::optional<std::int64_t> maxUses;
    std::optional<std::int64_t> expiresAtMicros;
};

struct ServiceFriendship {
    QString id;
    QString requesterId;
    QString addresseeId;
    bool accepted = false;
};

struct ServiceCipher {
    QString messageType;
    QString ciphertext;
};

struct ServiceMessage {
    QString id;
    QString channelId;
    QString authorId;
    QString senderDeviceId;
    std::optional<QString> replyToId;
    std::int64_t createdAtMicros = 0;
    std::optional<std::int64_t> editedAtMicros;
    std::map<QString, ServiceCipher> entries;  // by recipient device id
};

struct ServiceReaction {
    QString messageId;
    QString emoji;
    QString userId;
};

struct ServiceBadge {
    QString id;
    QString key;
    QString name;
    QString description;
    QString icon;
    std::int64_t color = 0;
};

struct ServiceVoiceState {
    QString userId;
    QString channelId;
    QString deviceId;
    bool muted = false;
    bool deafened = false;
};

struct ServiceFile {
    QByteArray bytes;
    QByteArray contentType;
};

struct ServiceTheme {
    QString id;
    QString userId;
    QString name;
    Json tokens;
};

// Role permission bits the service checks.
namespace permission {
constexpr std::uint64_t kManageChannels = 1;
constexpr std::uint64_t kManageRoles = 2;
constexpr std::uint64_t kKickMembers = 4;
constexpr std::uint64_t kManageMessages = 16;
constexpr std::uint64_t kAdministrator = 64;
}  // namespace permission

class ServiceModel {
public:
    explicit ServiceModel(Clock& clock);

    Clock& clock() { return _clock; }
    std::int64_t nowMicros() const;
    static QString isoTime(std::int64_t micros);
    // A new id that sorts after every earlier one of the same kind.
    QString newId(const char* prefix);

    // Entities by id, in creation order (ids sort so).
    std::map<QString, ServiceUser> users;
    std::map<QString, ServiceDevice> devices;
    std::map<QByteArray, ServiceSession> accessTokens;   // by token key
    std::map<QByteArray, ServiceSession> refreshTokens;  // by token key
    std::map<QString, ServiceServer> servers;
    std::map<QString, ServiceChannel> channels;
    std::vector<ServiceMember> members;  // in join order
    std::map<QString, ServiceRole> roles;
    std::map<QString, ServiceInvite> invites;
    std::map<QString, ServiceFriendship> friendships;
    std::map<QString, ServiceMessage> messages;
    std::vector<ServiceReaction> reactions;
    std::map<QString, ServiceBadge> badges;
    std::map<QString, ServiceVoiceState> voiceStates;  // by user id
    std::map<QString, ServiceFile> files;
    std::map<QString, ServiceTheme> themes;
    std::map<QString, int> liveConnections;  // identified gateway connections per user id

    ServiceUser* user(const QString& id);
    ServiceUser* userByHandle(const QString& username, const QString& tag);
    ServiceDevice* device(const QString& id);
    ServiceServer* server(const QString& id);
    ServiceChannel* channel(const QString& id);
    ServiceMember* member(const QString& serverId, const QString& userId);
    ServiceMessage* message(const QString& id);
    ServiceFriendship* friendshipBetween(const QString& a, const QString& b);

    // A free four-digit tag for the user name; none when all 9999 are taken.
    std::optional<QString> freeTag(const QString& username);
    QStringList serverMemberIds(const QString& serverId) const;
    QStringList serverIdsOf(const QString& userId) const;
    // Users who may read a channel: the server's members, or a direct message's participants.
    QStringList channelAudience(const ServiceChannel& channel) const;
    bool canSee(const QString& userId, const ServiceChannel& channel) const;
    // Owner, a role with the administrator bit, or a role with `bit`.
    bool hasPermission(const QString& serverId, const QString& userId, std::uint64_t bit) const;
    QStringList acceptedFriendIds(const QString& userId) const;
    // Everyone who sees this user's presence and profile: friends and members of shared servers, the user included.
    QStringList watchersOf(const QString& userId) const;
    // "offline" while the user has no identified gateway connection, else the status the user chose.
    QString presenceOf(const ServiceUser& u) const;

    // Drops every session of the user (sign-out everywhere, ban).
    void revokeSessions(const QString& userId);
    // Removes a member with its voice state in the server's channels.
    void removeMember(const QString& serverId, const QString& userId);
    void deleteServer(const QString& serverId);

    // JSON shapes of the records as clients read them.
    Json badgeJson(const ServiceBadge& b) const;
    Json userJson(const ServiceUser& u) const;
    Json channelJson(const ServiceChannel& c, const QString& viewerId) const;
    Json serverJson(const ServiceServer& s) const;
    Json memberJson(const ServiceMember& m) const;
    Json roleJson(const ServiceRole& r) const;
    Json inviteJson(const ServiceInvite& i) const;
    Json voiceStateJson(const ServiceVoiceState& v) const;
    Json deviceJson(const ServiceDevice& d) const;
    // One device's view of a message: its own entry beside the message's fields.
    static Json messageEntryJson(const ServiceMessage& msg, const ServiceCipher& cipher);

private:
    Clock& _clock;
    std::uint64_t _nextId = 1;
};
