#include "core/preferences.h"
#include "l10n/l.h"
#include "l10n/locale_provider.h"
#include "support/await_task.h"
#include "widgets/localised_widget.h"
#include "widgets/stacking_split.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include "support/qt_test.h"

namespace {

// One text of the widget kit's language base, counted each time it is read.
class CancelLabel : public LocalisedWidget {
public:
    explicit CancelLabel(LocaleProvider& locale, QWidget* parent = nullptr)
        : LocalisedWidget(locale, parent), _label(new QLabel(this)) {
        retranslateNow();
    }
    QString text() const { return _label->text(); }
    int reads = 0;

protected:
    void retranslate(const L& l) override {
        ++reads;
        _label->setText(l.twoFactorCancel());
    }

private:
    QLabel* _label;
};

QString cancelIn(const char* language) {
    return lookupL(QString::fromLatin1(language)).twoFactorCancel();
}

// A list of a given minimum width beside a detail, in a row of an owner of a given width.
struct Split {
    QWidget owner;
    QHBoxLayout* row = new QHBoxLayout(&owner);
    QWidget* list = new QWidget(&owner);
    QWidget* divider = new QWidget(&owner);
    QWidget* detail = new QWidget(&owner);
    StackingSplit split{500, 200, 150};
    explicit Split(int listMinimum) {
        auto* column = new QVBoxLayout(list);
        column->setContentsMargins(0, 0, 0, 0);
        auto* content = new QWidget(list);
        content->setMinimumWidth(listMinimum);
        column->addWidget(content);
        row->addWidget(list);
        row->addWidget(divider);
        row->addWidget(detail, 1);
        split.setParts(row, list, divider);
    }
};

}  // namespace

class TestWidgetKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Preferences::useFile(QString()); }

    // Before it sits in a language scope a widget speaks the provider's language; inside one, the scope's; a move
    // into a scope and a change of the provider's language read the texts again.
    void localisedTextsFollowTheScope() {
        QVERIFY(cancelIn("de") != cancelIn("en") && cancelIn("pl") != cancelIn("de"));
        LocaleProvider locale;
        awaitTask(locale.setLocale(QLocale(QLocale::German)));
        QWidget scope;  // outlives the widget, which may end inside it
        scope.setProperty(l10n::kScopeProperty, QStringLiteral("pl"));
        CancelLabel widget(locale);
        QCOMPARE(widget.text(), cancelIn("de"));

        widget.setParent(&scope);
        QCOMPARE(widget.text(), cancelIn("pl"));

        scope.setProperty(l10n::kScopeProperty, QStringLiteral("en"));
        const int before = widget.reads;
        awaitTask(locale.setLocale(QLocale(QLocale::Polish)));
        QVERIFY(widget.reads > before);
        QCOMPARE(widget.text(), cancelIn("en"));

        widget.setParent(nullptr);
        QCOMPARE(widget.text(), cancelIn("pl"));
        awaitTask(locale.setLocale(std::nullopt));
    }

    void stacksBelowItsWidth_data() {
        QTest::addColumn<QList<int>>("widths");  // the owner's widths, in turn
        QTest::addColumn<QList<bool>>("changed");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("wide stays side by side") << QList<int>{800, 500} << QList<bool>{false, false} << false;
        QTest::newRow("one below the width stacks") << QList<int>{499} << QList<bool>{true} << true;
        QTest::newRow("narrow again changes nothing") << QList<int>{300, 200} << QList<bool>{true, false} << true;
        QTest::newRow("back to the width") << QList<int>{300, 500} << QList<bool>{true, true} << false;
    }
    void stacksBelowItsWidth() {
        QFETCH(QList<int>, widths);
        QFETCH(QList<bool>, changed);
        QFETCH(bool, stacked);
        Split s(120);
        for (int i = 0; i < widths.size(); ++i) QCOMPARE(s.split.arrange(widths[i]), changed[i]);
        QCOMPARE(s.split.stacked(), stacked);
        QCOMPARE(s.row->direction(), stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        if (stacked) {
            QCOMPARE(s.list->minimumWidth(), 0);
            QCOMPARE(s.list->maximumWidth(), QWIDGETSIZE_MAX);
            QCOMPARE(s.list->maximumHeight(), 150);
            QCOMPARE(s.divider->maximumHeight(), 1);
            QCOMPARE(s.divider->maximumWidth(), QWIDGETSIZE_MAX);
        } else {
            QCOMPARE(s.list->minimumWidth(), 200);
            QCOMPARE(s.list->maximumWidth(), 200);
            QCOMPARE(s.list->maximumHeight(), QWIDGETSIZE_MAX);
            QCOMPARE(s.divider->maximumWidth(), 1);
            QCOMPARE(s.divider->maximumHeight(), QWIDGETSIZE_MAX);
        }
    }

    // Side by side, the owner may shrink to what the stacked arrangement needs; stacked, it needs what it lays out.
    void minimumSizeAllowsTheStackedArrangement_data() {
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<int>("listMinimum");
        QTest::addColumn<int>("detailWidth");
        QTest::addColumn<int>("width");
        QTest::newRow("the detail is the wider") << false << 120 << 260 << 260;
        QTest::newRow("the list is the wider") << false << 300 << 260 << 300;
        QTest::newRow("never wider than laid out") << false << 300 << 900 << 640;
        QTest::newRow("stacked: as laid out") << true << 120 << 260 << 640;
    }
    void minimumSizeAllowsTheStackedArrangement() {
        QFETCH(bool, stacked);
        QFETCH(int, listMinimum);
        QFETCH(int, detailWidth);
        QFETCH(int, width);
        Split s(listMinimum);
        if (stacked) s.split.arrange(100);
        QCOMPARE(s.split.minimumSize(QSize(640, 480), detailWidth), QSize(width, 480));
    }
};

QTEST_MAIN(TestWidgetKit)
#include "test_widget_kit.moc"
