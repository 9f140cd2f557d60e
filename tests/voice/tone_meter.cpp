/*
 * Keeps, per peer, the latest two seconds of 16-bit samples and a running count of all samples,
 * and measures the tail of that buffer: its RMS level, and the amplitude of one frequency by a
 * Goertzel recursion. Every public method holds the one mutex for its whole run, so feeding from
 * other threads cannot interleave with a measurement.
 */
#include "tone_meter.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {
// 96000 samples at 48 kHz: two seconds.
constexpr std::size_t kKeep = ToneMeter::kRate * 2;
}

void ToneMeter::feed(const QString& peer, const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(_mutex);
    // operator[] creates the peer's entry on its first feed.
    Peer& p = _peers[peer];
    p.latest.insert(p.latest.end(), samples, samples + count);
    while (p.latest.size() > kKeep) p.latest.pop_front();
    p.total += count;
}

std::uint64_t ToneMeter::received(const QString& peer) const {
    std::lock_guard lock(_mutex);
    auto it = _peers.find(peer);
    // find rather than operator[], so asking about an unknown peer creates no entry and gives 0.
    return it == _peers.end() ? 0 : it->second.total;
}

namespace {
std::vector<double> window(const std::deque<std::int16_t>& latest, int n) {
    std::vector<double> out;
    const std::size_t take = std::min<std::size_t>(latest.size(), std::size_t(n));
    out.reserve(take);
    // Starts at size minus take, so the newest samples are used; dividing by 32768 maps -32768 to
    // exactly -1.0.
    for (std::size_t i = latest.size() - take; i < latest.size(); ++i) out.push_back(latest[i] / 32768.0);
    return out;
}
}  // namespace

double ToneMeter::level(const QString& peer, int windowSamples) const {
    std::lock_guard lock(_mutex);
    auto it = _peers.find(peer);
    if (it == _peers.end()) return 0;
    const auto x = window(it->second.latest, windowSamples);
    // An empty buffer returns 0 instead of dividing by zero.
    if (x.empty()) return 0;
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / double(x.size()));
}

double ToneMeter::amplitudeAt(const QString& peer, double hz, int windowSamples) const {
    std::lock_guard lock(_mutex);
    auto it = _peers.find(peer);
    if (it == _peers.end()) return 0;
    const auto x = window(it->second.latest, windowSamples);
    if (x.empty()) return 0;
    // Goertzel coefficient 2·cos(2πf/48000); for 1000 Hz that is about 1.983.
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude of the DFT term at hz, from the last two states of the recursion.
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Clamps rounding below zero; 2·|X|/N turns the magnitude into peak amplitude, so a full-scale
    // sine exactly at hz gives about 1.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}
