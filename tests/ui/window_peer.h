#pragma once
// A second user beside the window under test: a headless client in a child process (the secure store is one per
// process) against the same reference service, for the suites and benchmarks that drive the real window. The child
// takes one JSON command per line on its standard input and answers each on its standard output, in order. The
// program that uses it runs `runPeer` from its main when started with "--peer REST GATEWAY".

#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "reference/reference_service.h"
#include "state/app_state.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include "support/qt_test.h"

#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <deque>
#include <functional>

namespace window_peer {

inline QString str(const Json& c, const char* key) {
    return json::requireString(c, key);
}

class Peer : public QObject {
public:
    Peer(const QString& restBase, const QString& gatewayUrl) : state(restBase, gatewayUrl, Clock::system()) {
        QObject::connect(&input_, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

    AppState state;

private:
    void readInput() {
        char buffer[65536];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending_.append(buffer, n);
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            queue_.push_back(pending_.left(end));
            pending_.remove(0, end + 1);
        }
        if (!busy_) next();
    }

    void next() {
        if (queue_.empty()) return;
        busy_ = true;
        const QByteArray line = queue_.front();
        queue_.pop_front();
        serve(line);
    }

    QCoro::Task<> serve(QByteArray line) {
        Json reply = Json::object();
        try {
            Json result = co_await perform(json::parse(line));
            reply["ok"] = true;
            reply["result"] = std::move(result);
        } catch (const std::exception& e) {
            reply["ok"] = false;
            reply["error"] = e.what();
        }
        const QByteArray out = json::serialize(reply) + '\n';
        if (::write(1, out.constData(), size_t(out.size())) < 0) QCoreApplication::quit();
        busy_ = false;
        next();
    }

    std::optional<ChannelModel> channel(const QString& id) const {
        for (const ServerModel& server : state.servers)
            for (const ChannelModel& c : server.channels)
                if (c.id == id) return c;
        for (const ChannelModel& c : state.dmChannels)
            if (c.id == id) return c;
        return std::nullopt;
    }

    Json dump() const {
        Json out = Json::object();
        out["user"] = state.currentUser ? Json{{"id", json::toStd(state.currentUser->id)},
                                               {"username", json::toStd(state.currentUser->username)},
                                               {"tag", json::toStd(state.currentUser->tag)}}
                                        : Json(nullptr);
        Json messages = Json::object();
        for (const auto& [channelId, list] : state.messagesByChannel) {
            Json items = Json::array();
            for (const ChatMessage& m : *list) {
                Json reactions = Json::array();
                if (m.reactions)
                    for (const auto& [emoji, users] : *m.reactions)
                        if (!users.empty()) reactions.push_back(json::toStd(emoji));
                items.push_back(Json{{"id", json::toStd(m.id)},
                                     {"text", json::toStd(m.plaintext)},
                                     {"edited", bool(m.editedAt)},
                                     {"reactions", reactions}});
            }
            messages[json::toStd(channelId)] = items;
        }
        out["messages"] = messages;
        return out;
    }

    QCoro::Task<Json> perform(Json c) {
        const std::string op = c.at("op").get<std::string>();
        if (op == "register") {
            co_await state.registerUser(str(c, "username"), str(c, "password"));
        } else if (op == "joinInvite") {
            co_await state.api.joinInvite(str(c, "code"));
            co_await state.refreshServers();
        } else if (op == "refreshMembers") {
            co_await state.refreshMembers(str(c, "serverId"));
        } else if (op == "friendRequest") {
            co_await state.api.sendFriendRequest(str(c, "username"), str(c, "tag"));
            co_await state.refreshFriends();
        } else if (op == "send") {
            auto found = channel(str(c, "channelId"));
            if (!found) throw AppError("unknown channel");
            co_await state.sendDirectMessage(found->id, str(c, "text"), state.recipientIdsFor(*found), std::nullopt);
        } else if (op == "burst") {
            // `count` messages, one after another, as fast as the peer encrypts them; answers with a short reply.
            auto found = channel(str(c, "channelId"));
            if (!found) throw AppError("unknown channel");
            const QStringList recipients = state.recipientIdsFor(*found);
            const int count = c.at("count").get<int>();
            for (int i = 0; i < count; ++i)
                co_await state.sendDirectMessage(found->id,
                                                 QStringLiteral("burst message %1 of %2").arg(i + 1).arg(count),
                                                 recipients, std::nullopt);
            co_return Json{{"sent", count}};
        } else if (op == "ring") {
            // Joining a direct message's call is what rings at the other end.
            Json data = Json::object();
            data["channelId"] = json::str(str(c, "channelId"));
            data["muted"] = false;
            data["deafened"] = false;
            if (state.gateway) state.gateway->send(QStringLiteral("VOICE_STATE_UPDATE"), data);
        } else if (op != "state") {
            throw AppError("unknown op " + QString::fromStdString(op));
        }
        co_return dump();
    }

    QSocketNotifier input_{0, QSocketNotifier::Read};
    QByteArray pending_;
    std::deque<QByteArray> queue_;
    bool busy_ = false;
};

inline int runPeer(const char* restBase, const char* gatewayUrl) {
    SecureStorage::setBackend(std::make_shared<MemorySecureStore>());
    Preferences::useFile(QString());
    Peer peer(QString::fromUtf8(restBase), QString::fromUtf8(gatewayUrl));
    return QCoreApplication::exec();
}

class PeerProcess {
public:
    explicit PeerProcess(const ReferenceService& service) : PeerProcess(service.restBase(), service.gatewayUrl()) {}
    PeerProcess(const QString& restBase, const QString& gatewayUrl) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationFilePath(), {"--peer", restBase, gatewayUrl});
        process_.waitForStarted();
    }
    ~PeerProcess() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) process_.kill();
    }

    Json call(Json command, int timeoutMs = 20000) {
        post(command);
        return answer(timeoutMs, json::toQString(json::dump(command)));
    }
    // A command sent without waiting; `answer` reads its reply later (commands are answered in order).
    void post(const Json& command) { process_.write(json::serialize(command) + '\n'); }
    Json answer(int timeoutMs = 20000, const QString& what = QStringLiteral("a command")) {
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < timeoutMs) QTest::qWait(5);
        if (!process_.canReadLine()) throw AppError("peer: no answer to " + what);
        Json reply = json::parse(process_.readLine());
        if (!reply.at("ok").get<bool>())
            throw AppError("peer: " + what + " failed: " + json::toQString(json::dump(reply)));
        return reply.value("result", Json());
    }

    // The peer's state once `ready` holds, or the last one seen after 15 s.
    Json waitFor(const std::function<bool(const Json&)>& ready) {
        QElapsedTimer waited;
        waited.start();
        Json s = call(Json{{"op", "state"}});
        while (!ready(s) && waited.elapsed() < 15000) {
            QTest::qWait(25);
            s = call(Json{{"op", "state"}});
        }
        return s;
    }

private:
    QProcess process_;
};

inline const Json* messageWithText(const Json& state, const std::string& channelId, const std::string& text) {
    if (!state.at("messages").contains(channelId)) return nullptr;
    for (const Json& m : state.at("messages").at(channelId))
        if (m.at("text") == text) return &m;
    return nullptr;
}

}  // namespace window_peer
