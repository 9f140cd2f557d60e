/*
 * Tests how each model type is read from JSON: which keys are required, which may be null or
 * absent, and which wrong types make the read throw. Most tests come in pairs, where a `_data`
 * slot builds rows of JSON input plus either an expected failing key or expected field values. The
 * matching slot runs the read through readOrFail and compares fields only when no failure was
 * expected. Further tests cover the Permissions big-integer bit set, ChatMessage construction
 * defaults and copyWith, the channel-type and presence wire strings, and the ISO time parser.
 */
#include "models/app_user.h"
#include "models/badge.h"
#include "models/channel_model.h"
#include "models/chat_message.h"
#include "models/friend_entry.h"
#include "models/server_member.h"
#include "models/server_model.h"
#include "models/server_role.h"
#include "models/voice_participant.h"

#include "support/qt_test.h"

namespace {

// Fixtures are written with single quotes to keep them readable.
QByteArray J(const char* text) {
    // Every single quote is replaced, so a fixture cannot carry a literal apostrophe inside a text
    // value; J("{'a':1}") yields {"a":1}.
    return QByteArray(text).replace('\'', '"');
}

// A read that must fail names the offending key in its error; an empty `failKey` means the read succeeds.
template <class T, class Read>
std::optional<T> readOrFail(const QByteArray& text, const QString& failKey, Read read) {
    // Parsing happens before the try, so only errors thrown by `read` itself are matched against
    // the expected key.
    const Json input = json::parse(text);
    // When no failure is expected, the value is returned as is and any exception from `read`
    // escapes to the calling slot.
    if (failKey.isEmpty()) return read(input);
    try {
        read(input);
    } catch (const JsonError& e) {
        const QString message = e.message();
        // The key is matched together with its surrounding double quotes, so failKey "id" does not
        // match a message that names "userId".
        if (!message.contains(u'"' + failKey + u'"'))
            qWarning("error names the wrong key: %s", qPrintable(message));
        else
            return std::nullopt;
    }
    // Reached both when `read` returned normally and when it threw naming another key. qFail
    // records the failure but does not stop the caller, which returns on its own because failKey
    // is non-empty.
    QTest::qFail("the read did not fail on the expected key", __FILE__, __LINE__);
    return std::nullopt;
}

// A complete badge reused by the user, member and badge tests; its colour -16777216 is 0xFF000000
// read as a signed 32-bit value.
const QByteArray kBadge =
    J("{'id':'b1','key':'early','name':'Early','description':'Joined early','icon':'🌅','color':-16777216}");

// Builds a minimal valid user with only id, username and tag. `extra` is appended after a comma
// and is not passed through J, so callers quote it themselves: user(J("'x':1")) gives
// {"id":"u1","username":"ann","tag":"0420","x":1}.
QByteArray user(const QByteArray& extra) {
    QByteArray text = J("{'id':'u1','username':'ann','tag':'0420'");
    if (!extra.isEmpty()) text += "," + extra;
    return text + "}";
}

// Joins the channel ids in their stored order so a single string compare checks both membership
// and order, e.g. "c2,c1".
QString ids(const std::vector<ChannelModel>& channels) {
    QStringList out;
    for (const auto& c : channels) out << c.id;
    return out.join(u',');
}

}  // namespace

// Registering the enums lets them be used as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(PresenceStatus)
Q_DECLARE_METATYPE(ChannelType)

class TestModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appUserReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("isAdmin");
        QTest::addColumn<bool>("isPremium");
        QTest::addColumn<int>("badges");
        QTest::addColumn<PresenceStatus>("status");
        QTest::addColumn<bool>("banned");
        QTest::addColumn<QDateTime>("createdAt");  // invalid: none

        const auto off = PresenceStatus::offline;
        const QDateTime none;
        // Row values follow the column order: input, failKey (empty means the read must succeed),
        // shown name, role, isAdmin, isPremium, badge count, status, banned, createdAt.
        QTest::newRow("only id, username and tag") << user("") << ""
                                                   << "ann"
                                                   << "USER" << false << false << 0 << off << false << none;
        // An empty displayName counts as absent, so shownName falls back to the username.
        QTest::newRow("empty display name") << user(J("'displayName':''")) << ""
                                            << "ann"
                                            << "USER" << false << false << 0 << off << false << none;
        QTest::newRow("display name") << user(J("'displayName':'Ann B.'")) << ""
                                      << "Ann B."
                                      << "USER" << false << false << 0 << off << false << none;
        // Explicit nulls on these optional keys read the same as missing keys and take the
        // defaults instead of failing.
        QTest::newRow("nulls take defaults")
            << user(J("'role':null,'isPremium':null,'badges':null,'status':null,'banned':null,'createdAt':null")) << ""
            << "ann"
            << "USER" << false << false << 0 << off << false << none;
        // Both copies of kBadge are kept even though they share an id, so the count is 2; the .678
        // milliseconds of the timestamp are kept too.
        QTest::newRow("everything set")
            << user(QByteArray(J("'role':'ADMIN','isPremium':true,'banned':true,'status':'dnd','badges':[")) + kBadge +
                    "," + kBadge + J("],'createdAt':'2024-01-02T03:04:05.678Z'"))
            << ""
            << "ann"
            << "ADMIN" << true << true << 2 << PresenceStatus::dnd << true
            << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
        // role is stored verbatim, and isAdmin stays false for "admin", so the admin check
        // compares against the exact upper-case text.
        QTest::newRow("role compared case-sensitively") << user(J("'role':'admin'")) << ""
                                                        << "ann"
                                                        << "admin" << false << false << 0 << off << false << none;
        // A status string that is not recognised, including one in the wrong case, falls back to
        // offline instead of failing the read.
        QTest::newRow("status in capitals is offline") << user(J("'status':'ONLINE'")) << ""
                                                       << "ann"
                                                       << "USER" << false << false << 0 << off << false << none;
        QTest::newRow("idle") << user(J("'status':'idle'")) << ""
                              << "ann"
                              << "USER" << false << false << 0 << PresenceStatus::idle << false << none;
        // The offset is converted: 05:04:05+02:00 is 03:04:05Z, and appUserReads compares epoch
        // milliseconds, so the zone the result is held in does not matter.
        QTest::newRow("time with offset")
            << user(J("'createdAt':'2024-01-02T05:04:05+02:00'")) << ""
            << "ann"
            << "USER" << false << false << 0 << off << false << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // A createdAt string that does not parse leaves the time empty without an error, whereas a
        // number (see the failing rows) fails the read.
        QTest::newRow("time that is a word") << user(J("'createdAt':'yesterday'")) << ""
                                             << "ann"
                                             << "USER" << false << false << 0 << off << false << none;
        // totpEnabled has no value column, but its type is still checked when the key is present
        // (see the "text as totpEnabled" failing row).
        QTest::newRow("totpEnabled boolean is accepted") << user(J("'totpEnabled':true")) << ""
                                                         << "ann"
                                                         << "USER" << false << false << 0 << off << false << none;
        // Keys the reader does not know are skipped whatever their nested shape.
        QTest::newRow("unknown keys are ignored") << user(J("'whatever':[1,{'x':2}]")) << ""
                                                  << "ann"
                                                  << "USER" << false << false << 0 << off << false << none;

        // Adds a row that must throw and name `key`. The remaining columns are placeholders,
        // because appUserReads returns before fetching them.
        auto fails = [&](const char* name, const QByteArray& input, const char* key) {
            QTest::newRow(name) << input << QString::fromLatin1(key) << ""
                                << "" << false << false << 0 << off << false << none;
        };
        fails("missing tag", J("{'id':'u1','username':'ann'}"), "tag");
        fails("null username", J("{'id':'u1','username':null,'tag':'0420'}"), "username");
        fails("numeric id", J("{'id':1,'username':'ann','tag':'0420'}"), "id");
        // A numeric Unix timestamp is rejected: createdAt must be a string when present.
        fails("number as createdAt", user(J("'createdAt':1704164645")), "createdAt");
        fails("text as totpEnabled", user(J("'totpEnabled':'yes'")), "totpEnabled");
        fails("text as isPremium", user(J("'isPremium':'true'")), "isPremium");
        // avatarColor must be an integer; a real value fails the read instead of being truncated.
        fails("real as avatarColor", user(J("'avatarColor':1.5")), "avatarColor");
        // Even 12.0, which has an integral value, is refused, so the check is on the JSON number's
        // kind and not only on its value.
        fails("integral real as nameColor", user(J("'nameColor':12.0")), "nameColor");
        fails("number as status", user(J("'status':1")), "status");
        // An invalid nested badge reports the badge's own missing key, "key", rather than
        // "badges".
        fails("badge without key", user(J("'badges':[{'id':'b','name':'n','description':'d','icon':'i','color':1}]")),
              "key");
        // A list element that is not an object is reported against "badges" itself.
        fails("badge list holding a text", user(J("'badges':['b1']")), "badges");
        fails("badges as an object", user(J("'badges':{}")), "badges");
        // A top level that is not an object is reported under the name "user".
        fails("not an object", "[]", "user");
    }
    // For failing rows readOrFail has already checked the error message, so the slot returns
    // before fetching the value columns.
    void appUserReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto u = readOrFail<AppUser>(input, failKey, AppUser::fromJson);
        if (!failKey.isEmpty()) return;
        QVERIFY(u);
        QFETCH(QString, shownName);
        QFETCH(QString, role);
        QFETCH(bool, isAdmin);
        QFETCH(bool, isPremium);
        QFETCH(int, badges);
        QFETCH(PresenceStatus, status);
        QFETCH(bool, banned);
        QFETCH(QDateTime, createdAt);
        QCOMPARE(u->id, u"u1");
        // handle joins username and tag with '#'.
        QCOMPARE(u->handle(), u"ann#0420");
        QCOMPARE(u->shownName(), shownName);
        QCOMPARE(u->role, role);
        QCOMPARE(u->isAdmin(), isAdmin);
        QCOMPARE(u->isPremium, isPremium);
        QCOMPARE(int(u->badges.size()), badges);
        QCOMPARE(u->status, status);
        QCOMPARE(u->banned, banned);
        // Presence is compared first and the value only when expected, so a row without a time
        // never dereferences the optional.
        QCOMPARE(u->createdAt.has_value(), createdAt.isValid());
        if (createdAt.isValid()) QCOMPARE(u->createdAt->toMSecsSinceEpoch(), createdAt.toMSecsSinceEpoch());
    }

    // Every optional field is read into its member. bannerColor 4278190080, which is above
    // INT32_MAX, stays that 64-bit number and is not wrapped to a negative, while avatarColor -1
    // stays -1.
    void appUserKeepsEveryField() {
        const AppUser u = AppUser::fromJson(json::parse(
            user(J("'displayName':'A','pronouns':'she/her','avatarUrl':'http://127.0.0.1/"
                   "a.png','avatarEmoji':'🦊','avatarColor':-1,'bannerColor':4278190080,'bannerGradientEnd':0,'bio':'"
                   "hi','customStatus':'busy','statusEmoji':'📚','nameColor':255"))));
        QCOMPARE(*u.pronouns, u"she/her");
        QCOMPARE(*u.avatarUrl, u"http://127.0.0.1/a.png");
        QCOMPARE(*u.avatarEmoji, u"🦊");
        QCOMPARE(*u.avatarColor, -1);
        QCOMPARE(*u.bannerColor, 4278190080LL);
        QCOMPARE(*u.bannerGradientEnd, 0);
        QCOMPARE(*u.bio, u"hi");
        QCOMPARE(*u.customStatus, u"busy");
        QCOMPARE(*u.statusEmoji, u"📚");
        QCOMPARE(*u.nameColor, 255);
        // With only the required keys present, every optional member stays empty.
        const AppUser bare = AppUser::fromJson(json::parse(user("")));
        QVERIFY(!bare.displayName && !bare.pronouns && !bare.avatarUrl && !bare.avatarEmoji && !bare.avatarColor &&
                !bare.bannerColor && !bare.bannerGradientEnd && !bare.bio && !bare.customStatus && !bare.statusEmoji &&
                !bare.nameColor);
    }

    // Fields left out of the designated initialiser take their defaults: role "USER", the flags
    // false, the optionals empty. C++ requires the named fields to follow the struct's declaration
    // order, so new fields must be inserted in that order. An empty displayName still gives
    // shownName "ann".
    void appUserByNameHasItsDefaults() {
        const AppUser u({
            .id = "u1",
            .username = "ann",
            .tag = "0420",
            .displayName = QString(),
            .avatarUrl = std::nullopt,
            .avatarEmoji = QStringLiteral("🦊"),
            .avatarColor = std::int64_t(-1),
            .customStatus = std::nullopt,
            .statusEmoji = std::nullopt,
            .nameColor = std::nullopt,
            .badges = std::vector<Badge>{},
            .status = PresenceStatus::idle,
        });
        QCOMPARE(u.role, u"USER");
        QVERIFY(!u.isPremium && !u.banned && !u.isAdmin());
        QVERIFY(!u.pronouns && !u.bannerColor && !u.bannerGradientEnd && !u.bio && !u.createdAt);
        QCOMPARE(u.shownName(), u"ann");
        QCOMPARE(*u.avatarColor, -1);
        QCOMPARE(u.status, PresenceStatus::idle);
    }

    // channelIds holds the expected ids comma-joined as produced by ids(); ownerId is empty when
    // the input has none.
    void serverReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QString>("channelIds");
        QTest::newRow("no owner, no channels") << QByteArray(J("{'id':'s1','name':'Den'}")) << ""
                                               << ""
                                               << "";
        // Channels keep their wire order (c2 before c1) rather than being sorted, and a null
        // iconUrl is accepted.
        QTest::newRow("channels in order")
            << QByteArray(J("{'id':'s1','name':'Den','ownerId':'u1','iconUrl':null,'channels':[{'id':'c2','type':'TEXT'"
                            "},{'id':'c1','type':'VOICE'}]}"))
            << ""
            << "u1"
            << "c2,c1";
        // A single invalid channel makes the whole server read throw, reporting the channel's
        // missing "type".
        QTest::newRow("one bad channel fails the server")
            << QByteArray(J("{'id':'s1','name':'Den','channels':[{'id':'c2','type':'TEXT'},{'id':'c1'}]}")) << "type"
            << ""
            << "";
        QTest::newRow("missing name") << QByteArray(J("{'id':'s1'}")) << "name"
                                      << ""
                                      << "";
        QTest::newRow("numeric owner") << QByteArray(J("{'id':'s1','name':'Den','ownerId':7}")) << "ownerId"
                                       << ""
                                       << "";
        // iconUrl may be null or absent, but a list is rejected.
        QTest::newRow("icon as a list") << QByteArray(J("{'id':'s1','name':'Den','iconUrl':[]}")) << "iconUrl"
                                        << ""
                                        << "";
    }
    // Succeeding rows get back the engaged value returned by read, so `s` is dereferenced without
    // a separate check.
    void serverReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto s = readOrFail<ServerModel>(input, failKey, ServerModel::fromJson);
        if (!failKey.isEmpty()) return;
        QFETCH(QString, ownerId);
        QFETCH(QString, channelIds);
        QCOMPARE(s->ownerId, ownerId);
        QCOMPARE(ids(s->channels), channelIds);
    }

    void channelReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<ChannelType>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QString>("serverId");  // "-" for none
        const auto text = ChannelType::text;
        // Only id and type are required: name defaults to empty, position to 0, and serverId to
        // none.
        QTest::newRow("minimal") << QByteArray(J("{'id':'c','type':'TEXT'}")) << "" << text << "" << 0LL << "-";
        QTest::newRow("full voice channel")
            << QByteArray(J("{'id':'c','type':'VOICE','name':'Lounge','position':3,'serverId':'s','parentId':'k'}"))
            << "" << ChannelType::voice << "Lounge" << 3LL << "s";
        // An unknown type string reads as text, while a missing or null type fails the read (rows
        // below).
        QTest::newRow("unknown type reads as text")
            << QByteArray(J("{'id':'c','type':'STAGE'}")) << "" << text << "" << 0LL << "-";
        // A null serverId reads as no server.
        QTest::newRow("group dm") << QByteArray(J("{'id':'c','type':'GROUP_DM','serverId':null}")) << ""
                                  << ChannelType::groupDm << "" << 0LL << "-";
        QTest::newRow("without type") << QByteArray(J("{'id':'c'}")) << "type" << text << "" << 0LL << "-";
        QTest::newRow("null type") << QByteArray(J("{'id':'c','type':null}")) << "type" << text << "" << 0LL << "-";
        // position must be an integer; 1.5 is rejected rather than rounded.
        QTest::newRow("real position") << QByteArray(J("{'id':'c','type':'TEXT','position':1.5}")) << "position" << text
                                       << "" << 0LL << "-";
        QTest::newRow("numeric parent") << QByteArray(J("{'id':'c','type':'TEXT','parentId':4}")) << "parentId" << text
                                        << "" << 0LL << "-";
    }
    void channelReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto c = readOrFail<ChannelModel>(input, failKey, ChannelModel::fromJson);
        if (!failKey.isEmpty()) return;
        QFETCH(ChannelType, type);
        QFETCH(QString, name);
        QFETCH(qint64, position);
        QFETCH(QString, serverId);
        QCOMPARE(c->type, type);
        QCOMPARE(c->name, name);
        QCOMPARE(c->position, position);
        // value_or maps an absent serverId to the "-" marker used in the data column, so presence
        // and value are checked in one compare.
        QCOMPARE(c->serverId.value_or(QStringLiteral("-")), serverId);
    }

    // Rows with roundTrips false are inputs that fall back to text, so writing that type back
    // gives "TEXT" and not the input.
    void channelTypeWireStrings_data() {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<ChannelType>("type");
        QTest::addColumn<bool>("roundTrips");
        QTest::newRow("TEXT") << "TEXT" << ChannelType::text << true;
        QTest::newRow("VOICE") << "VOICE" << ChannelType::voice << true;
        QTest::newRow("CATEGORY") << "CATEGORY" << ChannelType::category << true;
        QTest::newRow("DM") << "DM" << ChannelType::dm << true;
        QTest::newRow("GROUP_DM") << "GROUP_DM" << ChannelType::groupDm << true;
        // Matching is exact: lower case, empty text and a trailing space all fall back to text.
        QTest::newRow("lower case") << "voice" << ChannelType::text << false;
        QTest::newRow("empty") << "" << ChannelType::text << false;
        QTest::newRow("padded") << "DM " << ChannelType::text << false;
    }
    void channelTypeWireStrings() {
        QFETCH(QString, wire);
        QFETCH(ChannelType, type);
        QFETCH(bool, roundTrips);
        QCOMPARE(channelTypeFromString(wire), type);
        if (roundTrips) QCOMPARE(channelTypeWireString(type), wire);
    }

    // Only exact lower-case names are recognised; any other spelling reads as offline.
    void presenceWireStrings_data() {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<PresenceStatus>("status");
        QTest::newRow("online") << "online" << PresenceStatus::online;
        QTest::newRow("idle") << "idle" << PresenceStatus::idle;
        QTest::newRow("dnd") << "dnd" << PresenceStatus::dnd;
        QTest::newRow("offline") << "offline" << PresenceStatus::offline;
        QTest::newRow("capitals") << "ONLINE" << PresenceStatus::offline;
        QTest::newRow("invisible") << "invisible" << PresenceStatus::offline;
    }
    void presenceWireStrings() {
        QFETCH(QString, wire);
        QFETCH(PresenceStatus, status);
        QCOMPARE(presenceStatusFromString(wire), status);
        QCOMPARE(presenceStatusFromString(std::optional<QString>(wire)), status);
        // Only the four canonical lower-case spellings are written back. "ONLINE" and "invisible"
        // both read as offline, whose wire string is "offline". at(0) needs a non-empty wire,
        // which every row has.
        if (wire.at(0).isLower() && wire != u"invisible") QCOMPARE(presenceStatusWireString(status), wire);
        // An empty optional reads as offline.
        QCOMPARE(presenceStatusFromString(std::optional<QString>()), PresenceStatus::offline);
    }

    void friendReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        // good ends right after the nested user, so the row closes the outer object itself;
        // direction is required only as a string, and its value is not checked on read.
        const QByteArray good = J("{'friendshipId':'f1','status':'pending','direction':'incoming','user':") + user("");
        QTest::newRow("pending request") << good + "}"
                                         << "";
        QTest::newRow("missing direction")
            << QByteArray(J("{'friendshipId':'f1','status':'accepted','user':")) + user("") + "}"
            << "direction";
        QTest::newRow("missing user") << QByteArray(J("{'friendshipId':'f1','status':'accepted','direction':'x'}"))
                                      << "user";
        QTest::newRow("user as a text") << QByteArray(J(
                                               "{'friendshipId':'f1','status':'accepted','direction':'x','user':'u1'}"))
                                        << "user";
        // An invalid nested user fails the whole entry, and the error names the user's own key
        // "banned".
        QTest::newRow("bad user fails the entry")
            << QByteArray(J("{'friendshipId':'f1','status':'accepted','direction':'x','user':")) +
                   user(J("'banned':'no'")) + "}"
            << "banned";
    }
    void friendReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto f = readOrFail<FriendEntry>(input, failKey, FriendEntry::fromJson);
        if (!failKey.isEmpty()) return;
        QCOMPARE(f->friendshipId, u"f1");
        QCOMPARE(f->status, u"pending");
        QCOMPARE(f->direction, u"incoming");
        QCOMPARE(f->user.handle(), u"ann#0420");
    }

    // Every badge field is required: a missing or wrongly typed key, or a null description, fails
    // the read.
    void badgeReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::newRow("complete") << QByteArray(kBadge) << "";
        QTest::newRow("without key") << QByteArray(J("{'id':'b','name':'n','description':'d','icon':'i','color':1}"))
                                     << "key";
        QTest::newRow("numeric key") << QByteArray(
                                            J("{'id':'b','key':1,'name':'n','description':'d','icon':'i','color':1}"))
                                     << "key";
        QTest::newRow("without colour") << QByteArray(J("{'id':'b','key':'k','name':'n','description':'d','icon':'i'}"))
                                        << "color";
        QTest::newRow("colour as text")
            << QByteArray(J("{'id':'b','key':'k','name':'n','description':'d','icon':'i','color':'1'}")) << "color";
        QTest::newRow("null description")
            << QByteArray(J("{'id':'b','key':'k','name':'n','description':null,'icon':'i','color':1}"))
            << "description";
    }
    void badgeReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto b = readOrFail<Badge>(input, failKey, Badge::fromJson);
        if (!failKey.isEmpty()) return;
        QCOMPARE(b->id, u"b1");
        QCOMPARE(b->name, u"Early");
        QCOMPARE(b->description, u"Joined early");
        QCOMPARE(b->icon, u"🌅");
        QCOMPARE(b->color, -16777216);
    }

    void memberReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<PresenceStatus>("status");
        QTest::addColumn<int>("badges");
        // head leaves the object open, so each row appends its extra keys and the closing brace.
        const QByteArray head = J("{'userId':'u1','username':'ann','tag':'0420'");
        QTest::newRow("minimal") << head + "}"
                                 << "" << PresenceStatus::offline << 0;
        QTest::newRow("role name text and badges")
            << head + J(",'roleName':'Mods','status':'online','badges':[") + kBadge + "]}"
            << "" << PresenceStatus::online << 1;
        // roleName may be null but not a number.
        QTest::newRow("null role name") << head + J(",'roleName':null}") << "" << PresenceStatus::offline << 0;
        QTest::newRow("numeric role name") << head + J(",'roleName':3}") << "roleName" << PresenceStatus::offline << 0;
        // A nested badge failure propagates out of the member read with the badge's key.
        QTest::newRow("badge without key fails the member")
            << head + J(",'badges':[{'id':'b','name':'n','description':'d','icon':'i','color':1}]}") << "key"
            << PresenceStatus::offline << 0;
        QTest::newRow("without user id") << QByteArray(J("{'username':'ann','tag':'0420'}")) << "userId"
                                         << PresenceStatus::offline << 0;
        // roleColor must be numeric when present.
        QTest::newRow("role colour as text")
            << head + J(",'roleColor':'red'}") << "roleColor" << PresenceStatus::offline << 0;
    }
    void memberReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto m = readOrFail<ServerMember>(input, failKey, ServerMember::fromJson);
        if (!failKey.isEmpty()) return;
        QFETCH(PresenceStatus, status);
        QFETCH(int, badges);
        QCOMPARE(m->userId, u"u1");
        QCOMPARE(m->status, status);
        QCOMPARE(int(m->badges.size()), badges);
    }

    // Every optional member field is set, and the negative roleColor -3 is kept as given.
    void memberKeepsEveryField() {
        const ServerMember m = ServerMember::fromJson(json::parse(
            J("{'userId':'u1','nickname':'Nan','username':'ann','tag':'0420','displayName':'Ann','avatarUrl':'a','"
              "avatarEmoji':'e','avatarColor':1,'customStatus':'c','statusEmoji':'s','nameColor':2,'roleColor':-3}")));
        QCOMPARE(*m.nickname, u"Nan");
        QCOMPARE(m.username, u"ann");
        QCOMPARE(m.tag, u"0420");
        QCOMPARE(*m.displayName, u"Ann");
        QCOMPARE(*m.avatarUrl, u"a");
        QCOMPARE(*m.avatarEmoji, u"e");
        QCOMPARE(*m.avatarColor, 1);
        QCOMPARE(*m.customStatus, u"c");
        QCOMPARE(*m.statusEmoji, u"s");
        QCOMPARE(*m.nameColor, 2);
        QCOMPARE(*m.roleColor, -3);
    }

    void roleReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<QString>("permissions");  // decimal
        QTest::addColumn<qint64>("color");
        // Builds a role with the required id, name and serverId, adding a comma only when extra
        // keys follow.
        auto role = [](const QByteArray& extra) {
            return J("{'id':'r1','name':'Mods','serverId':'s1'") + (extra.isEmpty() ? "" : ",") + extra + "}";
        };
        // Permissions accept a JSON integer of any size or a string of decimal digits. Any other
        // shape (real, boolean, list, letters, digits followed by letters, empty text) reads as
        // zero instead of failing; an absent or null key reads as zero too.
        QTest::newRow("no permissions") << role("") << ""
                                        << "0" << 0LL;
        QTest::newRow("null permissions") << role(J("'permissions':null")) << ""
                                          << "0" << 0LL;
        QTest::newRow("number") << role(J("'permissions':12,'color':-16711936")) << ""
                                << "12" << -16711936LL;
        QTest::newRow("text of a number") << role(J("'permissions':'12'")) << ""
                                          << "12" << 0LL;
        // 2^64 as text is kept exactly, so permissions are not limited to 64 bits.
        QTest::newRow("text of 2^64") << role(J("'permissions':'18446744073709551616'")) << ""
                                      << "18446744073709551616" << 0LL;
        // A JSON integer literal of 2^70 is read exactly, not rounded through a double.
        QTest::newRow("number beyond 64 bits") << role(J("'permissions':1180591620717411303424")) << ""
                                               << "1180591620717411303424" << 0LL;
        QTest::newRow("largest unsigned 64-bit number") << role(J("'permissions':18446744073709551615")) << ""
                                                        << "18446744073709551615" << 0LL;
        QTest::newRow("long text") << role(J("'permissions':'1234567890123456789012345678901234567890123456789'")) << ""
                                   << "1234567890123456789012345678901234567890123456789" << 0LL;
        // A leading minus is kept and printed back as "-12", while "-0" prints as "0".
        QTest::newRow("negative text") << role(J("'permissions':'-12'")) << ""
                                       << "-12" << 0LL;
        QTest::newRow("minus zero") << role(J("'permissions':'-0'")) << ""
                                    << "0" << 0LL;
        // Leading zeros are dropped when printing: "000000000000000000007" becomes "7".
        QTest::newRow("leading zeros") << role(J("'permissions':'000000000000000000007'")) << ""
                                       << "7" << 0LL;
        QTest::newRow("letters") << role(J("'permissions':'ADMIN'")) << ""
                                 << "0" << 0LL;
        QTest::newRow("empty text") << role(J("'permissions':''")) << ""
                                    << "0" << 0LL;
        // Parsing is all or nothing: "12abc" gives 0, not 12.
        QTest::newRow("digits then letters") << role(J("'permissions':'12abc'")) << ""
                                             << "0" << 0LL;
        // A real 12.0 gives zero here, whereas a real in a user colour field fails the read.
        QTest::newRow("real") << role(J("'permissions':12.0")) << ""
                              << "0" << 0LL;
        QTest::newRow("boolean") << role(J("'permissions':true")) << ""
                                 << "0" << 0LL;
        QTest::newRow("list") << role(J("'permissions':[12]")) << ""
                              << "0" << 0LL;
        // position and mentionable with the right types are accepted and leave permissions at
        // zero.
        QTest::newRow("type-only keys present") << role(J("'position':2,'mentionable':false")) << ""
                                                << "0" << 0LL;
        // serverId is required and must be a string; position, mentionable and color are
        // type-checked whenever present.
        QTest::newRow("without serverId") << QByteArray(J("{'id':'r1','name':'Mods'}")) << "serverId"
                                          << "" << 0LL;
        QTest::newRow("numeric serverId") << QByteArray(J("{'id':'r1','name':'Mods','serverId':5}")) << "serverId"
                                          << "" << 0LL;
        QTest::newRow("text position") << role(J("'position':'1'")) << "position"
                                       << "" << 0LL;
        QTest::newRow("numeric mentionable") << role(J("'mentionable':1")) << "mentionable"
                                             << "" << 0LL;
        QTest::newRow("colour as text") << role(J("'color':'#fff'")) << "color"
                                        << "" << 0LL;
    }
    void roleReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto r = readOrFail<ServerRole>(input, failKey, ServerRole::fromJson);
        if (!failKey.isEmpty()) return;
        QFETCH(QString, permissions);
        QFETCH(qint64, color);
        // str() yields a std::string in decimal, so it is converted before comparing with the
        // column.
        QCOMPARE(QString::fromStdString(r->permissions.str()), permissions);
        QCOMPARE(r->color, color);
        QCOMPARE(r->name, u"Mods");
    }

    void permissionBitsAboveSixtyFour() {
        const ServerRole r = ServerRole::fromJson(
            json::parse(J("{'id':'r','name':'n','serverId':'s','permissions':'36893488147419103233'}")));  // 2^65 + 1
        // Bits 65 and 0 are set and bit 64 is clear, so test() indexes from the least significant
        // bit across the 64-bit boundary.
        QVERIFY(r.permissions.test(65));
        QVERIFY(!r.permissions.test(64));
        QVERIFY(r.permissions.test(0));
    }

    void permissionBitOperations() {
        const Permissions high = *Permissions::fromDecimal(QStringLiteral("36893488147419103232"));  // 2^65
        Permissions low(0b101);
        // 2^65 | 5 = 36893488147419103237; masking with 0xFF keeps only the low bits, giving 5,
        // and 2^65 & 5 share no bits, giving 0.
        QCOMPARE((low | high).toDecimal(), u"36893488147419103237");
        QCOMPARE(((low | high) & Permissions(0xFF)).toDecimal(), u"5");
        QCOMPARE((high & low).toDecimal(), u"0");
        // 0b101 with bit 1 set is 0b111 = 7; clearing bit 0 below then leaves 0b110 = 6.
        low.set(1);
        QCOMPARE(low.toDecimal(), u"7");
        low.set(0, false);
        low.set(200, false);  // clearing a bit beyond the value changes nothing
        QCOMPARE(low.toDecimal(), u"6");
        // A default-constructed value is zero and can be grown to bit 199. After that bit is
        // cleared again, it is zero and compares equal to Permissions(0), so equality is by value.
        Permissions big;
        big.set(199);
        QVERIFY(big.test(199) && !big.test(198));
        big.set(199, false);
        QVERIFY(big.isZero());
        QCOMPARE(big, Permissions(0));
    }

    void voiceParticipantReads_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("failKey");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("deafened");
        // muted and deafened default to false and must be booleans when present; tag is required.
        QTest::newRow("defaults") << QByteArray(J("{'userId':'u','username':'ann','tag':'0420'}")) << "" << false
                                  << false;
        QTest::newRow("muted and deafened")
            << QByteArray(J("{'userId':'u','username':'ann','tag':'0420','muted':true,'deafened':true}")) << "" << true
            << true;
        QTest::newRow("muted as a number")
            << QByteArray(J("{'userId':'u','username':'ann','tag':'0420','muted':1}")) << "muted" << false << false;
        QTest::newRow("without tag") << QByteArray(J("{'userId':'u','username':'ann'}")) << "tag" << false << false;
    }
    void voiceParticipantReads() {
        QFETCH(QByteArray, input);
        QFETCH(QString, failKey);
        auto p = readOrFail<VoiceParticipant>(input, failKey, VoiceParticipant::fromJson);
        if (!failKey.isEmpty()) return;
        QFETCH(bool, muted);
        QFETCH(bool, deafened);
        QCOMPARE(p->username, u"ann");
        QCOMPARE(p->muted, muted);
        QCOMPARE(p->deafened, deafened);
    }

    // copyWith takes a struct of optional overrides; any field not given keeps the message's
    // current value.
    void chatMessageCopyWith() {
        auto reactions = std::make_shared<Reactions>();
        (*reactions)[QStringLiteral("👍")].insert(QStringLiteral("u2"));
        const QDateTime created(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC);
        const QDateTime edited = created.addSecs(60);
        const ChatMessage m({
            .id = "local-1",
            .channelId = "c",
            .authorId = "u1",
            .senderDeviceId = "d1",
            .replyToId = QStringLiteral("m0"),
            .createdAt = created,
            .editedAt = edited,
            .pending = true,
            .plaintext = "hello",
            .reactions = reactions,
        });

        // Only pending changes; every other field is copied, and the reactions pointer is shared
        // with the source.
        const ChatMessage sent = m.copyWith({.pending = false});
        QVERIFY(!sent.pending);
        QCOMPARE(sent.plaintext, u"hello");
        QCOMPARE(*sent.editedAt, edited);
        QCOMPARE(sent.reactions.get(), reactions.get());  // shared, not duplicated
        QCOMPARE(sent.id, u"local-1");
        QCOMPARE(*sent.replyToId, u"m0");
        QCOMPARE(sent.createdAt, created);

        // Because an empty override means "keep", passing std::nullopt is the same as not naming
        // editedAt.
        const ChatMessage same = m.copyWith({.editedAt = std::nullopt});
        QCOMPARE(*same.editedAt, edited);  // cannot be cleared
        QVERIFY(same.pending);

        auto other = std::make_shared<Reactions>();
        // Several overrides can be given together; their designated initialisers must follow the
        // override struct's declaration order.
        const ChatMessage edit = m.copyWith({.editedAt = edited.addSecs(5), .plaintext = "bye", .reactions = other});
        QCOMPARE(edit.plaintext, u"bye");
        QCOMPARE(*edit.editedAt, edited.addSecs(5));
        QCOMPARE(edit.reactions.get(), other.get());
        QCOMPARE(m.plaintext, u"hello");  // the original is untouched
    }

    void chatMessageDefaults() {
        // Fields not named (editedAt, pending, reactions) take their defaults.
        auto make = [] {
            return ChatMessage({.id = "m",
                                .channelId = "c",
                                .authorId = "u",
                                .senderDeviceId = "d",
                                .replyToId = std::nullopt,
                                .createdAt = QDateTime::currentDateTimeUtc(),
                                .plaintext = ""});
        };
        // Two separate constructions are made so that the reactions pointers can be compared
        // across messages.
        const ChatMessage a = make(), b = make();
        QVERIFY(!a.editedAt && !a.pending && !a.replyToId);
        QVERIFY(a.reactions && a.reactions->empty());
        // Messages without reactions share one empty map.
        QCOMPARE(a.reactions.get(), b.reactions.get());
    }

    void whatTheServiceSendsAsTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("msecsUtc");  // -1: none
        // base is 2024-01-02T03:04:05Z in epoch milliseconds; each valid row is expected to land
        // on it or on base plus its milliseconds.
        const qint64 base = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("milliseconds, Z") << "2024-01-02T03:04:05.678Z" << base + 678;
        QTest::newRow("seconds, Z") << "2024-01-02T03:04:05Z" << base;
        // 22:04:05-05:00 on 1 January is 03:04:05Z on 2 January, so an offset that crosses
        // midnight still maps to base.
        QTest::newRow("negative offset") << "2024-01-01T22:04:05-05:00" << base;
        QTest::newRow("word") << "soon" << -1LL;
        QTest::newRow("empty") << "" << -1LL;
        // An out-of-range month gives no value instead of rolling over into the next year.
        QTest::newRow("impossible month") << "2024-13-02T03:04:05Z" << -1LL;
    }
    void whatTheServiceSendsAsTimes() {
        QFETCH(QString, text);
        QFETCH(qint64, msecsUtc);
        auto t = parseIsoDateTime(text);
        // A -1 in msecsUtc marks rows where the parser must return nothing; every other row must
        // return exactly that instant.
        QCOMPARE(t.has_value(), msecsUtc >= 0);
        if (t) QCOMPARE(t->toMSecsSinceEpoch(), msecsUtc);
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "test_models.moc"
