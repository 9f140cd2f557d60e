/*
 * Drives ReconnectBackoff on a FakeClock through scripted rows, recording the virtual millisecond
 * at which each attempt ran. The rows check that the first wait is one second, that each loss
 * doubles the next wait up to thirty seconds, that a loss while an attempt waits adds none, that
 * an accepted connection starts again at one second, and that a cancelled attempt never runs.
 */
#include "core/reconnect_backoff.h"

#include "support/fake_clock.h"

#include "support/qt_test.h"

using namespace std::chrono_literals;

class TestReconnectBackoff : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a script on virtual time: "lost", "accepted", "cancel", or "run MS" (time passes). It gives the
    // virtual times (ms from the start) at which an attempt ran, and the wait the next loss would start.
    void attemptsFollowTheScript_data() {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QList<qint64>>("attemptsAt");
        QTest::addColumn<int>("nextWaitMs");
        // One millisecond short of the wait, so the attempt has not run yet.
        QTest::newRow("the first loss waits one second") << QStringList{"lost", "run 999"} << QList<qint64>{} << 2000;
        QTest::newRow("the attempt runs once its wait is over")
            << QStringList{"lost", "run 1000", "run 5000"} << QList<qint64>{1000} << 2000;
        QTest::newRow("every loss doubles the next wait")
            << QStringList{"lost", "run 1000", "lost", "run 2000", "lost", "run 4000"}
            << QList<qint64>{1000, 3000, 7000} << 8000;
        // The loss at 0 sets the attempt at 1000; the loss at 500 leaves it and doubles the next
        // wait from 2000 to 4000.
        QTest::newRow("a loss while an attempt waits leaves that attempt, and doubles")
            << QStringList{"lost", "run 500", "lost", "run 10000"} << QList<qint64>{1000} << 4000;
        QTest::newRow("thirty seconds at most")
            << QStringList{"lost", "run 1000", "lost", "run 2000",  "lost", "run 4000",
                           "lost", "run 8000", "lost", "run 16000", "lost", "run 30000"}
            << QList<qint64>{1000, 3000, 7000, 15000, 31000, 61000} << 30000;
        QTest::newRow("an accepted connection starts again at one second")
            << QStringList{"lost", "run 1000", "lost", "run 2000", "accepted", "lost", "run 1000"}
            << QList<qint64>{1000, 3000, 4000} << 2000;
        QTest::newRow("a cancelled attempt never runs")
            << QStringList{"lost", "run 500", "cancel", "run 5000"} << QList<qint64>{} << 2000;
        QTest::newRow("after a cancel the next loss waits anew")
            << QStringList{"lost", "cancel", "lost", "run 2000"} << QList<qint64>{2000} << 4000;
    }
    void attemptsFollowTheScript() {
        QFETCH(QStringList, script);
        QFETCH(QList<qint64>, attemptsAt);
        QFETCH(int, nextWaitMs);
        FakeClock clock;
        const std::int64_t start = clock.nowMicros();
        ReconnectBackoff backoff(clock);
        QList<qint64> ran;
        for (const QString& step : script) {
            if (step == u"lost") {
                // The clock counts microseconds; dividing by 1000 gives milliseconds from the
                // start.
                backoff.lost([&] { ran << (clock.nowMicros() - start) / 1000; });
            } else if (step == u"accepted") {
                backoff.accepted();
            } else if (step == u"cancel") {
                backoff.cancel();
            } else if (step.startsWith(u"run ")) {
                clock.advance(std::chrono::milliseconds(step.mid(4).toInt()));
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        QCOMPARE(ran, attemptsAt);
        QCOMPARE(int(backoff.nextWait().count()), nextWaitMs);
        // Whether an attempt is pending must match a timer still active on the fake clock, so none
        // is left over.
        QCOMPARE(backoff.pending(), clock.activeTimers() > 0);
    }
};

QTEST_MAIN(TestReconnectBackoff)
#include "test_reconnect_backoff.moc"
