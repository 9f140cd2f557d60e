// The theme provider against a service on loopback, through its own REST client.
#include "core/memory_secure_store.h"
#include "core/preferences.h"
#include "core/secure_storage.h"
#include "scripted/scripted_service.h"
#include "support/await_task.h"
#include "theme/rest_theme_account_api.h"
#include "theme/theme_provider.h"

#include "support/qt_test.h"

using scripted::Reply;

namespace {
// Each test builds its own fixture. The provider's RestThemeAccountApi owns an ApiClient aimed at
// the scripted service's REST base. The constructor puts a memory store behind SecureStorage and
// waits until the access token is written, so the token is in place before any test makes the
// provider send a request.
struct Fixture {
    scripted::Service service;
    ThemeProvider provider{std::make_unique<RestThemeAccountApi>(std::make_unique<ApiClient>(service.restBase()))};
    Fixture() {
        auto store = std::make_shared<MemorySecureStore>();
        SecureStorage::setBackend(store);
        awaitTask(SecureStorage::write(QStringLiteral("access_token"), QStringLiteral("tok")));
    }
};
}  // namespace

class TestThemeOverRest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Preferences::useFile(QString()); }
    // The stored theme is removed before each test, so what one test stored never becomes the next
    // one's starting tokens.
    void init() { Preferences::remove(QStringLiteral("active_theme")); }

    void loadsTheAccountTheme() {
        Fixture f;
        f.service.reply("GET", "/users/me/theme",
                        Reply::json(200, Json{{"id", "t9"}, {"tokens", ThemeTokens::lightPreset().toJson()}}));
        awaitTask(f.provider.loadFromServer());
        QCOMPARE(f.provider.tokens(), ThemeTokens::lightPreset());
        QCOMPARE(f.service.requestsTo("GET", "/users/me/theme").size(), std::size_t(1));
    }

    // A 500 from the service leaves the provider on the dark preset it starts with.
    void failedLoadKeepsTheTheme() {
        Fixture f;
        f.service.reply("GET", "/users/me/theme", Reply::error(500, QStringLiteral("internal")));
        awaitTask(f.provider.loadFromServer());
        QCOMPARE(f.provider.tokens(), ThemeTokens::darkPreset());
    }

    void flushedSaveSendsTheTokensWithTheirFractions() {
        Fixture f;
        f.service.reply("PATCH", "/users/me/theme", Reply::json(200));
        awaitTask(f.provider.apply(ThemeTokens::darkPreset()));
        f.provider.flushPendingSave();
        // The PATCH crosses the loopback socket, so the count is polled until the scripted service
        // has recorded it.
        QTRY_COMPARE(f.service.requestsTo("PATCH", "/users/me/theme").size(), std::size_t(1));
        const auto request = f.service.requestsTo("PATCH", "/users/me/theme").at(0);
        QCOMPARE(request.json(), (Json{{"tokens", ThemeTokens::darkPreset().toJson()}}));
        // The JSON comparison above cannot tell 14 from 14.0, so the raw body is searched: the
        // radius keeps its fraction even when it is whole.
        QVERIFY(request.body.contains("\"cornerRadius\":14.0"));
        QVERIFY(request.body.contains("\"accent\":4293408847"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
    }
};

QTEST_MAIN(TestThemeOverRest)
#include "test_theme_over_rest.moc"
