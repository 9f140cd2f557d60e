// One gateway frame of any shape handed to the application state's event handlers, through the gateway client's
// own reading and dispatch, in a signed-in session that holds servers, members, roles, a direct-message channel,
// messages, presence and voice states. No service answers: every REST request a handler starts fails at once
// without leaving the process, and the gateway never connects. The handlers must neither crash nor hang, and leave
// the state readable: no user twice in one voice channel, no emoji that nobody reacted with, no negative unread
// count.
//
// Every run starts from the same session, so an input found here does the same when run alone: the collections are
// put back before the frame, and a frame that ends the session (a ban, a forced sign-out) gets a fresh one after it.
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "fuzz_input.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "support/fake_clock.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A scheme no transport serves: requests and the connection fail inside the process, on the next turn.
const QString kRestBase = QStringLiteral("fuzz://service/api");
const QString kGatewayUrl = QStringLiteral("fuzz://service/gateway");

Json member(const char* id, const char* name, const char* tag) {
    return Json{{"userId", id}, {"username", name}, {"tag", tag}, {"status", "online"}};
}

ChatMessage message(const char* id, const char* channel, const char* author, const char* device) {
    return ChatMessage({.id = id,
                        .channelId = channel,
                        .authorId = author,
                        .senderDeviceId = device,
                        .replyToId = std::nullopt,
                        .createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC),
                        .plaintext = "hi"});
}

// What the session holds before every frame.
struct Baseline {
    AppUser me = AppUser::fromJson(Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}});
    std::vector<ServerModel> servers = {ServerModel::fromJson(Json{
        {"id", "s1"},
        {"name", "Guild"},
        {"ownerId", "u1"},
        {"channels", Json::array({Json{{"id", "c1"}, {"serverId", "s1"}, {"type", "TEXT"}, {"name", "general"}},
                                  Json{{"id", "v1"}, {"serverId", "s1"}, {"type", "VOICE"}, {"name", "talk"}}})}})};
    std::vector<FriendEntry> friends = {
        FriendEntry::fromJson(Json{{"friendshipId", "f1"},
                                   {"status", "accepted"},
                                   {"direction", "incoming"},
                                   {"user", Json{{"id", "u2"}, {"username", "bob"}, {"tag", "0002"}}}})};
    std::vector<ChannelModel> dms = {ChannelModel::fromJson(Json{{"id", "dm1"}, {"type", "DM"}})};
    std::vector<ServerMember> members = {ServerMember::fromJson(member("u1", "alice", "0001")),
                                         ServerMember::fromJson(member("u3", "carol", "0003"))};
    std::vector<ServerRole> roles = {ServerRole::fromJson(Json{{"id", "r1"}, {"name", "mods"}, {"serverId", "s1"}})};
    std::vector<ChatMessage> general = {message("m1", "c1", "u3", "d3"), message("m2", "c1", "u1", "d1")};
    std::vector<ChatMessage> direct = {message("m3", "dm1", "u2", "d2")};
    std::vector<VoiceParticipant> talking = {VoiceParticipant{"u3", "carol", "0003", false, false}};

    void putInto(AppState& s) const {
        s.currentUser = me;
        s.deviceId = QStringLiteral("d1");
        s.appInForeground = true;
        s.versionTooOld.reset();
        s.forcedLogoutReason.reset();
        s.servers = servers;
        s.friends = friends;
        s.dmChannels = dms;
        s.messagesByChannel.clear();
        s.messagesByChannel["c1"] = general;
        s.messagesByChannel["dm1"] = direct;
        s.membersByServer.clear();
        s.membersByServer["s1"] = members;
        s.rolesByServer.clear();
        s.rolesByServer["s1"] = roles;
        s.voiceStatesByChannel.clear();
        s.voiceStatesByChannel["v1"] = talking;
        s.presence.clear();
        s.presence["u3"] = PresenceStatus::online;
        s.typingByChannel.clear();
        for (auto& entry : s.typingTimers) entry.second->stop();
        s.typingTimers.clear();
        s.lastReadAt.clear();
        s.lastMessageAt.clear();
        s.unreadByChannel.clear();
        s.ringingCalls.clear();
        s.dmPeerByChannel.clear();
        s.dmPeerByChannel["dm1"] = QStringLiteral("u2");
    }
};

// Runs the event loop until it has nothing left to do at once: the handlers' failed requests, their coroutines'
// next steps, deferred deletes. Bounded, so a handler that keeps posting work shows as a failed check, not a hang.
void settle() {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    int turns = 0;
    while (loop->processEvents(QEventLoop::AllEvents)) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fuzz::check(++turns < 1000, "the handlers keep the event loop busy");
    }
}

struct Scene {
    const Baseline baseline;
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<AppState> state;
    std::int64_t startMicros = 0;

    Scene() { signIn(); }

    // A signed-in session on device d1 with its encryption stores, and handlers on a gateway client that is closed.
    void signIn() {
        state.reset();
        settle();
        SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
        clock = std::make_unique<FakeClock>();
        startMicros = clock->nowMicros();
        state = std::make_unique<AppState>(kRestBase, kGatewayUrl, *clock);
        awaitTask(state->e2ee.initStores(AppState::kDeviceName));
        baseline.putInto(*state);
        awaitTask(state->_connectGateway());
        state->gateway->close();
        state->bootstrapping = false;
        settle();
    }

    void run(const QString& frame) {
        clock->setNowMicros(startMicros);
        baseline.putInto(*state);
        state->gateway->receive(frame);
        settle();
        // Let the handlers' timers (typing marks, a heartbeat a HELLO started) fire.
        if (clock->activeTimers() > 0) {
            clock->advance(7s);
            settle();
        }
        check();
        if (!state->currentUser) {
            signIn();
            return;
        }
        if (state->gateway->heartbeatRunning()) state->gateway->close();
    }

    // The collections as the screens read them.
    void check() const {
        const AppState& s = *state;
        for (const auto& [channel, people] : s.voiceStatesByChannel) {
            OrderedSet<QString> seen;
            for (const VoiceParticipant& p : people) {
                fuzz::check(!seen.contains(p.userId), "a user twice in one voice channel");
                seen.insert(p.userId);
            }
        }
        for (const auto& [channel, list] : s.messagesByChannel) {
            for (const ChatMessage& m : *list) {
                fuzz::check(m.reactions != nullptr, "a message without its reaction map");
                for (const auto& [emoji, users] : *m.reactions)
                    fuzz::check(!users.empty(), "an emoji nobody reacted with");
            }
        }
        for (const auto& [channel, count] : s.unreadByChannel) fuzz::check(count >= 0, "a negative unread count");
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Handlers log what they drop; that is their business, not the fuzzer's.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    Preferences::useFile(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scene scene;
    scene.run(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
