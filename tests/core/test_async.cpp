/*
 * Tests the coroutine helpers in core/async.h and the off-thread release in core/release.h. Most
 * tests run on a FakeClock, whose timers fire only inside advance, so each check sees an exact
 * simulated time. capture starts a task and records its value, its error text and its completion
 * in an Outcome. The test reads that Outcome right after complete or advance, which requires
 * waiters to be resumed before those calls return.
 */
#include "core/async.h"
#include "core/release.h"
#include "support/fake_clock.h"

#include "support/qt_test.h"

#include <QThread>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {
struct Boom : AppError {
    explicit Boom(const char* m) : AppError(m) {}
};

QCoro::Task<int> after(FakeClock& clock, std::chrono::milliseconds d, int value, bool fail = false) {
    co_await sleepFor(clock, d);
    // The message is "one" for value 1 and "other" otherwise, so whenAll's error shows which task
    // failed.
    if (fail) throw Boom(value == 1 ? "one" : "other");
    co_return value;
}

// Notes on which thread it was destroyed, and how often.
struct DestroyedOn {
    // Atomic because the destructor runs on a pool thread while the test thread reads these
    // fields.
    std::atomic<QThread*> thread{nullptr};
    std::atomic<int> times{0};
};
struct Witness {
    DestroyedOn* record;
    ~Witness() {
        record->thread = QThread::currentThread();
        ++record->times;
    }
};

template <class T>
struct Outcome {
    std::optional<T> value;
    QString error;
    bool done = false;
};

// Catches any std::exception and keeps what() as the error. done is set on both paths, while value
// is set only on success.
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T>* out) {
    try {
        out->value = co_await task;
    } catch (const std::exception& e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->done = true;
}
}  // namespace

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void completerResumesEveryWaiterWithTheValue() {
        Completer<int> c;
        Outcome<int> a, b;
        capture(c.future(), &a);
        capture(c.future(), &b);
        QVERIFY(!a.done);
        c.complete(7);
        // A second complete changes nothing: the waiters already have 7, and a future taken later
        // gets 7 at once.
        c.complete(8);  // ignored
        QCOMPARE(*a.value, 7);
        QCOMPARE(*b.value, 7);
        Outcome<int> late;
        capture(c.future(), &late);
        QCOMPARE(*late.value, 7);
    }

    // A value that moving empties reaches every waiter whole, not only the first.
    void completerGivesEveryWaiterTheWholeValue() {
        Completer<QString> c;
        Outcome<QString> a, b;
        capture(c.future(), &a);
        capture(c.future(), &b);
        c.complete(QStringLiteral("seven"));
        // If the value were moved into the first waiter, the second and any later future would see
        // an empty string.
        QCOMPARE(a.value, std::optional<QString>(QStringLiteral("seven")));
        QCOMPARE(b.value, std::optional<QString>(QStringLiteral("seven")));
        Outcome<QString> late;
        capture(c.future(), &late);
        QCOMPARE(late.value, std::optional<QString>(QStringLiteral("seven")));
    }

    void inFlightSharesOneRunAndForgetsItWhenSettled() {
        FakeClock clock;
        InFlight<int> flight;
        int starts = 0;
        auto start = [&]() -> QCoro::Task<int> {
            // The value of starts at each call becomes that run's result, so a shared run yields
            // the same number to every waiter.
            ++starts;
            return after(clock, 100ms, starts);
        };
        Outcome<int> a, b, c;
        capture(flight.run(start), &a);
        capture(flight.run(start), &b);
        QCOMPARE(starts, 1);
        QVERIFY(flight.active());
        clock.advance(100ms);
        QCOMPARE(*a.value, 1);
        QCOMPARE(*b.value, 1);
        // Settling clears the flight, so the next run calls start again and yields 2.
        QVERIFY(!flight.active());
        capture(flight.run(start), &c);
        QCOMPARE(starts, 2);
        clock.advance(100ms);
        QCOMPARE(*c.value, 2);
    }

    void whenAllWaitsForAllAndReportsTheFirstFailureInTime() {
        FakeClock clock;
        std::vector<QCoro::Task<int>> tasks;
        // Task 2 fails at 100 ms with "other", task 1 fails at 300 ms with "one", and task 3
        // succeeds at 500 ms. The reported error is the earliest in time, not the first in the
        // list, and whenAll still waits the full 500 ms.
        tasks.push_back(after(clock, 300ms, 1, true));
        tasks.push_back(after(clock, 100ms, 2, true));
        tasks.push_back(after(clock, 500ms, 3));
        Outcome<std::vector<int>> out;
        capture(whenAll(std::move(tasks)), &out);
        clock.advance(300ms);
        QVERIFY(!out.done);  // still waiting for the third
        clock.advance(200ms);
        QVERIFY(out.done);
        QCOMPARE(out.error, QStringLiteral("other"));

        std::vector<QCoro::Task<int>> ok;
        ok.push_back(after(clock, 20ms, 5));
        // 6 finishes first, at 10 ms, yet the results keep list order and give {5, 6} at 20 ms.
        ok.push_back(after(clock, 10ms, 6));
        Outcome<std::vector<int>> good;
        capture(whenAll(std::move(ok)), &good);
        clock.advance(20ms);
        QCOMPARE(*good.value, (std::vector<int>{5, 6}));
    }

    void timeoutFailsLateTasksOnly() {
        FakeClock clock;
        Outcome<int> slow, fast;
        capture(withTimeout(after(clock, 30s, 1), 20s, clock), &slow);
        capture(withTimeout(after(clock, 5s, 2), 20s, clock), &fast);
        clock.advance(5s);
        QCOMPARE(*fast.value, 2);
        QVERIFY(!slow.done);
        // At 20 s the 20 s limit ends the slow task's wait with "timed out", 10 s before its own
        // 30 s sleep would end.
        clock.advance(15s);
        QVERIFY(slow.done);
        QVERIFY(!slow.value);
        QCOMPARE(slow.error, QStringLiteral("timed out"));
        clock.advance(20s);  // the abandoned task finishes quietly
        // By 40 s the abandoned inner sleep has also run out, and no timer remains.
        QCOMPARE(clock.activeTimers(), 0);
    }

    void fakeClockFiresRepeatingTimersInOrder() {
        FakeClock clock;
        auto t1 = clock.createTimer();
        auto t2 = clock.createTimer();
        QStringList fired;
        // nowMicros / 1000 gives milliseconds, so t1 logs a10, a20, a30. The one-shot t2 fires at
        // 25 ms, between a20 and a30.
        t1->start(10ms, true, [&] { fired << QStringLiteral("a%1").arg(clock.nowMicros() / 1000 % 1000); });
        t2->start(25ms, false, [&] { fired << QStringLiteral("b"); });
        clock.advance(30ms);
        QCOMPARE(fired, (QStringList{"a10", "a20", "b", "a30"}));
        t1->stop();
        // Nothing more fires: t1 is stopped and t2 has already fired its only time.
        clock.advance(30ms);
        QCOMPARE(fired.size(), 4);
    }

    void realTimersDriveSleep() {
        bool done = false;
        [](bool* d) -> QCoro::Task<> {
            // Uses the system clock, so the check below spins the event loop for up to 2000 ms
            // until the real timer fires.
            co_await sleepFor(Clock::system(), 5ms);
            *d = true;
        }(&done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 2000);
    }

    void releasedValueDiesOnAPoolThreadOnce_data() {
        QTest::addColumn<bool>("returnHeap");
        QTest::newRow("value only") << false;
        QTest::newRow("and the freed heap") << true;
    }
    void releasedValueDiesOnAPoolThreadOnce() {
        QFETCH(bool, returnHeap);
        DestroyedOn record;
        // Waits up to 5000 ms for the global pool to drain. Then the Witness must have been
        // destroyed exactly once, on a thread other than the test's, whether or not the heap is
        // returned.
        releaseOffThread(std::unique_ptr<Witness>(new Witness{&record}), returnHeap);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCOMPARE(record.times.load(), 1);
        QVERIFY(record.thread.load() != nullptr);
        QVERIFY(record.thread.load() != QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestAsync)
#include "test_async.moc"
