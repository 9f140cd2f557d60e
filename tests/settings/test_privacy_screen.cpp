/*
 * Tests the privacy settings screen against a scripted service. At open, the screen loads the
 * user's own record with GET /users/me and shows the friend-request policy entries and a
 * two-factor entry. Changing the policy sends a PATCH. The two-factor flows run through dialogs:
 * setup and enable, or disable with a password. The helpers open the page and wait for its load,
 * read the two-factor entry title, and cut a radio mark out of a window screenshot. The tests
 * cover missing, null, mistyped and unknown fields, each request failing, request counts per
 * action, and drawing in the theme's colours.
 */
#include "core/async.h"
#include "screens/settings/privacy_screen.h"
#include "screens/settings/settings_entry.h"
#include "screens/settings/two_factor_disable_dialog.h"
#include "screens/settings/two_factor_setup_dialog.h"
#include "settings_test_support.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include "support/qt_test.h"

using namespace settings_test;

namespace {

// Setup reply with a secret and a matching otpauth link. The tests check that the dialog shows and
// copies both exactly as given.
const Json kSetup{{"secret", "JBFHX9CSUMMI2IFV"},
                  {"otpauthUrl", "otpauth://totp/QALMORA:mara%230042?secret=JBFHX9CSUMMI2IFV"}};

// The title switches between "2FA enabled" and "2FA disabled", so it shows which two-factor state
// the page believes.
QString entryTitle(PrivacyScreen* s) {
    return s->twoFactorEntry()->titleLabel()->text();
}

// Opens the page with `me` answering `meReply` and waits until that answer was taken.
PrivacyScreen* openPage(ScreenFixture& f, const scripted::Reply& meReply) {
    // The reply must be scripted before the page is created, because the page requests the record
    // when it opens.
    f.service.reply("GET", "/users/me", meReply);
    auto* s = f.show(new PrivacyScreen(f.context));
    // The zero wait lets the page start its load. qWaitFor then polls until the GET is recorded,
    // and nullptr lets the caller's QVERIFY fail instead of reading a page that never loaded.
    QTest::qWait(0);
    if (!QTest::qWaitFor([&] { return !f.service.requestsTo("GET", "/users/me").empty(); })) return nullptr;
    // The reply (or its failure) reaches the page within a few turns of the loop.
    QTest::qWait(100);
    return s;
}

// The part of `shot` (of the whole window) where the style draws the entry's radio mark.
QImage markOf(const QImage& shot, ScreenFixture& f, QRadioButton* entry) {
    // initFrom copies the button's state, rect and palette so the style computes the indicator
    // rect as it paints it. That rect is in button coordinates, so it is shifted by the button's
    // position in the window before cutting it from the window shot.
    QStyleOptionButton option;
    option.initFrom(entry);
    const QRect mark = entry->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, entry);
    return shot.copy(mark.translated(entry->mapTo(&f.window, QPoint(0, 0))));
}

}  // namespace

class TestPrivacyScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Absent or null fields fall back to "everyone" and two-factor off. In the mistyped row, the
    // policy is not kept even though "nobody" is valid: one wrong type discards the whole record.
    // A policy the page does not know is kept as given but marks no entry. A refused or
    // unreachable load keeps the defaults without a bottom message.
    void valuesComeFromTheOwnRecord_data() {
        QTest::addColumn<scripted::Reply>("me");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("totp");
        const auto body = [](Json b) { return scripted::Reply::json(200, b); };
        QTest::newRow("both set") << body({{"id", "u1"}, {"friendRequestPolicy", "nobody"}, {"totpEnabled", true}})
                                  << "nobody" << true;
        QTest::newRow("friends of friends")
            << body({{"friendRequestPolicy", "friends_of_friends"}}) << "friends_of_friends" << false;
        QTest::newRow("absent") << body({{"id", "u1"}}) << "everyone" << false;
        QTest::newRow("null") << body({{"friendRequestPolicy", nullptr}, {"totpEnabled", nullptr}}) << "everyone"
                              << false;
        QTest::newRow("mistyped") << body({{"friendRequestPolicy", "nobody"}, {"totpEnabled", "yes"}}) << "everyone"
                                  << false;
        // A policy of a newer service marks none of the three entries.
        QTest::newRow("unknown to the page")
            << body({{"friendRequestPolicy", "moderators_only"}, {"totpEnabled", true}}) << "moderators_only" << true;
        QTest::newRow("refused") << scripted::Reply::error(500, QStringLiteral("internal")) << "everyone" << false;
        QTest::newRow("unreachable") << scripted::Reply::dropped() << "everyone" << false;
    }
    void valuesComeFromTheOwnRecord() {
        QFETCH(scripted::Reply, me);
        QFETCH(QString, policy);
        QFETCH(bool, totp);
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, me);
        QVERIFY(s);
        // The loaded values may land after openPage's wait, so the first check polls.
        QTRY_COMPARE(s->totpEnabled(), totp);
        QCOMPARE(s->friendRequestPolicy(), policy);
        // Exactly the entry equal to the policy is checked. An unknown policy therefore leaves
        // every entry unchecked.
        for (const QString& p : PrivacyScreen::policies()) QCOMPARE(s->policyEntry(p)->isChecked(), p == policy);
        QCOMPARE(entryTitle(s), totp ? QStringLiteral("2FA enabled") : QStringLiteral("2FA disabled"));
        QCOMPARE(s->twoFactorButton()->text(), totp ? QStringLiteral("Disable") : QStringLiteral("Enable"));
        QCOMPARE(bottomMessage(f), QString());
    }

    // The third row has the PATCH refused; the new mark must still stay.
    void policyIsShownAtOnceAndSentOnce_data() {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<scripted::Reply>("reply");
        QTest::newRow("friends of friends") << "friends_of_friends" << scripted::Reply::json(200, {{"id", "u1"}});
        QTest::newRow("nobody") << "nobody" << scripted::Reply::json(200, {{"id", "u1"}});
        QTest::newRow("refused keeps the mark") << "nobody" << scripted::Reply::error(400, QStringLiteral("bad"));
    }
    // The new policy is shown at once, before any reply. Exactly one PATCH goes out, carrying only
    // the policy field. Tapping the already marked entry sends nothing, so the count stays at 1.
    void policyIsShownAtOnceAndSentOnce() {
        QFETCH(QString, policy);
        QFETCH(scripted::Reply, reply);
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"friendRequestPolicy", "everyone"}}));
        QVERIFY(s);
        f.service.reply("PATCH", "/users/me", reply);
        tap(s->policyEntry(policy));
        QCOMPARE(s->friendRequestPolicy(), policy);
        QVERIFY(s->policyEntry(policy)->isChecked());
        QTRY_COMPARE(int(f.service.requestsTo("PATCH", "/users/me").size()), 1);
        QCOMPARE(f.service.requestsTo("PATCH", "/users/me").at(0).json(),
                 Json({{"friendRequestPolicy", policy.toStdString()}}));
        QTest::qWait(50);
        QVERIFY(s->policyEntry(policy)->isChecked());
        QCOMPARE(bottomMessage(f), QString());
        // The marked entry again: nothing is sent.
        tap(s->policyEntry(policy));
        QTest::qWait(50);
        QCOMPARE(int(f.service.requestsTo("PATCH", "/users/me").size()), 1);
    }

    void enableTwoFactor() {
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"totpEnabled", false}}));
        QVERIFY(s);
        f.service.reply("POST", "/auth/2fa/setup", scripted::Reply::json(200, kSetup));
        // replyOnce answers only the first enable with 401; the later enable gets the 200 from the
        // next line.
        f.service.replyOnce("POST", "/auth/2fa/enable", scripted::Reply::error(401, QStringLiteral("invalid_code")));
        f.service.reply("POST", "/auth/2fa/enable", scripted::Reply::json(200, {{"ok", true}}));
        tap(s->twoFactorButton());
        QTRY_VERIFY(dialog<TwoFactorSetupDialog>(f));
        auto* d = dialog<TwoFactorSetupDialog>(f);
        QCOMPARE(d->secretLabel()->text(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        // Plain text format keeps the secret from being read as markup.
        QCOMPARE(d->secretLabel()->textFormat(), Qt::PlainText);
        QVERIFY(d->codeField()->hasFocus());
        f.grab(nullptr, QStringLiteral("privacy-2fa-setup.png"));

        // Under the pointer the copy button keeps the theme's colours: its panel is not a light square.
        QToolButton* copy = d->copyKeyButton();
        // Sets the under-mouse flag and sends an enter event to simulate hover without moving the
        // real cursor. Pixel x=3 at mid-height must be the theme's background3.
        copy->setAttribute(Qt::WA_UnderMouse, true);
        QEnterEvent enter(QPointF(4, 4), copy->mapToGlobal(QPointF(4, 4)), copy->mapToGlobal(QPointF(4, 4)));
        QCoreApplication::sendEvent(copy, &enter);
        const QImage hovered = f.grab(copy, QStringLiteral("privacy-2fa-copy-hover.png"));
        QCOMPARE(QColor(hovered.pixel(3, hovered.height() / 2)).rgb(),
                 QColor::fromRgba(f.theme.tokens().background3).rgb());

        // The copy actions put the service's texts on the clipboard unchanged.
        tap(d->copyKeyButton());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        tap(d->copyLinkButton());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("otpauth://totp/QALMORA:mara%230042?secret=JBFHX9CSUMMI2IFV"));

        // A wrong code keeps the dialog open with the error line and the code entered; it went without the space.
        QTest::keyClicks(d->codeField(), QStringLiteral(" 12345"));
        tap(d->enableButton());
        QTRY_VERIFY(d->errorLine()->isVisible());
        QCOMPARE(d->errorLine()->text(), QStringLiteral("Wrong code, try again"));
        QCOMPARE(d->codeField()->text(), QStringLiteral(" 12345"));
        QCOMPARE(dialogs(f), 1);
        QCOMPARE(entryTitle(s), QStringLiteral("2FA disabled"));
        f.grab(nullptr, QStringLiteral("privacy-2fa-wrong-code.png"));

        // The field holds six characters at most; success closes the dialog and switches the entry.
        d->codeField()->setText(QStringLiteral("6543210"));
        tap(d->enableButton());
        QTRY_COMPARE(dialogs(f), 0);
        // Two enable requests in total: the wrong code and the accepted one.
        const auto sent = f.service.requestsTo("POST", "/auth/2fa/enable");
        QCOMPARE(int(sent.size()), 2);
        QCOMPARE(sent.at(0).json(), Json({{"code", "12345"}}));
        QCOMPARE(sent.at(1).json(), Json({{"code", "654321"}}));
        QTRY_VERIFY(s->totpEnabled());
        QCOMPARE(entryTitle(s), QStringLiteral("2FA enabled"));
        QCOMPARE(s->twoFactorButton()->text(), QStringLiteral("Disable"));
        QCOMPARE(bottomMessage(f), QStringLiteral("Two-factor verification enabled"));
        f.grab(nullptr, QStringLiteral("privacy-2fa-on.png"));
    }

    // A refusal, a server error and a dropped connection all show the same wrong-code line.
    void enableFailuresReadAsAWrongCode_data() {
        QTest::addColumn<scripted::Reply>("reply");
        QTest::newRow("refused") << scripted::Reply::error(400, QStringLiteral("invalid_code"));
        QTest::newRow("server error") << scripted::Reply::error(503, QStringLiteral("unavailable"));
        QTest::newRow("unreachable") << scripted::Reply::dropped();
    }
    void enableFailuresReadAsAWrongCode() {
        QFETCH(scripted::Reply, reply);
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"totpEnabled", false}}));
        QVERIFY(s);
        f.service.reply("POST", "/auth/2fa/setup", scripted::Reply::json(200, kSetup));
        f.service.reply("POST", "/auth/2fa/enable", reply);
        // Starts the flow by calling _enable2fa directly and detaching its task instead of
        // tapping. Enable is then tapped with an empty field, which still sends a request with
        // code "".
        detach(s->_enable2fa());
        QTRY_VERIFY(dialog<TwoFactorSetupDialog>(f));
        auto* d = dialog<TwoFactorSetupDialog>(f);
        tap(d->enableButton());
        QTRY_VERIFY(d->errorLine()->isVisible());
        QCOMPARE(d->errorLine()->text(), QStringLiteral("Wrong code, try again"));
        QCOMPARE(f.service.requestsTo("POST", "/auth/2fa/enable").at(0).json(), Json({{"code", ""}}));
        QVERIFY(!s->totpEnabled());
    }

    // A refusal or dropped connection shows the failure line. A 200 reply without a secret, or
    // with a link that is not text, opens nothing and shows no message.
    void setupThatGivesNoKeyOpensNoDialog_data() {
        QTest::addColumn<scripted::Reply>("reply");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("Couldn't start 2FA setup");
        QTest::newRow("refused") << scripted::Reply::error(429, QStringLiteral("rate_limited")) << failed;
        QTest::newRow("unreachable") << scripted::Reply::dropped() << failed;
        QTest::newRow("no secret") << scripted::Reply::json(200, {{"otpauthUrl", "otpauth://x"}}) << QString();
        QTest::newRow("link not a text") << scripted::Reply::json(200, {{"secret", "S"}, {"otpauthUrl", 5}})
                                         << QString();
    }
    void setupThatGivesNoKeyOpensNoDialog() {
        QFETCH(scripted::Reply, reply);
        QFETCH(QString, message);
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"totpEnabled", false}}));
        QVERIFY(s);
        f.service.reply("POST", "/auth/2fa/setup", reply);
        tap(s->twoFactorButton());
        QTRY_VERIFY(!f.service.requestsTo("POST", "/auth/2fa/setup").empty());
        if (!message.isEmpty()) QTRY_COMPARE(bottomMessage(f), message);
        QTest::qWait(50);
        // One tap, one set-up: the screen does not try again. A connection dropped before any reply is the one
        // case with a second copy, which the network layer resends once on its own.
        const int sent = int(f.service.requestsTo("POST", "/auth/2fa/setup").size());
        // One request per tap; only a dropped connection may add the network layer's single
        // resend.
        QVERIFY2(sent == 1 || (sent == 2 && reply.drop), qPrintable(QString::number(sent)));
        QCOMPARE(dialogs(f), 0);
        QCOMPARE(bottomMessage(f), message);
        QVERIFY(!s->totpEnabled());
    }

    void cancellingTheSetUpChangesNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    // Both the cancel button and Escape on the overlay host close the dialog before returning, so
    // the count is checked without polling. No enable request is sent and two-factor stays off.
    void cancellingTheSetUpChangesNothing() {
        QFETCH(bool, escape);
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"totpEnabled", false}}));
        QVERIFY(s);
        f.service.reply("POST", "/auth/2fa/setup", scripted::Reply::json(200, kSetup));
        tap(s->twoFactorButton());
        QTRY_VERIFY(dialog<TwoFactorSetupDialog>(f));
        if (escape)
            QTest::keyClick(OverlayHost::of(&f.window), Qt::Key_Escape);
        else
            tap(dialog<TwoFactorSetupDialog>(f)->cancelButton());
        QCOMPARE(dialogs(f), 0);
        QTest::qWait(20);
        QVERIFY(!s->totpEnabled());
        QCOMPARE(entryTitle(s), QStringLiteral("2FA disabled"));
        QCOMPARE(bottomMessage(f), QString());
        QVERIFY(f.service.requestsTo("POST", "/auth/2fa/enable").empty());
    }

    void disableTwoFactor() {
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"totpEnabled", true}}));
        QVERIFY(s);
        QTRY_VERIFY(s->totpEnabled());
        // The first disable is answered 403; later ones get the 200 scripted next.
        f.service.replyOnce("POST", "/auth/2fa/disable", scripted::Reply::error(403, QStringLiteral("wrong_password")));
        f.service.reply("POST", "/auth/2fa/disable", scripted::Reply::json(200));
        tap(s->twoFactorButton());
        QTRY_VERIFY(dialog<TwoFactorDisableDialog>(f));
        auto* d = dialog<TwoFactorDisableDialog>(f);
        // The password field hides its input and has focus when the dialog opens.
        QCOMPARE(d->passwordField()->echoMode(), QLineEdit::Password);
        QVERIFY(d->passwordField()->hasFocus());

        QTest::keyClicks(d->passwordField(), QStringLiteral("wrong"));
        tap(d->disableButton());
        QTRY_VERIFY(d->errorLine()->isVisible());
        QCOMPARE(d->errorLine()->text(), QStringLiteral("Wrong password"));
        QVERIFY(s->totpEnabled());
        f.grab(nullptr, QStringLiteral("privacy-2fa-disable.png"));

        // The password goes exactly as typed, spaces included.
        d->passwordField()->setText(QStringLiteral(" pass word "));
        tap(d->disableButton());
        QTRY_COMPARE(dialogs(f), 0);
        const auto sent = f.service.requestsTo("POST", "/auth/2fa/disable");
        QCOMPARE(int(sent.size()), 2);
        // The second request carries the password exactly as typed, leading and trailing spaces
        // included.
        QCOMPARE(sent.at(1).json(), Json({{"password", " pass word "}}));
        QTRY_VERIFY(!s->totpEnabled());
        QCOMPARE(entryTitle(s), QStringLiteral("2FA disabled"));
        QCOMPARE(bottomMessage(f), QStringLiteral("Two-factor verification disabled"));
    }

    // The page in the theme's colours, and the stored policy's entry the one drawn marked.
    void render() {
        ScreenFixture f;
        PrivacyScreen* s = openPage(f, scripted::Reply::json(200, {{"friendRequestPolicy", "friends_of_friends"}}));
        QVERIFY(s);
        const QImage shot = f.grab(nullptr, QStringLiteral("privacy.png"));
        QCOMPARE(shot.pixelColor(4, 4), QColor::fromRgba(f.theme.tokens().background2));
        const QImage everyone = markOf(shot, f, s->policyEntry(QStringLiteral("everyone")));
        const QImage nobody = markOf(shot, f, s->policyEntry(QStringLiteral("nobody")));
        const QImage chosen = markOf(shot, f, s->policyEntry(QStringLiteral("friends_of_friends")));
        QVERIFY(!everyone.isNull());
        QCOMPARE(nobody, everyone);
        QVERIFY(chosen != everyone);
        // The chosen mark is filled with the accent, legible on a dark window too.
        QCOMPARE(chosen.pixelColor(chosen.rect().center()), QColor::fromRgba(f.theme.tokens().accent));
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestPrivacyScreen)
#include "test_privacy_screen.moc"
