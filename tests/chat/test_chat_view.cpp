// The chat view against the scripted service: what it shows for a channel, what it hands AppState when the user
// types, sends, replies, edits, deletes and reacts, and how drafts and channel changes behave.

#include "chat_fixture.h"
#include "screens/chat/chat_view.h"
#include "screens/chat/message_list_model.h"
#include "screens/chat/message_list_view.h"
#include "screens/chat/message_row_delegate.h"
#include "screens/chat/message_toolbar.h"
#include "screens/chat/quick_reaction_menu.h"
#include "widgets/elided_label.h"
#include "widgets/emoji_sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include "support/qt_test.h"

using namespace chat_test;

namespace {

// Returns the text of the named widget only while it is visible, so an empty result stands both
// for a missing or hidden widget and for an empty label. ElidedLabel is tried first and gives its
// full text(), not the cut text it draws; any other widget that is not a QLabel also yields an
// empty string.
QString textOf(QWidget* root, const char* name) {
    auto* widget = root->findChild<QWidget*>(QString::fromLatin1(name));
    if (!widget || !widget->isVisible()) return {};
    if (auto* elided = qobject_cast<ElidedLabel*>(widget)) return elided->text();
    auto* label = qobject_cast<QLabel*>(widget);
    return label ? label->text() : QString();
}

// True only when a widget with that object name exists under root and is visible; a hidden widget
// counts the same as an absent one.
bool shown(QWidget* root, const char* name) {
    auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible();
}

// Lets the list lay its rows out.
void settle(ChatView* view) {
    // Flushes queued events first, so pending model and theme changes reach the list before
    // doItemsLayout forces the rows to be laid out; without it visualRect can still report empty
    // rectangles.
    QCoreApplication::processEvents();
    view->messageList()->doItemsLayout();
}

// Moves the pointer over the row of `id` so its toolbar shows.
void hover(ChatView* view, const QString& id) {
    // The list is laid out first, because the row rectangle taken from visualRect is only
    // meaningful once the rows have their geometry.
    settle(view);
    auto* list = view->messageList();
    const QRect rect = list->visualRect(view->messageModel().index(view->messageModel().rowOf(id)));
    // Besides QTest::mouseMove, an explicit button-less MouseMove is delivered straight to the
    // viewport at the row's centre, so the viewport's own move handling sees the position however
    // mouseMove reaches it.
    QTest::mouseMove(list->viewport(), rect.center());
    QMouseEvent move(QEvent::MouseMove, QPointF(rect.center()), list->viewport()->mapToGlobal(QPointF(rect.center())),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
}

// Counts the frames of type "TYPING" that the scripted service has recorded so far; each test
// starts with a fresh fixture, so the count starts at zero.
int typingFrames(const ScreenFixture& f) {
    return int(f.service.framesOfType(QStringLiteral("TYPING")).size());
}

}  // namespace

// Each test builds its own ScreenFixture, fills AppState with members and messages, opens a
// ChatView for a channel, then checks widgets, model rows, rendered pixels and the requests and
// frames the scripted service recorded. Slots ending in _data feed the slot of the same name one
// row at a time.
class TestChatView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row's reply line uses its 300 pixels: the target's text is cut where the line ends, in the font it is drawn
    // with, also after the theme's font changed.
    void replyLineUsesItsWidth_data() {
        // An empty family keeps the preset's font; any other value is applied through the theme
        // before the measurement.
        QTest::addColumn<QString>("family");
        QTest::newRow("the preset's font") << QString();
        QTest::newRow("after a change to Poppins") << QStringLiteral("Poppins");
        QTest::newRow("after a change to JetBrains Mono") << QStringLiteral("JetBrains Mono");
    }
    // m2 replies to m1, so row 1 draws a reply line holding m1's long text. The delegate's
    // geometry is row-local, so it is shifted by the row's top-left into viewport coordinates
    // before pixels are read from the grabbed viewport.
    void replyLineUsesItsWidth() {
        QFETCH(QString, family);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob")};
        f.state.messagesByChannel[QStringLiteral("c1")] =
            messages({"m1|u2|Hello bob, this is alice writing a long message that goes on well past the end of "
                      "the reply line, so it has to be cut with an ellipsis somewhere near its end|0",
                      "m2|u1|answer|60|r=m1"});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        if (!family.isEmpty()) {
            ThemeTokens t = f.theme.tokens();
            t.fontFamily = family;
            // The theme change is awaited so the new font is in effect before the row is drawn and
            // grabbed.
            awaitTask(f.theme.apply(t));
        }
        auto* list = view->messageList();
        auto* rows = qobject_cast<MessageRowDelegate*>(list->itemDelegate());
        QVERIFY(rows);
        // Layout happens after the view is shown, so the test waits until row 1 has a real height
        // before grabbing.
        QTRY_VERIFY(list->visualRect(list->model()->index(1, 0)).height() > 0);
        const QImage image =
            f.grab(list->viewport(),
                   QStringLiteral("chat-reply-line-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        const QRect line =
            rows->geometry(1).replyLine.translated(list->visualRect(list->model()->index(1, 0)).topLeft());
        QCOMPARE(line.width(), MessageRowDelegate::kReplyLineMax);
        // The rightmost column of the line that its text coloured.
        const QRgb background = image.pixel(line.right() + 20, line.center().y());
        int inked = -1;
        // Every pixel whose grey level differs from the background by more than 40 marks its
        // column as inked; since columns are visited left to right, inked ends as the rightmost
        // such column, or -1 if none.
        for (int x = line.left(); x <= line.right(); ++x)
            for (int y = line.top(); y <= line.bottom(); ++y)
                if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 40) inked = x;
        // The text must reach within 16 pixels of the line's right end; for a line ending at x =
        // 359, inked has to be at least 343. A cut placed far too early, or one measured with
        // another font, leaves a wider gap and fails.
        QVERIFY2(inked >= line.right() - 16,
                 qPrintable(QStringLiteral("text ends at %1 of %2..%3").arg(inked).arg(line.left()).arg(line.right())));
    }

    // "❤️" asks for emoji presentation: it is drawn in colour in a message, a reaction chip and the composer, also
    // with a text font that has a plain heart of its own (DejaVu Sans, installed system-wide).
    void heartIsDrawnInColour_data() {
        // The empty family keeps the preset font; DejaVu Sans is a font with a plain heart of its
        // own, per the test's own comment.
        QTest::addColumn<QString>("family");
        QTest::newRow("preset font") << QString();
        QTest::newRow("DejaVu Sans") << QStringLiteral("DejaVu Sans");
    }
    void heartIsDrawnInColour() {
        QFETCH(QString, family);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob")};
        f.state.messagesByChannel[QStringLiteral("c1")] =
            messages({QStringLiteral("m1|u2|I \u2764\uFE0F it|0|x=\u2764\uFE0F:u2")});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        if (!family.isEmpty()) {
            ThemeTokens t = f.theme.tokens();
            t.fontFamily = family;
            awaitTask(f.theme.apply(t));
        }
        // The composer text is set before anything is grabbed, so its heart is drawn when the
        // composer is grabbed below.
        view->composer()->setText(QStringLiteral("so \u2764\uFE0F much"));
        auto* list = view->messageList();
        auto* rows = qobject_cast<MessageRowDelegate*>(list->itemDelegate());
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).height() > 0);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QImage shown = f.grab(list->viewport(), QStringLiteral("chat-heart-%1.png").arg(tag));
        const QPoint rowAt = list->visualRect(list->model()->index(0, 0)).topLeft();
        const auto& g = rows->geometry(0);
        // Red of the colour heart: no theme colour of these places is red.
        const auto redIn = [](const QImage& image, const QRect& area) {
            int red = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    const QColor c = image.pixelColor(x, y);
                    const int hue = c.hsvHue();
                    if (c.hsvSaturationF() > 0.6 && c.valueF() > 0.5 && (hue >= 340 || (hue >= 0 && hue <= 15))) ++red;
                }
            return red;
        };
        // The chip rectangle below is read from the first chip, so at least one chip has to exist.
        QVERIFY(!g.chips.empty());
        // The composer is grabbed on its own, so its whole rectangle is searched rather than a
        // sub-area of the list image.
        const QImage composer = f.grab(view->composer(), QStringLiteral("chat-heart-composer-%1.png").arg(tag));
        const int text = redIn(shown, g.text.translated(rowAt));
        const int chip = redIn(shown, g.chips.front().second.translated(rowAt));
        const int typed = redIn(composer, composer.rect());
        // Each of the three places needs more than 20 red pixels; a heart drawn as a monochrome
        // glyph in the text colour stays under that.
        QVERIFY2(
            text > 20 && chip > 20 && typed > 20,
            qPrintable(QStringLiteral("red pixels: message %1, chip %2, composer %3").arg(text).arg(chip).arg(typed)));
    }

    void titleAndHint_data() {
        // name feeds only server channels. peer is written to dmPeerByChannel when non-empty, and
        // list is loaded as c1's messages.
        QTest::addColumn<bool>("dm");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("server channel") << false << "general"
                                        << "" << QStringList{} << "general"
                                        << "Message #general" << QStringList{"u2", "u3"};
        // The peer comes from dmPeerByChannel, so the title is bob's name and bob is the only
        // recipient.
        QTest::newRow("direct message with its peer") << true << ""
                                                      << "u2" << QStringList{} << "bob"
                                                      << "Message #" << QStringList{"u2"};
        // Without a stored peer, the title comes from carol, the author of the message not written
        // by the current user (alice, u1), and she is the only recipient.
        QTest::newRow("direct message, peer from the messages")
            << true << ""
            << "" << QStringList{"m1|u1|hi|0", "m2|u3|yo|10"} << "carol"
            << "Message #" << QStringList{"u3"};
        // With only alice's own messages there is no peer: the title falls back to "Messages" and
        // there are no recipients.
        QTest::newRow("direct message with own messages only") << true << ""
                                                               << "" << QStringList{"m1|u1|hi|0"} << "Messages"
                                                               << "Message #" << QStringList{};
    }
    void titleAndHint() {
        QFETCH(bool, dm);
        QFETCH(QString, name);
        QFETCH(QString, peer);
        QFETCH(QStringList, list);
        QFETCH(QString, title);
        QFETCH(QString, hint);
        QFETCH(QStringList, recipients);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob"),
                                                         member("u3", "carol")};
        if (!peer.isEmpty()) f.state.dmPeerByChannel[QStringLiteral("c1")] = peer;
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(list);
        // The UTF-8 bytes are kept in n so that constData() stays valid for the whole
        // channel-building call.
        const QByteArray n = name.toUtf8();
        auto* view =
            f.show(new ChatView(f.context, dm ? dmChannel("c1", n.constData()) : textChannel("c1", n.constData())));
        QCOMPARE(textOf(view, "chat_title"), title);
        QCOMPARE(view->composer()->placeholderText(), hint);
        // For a server channel, the recipients are the loaded members except alice herself, so u2
        // and u3.
        QCOMPARE(view->_recipientIds(), recipients);
        // The call button shows only in direct messages.
        QCOMPARE(shown(view, "chat_call_button"), dm);
        QCOMPARE(textOf(view, "chat_encrypted_label"), QStringLiteral("End-to-end encrypted"));
        // Opening the view asks for the channel's history exactly once; the request goes out
        // asynchronously, hence QTRY.
        QTRY_COMPARE(f.service.requestsTo("GET", "/channels/c1/messages").size(), std::size_t(1));
        f.grab(nullptr, QStringLiteral("chat-header-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    // The encrypted label shows whole where the header has room and is cut with an ellipsis where it has not,
    // inside the header either way.
    void encryptedLabelElides_data() {
        // At 380 pixels the header cannot hold the long channel name and the full label together;
        // at 1280 it can.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("wide") << 1280 << false;
        QTest::newRow("narrow") << 380 << true;
    }
    void encryptedLabelElides() {
        QFETCH(int, width);
        QFETCH(bool, cut);
        ScreenFixture f;
        f.state.currentUser = alice();
        auto* view = f.show(new ChatView(f.context, textChannel("c1", "a-rather-long-channel-name")));
        f.window.resize(width, 600);
        auto* label = view->findChild<ElidedLabel*>(QStringLiteral("chat_encrypted_label"));
        QVERIFY(label);
        // The label's visibility is awaited, and the events the resize queued are flushed so the
        // label has elided for its final width before shownText is read.
        QTRY_VERIFY(label->isVisible());
        QApplication::processEvents();
        f.grab(nullptr, QStringLiteral("chat-header-%1.png").arg(width));
        QCOMPARE(label->text(), QStringLiteral("End-to-end encrypted"));
        // text() always keeps the full string; only shownText() changes, and it differs exactly
        // when the label was cut.
        QCOMPARE(label->shownText() != label->text(), cut);
        // The cut text ends in U+2026, the single-character ellipsis, not in three dots.
        if (cut) QVERIFY(label->shownText().endsWith(QChar(0x2026)));
        // Cut or not, the label's geometry lies inside its parent's rectangle, so it never spills
        // out of the header.
        QVERIFY(label->parentWidget()->rect().contains(label->geometry()));
    }

    void typingLine_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        // With nobody typing the indicator is hidden, and textOf then yields an empty string.
        QTest::newRow("nobody") << "en" << 0 << "";
        QTest::newRow("one") << "en" << 1 << "Someone is typing...";
        QTest::newRow("three") << "en" << 3 << "3 people are typing...";
        // The German and Polish rows check that the count is put into the translated plural form
        // for that language.
        QTest::newRow("German two") << "de" << 2 << "2 Personen schreiben...";
        QTest::newRow("Polish five") << "pl" << 5 << "5 osoby piszą...";
    }
    void typingLine() {
        QFETCH(QString, language);
        QFETCH(int, count);
        QFETCH(QString, line);
        ScreenFixture f(language);
        auto* view = f.show(new ChatView(f.context, textChannel()));
        OrderedSet<QString> typing;
        // The typing ids start at u2, so a count of 3 gives u2, u3 and u4; the line names a count,
        // not who is typing.
        for (int i = 0; i < count; ++i) typing.insert(QStringLiteral("u%1").arg(i + 2));
        f.state.typingByChannel[QStringLiteral("c1")] = typing;
        // The typing set is written straight into AppState, so listeners are notified by hand for
        // the view to pick up the change.
        f.state.notifyListeners();
        QCOMPARE(shown(view, "chat_typing_indicator"), count > 0);
        QCOMPARE(textOf(view, "chat_typing_indicator"), line);
    }

    // Every typed change sends "TYPING" and stores the draft; an inserted emoji and the banner's close do neither.
    void typingAndDrafts() {
        ScreenFixture f;
        SignedIn session(f);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hello|0"});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        QLineEdit* composer = view->composer();
        composer->setFocus();
        // Three keystrokes must give three TYPING frames, one per edit; each frame's payload
        // carries only the channel id.
        QTest::keyClicks(composer, QStringLiteral("abc"));
        QTRY_COMPARE(typingFrames(f), 3);
        QCOMPARE(f.service.framesOfType(QStringLiteral("TYPING")).back().at("d"), (Json{{"channelId", "c1"}}));
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("abc"));

        view->insertEmoji(QStringLiteral("😀"));
        QCOMPARE(composer->text(), QStringLiteral("abc😀"));
        // Starting a reply shows the banner; its close button is used next to check that closing
        // neither sends TYPING nor touches the draft.
        view->_startReply(view->messageModel().messageAt(0));
        QVERIFY(shown(view, "chat_reply_banner"));
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("chat_banner_close")), Qt::LeftButton);
        QVERIFY(!shown(view, "chat_reply_banner"));
        // Closing the banner also empties the composer, yet the stored draft stays "abc", because
        // neither the inserted emoji nor the clearing counts as typing.
        QCOMPARE(composer->text(), QString());
        QVERIFY(!view->replyTo());
        // Give any stray frame the time to arrive.
        QTest::qWait(100);
        QCOMPARE(typingFrames(f), 3);
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("abc"));

        // The next real keystroke counts again: a fourth frame is sent and the draft becomes the
        // composer's whole text, "x".
        QTest::keyClick(composer, Qt::Key_X);
        QTRY_COMPARE(typingFrames(f), 4);
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("x"));
    }

    void emojiGoesInFrontOfTheSelection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("caret");
        // The emoji goes in front of the selection and the selected text stays. The caret lands
        // right after the emoji, which is two UTF-16 units long: 6 + 2 = 8, 2 + 2 = 4 and 0 + 2 =
        // 2.
        QTest::newRow("selected word kept") << "hello world" << 6 << 5 << "hello 🎉world" << 8;
        QTest::newRow("at the caret") << "hello" << 2 << 0 << "he🎉llo" << 4;
        QTest::newRow("empty composer") << "" << 0 << 0 << "🎉" << 2;
    }
    void emojiGoesInFrontOfTheSelection() {
        QFETCH(QString, text);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(QString, result);
        QFETCH(int, caret);
        ScreenFixture f;
        auto* view = f.show(new ChatView(f.context, textChannel()));
        view->composer()->setText(text);
        // A zero length means no selection: only the caret is placed at selectionStart.
        if (selectionLength) {
            view->composer()->setSelection(selectionStart, selectionLength);
        } else {
            view->composer()->setCursorPosition(selectionStart);
        }
        // Picked from the sheet, as the user does: the composer keeps its selection while the sheet is open.
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("chat_emoji_button")), Qt::LeftButton);
        EmojiSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = f.window.findChild<EmojiSheet*>()) != nullptr);
        // The emoji is looked up by its text among the cells of the sheet's tab at index 2, so the
        // test relies on 🎉 being in that category.
        sheet->tabBar()->setCurrentIndex(2);
        QAbstractButton* party = nullptr;
        for (QWidget* cell : sheet->cells(2))
            if (auto* button = qobject_cast<QAbstractButton*>(cell); button && button->text() == u"🎉") party = button;
        QVERIFY(party);
        QTest::mouseClick(party, Qt::LeftButton);
        QTRY_COMPARE(view->composer()->text(), result);
        // The composer has focus again after the pick, so typing can go on straight away.
        QVERIFY(view->composer()->hasFocus());
        QCOMPARE(view->composer()->cursorPosition(), caret);
        // Neither the programmatic setText nor the picked emoji stores a draft for c1.
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QString());
    }

    void draftsFollowTheChannel() {
        ScreenFixture f;
        f.state.currentUser = alice();
        // c2 holds a draft before any view exists; c1 starts without one, so the composer opens
        // empty.
        f.state.setDraft(QStringLiteral("c2"), QStringLiteral("for two"));
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|one|0"});
        f.state.messagesByChannel[QStringLiteral("c2")] = messages({"n1|u2|two|0", "n2|u2|more|10"});
        auto* view = f.show(new ChatView(f.context, textChannel("c1")));
        QCOMPARE(view->composer()->text(), QString());
        QTest::keyClicks(view->composer(), QStringLiteral("for one"));
        // A reply is started on c1 so the test can check that switching channels drops it.
        view->_startReply(view->messageModel().messageAt(0));
        QSignalSpy resets(&view->messageModel(), &QAbstractItemModel::modelReset);

        // A channel with another id resets the model exactly once and loads c2's two messages. The
        // composer shows c2's stored draft, and the text typed in c1 is kept as c1's draft.
        view->setChannel(textChannel("c2", "random"));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(view->messageModel().rowCount(), 2);
        QCOMPARE(view->composer()->text(), QStringLiteral("for two"));
        QCOMPARE(view->composer()->placeholderText(), QStringLiteral("Message #random"));
        QVERIFY(!view->replyTo());
        QVERIFY(!shown(view, "chat_reply_banner"));
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("for one"));
        QTRY_COMPARE(f.service.requestsTo("GET", "/channels/c2/messages").size(), std::size_t(1));

        // Another field of the same channel changes nothing.
        view->setChannel(textChannel("c2", "renamed"));
        QCOMPARE(resets.size(), 1);

        // Switching back restores c1's draft into the composer.
        view->setChannel(textChannel("c1"));
        QCOMPARE(view->composer()->text(), QStringLiteral("for one"));
        view->composer()->clear();
        QTest::keyClicks(view->composer(), QStringLiteral("left"));
        // Deleting the view must leave both drafts as they were: the last text typed in c1 and the
        // untouched c2 draft.
        delete view;
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QStringLiteral("left"));
        QCOMPARE(f.state.draftFor(QStringLiteral("c2")), QStringLiteral("for two"));
    }

    // What a send hands AppState: the trimmed text, the recipients and the replied-to id; white space alone sends
    // nothing.
    void sending_data() {
        // askedFor lists the users whose device lists the session was asked for when sending.
        QTest::addColumn<bool>("dm");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("askedFor");
        // In a server channel every loaded member is asked for, alice herself included.
        QTest::newRow("server channel") << false << "" << QStringList{"u1", "u2", "u3"};
        // In a direct message with a stored peer, only alice and the peer are asked for.
        QTest::newRow("direct message") << true << "u3" << QStringList{"u1", "u3"};
        // Without a stored peer, the peer is taken from the messages: u2 wrote m1, so alice and u2
        // are asked for.
        QTest::newRow("direct message without peer") << true << "" << QStringList{"u1", "u2"};
    }
    void sending() {
        QFETCH(bool, dm);
        QFETCH(QString, peer);
        QFETCH(QStringList, askedFor);
        ScreenFixture f;
        SignedIn session(f);
        f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob"),
                                                         member("u3", "carol")};
        if (!peer.isEmpty()) f.state.dmPeerByChannel[QStringLiteral("c1")] = peer;
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|question?|0"});
        auto* view = f.show(new ChatView(f.context, dm ? dmChannel() : textChannel()));
        MessageListModel& model = view->messageModel();
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Return on whitespace alone adds no row and leaves the composer's text as it is.
        view->composer()->setText(QStringLiteral("   "));
        QTest::keyClick(view->composer(), Qt::Key_Return);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(view->composer()->text(), QStringLiteral("   "));

        view->_startReply(model.messageAt(0));
        view->composer()->setText(QStringLiteral("  an answer  "));
        // The send button adds one row at once, before the service answers. The row holds the
        // trimmed text, is marked pending and shows the replied-to text; the composer and reply
        // are cleared.
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("chat_send_button")), Qt::LeftButton);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.size(), 1);
        const QModelIndex row = model.index(1);
        QCOMPARE(row.data(Qt::DisplayRole).toString(), QStringLiteral("an answer"));
        QVERIFY(row.data(MessageListModel::PendingRole).toBool());
        QCOMPARE(row.data(MessageListModel::ReplyTextRole).toString(), QStringLiteral("question?"));
        QCOMPARE(view->composer()->text(), QString());
        QVERIFY(!view->replyTo());
        QVERIFY(!shown(view, "chat_reply_banner"));

        // The send goes out as a MESSAGE_CREATE frame carrying the channel and the replied-to
        // message id.
        QTRY_COMPARE(f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).size(), std::size_t(1));
        const Json frame = f.service.framesOfType(QStringLiteral("MESSAGE_CREATE")).front().at("d");
        QCOMPARE(frame.at("channelId"), Json("c1"));
        QCOMPARE(frame.at("replyToId"), Json("m1"));
        // The service's answer clears the pending mark through dataChanged on the same row, not
        // through a second insert, so the insert count stays at 1.
        QTRY_VERIFY(!model.index(1).data(MessageListModel::PendingRole).toBool());
        QVERIFY(!model.index(1).data(MessageListModel::FailedRole).toBool());
        QCOMPARE(inserted.size(), 1);
        QVERIFY(!changed.isEmpty());
        const auto asked = session.deviceListsAskedFor();
        QCOMPARE(QStringList(asked.begin(), asked.end()), askedFor);
    }

    void editing() {
        ScreenFixture f;
        SignedIn session(f);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u1|first try|0", "m2|u2|ok|10"});
        // The members are loaded: an edit in a server channel goes to them.
        f.state.membersByServer[QStringLiteral("s1")] = {member("u1", "alice"), member("u2", "bob")};
        auto* view = f.show(new ChatView(f.context, textChannel()));
        // A reply is started first to show that starting an edit drops it.
        view->_startReply(view->messageModel().messageAt(1));
        view->_startEdit(view->messageModel().messageAt(0));
        QVERIFY(!view->replyTo());
        QCOMPARE(view->composer()->text(), QStringLiteral("first try"));
        // The caret is placed at the end of the text: "first try" has 9 characters.
        QCOMPARE(view->composer()->cursorPosition(), 9);
        QCOMPARE(textOf(view, "chat_banner_text"), QStringLiteral("Editing message"));

        // Refused: the banner and the text stay for another attempt.
        f.service.replyOnce("PATCH", "/messages/m1", scripted::Reply::error(500, QStringLiteral("boom")));
        view->composer()->setText(QStringLiteral("second try"));
        QTest::keyClick(view->composer(), Qt::Key_Return);
        QTRY_COMPARE(f.service.requestsTo("PATCH", "/messages/m1").size(), std::size_t(1));
        // A failure cannot be awaited with QTRY, so there is a short wait for the error to be
        // handled before the checks.
        QTest::qWait(50);
        // After the 500 the view stays in edit mode, keeps the new text for another attempt and
        // leaves the stored message unchanged.
        QVERIFY(view->editing());
        QCOMPARE(view->composer()->text(), QStringLiteral("second try"));
        QCOMPARE(view->messageModel().messageAt(0).plaintext, QStringLiteral("first try"));

        QSignalSpy changed(&view->messageModel(), &QAbstractItemModel::dataChanged);
        f.service.replyOnce("PATCH", "/messages/m1", scripted::Reply::json(200));
        QTest::keyClick(view->composer(), Qt::Key_Return);
        // On success the row's text and edited mark change through one dataChanged on row 0. The
        // row count stays at 2, and the banner and composer are cleared.
        QTRY_VERIFY(!view->editing());
        QCOMPARE(view->composer()->text(), QString());
        QVERIFY(!shown(view, "chat_reply_banner"));
        QCOMPARE(view->messageModel().messageAt(0).plaintext, QStringLiteral("second try"));
        QVERIFY(view->messageModel().index(0).data(MessageListModel::EditedRole).toBool());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.front().at(0).value<QModelIndex>().row(), 0);
        QCOMPARE(view->messageModel().rowCount(), 2);
    }

    // The hover toolbar offers Edit and Delete on own messages only; Delete asks nothing.
    void toolbarAndDeletion() {
        ScreenFixture f;
        f.state.currentUser = alice();
        // m1 belongs to bob and m2 to alice, the current user, so only m2 qualifies for Edit and
        // Delete.
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|theirs|0", "m2|u1|mine|600"});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageToolbar* toolbar = view->messageList()->toolbar();
        hover(view, QStringLiteral("m1"));
        QVERIFY(toolbar->isVisible());
        // On someone else's message the toolbar still shows, but Edit and Delete are hidden.
        QVERIFY(!toolbar->editButton()->isVisible() && !toolbar->deleteButton()->isVisible());
        QCOMPARE(toolbar->replyButton()->toolTip(), QStringLiteral("Reply"));
        // Reply from the toolbar sets replyTo and shows the banner with the replied-to text after
        // "Replying to: ".
        QTest::mouseClick(toolbar->replyButton(), Qt::LeftButton);
        QCOMPARE(view->replyTo()->id, QStringLiteral("m1"));
        QCOMPARE(textOf(view, "chat_banner_text"), QStringLiteral("Replying to: theirs"));
        f.grab(nullptr, QStringLiteral("chat-toolbar-reply.png"));

        hover(view, QStringLiteral("m2"));
        QVERIFY(toolbar->editButton()->isVisible() && toolbar->deleteButton()->isVisible());
        QCOMPARE(toolbar->deleteButton()->toolTip(), QStringLiteral("Delete"));
        // The toolbar floats 8 pixels from the row's right edge.
        const QRect row = view->messageList()->visualRect(view->messageModel().index(1));
        QCOMPARE(toolbar->geometry().right(), row.right() - 8);

        QSignalSpy removed(&view->messageModel(), &QAbstractItemModel::rowsRemoved);
        // The first delete is refused with 403: the row stays, since a failure is awaited only by
        // the short wait below.
        f.service.replyOnce("DELETE", "/messages/m2", scripted::Reply::error(403, QStringLiteral("forbidden")));
        QTest::mouseClick(toolbar->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE(f.service.requestsTo("DELETE", "/messages/m2").size(), std::size_t(1));
        QTest::qWait(50);
        QCOMPARE(view->messageModel().rowCount(), 2);
        f.service.replyOnce("DELETE", "/messages/m2", scripted::Reply::json(200));
        // Delete acts on the click with no confirmation step; on success exactly one row is
        // removed and the toolbar hides, its row being gone.
        QTest::mouseClick(toolbar->deleteButton(), Qt::LeftButton);
        QTRY_COMPARE(view->messageModel().rowCount(), 1);
        QCOMPARE(removed.size(), 1);
        QVERIFY(!toolbar->isVisible());
    }

    // A chip with the own reaction removes it; another chip adds the user; the menu's emoji toggles too.
    void reactions() {
        ScreenFixture f;
        f.state.currentUser = alice();
        // m1 has 👍 from u1 and u2 and 🔥 from u3; alice is u1, so chip 0 holds her own reaction and
        // chip 1 does not.
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hi|0|x=👍:u1:u2,x=🔥:u3"});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        auto* list = view->messageList();
        auto* rows = qobject_cast<MessageRowDelegate*>(list->itemDelegate());
        settle(view);
        const QRect rowRect = list->visualRect(view->messageModel().index(0));
        // Chip rectangles are row-local and are taken once here; each click adds the row's
        // top-left to turn them into viewport coordinates.
        const auto g = rows->geometry(0);

        // reply() scripts answers for every matching request, unlike replyOnce. The DELETE path
        // carries the emoji percent-encoded.
        f.service.reply("DELETE", "/messages/m1/reactions/%F0%9F%91%8D", scripted::Reply::json(200));
        f.service.reply("POST", "/messages/m1/reactions", scripted::Reply::json(200));
        // Clicking the chip with the own reaction removes it: one DELETE, and 👍 drops from two
        // users to one.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.chips[0].second.center() + rowRect.topLeft());
        QTRY_COMPARE(f.service.requestsTo("DELETE", "/messages/m1/reactions/%F0%9F%91%8D").size(), std::size_t(1));
        QTRY_COMPARE(view->messageModel().messageAt(0).reactions->at(QStringLiteral("👍")).size(), std::size_t(1));

        // Clicking a chip without the own reaction adds alice: a POST whose body names the emoji,
        // and 🔥 goes from one user to two.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, g.chips[1].second.center() + rowRect.topLeft());
        QTRY_COMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").size(), std::size_t(1));
        QCOMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").back().json(), (Json{{"emoji", "🔥"}}));
        QTRY_COMPARE(view->messageModel().messageAt(0).reactions->at(QStringLiteral("🔥")).size(), std::size_t(2));

        hover(view, QStringLiteral("m1"));
        QTest::mouseClick(list->toolbar()->reactButton(), Qt::LeftButton);
        QuickReactionMenu* menu = QuickReactionMenu::current(view);
        QVERIFY(menu);
        // The quick menu holds 9 entries; the panel sits at (200, 200) in the menu, so the first
        // entry lies at least 200 pixels down in the window.
        QCOMPARE(menu->entries().size(), 9);
        QCOMPARE(menu->entries().first()->mapTo(view->window(), QPoint(0, 0)).y() >= 200, true);
        QCOMPARE(menu->findChild<QWidget*>(QStringLiteral("chat_quick_reactions_panel"))->pos(), QPoint(200, 200));
        QCOMPARE(menu->entries()[1]->height(), 48);
        // Entry 1 is the heart and the last entry is "More..."; entry 1 is also the button clicked
        // below.
        QCOMPARE(qobject_cast<QPushButton*>(menu->entries()[1])->text(), QStringLiteral("\u2764\uFE0F"));
        QCOMPARE(qobject_cast<QPushButton*>(menu->entries().last())->text(), QStringLiteral("More..."));
        {
            // The menu stands off the chat: its edge differs from the chat just outside it.
            const QImage shot = f.grab(nullptr, QStringLiteral("chat-quick-reactions.png"));
            QWidget* panel = menu->findChild<QWidget*>(QStringLiteral("chat_quick_reactions_panel"));
            // The point is on the panel's left edge at half its height; it is compared with the
            // pixel 3 pixels to its left, outside the panel.
            const QPoint edge = panel->mapTo(&f.window, QPoint(0, panel->height() / 2));
            const int step = qAbs(qGray(shot.pixel(edge)) - qGray(shot.pixel(edge - QPoint(3, 0))));
            // The two grey levels must differ by at least 16 for the panel to stand off the chat
            // behind it.
            QVERIFY2(step >= 16, qPrintable(QStringLiteral("edge differs by %1").arg(step)));
        }
        // Picking an emoji posts it as a reaction and closes the menu.
        QTest::mouseClick(menu->entries()[1], Qt::LeftButton);
        QTRY_COMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").size(), std::size_t(2));
        QCOMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").back().json(),
                 (Json{{"emoji", "\u2764\uFE0F"}}));
        QVERIFY(!QuickReactionMenu::current(view));

        // Dismissed: nothing is sent. The menu's layer took the pointer off the row, so the toolbar shows again only
        // when the pointer comes back.
        QVERIFY(!list->toolbar()->isVisible());
        hover(view, QStringLiteral("m1"));
        QTest::mouseClick(list->toolbar()->reactButton(), Qt::LeftButton);
        QVERIFY(QuickReactionMenu::current(view));
        // The click at (5, 5) lands on the menu's layer far from the panel at (200, 200), which
        // dismisses the menu.
        QTest::mouseClick(QuickReactionMenu::current(view), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!QuickReactionMenu::current(view));
        // Nothing can be awaited for a request that should not come, so a short wait precedes the
        // check that the POST count is still 2.
        QTest::qWait(50);
        QCOMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").size(), std::size_t(2));
    }

    // The emoji sheet puts its emoji at the caret without counting as typing, and "More..." toggles its choice.
    void emojiSheet() {
        ScreenFixture f;
        SignedIn session(f);
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|hi|0"});
        auto* view = f.show(new ChatView(f.context, textChannel()));
        // The first emoji of the first category is what pickFirst clicks, since cells(0).front()
        // is that category's first cell.
        const QString first = EmojiSheet::categories().front().emoji.front();
        auto pickFirst = [&] {
            EmojiSheet* sheet = nullptr;
            // The sheet opens asynchronously, so pickFirst waits until it exists in the window
            // before clicking.
            QTRY_VERIFY((sheet = f.window.findChild<EmojiSheet*>()) != nullptr);
            QTest::mouseClick(sheet->cells(0).front(), Qt::LeftButton);
        };
        view->composer()->setText(QStringLiteral("ab"));
        view->composer()->setCursorPosition(1);
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("chat_emoji_button")), Qt::LeftButton);
        pickFirst();
        QTRY_COMPARE(view->composer()->text(), QStringLiteral("a") + first + QStringLiteral("b"));
        // The caret lands right after the inserted emoji, at 1 plus its length in UTF-16 units.
        QCOMPARE(view->composer()->cursorPosition(), 1 + int(first.size()));
        QTest::qWait(50);
        // Inserting from the sheet sends no TYPING frame and stores no draft.
        QCOMPARE(typingFrames(f), 0);
        QCOMPARE(f.state.draftFor(QStringLiteral("c1")), QString());

        f.service.reply("POST", "/messages/m1/reactions", scripted::Reply::json(200));
        hover(view, QStringLiteral("m1"));
        QTest::mouseClick(view->messageList()->toolbar()->reactButton(), Qt::LeftButton);
        // "More..." opens the emoji sheet for the message; picking from it sends a single reaction
        // POST with that emoji.
        QTest::mouseClick(QuickReactionMenu::current(view)->entries().last(), Qt::LeftButton);
        pickFirst();
        QTRY_COMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").size(), std::size_t(1));
        QCOMPARE(f.service.requestsTo("POST", "/messages/m1/reactions").front().json(),
                 (Json{{"emoji", json::toStd(first)}}));
    }

    // History from the service: known messages keep their texts, the rest of the old list goes, reactions arrive.
    void historyReplacesTheList() {
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.messagesByChannel[QStringLiteral("c1")] = messages({"m1|u2|one|0", "m2|u2|two|60", "m3|u3|three|120"});
        // Builds one history entry as the service would send it, created the given number of
        // minutes after kBase.
        const auto item = [](const char* id, const char* author, int minute) {
            return Json{{"id", id},
                        {"authorId", author},
                        {"senderDeviceId", "dx"},
                        {"messageType", "whisper"},
                        {"ciphertext", "AA=="},
                        {"channelId", "c1"},
                        {"createdAt", json::toStd(kBase.addSecs(minute * 60).toString(Qt::ISODate))}};
        };
        // The reply is held back with after(200), so the model tester and the spy below are
        // attached before the history changes the model.
        f.service.reply("GET", "/channels/c1/messages",
                        scripted::Reply::json(200, Json::array({item("m3", "u3", 2), item("m1", "u2", 0)})).after(200));
        f.service.reply(
            "GET", "/channels/c1/reactions",
            scripted::Reply::json(200, Json::array({{{"messageId", "m1"}, {"emoji", "🎉"}, {"userId", "u1"}}})));
        auto* view = f.show(new ChatView(f.context, textChannel()));
        MessageListModel& model = view->messageModel();
        // QAbstractItemModelTester checks that every change the model makes is signalled
        // consistently.
        QAbstractItemModelTester tester(&model);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // m2, missing from the history, goes in a single rowsRemoved. The rows follow their
        // creation time, m1 then m3, not the reply's order, and keep their local texts.
        QTRY_COMPARE(model.rowCount(), 2);
        QCOMPARE(model.messageAt(0).plaintext, QStringLiteral("one"));
        QCOMPARE(model.messageAt(1).plaintext, QStringLiteral("three"));
        QCOMPARE(removed.size(), 1);
        // The reactions request delivers one reaction on m1 after the history is in.
        QTRY_COMPARE(model.messageAt(0).reactions->size(), std::size_t(1));
    }

    void callButtonShowsTheVoicePanel() {
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.dmPeerByChannel[QStringLiteral("c1")] = QStringLiteral("u2");
        auto* view = f.show(new ChatView(f.context, dmChannel()));
        auto* call = view->findChild<QToolButton*>(QStringLiteral("chat_call_button"));
        QCOMPARE(call->toolTip(), QStringLiteral("Start voice call"));
        // Clicking the call button enters the call: the voice panel shows and the compose box
        // hides.
        QTest::mouseClick(call, Qt::LeftButton);
        QVERIFY(view->inCall());
        QVERIFY(shown(view, "chat_voice_panel"));
        QVERIFY(!shown(view, "chat_compose_box"));
        // The panel's back arrow runs its action after the click (the action may close the panel).
        QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("voiceBack")), Qt::LeftButton);
        // Leaving the call brings the compose box back; the panel is removed later, hence the
        // QTRY.
        QTRY_VERIFY(!view->inCall());
        QVERIFY(shown(view, "chat_compose_box"));
        QTRY_VERIFY(!view->findChild<QWidget*>(QStringLiteral("chat_voice_panel")));

        QTest::mouseClick(call, Qt::LeftButton);
        // Changing the channel while in a call ends it.
        view->setChannel(dmChannel("c2"));
        QVERIFY(!view->inCall());
    }

    void languageChangeRetranslates() {
        ScreenFixture f;
        auto* view = f.show(new ChatView(f.context, textChannel()));
        QCOMPARE(view->composer()->placeholderText(), QStringLiteral("Message #general"));
        f.setLanguage(QStringLiteral("de"));
        // The new language reaches the view asynchronously, so the placeholder is awaited. The
        // encrypted label is read only after that, once the change has arrived.
        QTRY_COMPARE(view->composer()->placeholderText(), QStringLiteral("Nachricht an #general"));
        QCOMPARE(textOf(view, "chat_encrypted_label"), QStringLiteral("Ende-zu-Ende-verschlüsselt"));
    }

    // Renders a conversation in both styles and two densities for a look against the design.
    void renders_data() {
        QTest::addColumn<bool>("bubbles");
        // density is passed to the theme as messageDensity: 1.0 for the normal rows and 0.5 for
        // the compact run.
        QTest::addColumn<double>("density");
        QTest::newRow("bubbles") << true << 1.0;
        QTest::newRow("flat") << false << 1.0;
        QTest::newRow("bubbles compact") << true << 0.5;
    }
    void renders() {
        QFETCH(bool, bubbles);
        QFETCH(double, density);
        ScreenFixture f;
        f.state.currentUser = alice();
        f.state.membersByServer[QStringLiteral("s1")] = {member("u2", "bob", -16711936), member("u3", "carol")};
        f.state.messagesByChannel[QStringLiteral("c1")] = messages(
            {"m1|u2|Hey, has anyone tried the new build?|0", "m2|u2|It starts in half the time here.|30",
             "m3|u1|Yes! Works fine on my machine.|90|x=👍:u1:u2,x=🎉:u3", "m4|u3|Nice 🔥|400|r=m3",
             "m5|u3|A long message that needs more than one line of the list to show itself whole, so it wraps "
             "at word boundaries and keeps its marks on the last line.|420|e",
             "local-1|u1|sending this one|500|p", "local-2|u1|this one never went out|510"});
        f.state.typingByChannel[QStringLiteral("c1")].insert(QStringLiteral("u2"));
        // The theme is applied and awaited before the view is built, so the first layout already
        // uses the chosen style and density.
        awaitTask(f.theme.apply(f.theme.tokens().copyWith({.bubbleStyle = bubbles, .messageDensity = density})));
        auto* view = f.show(new ChatView(f.context, textChannel()));
        // A reply is started on row 3 (m4) so the banner shows in the rendered shot.
        view->_startReply(view->messageModel().messageAt(3));
        settle(view);
        const QImage image =
            f.grab(nullptr, QStringLiteral("chat-%1.png").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        const ThemeTokens& t = f.theme.tokens();
        auto* rows = qobject_cast<MessageRowDelegate*>(view->messageList()->itemDelegate());
        // Row 2 is m3, written by alice, whose box is the one probed.
        const QRect own = view->messageList()->visualRect(view->messageModel().index(2));
        const QRect box = rows->geometry(2).box.translated(own.topLeft());
        // Inside the bubble left of its text; without bubbles the row's background shows there.
        const QPoint probe = bubbles ? QPoint(box.left() + 5, box.center().y()) : QPoint(box.left() + 1, box.top() + 1);
        const QPoint inBox = view->messageList()->viewport()->mapTo(&f.window, probe);
        QCOMPARE(image.pixelColor(inBox).rgba(), bubbles ? t.accent : t.background2);
        // The point (200, 47) in the header must have the background0 colour.
        const QPoint header =
            view->findChild<QWidget*>(QStringLiteral("chat_header"))->mapTo(&f.window, QPoint(200, 47));
        QCOMPARE(image.pixelColor(header).rgba(), t.background0);
    }
};

// QTEST_MAIN creates the application and runs every slot of TestChatView. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestChatView)
#include "test_chat_view.moc"
