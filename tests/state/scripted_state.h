#pragma once
// One AppState against the scripted service, over an in-memory secure store, in-memory preferences and virtual
// time. The REST routes that every session loads answer with empty collections unless a test scripts otherwise.

#include "core/async.h"
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "scripted/scripted_service.h"
#include "state/app_state.h"
#include "support/await_task.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include "support/qt_test.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

struct ScriptedState {
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    FakeClock clock;
    scripted::Service service;
    std::unique_ptr<AppState> state;

    // The process-wide secure store is `store`, or `secureStore` when one is given (a benchmark on the real one).
    explicit ScriptedState(std::shared_ptr<SecureStoreBackend> secureStore = nullptr) {
        SecureStorage::setBackend(secureStore ? std::move(secureStore) : store);
        Preferences::useFile(QString());
        state = std::make_unique<AppState>(service.restBase(), service.gatewayUrl(), clock);
        service.reply("GET", "/servers", scripted::Reply::json(200, Json::array()));
        service.reply("GET", "/users/me", scripted::Reply::json(200, user("u1", "alice", "0001")));
        service.reply("GET", "/friends", scripted::Reply::json(200, Json::array()));
    }

    // The encryption stores write through in the background; writes still queued when the next test installs its
    // store are dropped. Let them land here first, so a case sees all of its own writes.
    ~ScriptedState() { flushEncryptionStores(); }

    // Until the encryption stores' queued writes have gone out.
    void flushEncryptionStores() {
        if (!state || !state->e2ee.sessionStore) return;
        std::vector<QCoro::Task<>> flushes;
        for (BlobKv* kv : {&state->e2ee.identityStore->kv(), &state->e2ee.preKeyStore->kv(),
                           &state->e2ee.signedPreKeyStore->kv(), &state->e2ee.sessionStore->kv()}) {
            if (kv->isLoaded()) flushes.push_back(kv->_flush());
        }
        try {
            awaitTask(whenAll(std::move(flushes)));
        } catch (const std::exception&) {
            // A store that a test made fail has nothing to carry over.
        }
    }

    static Json user(const char* id, const char* name, const char* tag) {
        return Json{{"id", id}, {"username", name}, {"tag", tag}};
    }

    static Json signInReply() {
        return Json{
            {"user", user("u1", "alice", "0001")}, {"accessToken", "a1"}, {"refreshToken", "r1"}, {"deviceId", "d1"}};
    }

    // Signs in as alice#0001 on device d1 and waits until the gateway connection is open on both ends (the
    // service counts it before the client's socket reports it, and a send while the client sees it down fails).
    void signIn() {
        service.replyOnce("POST", "/auth/login", scripted::Reply::json(200, signInReply()));
        awaitTask(state->login("alice", "0001", "pw", std::nullopt));
        QTRY_COMPARE(service.openConnections(), 1);
        QTRY_VERIFY(state->gateway && state->gateway->isOpen());
    }

    bool stored(const char* key) { return store->entries().contains(QString::fromLatin1(key)); }
};
