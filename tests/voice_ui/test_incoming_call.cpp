// The incoming-call screen: who it shows, Decline and going back stop the ringing, Answer opens the call's voice
// panel as a page above the root that joins by itself and whose back arrow ends the call.

#include "core/display_text.h"
#include "screens/voice/call_button.h"
#include "screens/voice/incoming_call_screen.h"
#include "screens/voice/voice_panel.h"
#include "support/await_task.h"
#include "theme/theme_provider.h"
#include "voice_call_rig.h"
#include "widgets/user_avatar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

using voice_rig::CallRig;

namespace {

// Only id, type and name are set; the name is empty unless given.
ChannelModel dm(const QString& id, const QString& name = {}) {
    ChannelModel c;
    c.id = id;
    c.type = ChannelType::dm;
    c.name = name;
    return c;
}

// Dereferences the lookup, so the screen must contain a QLabel of that object name.
QString text(QWidget* screen, const char* name) {
    return screen->findChild<QLabel*>(QLatin1String(name))->text();
}
// Returns null when no CallButton has that name.
CallButton* callButton(QWidget* screen, const char* name) {
    return screen->findChild<CallButton*>(QLatin1String(name));
}

// Two calls ring; "d1" is first and its peer is a friend.
void ringTwo(CallRig& f) {
    // d1's own name "dm-name" is never expected on screen: the rows below expect the peer friend's
    // display name "Bea" for it.
    f.state.dmChannels = {dm(QStringLiteral("d1"), QStringLiteral("dm-name")), dm(QStringLiteral("d2"))};
    // Only d1 gets a peer; d2 has none, which is why its rows expect the fallback "Messages".
    f.state.dmPeerByChannel[QStringLiteral("d1")] = QStringLiteral("u2");
    f.state.friends.push_back(FriendEntry{
        QStringLiteral("f1"), QStringLiteral("accepted"), QStringLiteral("incoming"),
        voice_rig::user(QStringLiteral("u2"), QStringLiteral("bea"), QStringLiteral("0003"), QStringLiteral("Bea"))});
    // back() is the entry just pushed: Bea's record carries the emoji and colour the avatar checks
    // expect for d1.
    f.state.friends.back().user.avatarEmoji = QStringLiteral("🦊");
    f.state.friends.back().user.avatarColor = 0xFF112233;
    // Both ring, so the decline tests can show that only the shown channel stops.
    f.state.ringingCalls.insert(QStringLiteral("d1"));
    f.state.ringingCalls.insert(QStringLiteral("d2"));
}

}  // namespace

class TestIncomingCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the UI language, the ringing channel the screen opens for, and the texts
    // expected for name, status and the two buttons.
    void showsTheCaller_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("decline");
        QTest::addColumn<QString>("answer");
        QTest::newRow("known caller") << "en"
                                      << "d1"
                                      << "Bea"
                                      << "Incoming call…"
                                      << "Decline"
                                      << "Answer";
        // d2 has no recorded peer, so no friend record names it.
        QTest::newRow("no peer recorded") << "en"
                                          << "d2"
                                          << "Messages"
                                          << "Incoming call…"
                                          << "Decline"
                                          << "Answer";
        QTest::newRow("German") << "de"
                                << "d2"
                                << "Nachrichten"
                                << "Eingehender Anruf…"
                                << "Ablehnen"
                                << "Annehmen";
        QTest::newRow("Polish") << "pl"
                                << "d1"
                                << "Bea"
                                << "Przychodzące połączenie…"
                                << "Odrzuć"
                                << "Odbierz";
    }
    void showsTheCaller() {
        QFETCH(QString, language);
        QFETCH(QString, channel);
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, decline);
        QFETCH(QString, answer);
        CallRig f(language);
        ringTwo(f);
        auto* screen = f.show(new IncomingCallScreen(f.context, channel));
        QCOMPARE(text(screen, "callerName"), name);
        QCOMPARE(text(screen, "callStatus"), status);
        // The avatar slot shows the caller's emoji and colour; an unknown caller gets the plain circle.
        auto* avatar = screen->findChild<UserAvatar*>(QStringLiteral("callerAvatar"));
        QVERIFY(avatar && avatar->isVisible());
        // Only d1's peer is a friend with avatar fields; for d2 both fields must be unset.
        const bool known = channel == QStringLiteral("d1");
        QCOMPARE(avatar->fields().avatarEmoji, known ? std::optional<QString>(QStringLiteral("🦊")) : std::nullopt);
        QCOMPARE(avatar->fields().avatarColor, known ? std::optional<std::int64_t>(0xFF112233) : std::nullopt);
        // The avatar radius is 64 for known and unknown callers alike.
        QCOMPARE(avatar->fields().radius, 64.0);
        QCOMPARE(callButton(screen, "callDecline")->text(), decline);
        QCOMPARE(callButton(screen, "callAnswer")->text(), answer);
        // Screenshot named after the row with spaces turned into hyphens, e.g.
        // "incoming-call-known-caller.png".
        f.grab(screen, QStringLiteral("incoming-call-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));

        // The router hands the next call to the same screen.
        screen->setChannelId(QStringLiteral("d1"));
        // For the d2 rows this switches the caller, so name and emoji must follow the new channel
        // rather than keep the first one.
        QCOMPARE(text(screen, "callerName"), QStringLiteral("Bea"));
        QCOMPARE(screen->findChild<UserAvatar*>(QStringLiteral("callerAvatar"))->fields().avatarEmoji,
                 std::optional<QString>(QStringLiteral("🦊")));
    }

    // The caller chose their own name: it shows as one bounded line that hides nothing and reorders nothing.
    void showsTheCallersNameAsOneLine_data() {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("shown");
        // U+202E, a right-to-left override, and U+200B, a zero-width space, are removed, leaving
        // "Bea".
        QTest::newRow("invisible characters") << QStringLiteral("\u202EBe\u200Ba") << "Bea";
        // A newline becomes a single space.
        QTest::newRow("line breaks") << "Bea\nfrom work"
                                     << "Bea from work";
        // A right-to-left name is wrapped in U+2068 and U+2069, a directional isolate, so it
        // cannot reorder the text around it.
        QTest::newRow("right-to-left name")
            << QStringLiteral("\u05E9\u05E8\u05D4") << QStringLiteral("\u2068\u05E9\u05E8\u05D4\u2069");
        // 300 characters are cut to display::kMaxNameChars and end in U+2026, an ellipsis.
        QTest::newRow("long name") << QString(300, u'b') << QString(display::kMaxNameChars, u'b') + u'\u2026';
    }
    void showsTheCallersNameAsOneLine() {
        QFETCH(QString, displayName);
        QFETCH(QString, shown);
        CallRig f;
        ringTwo(f);
        // Changes the display name of Bea, the peer of d1, which the screen below shows.
        f.state.friends.back().user.displayName = displayName;
        auto* screen = f.show(new IncomingCallScreen(f.context, QStringLiteral("d1")));
        QCOMPARE(text(screen, "callerName"), shown);
        // The screen's accessor must give the same bounded text as the label.
        QCOMPARE(screen->callerName(), shown);
    }

    void declineAndGoingBackStopTheRinging_data() {
        // how: 0 clicks Decline, 1 presses Escape, 2 clicks the mouse back button.
        QTest::addColumn<int>("how");
        QTest::newRow("Decline") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("mouse back button") << 2;
    }
    void declineAndGoingBackStopTheRinging() {
        QFETCH(int, how);
        CallRig f;
        ringTwo(f);
        auto* screen = f.show(new IncomingCallScreen(f.context, QStringLiteral("d1")));
        // Spy made after the screen is shown, so only the action's change notifications are
        // counted.
        QSignalSpy changed(&f.state, &ChangeNotifier::changed);
        if (how == 0) {
            // Clicked 30 px down, on the round part; labelIsNotPartOfTheButton shows that a click
            // on the label below it does nothing.
            QTest::mouseClick(callButton(screen, "callDecline"), Qt::LeftButton, {},
                              QPoint(callButton(screen, "callDecline")->width() / 2, 30));
        } else if (how == 1) {
            QTest::keyClick(screen, Qt::Key_Escape);
        } else {
            QTest::mouseClick(screen, Qt::BackButton);
        }
        // Only d1 stops ringing; d2 keeps ringing.
        QCOMPARE(f.state.ringingCalls.size(), std::size_t(1));
        QVERIFY(f.state.ringingCalls.contains(QStringLiteral("d2")));
        // Exactly one change notification for the one removal.
        QCOMPARE(changed.count(), 1);
        // Nothing is pushed and nothing is sent.
        QCOMPARE(f.navigator->depth(), 1);
        // Declining sends no frame to the service.
        QVERIFY(f.service.frames().empty());
    }

    // The labels under the two buttons stand out from the page in a dark and in a light preset.
    void labelsStandOutFromThePage_data() {
        QTest::addColumn<bool>("light");
        QTest::newRow("dark") << false;
        QTest::newRow("light") << true;
    }
    void labelsStandOutFromThePage() {
        QFETCH(bool, light);
        CallRig f;
        // awaitTask waits until the theme is applied, so the screen built next is drawn in that
        // preset.
        awaitTask(f.theme.apply(light ? ThemeTokens::lightPreset() : ThemeTokens::darkPreset()));
        ringTwo(f);
        auto* screen = f.show(new IncomingCallScreen(f.context, QStringLiteral("d1")));
        const QImage image = f.grab(screen);
        for (const char* name : {"callDecline", "callAnswer"}) {
            CallButton* button = callButton(screen, name);
            // Height of the round part: icon plus inset on both sides; the label area starts 2 px
            // below it and takes the rest of the button's height.
            const int diameter = CallButton::kIconPixels + 2 * CallButton::kInset;
            const QRect label(button->mapTo(screen, QPoint(0, diameter + 2)),
                              QSize(button->width(), button->height() - diameter - 2));
            // The top-left pixel of the label area is taken as the page's ground colour.
            const QColor ground = image.pixelColor(label.topLeft());
            // Starts at 1, the lowest contrast ratio, and keeps the highest ratio of any pixel in
            // the area against the ground, so the strongest glyph pixel decides.
            double best = 1;
            for (int y = label.top(); y <= label.bottom(); ++y)
                for (int x = label.left(); x <= label.right(); ++x)
                    best = std::max(best, ThemeProvider::contrastRatio(image.pixelColor(x, y).rgba(), ground.rgba()));
            // At least 3:1; the failure message names the button, the ratio found and the ground
            // colour.
            QVERIFY2(best >= 3,
                     qPrintable(QStringLiteral("%1: %2 on %3").arg(QLatin1String(name)).arg(best).arg(ground.name())));
        }
    }

    void labelIsNotPartOfTheButton() {
        CallRig f;
        ringTwo(f);
        auto* screen = f.show(new IncomingCallScreen(f.context, QStringLiteral("d1")));
        CallButton* decline = callButton(screen, "callDecline");
        // A click 4 px above the bottom edge lands on the label, and both calls must still ring.
        QTest::mouseClick(decline, Qt::LeftButton, {}, QPoint(decline->width() / 2, decline->height() - 4));
        QCOMPARE(f.state.ringingCalls.size(), std::size_t(2));
    }

    void answerOpensTheVoicePage_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("title");
        QTest::newRow("known channel") << "d1"
                                       << "Bea";
        // d9 rings but is not among the direct messages, so the title falls back to "Messages".
        QTest::newRow("channel missing from the direct messages") << "d9"
                                                                  << "Messages";
    }
    void answerOpensTheVoicePage() {
        QFETCH(QString, channel);
        QFETCH(QString, title);
        CallRig f;
        ringTwo(f);
        // d9 is added to the ringing set so its row can check that answering removes it.
        f.state.ringingCalls.insert(QStringLiteral("d9"));
        // The gateway is connected before Answer so the page's join can be sent.
        QVERIFY(f.connect());
        // The page's client uses the process engine; the call goes no further than its first request here.
        f.held.insert("VOICE_JOIN");
        auto* screen = f.show(new IncomingCallScreen(f.context, channel));
        // Clicked 30 px down, on the round part of Answer.
        QTest::mouseClick(callButton(screen, "callAnswer"), Qt::LeftButton, {},
                          QPoint(callButton(screen, "callAnswer")->width() / 2, 30));
        // Answering stops only that channel's ringing.
        QVERIFY(!f.state.ringingCalls.contains(channel));
        // Depth 2: the voice panel sits above the root page.
        QCOMPARE(f.navigator->depth(), 2);
        auto* panel = qobject_cast<VoicePanel*>(f.navigator->top());
        QVERIFY(panel);
        QCOMPARE(panel->channel.id, channel);
        // The panel's channel is a direct message even for d9, which has no channel model in the
        // state.
        QCOMPARE(panel->channel.type, ChannelType::dm);
        // autoJoin makes the panel join without a click on its Join button.
        QVERIFY(panel->autoJoin);
        QCOMPARE(panel->title(), title);

        // The page joins by itself.
        QTRY_COMPARE(f.sent(QStringLiteral("VOICE_JOIN")).size(), 1);
        // The join's payload carries only the channel id.
        QCOMPARE(json::parse(f.sent(QStringLiteral("VOICE_JOIN"))[0].toUtf8())["d"],
                 (Json{{"channelId", channel.toStdString()}}));
        f.grab(nullptr, "incoming-call-answered.png");

        // Its back arrow closes the page and ends the call.
        auto* back = panel->findChild<QToolButton*>(QStringLiteral("voiceBack"));
        // Visible because this panel was given a back action; without one, as in the voice panel's
        // title test, it stays hidden.
        QVERIFY(back->isVisible());
        back->click();
        // The back arrow pops the panel off the navigator.
        QTRY_COMPARE(f.navigator->depth(), 1);
        // Leaving sends VOICE_LEAVE and then a state update with a null channel, in that order,
        // even though the join never got its first reply.
        QTRY_COMPARE(f.voiceFrames(),
                     (QStringList{QStringLiteral(R"({"t":"VOICE_LEAVE","d":{}})"),
                                  QStringLiteral(R"({"t":"VOICE_STATE_UPDATE","d":{"channelId":null}})")}));
        // The join still waits for its first reply; when it comes, the call that was left goes no further.
        f.releaseHeld();
        // Once the held reply is let through, no request of the gateway is still waiting.
        QTRY_COMPARE(f.state.gateway->pendingRequestCount(), 0);
    }
};

// Generates main, which runs every private slot of the class as a test, with each _data slot's
// rows.
QTEST_MAIN(TestIncomingCall)
#include "test_incoming_call.moc"
