// A long call through a real forwarding unit with the unit's default ICE consent timeout: three parties, each a
// tone of its own frequency, for three minutes (--seconds N for another length). Every 30 s it prints, for each
// listener and each one it hears, the weakest and the mean strength of that one's tone over the window (sampled
// each second, 0..1 of full scale) and the samples its playout received in the window per second; a transport that
// the unit gave up shows as a window without sound. Run by hand:
//
//   build/tests/voice/bench_long_call [--seconds 180]

#include "core/preferences.h"
#include "mediasoup_signalling.h"
#include "support/await_task.h"
#include "tone_meter.h"
#include "tone_party.h"
#include "voice/sfu/transport.h"
#include "voice/webrtc/gst_runtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include "support/qt_test.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kWindowSeconds = 30;
constexpr int kMeterWindow = ToneMeter::kRate / 4;

struct Heard {
    QString listener;
    QString speaker;
    double hz;
    ToneMeter* meter;
    double weakest = std::numeric_limits<double>::max();
    double sum = 0;
    int samples = 0;
    std::uint64_t receivedAtStart = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Length of the call."),
                                     QStringLiteral("N"), QStringLiteral("180"));
    parser.addOption(secondsOption);
    parser.process(app);
    const int seconds = std::max(kWindowSeconds, parser.value(secondsOption).toInt());

    Preferences::useFile(QString());
    webrtc::ensureGStreamer();
    MediasoupSignalling unit;  // the worker's default consent timeout
    try {
        awaitTask(unit.start());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the forwarding unit did not start: %s\n", e.what());
        return 1;
    }

    struct Who {
        QString id;
        double hz;
    };
    const std::vector<Who> who{{QStringLiteral("A"), 440}, {QStringLiteral("B"), 660}, {QStringLiteral("C"), 880}};
    std::vector<std::unique_ptr<ToneMeter>> meters;
    std::vector<std::unique_ptr<ToneParty>> parties;
    for (const Who& w : who) {
        meters.push_back(std::make_unique<ToneMeter>());
        parties.push_back(std::make_unique<ToneParty>(unit, w.id, w.hz, *meters.back()));
    }
    for (auto& party : parties) awaitTask(party->client->join(QStringLiteral("bench-room")));

    std::vector<Heard> heard;
    for (std::size_t l = 0; l < who.size(); ++l)
        for (std::size_t s = 0; s < who.size(); ++s)
            if (l != s) heard.push_back(Heard{who[l].id, who[s].id, who[s].hz, meters[l].get()});
    const bool everyoneHeard = QTest::qWaitFor(
        [&] {
            return std::all_of(heard.begin(), heard.end(), [](const Heard& h) {
                return h.meter->amplitudeAt(h.speaker, h.hz, kMeterWindow) > 0.1;
            });
        },
        30000);
    std::printf("three parties joined; everyone hears everyone: %s\n", everyoneHeard ? "yes" : "NO");
    std::printf("%-8s %-10s %-8s %10s %10s %12s\n", "window", "listener", "hears", "weakest", "mean", "samples/s");

    QElapsedTimer call;
    call.start();
    bool allKept = true;
    for (int window = 0; window * kWindowSeconds < seconds; ++window) {
        for (Heard& h : heard) {
            h.weakest = std::numeric_limits<double>::max();
            h.sum = 0;
            h.samples = 0;
            h.receivedAtStart = h.meter->received(h.speaker);
        }
        QElapsedTimer span;
        span.start();
        for (int second = 1; second <= kWindowSeconds; ++second) {
            QTest::qWait(int(second * 1000 - span.elapsed()));
            for (Heard& h : heard) {
                const double a = h.meter->amplitudeAt(h.speaker, h.hz, kMeterWindow);
                h.weakest = std::min(h.weakest, a);
                h.sum += a;
                ++h.samples;
            }
        }
        const double elapsed = span.elapsed() / 1000.0;
        for (const Heard& h : heard) {
            const double rate = double(h.meter->received(h.speaker) - h.receivedAtStart) / elapsed;
            std::printf("%3d-%-4d %-10s %-8s %10.3f %10.3f %12.0f\n", window * kWindowSeconds,
                        (window + 1) * kWindowSeconds, qPrintable(h.listener), qPrintable(h.speaker), h.weakest,
                        h.sum / h.samples, rate);
            if (h.weakest <= 0.1 || rate < 0.9 * ToneMeter::kRate) allKept = false;
        }
        std::fflush(stdout);
    }
    for (std::size_t i = 0; i < parties.size(); ++i) {
        const VoiceClient& client = *parties[i]->client;
        std::printf("%s: send transport %s, recv transport %s%s\n", qPrintable(who[i].id),
                    qPrintable(client.sendTransport()->connectionState()),
                    qPrintable(client.recvTransport()->connectionState()), client.lost() ? ", call lost" : "");
    }
    std::printf("call of %.0f s: %s\n", call.elapsed() / 1000.0,
                allKept ? "every window kept its level" : "a window lost its level");
    for (auto& party : parties) awaitTask(party->client->leave());
    return allKept ? 0 : 2;
}
