// The sign-in screen against the scripted service: what it sends, the line each refusal becomes, the two-factor
// code step, the busy state and what the form keeps.

#include "core/keychain_error.h"
#include "core/memory_secure_store.h"
#include "screens/auth/auth_field.h"
#include "screens/auth/auth_screen.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "widgets/progress_spinner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include "support/qt_test.h"

using scripted::Reply;

namespace {

Json user() {
    return Json{{"id", "u1"}, {"username", "alice"}, {"tag", "0001"}};
}

Json sessionReply() {
    return Json{{"user", user()},
                {"accessToken", "a1"},
                {"refreshToken", "r1"},
                {"deviceId", "d1"},
                {"device", Json{{"id", "d1"}}}};
}

Json keysOf(const Json& body) {
    Json keys = Json::array();
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    return keys;
}

struct AuthScene {
    ScreenFixture f;
    AuthScreen* screen;

    explicit AuthScene(const QString& language = QStringLiteral("en")) : f(language) {
        // What a session loads once it is stored.
        f.service.reply("GET", "/servers", Reply::json(200, Json::array()));
        f.service.reply("GET", "/users/me", Reply::json(200, user()));
        f.service.reply("GET", "/friends", Reply::json(200, Json::array()));
        screen = f.show(new AuthScreen(f.context));
        // Focus is only reported inside the active window.
        f.window.activateWindow();
        if (!QTest::qWaitForWindowActive(&f.window)) qWarning("the test window did not become active");
    }

    QLineEdit* input(const char* name) const {
        return screen->findChild<QLineEdit*>(QString::fromLatin1(name) + QStringLiteral("Input"));
    }
    AuthField* field(const char* name) const { return screen->findChild<AuthField*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) const { return screen->findChild<QPushButton*>(QString::fromLatin1(name)); }
    QString errorShown() const {
        auto* label = screen->findChild<QLabel*>(QStringLiteral("authError"));
        return label->isVisible() ? label->text() : QString();
    }
    QString subtitle() const { return screen->findChild<QLabel*>(QStringLiteral("authSubtitle"))->text(); }

    void type(const char* name, const QString& text) {
        QLineEdit* edit = input(name);
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    void toSignIn() {
        if (screen->isRegisterMode()) click("authSwitch");
    }
    // Presses the main button and waits until the call has ended.
    void submit() {
        click("authSubmit");
        QVERIFY(screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isBusy(), 10000);
    }
    // Signs in with the given reply to the sign-in request (lasting: the network layer resends a dropped request).
    void signInRefusedWith(const Reply& reply) {
        f.service.reply("POST", "/auth/login", reply);
        toSignIn();
        type("username", QStringLiteral("alice"));
        type("tag", QStringLiteral("0001"));
        type("password", QStringLiteral("pw"));
        submit();
    }
};

Reply raw(int status, const QByteArray& body, const QByteArray& contentType = "application/json") {
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

}  // namespace

Q_DECLARE_METATYPE(scripted::Reply)
Q_DECLARE_METATYPE(ThemeTokens)

class TestAuthScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The inputs and the main button stand at even gaps in both forms: the hidden tag leaves no double gap.
    void formsKeepEvenGaps_data() {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("registration") << false;
        QTest::newRow("sign-in") << true;
    }
    void formsKeepEvenGaps() {
        QFETCH(bool, signIn);
        AuthScene s;
        if (signIn) s.toSignIn();
        QCoreApplication::processEvents();
        QList<QWidget*> column;
        for (const char* name : {"username", "tag", "password"})
            if (s.field(name)->isVisible()) column << s.field(name);
        column << s.button("authSubmit");
        QCOMPARE(column.size(), signIn ? 4 : 3);
        QList<int> gaps;
        for (int i = 1; i < column.size(); ++i)
            gaps << column[i]->mapTo(s.screen, QPoint()).y() -
                        column[i - 1]->mapTo(s.screen, QPoint(0, column[i - 1]->height())).y();
        for (int gap : gaps)
            QVERIFY2(gap == gaps.front(), qPrintable(QStringLiteral("gaps %1").arg([&] {
                         QStringList out;
                         for (int g : gaps) out << QString::number(g);
                         return out.join(u' ');
                     }())));
        QCOMPARE(gaps.front(), 12);
    }

    void startsWithRegistration() {
        AuthScene s;
        QVERIFY(s.screen->isRegisterMode());
        QCOMPARE(s.subtitle(), QStringLiteral("Create an account"));
        QVERIFY(s.field("username")->isVisible());
        QVERIFY(!s.field("tag")->isVisible());
        QVERIFY(s.field("password")->isVisible());
        QVERIFY(!s.field("code")->isVisible());
        QCOMPARE(s.button("authSubmit")->text(), QStringLiteral("Register"));
        QCOMPARE(s.button("authSwitch")->text(), QStringLiteral("Already have an account? Log in"));
        QCOMPARE(s.errorShown(), QString());
        QCOMPARE(s.input("password")->echoMode(), QLineEdit::Password);
        s.f.grab(nullptr, QStringLiteral("auth-register.png"));

        s.click("authSwitch");
        QCOMPARE(s.subtitle(), QStringLiteral("Log in"));
        QVERIFY(s.field("tag")->isVisible());
        QCOMPARE(s.field("tag")->label(), QStringLiteral("Tag (4 digits, e.g. 0421)"));
        QCOMPARE(s.button("authSubmit")->text(), QStringLiteral("Log in"));
        QCOMPARE(s.button("authSwitch")->text(), QStringLiteral("Don't have an account? Register"));
        s.f.grab(nullptr, QStringLiteral("auth-login.png"));
    }

    // Trimmed names and tag, the password as typed, a code only in the code step, nothing checked locally.
    void requestBodies_data() {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("expected");  // the body without "device"
        QTest::newRow("registration") << false << " alice "
                                      << ""
                                      << " p w " << QByteArray(R"({"username":"alice","password":" p w "})");
        QTest::newRow("sign-in") << true << "\talice"
                                 << " 0001 "
                                 << "pw " << QByteArray(R"({"username":"alice","tag":"0001","password":"pw "})");
        QTest::newRow("empty sign-in is sent") << true << ""
                                               << ""
                                               << "" << QByteArray(R"({"username":"","tag":"","password":""})");
    }
    void requestBodies() {
        QFETCH(bool, signIn);
        QFETCH(QString, username);
        QFETCH(QString, tag);
        QFETCH(QString, password);
        QFETCH(QByteArray, expected);
        AuthScene s;
        const QByteArray route = signIn ? "/auth/login" : "/auth/register";
        s.f.service.replyOnce("POST", route, Reply::json(200, sessionReply()));
        if (signIn) s.toSignIn();
        s.input("username")->setText(username);
        if (signIn) s.input("tag")->setText(tag);
        s.input("password")->setText(password);
        s.submit();

        const auto sent = s.f.service.requestsTo("POST", route);
        QCOMPARE(sent.size(), std::size_t(1));
        Json body = sent[0].json();
        QVERIFY2(body.contains("device") && body["device"].is_object(), "the device registration goes with it");
        QCOMPARE(keysOf(body).back(), Json("device"));
        body.erase("device");
        QCOMPARE(json::serialize(body), expected);
        QVERIFY(s.f.service.requestsTo("POST", signIn ? "/auth/register" : "/auth/login").empty());
        QCOMPARE(s.f.state.currentUser->handle(), QStringLiteral("alice#0001"));
        QCOMPARE(s.errorShown(), QString());
    }

    void refusals_data() {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<scripted::Reply>("reply");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");

        const QString failed = QStringLiteral("Couldn't log in — check your details.");
        auto body = [](int status, Json b) { return Reply::json(status, b); };
        QTest::newRow("registration refused, name taken")
            << true << Reply::error(409, "username_taken") << "en" << failed;
        QTest::newRow("registration refused, German")
            << true << Reply::error(400, "weak_password") << "de"
            << QStringLiteral("Anmeldung fehlgeschlagen — überprüfe deine Angaben.");
        QTest::newRow("wrong password") << false << Reply::error(401, "invalid_credentials") << "en" << failed;
        QTest::newRow("banned with reason") << false << body(403, {{"error", "banned"}, {"reason", "spam {x}"}}) << "en"
                                            << QStringLiteral("Account banned: spam {x}");
        QTest::newRow("banned with reason, Polish") << false << body(403, {{"error", "banned"}, {"reason", "spam"}})
                                                    << "pl" << QStringLiteral("Konto zbanowane: spam");
        QTest::newRow("banned, empty reason") << false << body(403, {{"error", "banned"}, {"reason", ""}}) << "en"
                                              << QStringLiteral("This account has been banned.");
        QTest::newRow("banned, no reason")
            << false << Reply::error(403, "banned") << "en" << QStringLiteral("This account has been banned.");
        QTest::newRow("banned, reason not a text") << false << body(403, {{"error", "banned"}, {"reason", 7}}) << "en"
                                                   << QStringLiteral("This account has been banned.");
        QTest::newRow("banned code with another status") << false << Reply::error(401, "banned") << "en" << failed;
        QTest::newRow("403 with another code") << false << Reply::error(403, "forbidden") << "en" << failed;
        QTest::newRow("invalid code, 401") << false << Reply::error(401, "invalid_totp") << "en"
                                           << QStringLiteral("Invalid two-factor authentication code.");
        QTest::newRow("invalid code, 500") << false << Reply::error(500, "invalid_totp") << "en"
                                           << QStringLiteral("Invalid two-factor authentication code.");
        QTest::newRow("locked 61 s") << false << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", 61}})
                                     << "en" << QStringLiteral("Too many failed attempts — try again in about 2 min.");
        QTest::newRow("locked 60 s") << false << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", 60}})
                                     << "en" << QStringLiteral("Too many failed attempts — try again in about 1 min.");
        QTest::newRow("locked 0 s") << false << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", 0}})
                                    << "en" << QStringLiteral("Too many failed attempts — try again in about 0 min.");
        QTest::newRow("locked, German") << false
                                        << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", 3600}}) << "de"
                                        << QStringLiteral(
                                               "Zu viele fehlgeschlagene Versuche — versuche es in etwa "
                                               "60 Min. erneut.");
        QTest::newRow("locked, huge wait")
            << false << raw(429, R"({"error":"account_locked","retryAfterSeconds":123456789012345678901234567890})")
            << "en"
            << QStringLiteral("Too many failed attempts — try again in about 2057613150205761315020576132 min.");
        QTest::newRow("locked, negative wait")
            << false << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", -61}}) << "en"
            << QStringLiteral("Too many failed attempts — try again in about -1 min.");
        QTest::newRow("locked, no wait") << false << Reply::error(429, "account_locked") << "en"
                                         << QStringLiteral("Too many failed attempts — try again later.");
        QTest::newRow("locked, wait not an integer")
            << false << body(429, {{"error", "account_locked"}, {"retryAfterSeconds", 61.5}}) << "en"
            << QStringLiteral("Too many failed attempts — try again later.");
        QTest::newRow("locked code with another status")
            << false << body(403, {{"error", "account_locked"}, {"retryAfterSeconds", 61}}) << "en" << failed;
        QTest::newRow("plain text body") << false << raw(500, "internal error", "text/plain") << "en" << failed;
        QTest::newRow("empty body") << false << raw(400, "") << "en" << failed;
        QTest::newRow("JSON list body") << false << raw(400, R"(["totp_required"])") << "en" << failed;
        QTest::newRow("no reply") << false << Reply::dropped() << "en"
                                  << QStringLiteral(
                                         "No connection to the server — check your internet (Wi-Fi/mobile "
                                         "data, private DNS, VPN).");
        QTest::newRow("no reply, registration, German")
            << true << Reply::dropped() << "de"
            << QStringLiteral(
                   "Keine Verbindung zum Server — prüfe deine Internetverbindung (WLAN/mobile Daten, "
                   "privates DNS, VPN).");
    }
    void refusals() {
        QFETCH(bool, registration);
        QFETCH(scripted::Reply, reply);
        QFETCH(QString, language);
        QFETCH(QString, line);
        AuthScene s(language);
        if (registration) {
            s.f.service.reply("POST", "/auth/register", reply);
            s.type("username", QStringLiteral("alice"));
            s.type("password", QStringLiteral("pw"));
            s.submit();
        } else {
            s.signInRefusedWith(reply);
        }
        QCOMPARE(s.errorShown(), line);
        QVERIFY(!s.screen->isCodeStep());
        QVERIFY(!s.f.state.currentUser);
        // The inputs keep their values and the user may submit again.
        QCOMPARE(s.input("username")->text(), QStringLiteral("alice"));
        QCOMPARE(s.input("password")->text(), QStringLiteral("pw"));
        QVERIFY(s.button("authSubmit")->isEnabled());
    }

    // Without a system keychain nothing of the sign-in can be kept: the user is told so in their words, not in the
    // store's.
    void aMissingKeychainIsSaidInTheUsersWords_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("en") << "en"
                            << "Failed: QALMORA keeps your sign-in in the system keychain, and this computer has none "
                               "it can reach. Set up or unlock the system keychain, then try again.";
        QTest::newRow("de") << "de"
                            << "Fehlgeschlagen: QALMORA speichert deine Anmeldung im Schlüsselbund des Systems, und "
                               "auf diesem Computer ist keiner erreichbar. Richte den Schlüsselbund des Systems ein "
                               "oder entsperre ihn und versuche es dann erneut.";
    }
    void aMissingKeychainIsSaidInTheUsersWords() {
        QFETCH(QString, language);
        QFETCH(QString, line);
        AuthScene s(language);
        s.f.store->onCall = [](const QString&, const QString&) {
            throw KeychainUnavailable(
                "secure store unavailable: cannot read its key in the OS keychain: no keychain "
                "service is reachable");
        };
        s.f.service.reply("POST", "/auth/login", Reply::json(200, sessionReply()));
        s.toSignIn();
        s.type("username", QStringLiteral("alice"));
        s.type("tag", QStringLiteral("0001"));
        s.type("password", QStringLiteral("pw"));
        // The store fails at once, so the press may end before anything could watch it being busy.
        s.click("authSubmit");
        QTRY_COMPARE(s.errorShown(), line);
        QVERIFY(!s.screen->isBusy());
        QVERIFY(!s.f.state.currentUser);
    }

    // A failure that is not the service's: its own text after the fixed prefix.
    void replyWithoutSessionShowsItsOwnFailure() {
        AuthScene s;
        s.signInRefusedWith(Reply::json(200, Json{{"user", user()}, {"refreshToken", "r1"}, {"deviceId", "d1"}}));
        QVERIFY2(s.errorShown().startsWith(QStringLiteral("Failed: ")), qPrintable(s.errorShown()));
        QVERIFY2(s.errorShown().contains(QStringLiteral("accessToken")), qPrintable(s.errorShown()));
    }

    void codeStep_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("400") << 400;
    }
    void codeStep() {
        QFETCH(int, status);
        AuthScene s;
        s.type("username", QStringLiteral("first"));
        s.signInRefusedWith(Reply::error(status, "totp_required"));
        QVERIFY(s.screen->isCodeStep());
        QCOMPARE(s.errorShown(), QString());
        QCOMPARE(s.subtitle(), QStringLiteral("Two-factor verification"));
        QVERIFY(s.field("code")->isVisible());
        QCOMPARE(s.field("code")->label(), QStringLiteral("6-digit code"));
        QVERIFY(s.input("code")->hasFocus());
        QVERIFY(!s.field("username")->isVisible());
        QVERIFY(!s.field("tag")->isVisible());
        QVERIFY(!s.field("password")->isVisible());
        QVERIFY(!s.button("authSwitch")->isVisible());
        QVERIFY(s.button("authBack")->isVisible());
        QCOMPARE(s.button("authSubmit")->text(), QStringLiteral("Confirm"));

        // At most six characters, letters too, no filter; Enter submits nothing.
        QTest::keyClicks(s.input("code"), QStringLiteral(" 1a3b5c7"));
        QCOMPARE(s.input("code")->text(), QStringLiteral(" 1a3b5"));
        QTest::keyClick(s.input("code"), Qt::Key_Return);
        QCOMPARE(s.f.service.requestsTo("POST", "/auth/login").size(), std::size_t(1));
        s.f.grab(nullptr, QStringLiteral("auth-code-step.png"));

        // A wrong code keeps the step and shows its line.
        s.f.service.replyOnce("POST", "/auth/login", Reply::error(401, "invalid_totp"));
        s.submit();
        QVERIFY(s.screen->isCodeStep());
        QCOMPARE(s.errorShown(), QStringLiteral("Invalid two-factor authentication code."));
        s.f.grab(nullptr, QStringLiteral("auth-code-wrong.png"));

        // Both attempts in the step send the trimmed code after the same form values.
        const auto logins = s.f.service.requestsTo("POST", "/auth/login");
        QCOMPARE(logins.size(), std::size_t(2));
        QVERIFY(!logins[0].json().contains("totpCode"));
        QCOMPARE(logins[1].json()["totpCode"], Json("1a3b5"));
        QCOMPARE(logins[1].json()["username"], Json("alice"));

        // Back: the form again with its values, the code emptied, no error line.
        s.click("authBack");
        QVERIFY(!s.screen->isCodeStep());
        QVERIFY(!s.screen->isRegisterMode());
        QCOMPARE(s.errorShown(), QString());
        QCOMPARE(s.input("code")->text(), QString());
        QCOMPARE(s.input("username")->text(), QStringLiteral("alice"));
        QCOMPARE(s.input("tag")->text(), QStringLiteral("0001"));
        QCOMPARE(s.input("password")->text(), QStringLiteral("pw"));
        QVERIFY(s.field("tag")->isVisible());

        // Outside the step no code goes out, however the code input was left.
        s.f.service.replyOnce("POST", "/auth/login", Reply::json(200, sessionReply()));
        s.submit();
        QVERIFY(!s.f.service.requestsTo("POST", "/auth/login").back().json().contains("totpCode"));
        QVERIFY(s.f.state.currentUser);
    }

    void busyWhileTheCallRuns() {
        AuthScene s;
        s.f.service.replyOnce("POST", "/auth/register", Reply::error(409, "username_taken").after(300));
        s.type("username", QStringLiteral("alice"));
        s.type("password", QStringLiteral("pw"));
        s.click("authSubmit");
        QVERIFY(s.screen->isBusy());
        QPushButton* submit = s.button("authSubmit");
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->text(), QString());
        QVERIFY(submit->findChild<ProgressSpinner*>()->isVisible());
        QCOMPARE(submit->findChild<ProgressSpinner*>()->size(), QSize(18, 18));
        s.f.grab(nullptr, QStringLiteral("auth-busy.png"));
        // The link, the eye and the inputs stay active.
        auto* eye = s.screen->findChild<QToolButton*>(QStringLiteral("authEye"));
        QVERIFY(eye->isEnabled());
        QTest::mouseClick(eye, Qt::LeftButton);
        QVERIFY(!s.screen->isPasswordObscured());
        QVERIFY(s.button("authSwitch")->isEnabled());
        // A second press while busy sends nothing.
        QTest::mouseClick(submit, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(!s.screen->isBusy(), 10000);
        QCOMPARE(s.f.service.requestsTo("POST", "/auth/register").size(), std::size_t(1));
        QVERIFY(submit->isEnabled());
        QCOMPARE(submit->text(), QStringLiteral("Register"));
        QVERIFY(!submit->findChild<ProgressSpinner*>()->isVisible());
        QCOMPARE(s.errorShown(), QStringLiteral("Couldn't log in — check your details."));
        s.f.grab(nullptr, QStringLiteral("auth-error.png"));
    }

    // The form switched while the call runs: the answer of the other form shows neither its code step nor its line.
    void switchDuringTheCallDropsTheOtherFormsAnswer_data() {
        QTest::addColumn<QString>("error");
        QTest::newRow("code asked") << "totp_required";
        QTest::newRow("refused") << "invalid_credentials";
    }
    void switchDuringTheCallDropsTheOtherFormsAnswer() {
        QFETCH(QString, error);
        AuthScene s;
        s.f.service.reply("POST", "/auth/login", Reply::error(401, error.toUtf8()).after(300));
        s.toSignIn();
        s.type("username", QStringLiteral("alice"));
        s.type("tag", QStringLiteral("0001"));
        s.type("password", QStringLiteral("pw"));
        s.click("authSubmit");
        QVERIFY(s.screen->isBusy());
        s.click("authSwitch");
        QVERIFY(s.screen->isRegisterMode());
        QTRY_VERIFY_WITH_TIMEOUT(!s.screen->isBusy(), 10000);
        QVERIFY(!s.screen->isCodeStep());
        QVERIFY(s.screen->isRegisterMode());
        QVERIFY(!s.field("code")->isVisible());
        QVERIFY(s.field("password")->isVisible());
        QCOMPARE(s.errorShown(), QString());
        QCOMPARE(s.button("authSubmit")->text(), QStringLiteral("Register"));
    }

    // The line is worded in the language of the press, even when the language changes meanwhile.
    void errorKeepsTheLanguageOfThePress() {
        AuthScene s;
        s.f.service.replyOnce("POST", "/auth/register", Reply::error(409, "username_taken").after(300));
        s.click("authSubmit");
        s.f.setLanguage(QStringLiteral("de"));
        QTRY_COMPARE(s.subtitle(), QStringLiteral("Konto erstellen"));
        QVERIFY(s.screen->isBusy());
        QTRY_VERIFY_WITH_TIMEOUT(!s.screen->isBusy(), 10000);
        QCOMPARE(s.errorShown(), QStringLiteral("Couldn't log in — check your details."));
        QCOMPARE(s.button("authSubmit")->text(), QStringLiteral("Registrieren"));
    }

    void switchKeepsValuesAndTheErrorLine() {
        AuthScene s;
        s.signInRefusedWith(Reply::error(401, "invalid_credentials"));
        const QString line = s.errorShown();
        QVERIFY(!line.isEmpty());
        s.click("authSwitch");
        QVERIFY(s.screen->isRegisterMode());
        QCOMPARE(s.errorShown(), line);
        s.click("authSwitch");
        QCOMPARE(s.input("username")->text(), QStringLiteral("alice"));
        QCOMPARE(s.input("tag")->text(), QStringLiteral("0001"));
        QCOMPARE(s.input("password")->text(), QStringLiteral("pw"));
        // The next press clears the line before it asks.
        s.f.service.replyOnce("POST", "/auth/login", Reply::error(401, "totp_required").after(200));
        s.click("authSubmit");
        QCOMPARE(s.errorShown(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(s.screen->isCodeStep(), 10000);
    }

    void enterSubmitsNothing() {
        AuthScene s;
        s.toSignIn();
        for (const char* name : {"username", "tag", "password"}) {
            s.type(name, QStringLiteral("x"));
            QTest::keyClick(s.input(name), Qt::Key_Return);
            QTest::keyClick(s.input(name), Qt::Key_Enter);
        }
        QCoreApplication::processEvents();
        QVERIFY(!s.screen->isBusy());
        QVERIFY(s.f.service.requests().empty());
    }

    void eyeTogglesThePassword() {
        AuthScene s;
        auto* eye = s.screen->findChild<QToolButton*>(QStringLiteral("authEye"));
        const QImage hidden = eye->icon().pixmap(22).toImage();
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(s.input("password")->echoMode(), QLineEdit::Normal);
        QVERIFY2(eye->icon().pixmap(22).toImage() != hidden, "the icon changes with the state");
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(s.input("password")->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->icon().pixmap(22).toImage(), hidden);
    }

    // The error line is drawn in the theme's error red and follows a change of the theme while it is shown: the red
    // differs between a dark and a light theme, so a line that kept the red it was built with fails here.
    void errorLineFollowsTheTheme_data() {
        QTest::addColumn<ThemeTokens>("from");
        QTest::addColumn<ThemeTokens>("to");
        QTest::newRow("dark to light") << ThemeTokens::darkPreset() << ThemeTokens::lightPreset();
        QTest::newRow("light to dark") << ThemeTokens::lightPreset() << ThemeTokens::darkPreset();
    }
    void errorLineFollowsTheTheme() {
        QFETCH(ThemeTokens, from);
        QFETCH(ThemeTokens, to);
        AuthScene s;
        awaitTask(s.f.theme.apply(from));
        s.f.state.forcedLogoutReason = QStringLiteral("Your account has been banned");
        auto* screen = s.f.show(new AuthScreen(s.f.context));
        auto* line = screen->findChild<QLabel*>(QStringLiteral("authError"));
        QVERIFY(line && line->isVisible());
        // The ink of the line: of its pixels, the one farthest from the ground behind it.
        auto ink = [&](const char* when) {
            const QImage image =
                s.f.grab(nullptr, QStringLiteral("auth-error-line-%1-%2.png")
                                      .arg(QString::fromLatin1(QTest::currentDataTag()), QString::fromLatin1(when)));
            const QRect r(line->mapTo(&s.f.window, QPoint(0, 0)), line->size());
            const QColor ground = image.pixelColor(r.topLeft());
            auto distance = [](const QColor& a, const QColor& b) {
                return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            };
            QColor best = ground;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (distance(image.pixelColor(x, y), ground) > distance(best, ground))
                        best = image.pixelColor(x, y);
            return std::pair{best, distance(best, s.f.theme.colours().error)};
        };
        const QColor before = s.f.theme.colours().error;
        const auto [drawn, off] = ink("before");
        QVERIFY2(off <= 24, qPrintable(drawn.name() + QStringLiteral(" for ") + before.name()));
        awaitTask(s.f.theme.apply(to));
        QVERIFY(s.f.theme.colours().error != before);
        const auto [again, offAgain] = ink("after");
        QVERIFY2(offAgain <= 24, qPrintable(again.name() + QStringLiteral(" for ") + s.f.theme.colours().error.name()));
    }

    void forcedSignOutReasonIsShownOnce() {
        AuthScene s;
        QCOMPARE(s.errorShown(), QString());
        s.f.state.forcedLogoutReason = QStringLiteral("Twoje konto zostało zbanowane");
        QSignalSpy notified(&s.f.state, &ChangeNotifier::changed);
        auto* first = s.f.show(new AuthScreen(s.f.context));
        QCOMPARE(first->errorLine(), std::optional<QString>(QStringLiteral("Twoje konto zostało zbanowane")));
        QVERIFY(first->findChild<QLabel*>(QStringLiteral("authError"))->isVisible());
        QVERIFY(!s.f.state.forcedLogoutReason);
        QCOMPARE(notified.count(), 0);
        s.f.grab(nullptr, QStringLiteral("auth-banned.png"));

        auto* later = s.f.show(new AuthScreen(s.f.context));
        QVERIFY(!later->errorLine());
    }

    // A sign-out the user did not ask for says why, once, in the user's language; a ban's own reason wins.
    void sessionEndedByTheServiceIsSaidOnce_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("banReason");  // empty: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("English") << "en" << QString() << "Your session has ended — please log in again.";
        QTest::newRow("German") << "de" << QString() << "Deine Sitzung wurde beendet — bitte melde dich erneut an.";
        QTest::newRow("Polish") << "pl" << QString() << "Twoja sesja została zakończona — zaloguj się ponownie.";
        QTest::newRow("a ban's reason wins") << "en"
                                             << "spam"
                                             << "spam";
    }
    void sessionEndedByTheServiceIsSaidOnce() {
        QFETCH(QString, language);
        QFETCH(QString, banReason);
        QFETCH(QString, shown);
        AuthScene s;
        s.f.setLanguage(language);
        s.f.state.sessionEndedByService = true;
        if (!banReason.isEmpty()) s.f.state.forcedLogoutReason = banReason;
        auto* first = s.f.show(new AuthScreen(s.f.context));
        QCOMPARE(first->errorLine(), std::optional<QString>(shown));
        QVERIFY(first->findChild<QLabel*>(QStringLiteral("authError"))->isVisible());
        QVERIFY(!s.f.state.sessionEndedByService);
        auto* later = s.f.show(new AuthScreen(s.f.context));
        QVERIFY(!later->errorLine());
    }

    // Texts follow the language in place; what was typed stays.
    void languageChangeKeepsTheInputs() {
        AuthScene s;
        s.type("username", QStringLiteral("alice"));
        QLineEdit* edit = s.input("username");
        s.f.setLanguage(QStringLiteral("pl"));
        QTRY_COMPARE(s.subtitle(), QStringLiteral("Utwórz konto"));
        QCOMPARE(s.field("username")->label(), QStringLiteral("Nazwa użytkownika"));
        QCOMPARE(s.input("username"), edit);
        QCOMPARE(edit->text(), QStringLiteral("alice"));
    }
};

QTEST_MAIN(TestAuthScreen)
#include "test_auth_screen.moc"
