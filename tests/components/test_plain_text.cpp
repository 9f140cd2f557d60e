// Text from the service or another user is shown as the characters it holds, never as markup: each widget that shows
// such text is built around a hostile text and every label that carries it must be a plain-text label (a rich-text
// label would load the <img> file, draw the huge font, follow the link). Tooltips go through plain_tool_tip.

#include "sidebars/people_scene.h"

#include "screens/friends/friends_screen.h"
#include "screens/sidebars/channel_sidebar.h"
#include "screens/voice/incoming_call_screen.h"
#include "support/screen_fixture.h"
#include "widgets/page_header.h"
#include "widgets/plain_tool_tip.h"
#include "widgets/profile_card.h"

#include <QLabel>
#include <QTextDocument>
#include "support/qt_test.h"

namespace {

// Every text starts with a tag, so markup that any label rendered would show up as something other
// than these characters.
QStringList hostileTexts() {
    return {
        QStringLiteral("<b>bold</b> name"),
        QStringLiteral("<img src=\"file:///etc/hostname\" width=900 height=900>"),
        QStringLiteral("<font size=\"100000\" style=\"font-size:4000px\">huge</font>"),
        QStringLiteral("<a href=\"https://example.invalid\">link</a>"),
        QStringLiteral("<table><tr><td>cell</td></tr></table>"),
    };
}

// Converts to UTF-8 for the Json user fields, so the text reaches the models unchanged.
std::string utf8(const QString& s) {
    return s.toStdString();
}

// Builds the widget of `kind` around `text` in the fixture, shown.
QWidget* build(ScreenFixture& f, const QString& kind, const QString& text) {
    // The text goes into the category channel, the server, the current user's display name, the
    // member's username and the voice participant's username, so whichever label shows any of
    // these carries it.
    if (kind == "channel sidebar") {
        const Json channels = Json::array({
            scene::channel("cat", "CATEGORY", 1, nullptr, text),
            scene::channel("v1", "VOICE", 0, "cat", "Lounge"),
        });
        f.state.currentUser = AppUser::fromJson(scene::user("u0", "me", {{"displayName", utf8(text)}}));
        f.state.membersByServer["s1"] = {scene::member("u7", "cy", "online")};
        // Overwrites the username given to scene::member with the hostile text.
        f.state.membersByServer["s1"].front().username = text;
        f.state.voiceStatesByChannel["v1"] = {
            VoiceParticipant{.userId = "u7", .username = text, .tag = "0007", .muted = false, .deafened = false}};
        return f.show(new ChannelSidebar(f.context, ServerModel::fromJson(scene::server("s1", text, channels)),
                                         std::nullopt, {}));
    }
    if (kind == "friends rows") {
        f.service.reply("GET", "/friends", scripted::Reply::json(200, Json::array()));
        f.state.friends = {
            scene::entry("f1", "accepted", "incoming",
                         scene::user("u1", "ann", {{"displayName", utf8(text)}, {"customStatus", utf8(text)}})),
            scene::entry("f2", "pending", "incoming", scene::user("u2", "bo", {{"displayName", utf8(text)}})),
        };
        return f.show(new FriendsScreen(f.context));
    }
    if (kind == "profile card") {
        const AppUser user = AppUser::fromJson(scene::user("u1", "ann",
                                                           {{"displayName", utf8(text)},
                                                            {"bio", utf8(text)},
                                                            {"pronouns", utf8(text)},
                                                            {"customStatus", utf8(text)}}));
        // All four profile fields carry the text, so every one of the card's labels that shows
        // them is checked.
        return f.show(new ProfileCard(user, f.theme.tokens(), std::nullopt, {}, false));
    }
    if (kind == "incoming call") {
        ChannelModel dm;
        dm.id = "d1";
        dm.type = ChannelType::dm;
        // Channel d1 maps to peer u2, and u2's friend entry carries the text as display name.
        f.state.dmChannels = {dm};
        f.state.dmPeerByChannel["d1"] = "u2";
        f.state.friends = {
            scene::entry("f1", "accepted", "incoming", scene::user("u2", "bea", {{"displayName", utf8(text)}}))};
        return f.show(new IncomingCallScreen(f.context, "d1"));
    }
    if (kind == "page header") return f.show(new PageHeader(text));
    // An unknown kind yields null, which fails the test at QVERIFY(widget).
    return nullptr;
}

}  // namespace

class PlainTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row per kind and text, tagged with the kind and a number that starts at 1; for example,
    // "profile card 3" is the font text.
    void labelsShowPlainText_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        for (const char* kind : {"channel sidebar", "friends rows", "profile card", "incoming call", "page header"}) {
            int i = 0;
            for (const QString& text : hostileTexts())
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(++i))) << kind << text;
        }
    }
    void labelsShowPlainText() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ScreenFixture f;
        QWidget* widget = build(f, kind, text);
        QVERIFY(widget);
        // Lets queued events run before the labels are inspected.
        QCoreApplication::processEvents();
        int carrying = 0;
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            // Only labels that show the hostile text are checked; other labels may use any format.
            if (!label->text().contains(text, Qt::CaseInsensitive)) continue;
            ++carrying;
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + ": " + label->text()));
            // Plain text keeps the label one line high even for the huge font.
            if (!label->wordWrap()) QVERIFY(label->sizeHint().height() < 100);
        }
        // The text reached at least one label, so the check above saw it.
        QVERIFY(carrying > 0);
        // Spaces in the data tag become dashes in the screenshot name, for example
        // plain-text-page-header-2.png.
        f.grab(widget, QStringLiteral("plain-text-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // Besides the hostile texts, the rows cover a newline, ordinary text, a comparison and an
    // existing entity, so both branches below are exercised.
    void toolTipsShowPlainText_data() {
        QTest::addColumn<QString>("text");
        // Rows are tagged by the first 12 characters of the text.
        for (const QString& text : hostileTexts()) QTest::newRow(qPrintable(text.left(12))) << text;
        QTest::newRow("two lines") << QStringLiteral("<b>name</b>\nline two");
        QTest::newRow("ordinary text") << QStringLiteral("Base camp");
        QTest::newRow("a comparison") << QStringLiteral("a < b & c > d");
        QTest::newRow("entity") << QStringLiteral("&amp; <i>x</i>");
    }
    // plain_tool_tip::of must return one of two things: the text itself, when it would be read as
    // plain, or HTML that renders back to exactly the text.
    void toolTipsShowPlainText() {
        QFETCH(QString, text);
        const QString tip = plain_tool_tip::of(text);
        if (!Qt::mightBeRichText(tip)) {
            // Read as plain text by the tooltip: it must be the text itself.
            QCOMPARE(tip, text);
            return;
        }
        QTextDocument shown;
        shown.setHtml(tip);
        QString plain = shown.toPlainText();
        // QTextDocument::toPlainText gives U+2028 for a line break, so mapping it back to \n lets
        // the two-lines row compare equal.
        plain.replace(QChar::LineSeparator, u'\n');
        QCOMPARE(plain, text);
        // Even when escaped, the output must not contain an image tag.
        QVERIFY(!tip.contains(QStringLiteral("<img")));
    }
};

// QTEST_MAIN provides the application that the widgets need.
QTEST_MAIN(PlainTextTest)
#include "test_plain_text.moc"
