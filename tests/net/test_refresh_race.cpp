// Two REST clients over one secure store, as the application state's and the theme provider's are, against the
// stateful reference service, which accepts each refresh token once. A relay holds every refresh until both clients
// have met the expired access token, so the two refreshes race every time: the session must survive every round.

#include "core/api_client.h"
#include "core/memory_secure_store.h"
#include "core/secure_storage.h"
#include "outcome.h"
#include "reference/reference_service.h"
#include "scripted/holding_relay.h"
#include "support/await_task.h"
#include "support/fake_clock.h"

#include <QNetworkReply>
#include <QRandomGenerator>
#include "support/qt_test.h"

#include "core/codec.h"

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kAccessTtlSeconds = 60;

QString base64Of(int bytes) {
    QByteArray k(bytes, '\0');
    for (auto& c : k) c = char(QRandomGenerator::global()->bounded(256));
    k[0] = 5;
    return QString::fromLatin1(codec::toBase64(k));
}

// A registration with keys of the right sizes; their contents do not matter to the service.
Json devicePayload() {
    Json keys = Json::array({Json{{"keyId", 1}, {"publicKey", json::toStd(base64Of(33))}}});
    return Json{{"name", "Windows Desktop"},
                {"platform", "windows"},
                {"registrationId", 1234},
                {"identityKeyPublic", json::toStd(base64Of(33))},
                {"signedPreKeyId", 1},
                {"signedPreKeyPublic", json::toStd(base64Of(33))},
                {"signedPreKeySignature", json::toStd(base64Of(64))},
                {"oneTimePreKeys", keys}};
}

ReferenceServiceOptions shortLivedTokens(Clock& clock) {
    ReferenceServiceOptions o;
    o.accessTokenTtlSeconds = kAccessTtlSeconds;
    o.clock = &clock;
    return o;
}

int repliesInFlight(const ApiClient& client) {
    return int(client.findChildren<QNetworkReply*>().size());
}

struct RaceScene {
    FakeClock serviceClock;
    FakeClock clientClock;
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    ReferenceService service{shortLivedTokens(serviceClock)};
    std::unique_ptr<scripted::HoldingRelay> relay;
    std::unique_ptr<ApiClient> state, theme;
    int refusals = 0;

    RaceScene() {
        SecureStorage::setBackend(store);
        if (!service.listen()) qFatal("reference service: cannot listen");
        relay = std::make_unique<scripted::HoldingRelay>(service.port());
        state = std::make_unique<ApiClient>(relay->restBase(), clientClock);
        theme = std::make_unique<ApiClient>(relay->restBase(), clientClock);
        for (ApiClient* c : {state.get(), theme.get()}) c->onRefreshRefused = [this] { ++refusals; };
    }

    // Signs up through the service and stores the pair as a sign-in does.
    void signUp() {
        Json body{{"username", "ana"}, {"password", "correct-horse-1"}, {"device", devicePayload()}};
        const ApiResponse reply = awaitTask(state->registerUser(std::move(body)));
        store->entries()[QStringLiteral("access_token")] = json::requireString(reply.body, "accessToken");
        store->entries()[QStringLiteral("refresh_token")] = json::requireString(reply.body, "refreshToken");
    }
};

}  // namespace

class TestRefreshRace : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bothClientsMeetTheExpiredTokenAndTheSessionGoesOn();
};

void TestRefreshRace::bothClientsMeetTheExpiredTokenAndTheSessionGoesOn() {
    RaceScene s;
    s.signUp();
    const auto isRefresh = [](const scripted::Request& r) { return r.path == "/auth/refresh"; };
    constexpr int kRounds = 50;
    for (int round = 1; round <= kRounds; ++round) {
        // Both clients' next requests carry an access token the service has let expire.
        s.serviceClock.advance(std::chrono::seconds(kAccessTtlSeconds + 1));
        s.relay->hold = isRefresh;
        Outcome<ApiResponse> fromState, fromTheme;
        // Either client may be the first to meet the 401.
        if (round % 2) {
            capture(s.state->me(), &fromState);
            capture(s.theme->myActiveTheme(), &fromTheme);
        } else {
            capture(s.theme->myActiveTheme(), &fromTheme);
            capture(s.state->me(), &fromState);
        }
        // Held until both clients have had their 401 and done all they do about it: every request still going out
        // is a refresh that the relay holds.
        QTRY_VERIFY2(s.relay->relayedCount("/users/me", 401) == round &&
                         s.relay->relayedCount("/users/me/theme", 401) == round && s.relay->held() >= 1 &&
                         repliesInFlight(*s.state) + repliesInFlight(*s.theme) == s.relay->held(),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        s.relay->hold = nullptr;
        s.relay->releaseHeld();
        QTRY_VERIFY(fromState.done && fromTheme.done);

        const QString where = QStringLiteral("round %1").arg(round);
        QVERIFY2(s.refusals == 0, qPrintable(where + ": a lost race was taken for a refused session"));
        QVERIFY2(fromState.value && fromState.value->status == 200, qPrintable(where));
        QVERIFY2(fromTheme.value && fromTheme.value->status == 200, qPrintable(where));
        QVERIFY2(s.store->entries().contains(QStringLiteral("refresh_token")), qPrintable(where));
        // One refresh served both: the stored refresh token is never spent twice.
        QCOMPARE(s.relay->relayedCount("/auth/refresh", 200), round);
        QCOMPARE(s.relay->relayedCount("/auth/refresh", 401), 0);
    }
}

QTEST_MAIN(TestRefreshRace)
#include "test_refresh_race.moc"
