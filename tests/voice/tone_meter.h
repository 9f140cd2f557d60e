#pragma once
// Listens to received audio per peer: keeps the latest samples of each and measures them (level, strength of one
// frequency by the Goertzel filter). Fed from GStreamer's streaming threads, read from the test's thread.

#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

class ToneMeter {
public:
    static constexpr int kRate = 48000;

    void feed(const QString& peer, const std::int16_t* samples, std::size_t count);
    // All samples received from `peer` so far.
    std::uint64_t received(const QString& peer) const;
    // Root mean square of the latest `windowSamples` samples, in full-scale units (0..1).
    double level(const QString& peer, int windowSamples) const;
    // Amplitude (0..1 of full scale) of `hz` in the latest `windowSamples` samples.
    double amplitudeAt(const QString& peer, double hz, int windowSamples) const;

private:
    struct Peer {
        std::deque<std::int16_t> latest;
        std::uint64_t total = 0;
    };
    mutable std::mutex _mutex;
    std::map<QString, Peer> _peers;
};
