// The keyed row sync: kept rows keep their widgets, new keys get new ones, gone rows are deleted only once control
// is back in the event loop, and the layout follows the data's order without being rebuilt when nothing moved. Rows
// of several kinds share one list: a key keeps its widget only while its kind stays.

#include "widgets/keyed_rows.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include "support/qt_test.h"

namespace {

// A column layout that counts the items taken out of it: a row moved is taken out and put back.
struct CountingLayout : QVBoxLayout {
    using QVBoxLayout::QVBoxLayout;
    int taken = 0;
    QLayoutItem* takeAt(int index) override {
        ++taken;
        return QVBoxLayout::takeAt(index);
    }
};

// A list of labels keyed by their text, synced the way a screen syncs its rows.
struct LabelList {
    QWidget host;
    CountingLayout* layout = new CountingLayout(&host);
    KeyedRows<QLabel> rows;
    int made = 0;

    // The list closes with a stretch, which stays after the rows.
    LabelList() { layout->addStretch(1); }

    void sync(const QStringList& keys) {
        for (const QString& key : keys)
            rows.take(key, [&] {
                ++made;
                return new QLabel(key, &host);
            });
        const std::vector<QLabel*> order = rows.finish();
        placeInOrder(layout, std::vector<QWidget*>(order.begin(), order.end()));
    }

    QStringList shown() const {
        QStringList out;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (!w) {
                // Only rows on their way out, hidden, may follow the stretch.
                for (int j = i + 1; j < layout->count(); ++j)
                    if (!layout->itemAt(j)->widget()->isHidden()) out << QStringLiteral("shown after the stretch");
                break;
            }
            if (!w->isHidden()) out << static_cast<QLabel*>(w)->text();
        }
        return out;
    }
};

// A list of labels and buttons, each entry written "L:key" or "B:key"; a widget's text is its key.
struct MixedList {
    QWidget host;
    QVBoxLayout* layout = new QVBoxLayout(&host);
    KeyedRows<QWidget> rows;

    MixedList() { layout->addStretch(1); }

    void sync(const QStringList& entries) {
        for (const QString& entry : entries) {
            const QString key = entry.mid(2);
            if (entry.startsWith(u'L'))
                rows.take<QLabel>(key, [&] { return new QLabel(key, &host); });
            else
                rows.take<QPushButton>(key, [&] { return new QPushButton(key, &host); });
        }
        placeInOrder(layout, rows.finish());
    }

    QStringList shown() const {
        QStringList out;
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (!w || w->isHidden()) continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                out << "L:" + label->text();
            else
                out << "B:" + static_cast<QPushButton*>(w)->text();
        }
        return out;
    }
};

}  // namespace

class TestKeyedRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void syncKeepsMakesAndDrops_data();
    void syncKeepsMakesAndDrops();
    void unchangedOrderLeavesTheLayout();
    void rowRemovedByItsOwnClickOutlivesTheClick();
    void rowsOfSeveralKinds_data();
    void rowsOfSeveralKinds();
    void keyAskedTwiceForAnotherKind();
};

void TestKeyedRows::syncKeepsMakesAndDrops_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("same") << QStringList{"a", "b"} << QStringList{"a", "b"} << QStringList{"a", "b"};
    QTest::newRow("one added at the front")
        << QStringList{"a", "b"} << QStringList{"c", "a", "b"} << QStringList{"c", "a", "b"};
    QTest::newRow("one gone from the middle")
        << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << QStringList{"a", "c"};
    QTest::newRow("reversed") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"} << QStringList{"c", "b", "a"};
    QTest::newRow("all replaced") << QStringList{"a", "b"} << QStringList{"x"} << QStringList{"x"};
    QTest::newRow("emptied") << QStringList{"a", "b"} << QStringList{} << QStringList{};
    QTest::newRow("key asked twice") << QStringList{"a"} << QStringList{"b", "a", "b"} << QStringList{"b", "a"};
}

void TestKeyedRows::syncKeepsMakesAndDrops() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(QStringList, shown);
    LabelList list;
    list.sync(before);
    QHash<QString, QPointer<QLabel>> old;
    for (const QString& key : before) old.insert(key, list.rows.find(key));

    list.made = 0;
    list.sync(after);
    QCOMPARE(list.shown(), shown);
    int fresh = 0;
    for (const QString& key : shown) {
        QLabel* row = list.rows.find(key);
        QVERIFY(row && row->isVisibleTo(&list.host));
        if (old.contains(key))
            QCOMPARE(row, old.value(key).data());
        else
            ++fresh;
    }
    QCOMPARE(list.made, fresh);
    QCOMPARE(list.rows.rows().size(), shown.size());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto it = old.cbegin(); it != old.cend(); ++it) QCOMPARE(it.value().isNull(), !shown.contains(it.key()));
}

void TestKeyedRows::unchangedOrderLeavesTheLayout() {
    LabelList list;
    list.sync({"a", "b", "c"});
    list.layout->taken = 0;
    list.sync({"a", "b", "c"});
    QCOMPARE(list.layout->taken, 0);
    list.sync({"b", "a", "c"});
    QVERIFY(list.layout->taken > 0);
    QCOMPARE(list.shown(), (QStringList{"b", "a", "c"}));
}

void TestKeyedRows::rowRemovedByItsOwnClickOutlivesTheClick() {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    KeyedRows<QPushButton> rows;
    std::function<void(const QStringList&)> sync = [&](const QStringList& keys) {
        for (const QString& key : keys)
            rows.take(key, [&] {
                auto* button = new QPushButton(key, &host);
                // The tap removes its own row, as accepting a friend request does.
                QObject::connect(button, &QPushButton::pressed, &host, [&, key] {
                    QStringList rest = rows.rows().keys();
                    rest.removeAll(key);
                    rest.sort();
                    sync(rest);
                });
                return button;
            });
        const std::vector<QPushButton*> order = rows.finish();
        placeInOrder(layout, std::vector<QWidget*>(order.begin(), order.end()));
    };
    sync({"a", "b"});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QPointer<QPushButton> pressed = rows.find("a");
    QTest::mousePress(pressed.data(), Qt::LeftButton);
    QVERIFY2(pressed, "the pressed row is still alive inside its own press");
    QVERIFY(pressed->isHidden());
    QTest::mouseRelease(pressed.data(), Qt::LeftButton);
    QCOMPARE(rows.rows().keys(), QStringList{"b"});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!pressed);
}

void TestKeyedRows::rowsOfSeveralKinds_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("same") << QStringList{"L:a", "B:b"} << QStringList{"L:a", "B:b"};
    QTest::newRow("a key changes kind") << QStringList{"L:a", "B:b"} << QStringList{"B:a", "B:b"};
    QTest::newRow("kinds interleaved and reordered")
        << QStringList{"L:h1", "B:x", "L:h2"} << QStringList{"L:h2", "B:y", "B:x", "L:h1"};
    QTest::newRow("one kind gone") << QStringList{"L:h1", "B:x", "B:y"} << QStringList{"B:y", "B:x"};
}

void TestKeyedRows::rowsOfSeveralKinds() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    MixedList list;
    list.sync(before);
    QHash<QString, QPointer<QWidget>> old;
    for (const QString& entry : before) old.insert(entry, list.rows.find(entry.mid(2)));

    list.sync(after);
    QCOMPARE(list.shown(), after);
    for (const QString& entry : after) {
        QWidget* row = list.rows.find(entry.mid(2));
        // A row keeps its widget while its key and kind stay; a key of another kind now has a new one.
        if (old.contains(entry))
            QCOMPARE(row, old.value(entry).data());
        else
            QVERIFY(!old.values().contains(row));
        const bool label = entry.startsWith(u'L');
        QCOMPARE(list.rows.find<QLabel>(entry.mid(2)) != nullptr, label);
        QCOMPARE(list.rows.find<QPushButton>(entry.mid(2)) != nullptr, !label);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto it = old.cbegin(); it != old.cend(); ++it) QCOMPARE(it.value().isNull(), !after.contains(it.key()));
}

void TestKeyedRows::keyAskedTwiceForAnotherKind() {
    MixedList list;
    QLabel* label = list.rows.take<QLabel>("a", [&] { return new QLabel("a", &list.host); });
    int made = 0;
    QPushButton* button = list.rows.take<QPushButton>("a", [&] {
        ++made;
        return new QPushButton("a", &list.host);
    });
    QVERIFY(!button);
    QCOMPARE(made, 0);
    QCOMPARE(list.rows.finish(), std::vector<QWidget*>{label});
}

QTEST_MAIN(TestKeyedRows)

#include "test_keyed_rows.moc"
