/*
 * Exercises the widget layer: the Navigator's page stack and the results its pushes return, the
 * OverlayHost's dialogs and bottom sheets (result, dismissal, placement, growth, margin and
 * focus), BottomMessage's single timed message, the icon font and its drawing, and emoji detection
 * and colour drawing. Pushes and overlays return tasks, and the await helper records each one's
 * end in an Outcome, so a test can pop or close and then check whether, and with what, that task
 * finished. Timed behaviour runs on a FakeClock that the test advances by hand, and deferred
 * deletes are flushed explicitly before checking what is gone.
 */
#include "l10n/l.h"
#include "screens/admin/admin_dialogs.h"
#include "screens/server/invites_tab.h"
#include "support/fake_clock.h"
#include "theme/font_library.h"
#include "widgets/bottom_message.h"
#include "widgets/emoji_text.h"
#include "widgets/material_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QRawFont>
#include <QVBoxLayout>
#include "support/qt_test.h"

using namespace std::chrono_literals;

namespace {

// Records the result of an awaited push or overlay.
struct Outcome {
    // Set only after the awaited task has returned, so a push still waiting and one that finished
    // with a null value stay distinguishable.
    bool done = false;
    QVariant value;
};

// Callers drop the returned task; value and done are written together, once the awaited push or
// overlay yields its result.
QCoro::Task<> await(QCoro::Task<QVariant> task, Outcome& out) {
    out.value = co_await task;
    out.done = true;
}

// Counts pixels that differ exactly from the background, so every antialiased edge counts as ink;
// a 32x32 image gives at most 1024.
int inkPixels(const QImage& image, QRgb background) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) ++n;
    return n;
}

}  // namespace

class TestWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each push is answered only when its own page is popped, not when a page above it goes.
    void pushReturnsThePoppedResult() {
        auto* root = new QLabel(QStringLiteral("root"));
        Navigator nav(root);
        auto* page = new QLabel(QStringLiteral("page"));
        Outcome first, second;
        await(nav.push(page), first);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.top(), page);
        // Navigator::of leads from a pushed page back to the stack that holds it.
        QCOMPARE(Navigator::of(page), &nav);
        auto* above = new QLabel(QStringLiteral("above"));
        await(nav.push(above), second);
        QVERIFY(!first.done);

        // A pop with a value completes only the top push: second gets "picked" while first still
        // waits.
        QVERIFY(nav.pop(QStringLiteral("picked")));
        QVERIFY(second.done);
        QCOMPARE(second.value.toString(), QStringLiteral("picked"));
        QVERIFY(!first.done);
        QCOMPARE(nav.top(), page);

        // A pop without a value completes first with a null QVariant.
        QVERIFY(nav.pop());
        QVERIFY(first.done);
        QVERIFY(first.value.isNull());
        // The root page stays.
        QVERIFY(!nav.pop());
        QCOMPARE(nav.top(), root);
    }

    // Destroying the navigator completes a push still open with a null value instead of leaving
    // its awaiter hanging.
    void openPagesCompleteWhenTheStackGoes() {
        Outcome out;
        {
            Navigator nav(new QWidget);
            await(nav.push(new QWidget), out);
        }
        QVERIFY(out.done);
        QVERIFY(out.value.isNull());
    }

    void dialogResultAndDismissal() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        // A second call returns the same host, so all overlays of one window share it.
        OverlayHost* host = OverlayHost::of(&window);
        QCOMPARE(OverlayHost::of(&window), host);

        auto* content = new QWidget;
        auto* ok = new QWidget(content);
        Outcome chosen;
        await(host->showDialog(content), chosen);
        QCOMPARE(host->count(), 1);
        QVERIFY(host->isVisible());
        // The dialog sits centred in the window.
        const QRect frame = content->parentWidget()->geometry();
        QVERIFY2(
            qAbs(frame.center().x() - 400) <= 1 && qAbs(frame.center().y() - 300) <= 1,
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // close finds the overlay from any widget inside the content (ok is a child of it) and
        // completes its task with 42.
        QVERIFY(OverlayHost::close(ok, 42));  // closing from a widget inside the content
        QVERIFY(chosen.done);
        QCOMPARE(chosen.value.toInt(), 42);
        QVERIFY(!host->isVisible());

        // A tap on the scrim dismisses with no result; a non-dismissible sheet stays.
        Outcome dismissed, kept;
        // false makes the sheet non-dismissible; the dialog opens above it, so the first scrim
        // click at (5, 5) closes only the dialog, with a null value, and the second reaches the
        // sheet, which stays.
        await(host->showBottomSheet(new QLabel(QStringLiteral("sheet")), false), kept);
        await(host->showDialog(new QLabel(QStringLiteral("dialog"))), dismissed);
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(dismissed.done);
        QVERIFY(dismissed.value.isNull());
        QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!kept.done);
        // The sheet is docked to the bottom edge.
        QCOMPARE(host->topContent()->parentWidget()->geometry().bottom(), window.height() - 1);
        QVERIFY(host->closeTop(QStringLiteral("done")));
        QCOMPARE(kept.value.toString(), QStringLiteral("done"));
    }

    // A dialog that grows while it is open (an error line appears, a wrapping text) gets the room it needs, so
    // nothing in it is squeezed or cut.
    void openDialogGrowsWithItsContent_data() {
        QTest::addColumn<int>("lines");
        QTest::newRow("one more line") << 1;
        QTest::newRow("a wrapping paragraph") << 6;
    }
    void openDialogGrowsWithItsContent() {
        QFETCH(int, lines);
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* hint = new QLabel(QStringLiteral("Add this account to your authenticator app and type the code below."));
        hint->setWordWrap(true);
        column->addWidget(hint);
        // QStringList(n, s) repeats the sentence n times: one copy adds a single line, six wrap
        // over several.
        auto* error = new QLabel(QStringList(lines, QStringLiteral("Wrong code, try again.")).join(u' '));
        error->setWordWrap(true);
        // Hidden at open, so the frame is first sized without it; showing it later is what must
        // grow the frame.
        error->hide();
        column->addWidget(error);
        Outcome out;
        await(OverlayHost::of(&window)->showDialog(content), out);
        // Lets the host lay out the frame before its height is taken as the baseline.
        QCoreApplication::processEvents();
        QWidget* frame = content->parentWidget();
        const int before = frame->height();
        error->show();
        QTRY_VERIFY(frame->height() > before);
        // heightForWidth gives what the wrapped text needs at its current width; any less height
        // would cut lines off.
        QTRY_VERIFY(hint->height() >= hint->heightForWidth(hint->width()));
        QVERIFY(error->height() >= error->heightForWidth(error->width()));
        // The grown frame is re-placed so it stays centred on the window's vertical middle, 300.
        QVERIFY(qAbs(frame->geometry().center().y() - 300) <= 1);
    }

    // The overlay's surface gives a dialog its margin once: the title of every dialog stands 24 pixels inside it.
    void dialogsHaveOneMarginAroundTheirContent_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("a plain content") << 0;
        QTest::newRow("ban") << 1;
        QTest::newRow("new invite") << 2;
    }
    void dialogsHaveOneMarginAroundTheirContent() {
        QFETCH(int, which);
        QWidget window;
        window.resize(800, 600);
        window.show();
        const L& l = lookupL(QStringLiteral("en"));
        QWidget* content = nullptr;
        if (which == 0) {
            content = new QWidget;
            auto* column = new QVBoxLayout(content);
            // The plain content brings no margin of its own, so the 24 pixels can only come from
            // the surface.
            column->setContentsMargins(0, 0, 0, 0);
            auto* title = new QLabel(QStringLiteral("Title"));
            title->setObjectName(QStringLiteral("dialogTitle"));
            column->addWidget(title);
        } else if (which == 1) {
            content = new admin_dialogs::BanDialog(l, QStringLiteral("bob#0042"), Qt::red);
        } else {
            content = new CreateInviteDialog(l);
        }
        Outcome out;
        await(OverlayHost::of(&window)->showDialog(content), out);
        QCoreApplication::processEvents();
        // Each variant must name its title dialogTitle for this lookup to find it.
        auto* title = content->findChild<QWidget*>(QStringLiteral("dialogTitle"));
        QVERIFY(title);
        QWidget* surface = content->parentWidget();
        QCOMPARE(surface->objectName(), QStringLiteral("overlayDialog"));
        // Mapping the title's origin into the surface gives its offset; (24, 24) means one margin,
        // not the content's plus the surface's.
        QCOMPARE(title->mapTo(surface, QPoint()), QPoint(24, 24));
    }

    // Presses that the dialog's own widgets leave unhandled stay in the dialog; the focus goes back to where it was,
    // and a text field keeps its selection while the dialog holds the focus.
    void dialogKeepsItsPressesAndGivesTheFocusBack() {
        QWidget window;
        window.resize(800, 600);
        auto* field = new QLineEdit(QStringLiteral("hello world"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Selects "world": five characters from index 6 of "hello world".
        field->setSelection(6, 5);
        OverlayHost* host = OverlayHost::of(&window);

        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("a plain line"), content);
        auto* input = new QLineEdit(content);
        layout->addWidget(label);
        layout->addWidget(input);
        // The focus proxy sends the dialog's focus into input when it opens.
        content->setFocusProxy(input);
        Outcome out;
        await(host->showDialog(content), out);
        QVERIFY(input->hasFocus());
        // The field lost the focus, yet its selection is still there.
        QCOMPARE(field->selectedText(), QStringLiteral("world"));

        // A label, the bare content and the frame's inner corner all swallow the press; none of
        // them reaches the scrim, so the dialog stays open.
        QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseClick(content->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(!out.done);
        QCOMPARE(host->count(), 1);

        // Closing gives the focus back to field, which held it before the dialog opened.
        QVERIFY(host->closeTop(1));
        QVERIFY(out.done);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), QStringLiteral("world"));
    }

    void bottomMessageReplacesAndHides() {
        FakeClock clock;
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* child = new QWidget(&window);
        // Shown from a child, the message is placed on its window, in the lower half above the
        // bottom edge.
        BottomMessage* first = BottomMessage::show(child, QStringLiteral("Saved"), 4s, clock);
        QCOMPARE(first->parentWidget(), &window);
        QVERIFY(first->isVisible());
        QVERIFY(first->geometry().bottom() < window.height());
        QVERIFY(first->geometry().top() > window.height() / 2);
        clock.advance(3s);
        // A second show within the first's time reuses the same widget with the new text and a
        // fresh four seconds, ending at 7s.
        BottomMessage* second = BottomMessage::show(&window, QStringLiteral("Copied"), 4s, clock);
        QCOMPARE(second, first);  // one message at a time
        QCOMPARE(second->text(), QStringLiteral("Copied"));
        // At 6s the first message's end, 4s, has passed; the second's, 7s, has not.
        clock.advance(3s);  // the first message's time has passed, the second's not
        // Flushing deferred deletes would remove a message whose time was up, so current still
        // finding second proves it lives on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(BottomMessage::current(&window), second);
        clock.advance(1s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!BottomMessage::current(&window));
    }

    void iconFontHasTheGlyphs() {
        // ensureFamily must succeed before the font is built; the raw font's family name then
        // shows the icon font itself was resolved, not a fallback.
        QVERIFY(font_library::ensureFamily(font_library::iconFamily()));
        QFont font(font_library::iconFamily());
        font.setPixelSize(24);
        const QRawFont raw = QRawFont::fromFont(font);
        QCOMPARE(raw.familyName(), font_library::iconFamily());
        // Any code point missing from the font fails with its value printed in hex.
        for (char32_t c : {icons::add,    icons::arrowBack, icons::call,     icons::callEnd,      icons::chat,
                           icons::check,  icons::close,     icons::delete_,  icons::edit,         icons::emoji,
                           icons::group,  icons::headset,   icons::home,     icons::lock,         icons::mic,
                           icons::micOff, icons::moreVert,  icons::person,   icons::personAdd,    icons::reply,
                           icons::search, icons::send,      icons::settings, icons::systemUpdate, icons::volumeUp})
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString::number(uint(c), 16)));
    }

    void iconDrawsItsGlyph() {
        const QImage drawn = MaterialIcon::pixmap(icons::settings, Qt::white, 32).toImage();
        // On the transparent background, more than 50 painted pixels shows a glyph was drawn
        // rather than a blank image.
        const int ink = inkPixels(drawn, qRgba(0, 0, 0, 0));
        QVERIFY2(ink > 50, qPrintable(QString::number(ink)));
        // Another code point draws another shape.
        QVERIFY(MaterialIcon::pixmap(icons::add, Qt::white, 32).toImage() != drawn);
    }

    void emojiOnlyText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("only");
        // Joiners, variation selectors, regional-indicator pairs, skin-tone modifiers and spaces
        // between emoji all keep a text emoji-only; empty text and a lone joiner do not count.
        QTest::newRow("one emoji") << QStringLiteral("😀") << true;
        QTest::newRow("family with joiners") << QStringLiteral("👨‍👩‍👧") << true;
        QTest::newRow("heart with selector") << QStringLiteral("❤️") << true;
        QTest::newRow("flag") << QStringLiteral("🇵🇱") << true;
        QTest::newRow("skin tone") << QStringLiteral("👍🏽 👍") << true;
        QTest::newRow("mixed") << QStringLiteral("hi 😀") << false;
        QTest::newRow("plain") << QStringLiteral("hello") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("joiner alone") << QStringLiteral("\u200D") << false;
    }
    void emojiOnlyText() {
        QFETCH(QString, text);
        QFETCH(bool, only);
        QCOMPARE(emoji_text::isEmojiOnly(text), only);
        QFont base(QStringLiteral("Inter"));
        const QFont font = emoji_text::fontFor(text, base);
        // Emoji-only text gets the emoji family as its single family.
        if (only) {
            QCOMPARE(font.families(), QStringList{font_library::emojiFamily()});
        } else {
            // Mixed text keeps its font; the emoji come from the family's first substitute.
            QCOMPARE(font.families(), base.families());
            QCOMPARE(QFont::substitutes(QStringLiteral("Inter")).value(0).toLower(),
                     font_library::emojiFamily().toLower());
        }
    }

    void emojiDrawsInColour() {
        EmojiLabel label(QStringLiteral("😀"));
        QFont f = label.font();
        f.setPixelSize(40);
        label.setFont(f);
        label.resize(64, 64);
        const QImage image = label.grab().toImage();
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A monochrome glyph has saturation near zero, so over 100 bright, strongly
                // saturated pixels in the 64x64 grab shows the emoji was drawn in colour.
                if (c.saturation() > 120 && c.value() > 120) ++coloured;
            }
        QVERIFY2(coloured > 100, qPrintable(QString::number(coloured)));
    }
};

QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
