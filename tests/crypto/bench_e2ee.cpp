// Figures for the encryption path, not a test (not run by CTest): bench_e2ee [rounds [warm fan-outs per round [device
// counts...]]] Encrypts one 200-byte text for 1, 10 and 50 devices (cold: no sessions yet; warm: sessions in place) and
// decrypts a 1000-message history, through E2eeService and its stores, and the same work on the bare library with its
// records held in plain maps, as the base of the ratio. The measured device (the sender, then the reader of the
// history) keeps its state in the encrypted file store, in a temporary folder under a development key file; its
// peers keep theirs in memory.

#include "core/encrypted_file_store.h"
#include "crypto/signal_address.h"
#include "e2ee_test_kit.h"

extern "C" {
#include <curve.h>
#include <key_helper.h>
#include <protocol.h>
#include <session_builder.h>
#include <session_cipher.h>
#include <session_pre_key.h>
}

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

using namespace e2ee_kit;
using Steady = std::chrono::steady_clock;

namespace {
// Wall milliseconds since `t`, as a double, measured on the steady clock so that clock changes do
// not skew the figures.
double msSince(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// This thread's CPU time: on a shared machine the wall time of a write is mostly the disk's sync.
double cpuMs() {
    timespec t{};
    // Counts only the calling thread. The store writer's thread is left out here and is counted
    // through `processCpuMs`.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds to milliseconds, e.g. 2 s + 500000 ns gives 2000.5.
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The library alone: records kept as bytes in maps, identities trusted, nothing serialised to text.
struct BareDevice {
    // Builds an identity, a registration id and a store context. The context has four stores, and
    // each store's callbacks reach this object through `user_data = this`, so a `BareDevice` must
    // stay where it was built. It is only held by value or by `unique_ptr`. It then stores one
    // signed pre key and one one-time pre key, both with id 1.
    explicit BareDevice(signal_context* ctx) : ctx(ctx) {
        signal_protocol_key_helper_generate_identity_key_pair(pair.out(), ctx);
        // `rand() % 16000` gives 0..15999, so the id is 1..16000 and never 0.
        regId = 1 + uint32_t(rand() % 16000);
        signal_protocol_store_context_create(&store, ctx);
        signal_protocol_session_store ss{};
        // Returns 1 when a record is found and 0 when none is. Records are keyed by the address
        // name only, so each peer is given a distinct name below.
        ss.load_session_func = [](signal_buffer** rec, signal_buffer**, const signal_protocol_address* a, void* ud) {
            auto& m = static_cast<BareDevice*>(ud)->sessions;
            auto it = m.find(std::string(a->name, a->name_len));
            if (it == m.end()) return 0;
            *rec = signal_buffer_create(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
            return 1;
        };
        // The extra user record the library passes is ignored; only the session record is kept.
        ss.store_session_func = [](const signal_protocol_address* a, uint8_t* r, size_t n, uint8_t*, size_t, void* ud) {
            static_cast<BareDevice*>(ud)->sessions[std::string(a->name, a->name_len)] = std::string((char*)r, n);
            return 0;
        };
        ss.contains_session_func = [](const signal_protocol_address* a, void* ud) {
            return int(static_cast<BareDevice*>(ud)->sessions.count(std::string(a->name, a->name_len)));
        };
        ss.user_data = this;
        signal_protocol_identity_key_store is{};
        is.get_identity_key_pair = [](signal_buffer** pub, signal_buffer** priv, void* ud) {
            auto* d = static_cast<BareDevice*>(ud);
            ec_public_key_serialize(pub, ratchet_identity_key_pair_get_public(d->pair.get()));
            return ec_private_key_serialize(priv, ratchet_identity_key_pair_get_private(d->pair.get()));
        };
        is.get_local_registration_id = [](void* ud, uint32_t* id) {
            *id = static_cast<BareDevice*>(ud)->regId;
            return 0;
        };
        is.save_identity = [](const signal_protocol_address*, uint8_t*, size_t, void*) { return 0; };
        is.is_trusted_identity = [](const signal_protocol_address*, uint8_t*, size_t, void*) { return 1; };
        is.user_data = this;
        signal_protocol_pre_key_store ps{};
        ps.load_pre_key = [](signal_buffer** rec, uint32_t id, void* ud) {
            auto& m = static_cast<BareDevice*>(ud)->preKeys;
            auto it = m.find(id);
            // A missing id gives an error code, so a pre-key message for a key already removed
            // fails to decrypt.
            if (it == m.end()) return int(SG_ERR_INVALID_KEY_ID);
            *rec = signal_buffer_create(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size());
            return 0;
        };
        ps.store_pre_key = [](uint32_t id, uint8_t* r, size_t n, void* ud) {
            static_cast<BareDevice*>(ud)->preKeys[id] = std::string((char*)r, n);
            return 0;
        };
        ps.contains_pre_key = [](uint32_t id, void* ud) {
            return int(static_cast<BareDevice*>(ud)->preKeys.count(id));
        };
        ps.remove_pre_key = [](uint32_t id, void* ud) {
            static_cast<BareDevice*>(ud)->preKeys.erase(id);
            return 0;
        };
        ps.user_data = this;
        signal_protocol_signed_pre_key_store sps{};
        // There is one signed pre key. The id is ignored, `contains` always answers 1, and
        // removing it does nothing.
        sps.load_signed_pre_key = [](signal_buffer** rec, uint32_t, void* ud) {
            auto& s = static_cast<BareDevice*>(ud)->signedPreKey;
            *rec = signal_buffer_create(reinterpret_cast<const uint8_t*>(s.data()), s.size());
            return 0;
        };
        sps.store_signed_pre_key = [](uint32_t, uint8_t* r, size_t n, void* ud) {
            static_cast<BareDevice*>(ud)->signedPreKey = std::string((char*)r, n);
            return 0;
        };
        sps.contains_signed_pre_key = [](uint32_t, void*) { return 1; };
        sps.remove_signed_pre_key = [](uint32_t, void*) { return 0; };
        sps.user_data = this;
        signal_protocol_store_context_set_session_store(store, &ss);
        signal_protocol_store_context_set_identity_key_store(store, &is);
        signal_protocol_store_context_set_pre_key_store(store, &ps);
        signal_protocol_store_context_set_signed_pre_key_store(store, &sps);

        // Signed pre key id 1 with timestamp 0. `bundle()` hands out id 1 to match.
        signal_protocol_key_helper_generate_signed_pre_key(spk.out(), pair.get(), 1, 0, ctx);
        signal_protocol_signed_pre_key_store_key(store, spk.get());
        SigRef<ec_key_pair> kp;
        curve_generate_key_pair(ctx, kp.out());
        SigRef<session_pre_key> pk;
        session_pre_key_create(pk.out(), 1, kp.get());
        signal_protocol_pre_key_store_key(store, pk.get());
        // Only the public half of the one-time key is kept for bundles. Its private record lives
        // in `preKeys` under id 1.
        oneTime = SigRef<ec_public_key>::share(ec_key_pair_get_public(kp.get()));
    }
    ~BareDevice() { signal_protocol_store_context_destroy(store); }

    // Arguments in order: registration id, device id 1, one-time pre key id 1 and its public key,
    // signed pre key id 1, its public key and signature, then the identity key. Each call gives
    // the same one-time key.
    SigRef<session_pre_key_bundle> bundle() {
        SigRef<session_pre_key_bundle> b;
        session_pre_key_bundle_create(b.out(), regId, 1, 1, oneTime.get(), 1,
                                      ec_key_pair_get_public(session_signed_pre_key_get_key_pair(spk.get())),
                                      session_signed_pre_key_get_signature(spk.get()),
                                      session_signed_pre_key_get_signature_len(spk.get()),
                                      ratchet_identity_key_pair_get_public(pair.get()));
        return b;
    }
    // Sets up a session with `peer` from its bundle and stores the record under `to`'s name in
    // `sessions`. Return codes are not checked.
    void build(const SignalAddress& to, BareDevice& peer) {
        session_builder* b = nullptr;
        session_builder_create(&b, store, to.get(), ctx);
        auto bundle = peer.bundle();
        session_builder_process_pre_key_bundle(b, bundle.get());
        session_builder_free(b);
    }
    // The first call after `build` yields a pre-key message and later calls yield ordinary ones.
    // Each call advances the ratchet and stores the record back.
    QByteArray encrypt(const SignalAddress& to, const QByteArray& text) {
        session_cipher* c = nullptr;
        session_cipher_create(&c, store, to.get(), ctx);
        SigRef<ciphertext_message> m;
        session_cipher_encrypt(c, reinterpret_cast<const uint8_t*>(text.data()), size_t(text.size()), m.out());
        session_cipher_free(c);
        return bytesOf(ciphertext_message_get_serialized(m.get()));
    }
    // For ordinary messages, which need a session already in `sessions` for `from`.
    QByteArray decryptWhisper(const SignalAddress& from, const QByteArray& bytes) {
        session_cipher* c = nullptr;
        session_cipher_create(&c, store, from.get(), ctx);
        SigRef<signal_message> m;
        signal_message_deserialize(m.out(), reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size()), ctx);
        signal_buffer* out = nullptr;
        session_cipher_decrypt_signal_message(c, m.get(), nullptr, &out);
        session_cipher_free(c);
        return takeBytes(out);
    }
    // For the first message from a peer. It sets up the session from the message and uses the
    // one-time pre key 1 kept in `preKeys`.
    QByteArray decryptPreKey(const SignalAddress& from, const QByteArray& bytes) {
        session_cipher* c = nullptr;
        session_cipher_create(&c, store, from.get(), ctx);
        SigRef<pre_key_signal_message> m;
        pre_key_signal_message_deserialize(m.out(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                           size_t(bytes.size()), ctx);
        signal_buffer* out = nullptr;
        session_cipher_decrypt_pre_key_signal_message(c, m.get(), nullptr, &out);
        session_cipher_free(c);
        return takeBytes(out);
    }

    signal_context* ctx;
    SigRef<ratchet_identity_key_pair> pair;
    SigRef<session_signed_pre_key> spk;
    SigRef<ec_public_key> oneTime;
    uint32_t regId;
    signal_protocol_store_context* store = nullptr;
    std::map<std::string, std::string> sessions;
    std::map<uint32_t, std::string> preKeys;
    std::string signedPreKey;
};

// Encrypts for each device in `to`'s order, awaiting each call before starting the next, so no two
// encryptions overlap.
QCoro::Task<> fanOut(E2eeService& e2ee, const std::vector<std::unique_ptr<Device>>& to, QByteArray text) {
    for (const auto& d : to) co_await e2ee.encryptForDevice(d->device, d->user, text);
}

// The CPU time of all threads together. Subtracting the calling thread's share leaves the other
// threads' share.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One measured piece of work of the service and everything it leaves to do: the wall time of the call itself, the
// UI thread's CPU time until the stores have its changes on disk (the hand-over on later turns and the reports
// included), the wall time until then, and the CPU time the other threads (the store's writer) spent meanwhile.
struct Figures {
    // All four values are in milliseconds and are summed over runs. `print` divides them back to a
    // per-unit figure.
    double call = 0, uiCpu = 0, onDisk = 0, otherCpu = 0;
    Figures& operator+=(const Figures& f) {
        call += f.call;
        uiCpu += f.uiCpu;
        onDisk += f.onDisk;
        otherCpu += f.otherCpu;
        return *this;
    }
};

// Timing order: `call` stops right after `work`, then `written()` is run, and only after that are
// `onDisk` and both CPU figures read. Example: if `work` takes 2 ms and the wait 8 ms more, `call`
// is 2 and `onDisk` is 10.
template <class Work>
Figures measure(E2eeService& e2ee, Work work) {
    const auto t = Steady::now();
    const double c = cpuMs(), p = processCpuMs();
    work();
    Figures f;
    f.call = msSince(t);
    run(e2ee.written());
    f.onDisk = msSince(t);
    f.uiCpu = cpuMs() - c;
    // For example, 30 ms of process CPU with 20 ms on this thread gives 10 ms for the other
    // threads.
    f.otherCpu = processCpuMs() - p - f.uiCpu;
    return f;
}

// `n` pieces of work one after another, as the bare library's are measured; then until all is on disk. The calls'
// wall time is summed; the CPU times and the wall time until on disk span the whole run.
template <class Work>
Figures measureBurst(E2eeService& e2ee, int n, Work work) {
    const auto t = Steady::now();
    const double c = cpuMs(), p = processCpuMs();
    Figures f;
    for (int i = 0; i < n; ++i) {
        const auto one = Steady::now();
        work();
        f.call += msSince(one);
    }
    // The store is waited for once, after all `n` pieces, so the disk wait is shared by the whole
    // burst instead of paid after each one.
    run(e2ee.written());
    f.onDisk = msSince(t);
    f.uiCpu = cpuMs() - c;
    f.otherCpu = processCpuMs() - p - f.uiCpu;
    return f;
}

// Columns: our call time per unit, bare time per unit, call/bare, UI CPU per unit, UI CPU/bare, on
// disk per unit, other CPU per unit. The ratios use totals, so `n` cancels out. For example,
// `n`=5, `ours.call`=50 and `bare`=10 print 10.000, 2.000 and 5.00.
void print(const QString& what, const Figures& ours, double bare, int n) {
    std::printf("%-34s %10.3f %10.3f %6.2f %10.3f %6.2f %10.3f %10.3f\n", qPrintable(what), ours.call / n, bare / n,
                ours.call / bare, ours.uiCpu / n, ours.uiCpu / bare, ours.onDisk / n, ours.otherCpu / n);
}
}  // namespace

// bench_e2ee [rounds [warm fan-outs per round [device counts...]]]
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Defaults are 5 rounds and 20 warm fan-outs per round.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 20;
    const QByteArray text(200, 'x');
    auto ctx = SignalContext::shared();
    QTemporaryDir folder;
    // Numbers the stores 1, 2, … so that each measured device gets its own data file and key file,
    // "1" and "1.key" and so on, in the one temporary folder.
    int stores = 0;
    // A fresh encrypted file store for each measured device.
    auto fileStore = [&]() -> std::shared_ptr<SecureStoreBackend> {
        const QString name = QString::number(++stores);
        return std::make_shared<EncryptedFileStore>(folder.filePath(name),
                                                    EncryptedFileStore::devKeyFile(folder.filePath(name + ".key")));
    };
    std::printf("secure store of the measured device: EncryptedFileStore; %d rounds, %d warm fan-outs each\n", rounds,
                repeats);
    std::printf(
        "call: wall time of the awaited call; UI CPU: the calling thread's CPU time until its changes are on\n"
        "disk; on disk: wall time until then; other CPU: the other threads' CPU time meanwhile (the writer).\n"
        "Ratios against the bare library's wall time of the same work in the same run. Per fan-out.\n"
        "Warm fan-outs run one after another, as the bare library's do, and the disk is waited for at the end;\n"
        "\"each alone\" waits for the disk after every fan-out (against the same bare figure).\n");
    std::printf("%-34s %10s %10s %6s %10s %6s %10s %10s\n", "case", "call ms", "bare ms", "ratio", "UI CPU", "ratio",
                "on disk", "other CPU");

    std::vector<int> deviceCounts;
    // Any arguments after the second are device counts. Without them the counts 1, 10 and 50 are
    // used.
    for (int i = 3; i < argc; ++i) deviceCounts.push_back(std::atoi(argv[i]));
    if (deviceCounts.empty()) deviceCounts = {1, 10, 50};
    // The first encrypt after a start also reads the stores from disk: measured apart, so that the cold figures are
    // those of a running program meeting new devices.
    Figures first;
    double bareFirst = 0;
    int starts = 0;
    for (int devices : deviceCounts) {
        Figures cold, warm, single;
        double bareCold = 0, bareWarm = 0;
        for (int r = 0; r < rounds; ++r) {
            // A fresh directory and fresh devices each round, so the cold fan-out really finds no
            // sessions.
            KeyDirectory dir;
            dir.answerLater = false;
            // Only the sender keeps its state in a file store. `met` and the recipients keep
            // theirs in memory.
            Device sender(dir, "us", "ds", fileStore());
            sender.registerWithDirectory();
            Device met(dir, "um", "dm");
            met.registerWithDirectory();
            std::vector<std::unique_ptr<Device>> to;
            for (int i = 0; i < devices; ++i) {
                // `i / 2` puts two devices under each user: devices 0 and 1 belong to u0, 2 and 3
                // to u1, and so on.
                to.push_back(std::make_unique<Device>(dir, "u" + QString::number(i / 2), "d" + QString::number(i)));
                to.back()->registerWithDirectory();
            }
            // The first encrypt goes to `met`, which is not in `to`, so the cold fan-out below
            // still meets every one of its devices new.
            sender.reload();
            first += measure(*sender.e2ee, [&] { run(sender.e2ee->encryptForDevice(met.device, met.user, text)); });
            ++starts;
            {
                // The bare counterpart of the first encrypt: one session setup and one encrypt.
                // Creating both devices happens before `t` and is not timed.
                BareDevice a(ctx->get()), b(ctx->get());
                const SignalAddress to("um::dm", 1);
                const auto t = Steady::now();
                a.build(to, b);
                a.encrypt(to, text);
                bareFirst += msSince(t);
            }
            // Cold: each encrypt in the fan-out first sets up a session. Then `repeats` warm
            // fan-outs run as a burst, and `repeats` more are measured one at a time.
            cold += measure(*sender.e2ee, [&] { run(fanOut(*sender.e2ee, to, text)); });
            warm += measureBurst(*sender.e2ee, repeats, [&] { run(fanOut(*sender.e2ee, to, text)); });
            for (int k = 0; k < repeats; ++k)
                single += measure(*sender.e2ee, [&] { run(fanOut(*sender.e2ee, to, text)); });

            // The bare side builds its devices outside the timed loops. The names "u::d0",
            // "u::d1", … are distinct, because the session map is keyed by name.
            BareDevice bs(ctx->get());
            std::vector<std::unique_ptr<BareDevice>> bto;
            std::vector<std::unique_ptr<SignalAddress>> addrs;
            for (int i = 0; i < devices; ++i) {
                bto.push_back(std::make_unique<BareDevice>(ctx->get()));
                addrs.push_back(std::make_unique<SignalAddress>("u::d" + std::to_string(i), 1));
            }
            auto t = Steady::now();
            for (int i = 0; i < devices; ++i) {
                bs.build(*addrs[i], *bto[i]);
                bs.encrypt(*addrs[i], text);
            }
            // Bare cold covers session setup plus the first encrypt for each device. Bare warm
            // covers only encrypts on sessions that already exist.
            bareCold += msSince(t);
            for (int k = 0; k < repeats; ++k) {
                t = Steady::now();
                for (int i = 0; i < devices; ++i) bs.encrypt(*addrs[i], text);
                bareWarm += msSince(t);
            }
        }
        // Cold is printed per round, and warm and each-alone per fan-out (rounds × repeats). Both
        // warm rows are compared with the same bare warm time.
        print(QStringLiteral("encrypt for %1 devices, cold").arg(devices), cold, bareCold, rounds);
        print(QStringLiteral("encrypt for %1 devices, warm").arg(devices), warm, bareWarm, rounds * repeats);
        print(QStringLiteral("  each alone, after the last on disk"), single, bareWarm, rounds * repeats);
    }
    // `starts` is rounds × the number of device counts, one first encrypt per round.
    print(QStringLiteral("first encrypt after a start"), first, bareFirst, starts);

    {
        const int history = 1000;
        KeyDirectory dir;
        dir.answerLater = false;
        // Here the measured device is the reader, Bob, with a file store. Alice keeps her state in
        // memory.
        Device alice(dir, "ua", "da"), bob(dir, "ub", "db", fileStore());
        alice.registerWithDirectory();
        bob.registerWithDirectory();
        // A greeting each way gives both sides a session the other has answered, so the 1000
        // messages that follow are ordinary messages, as on the bare side.
        bob.receive(alice, alice.send(bob, "hi"));
        alice.receive(bob, bob.send(alice, "hello"));
        std::vector<OutgoingCipher> sent;
        for (int i = 0; i < history; ++i) sent.push_back(alice.send(bob, text));
        // Bob's writes are waited for and his state is reloaded, so the decrypts start from what
        // is on disk.
        run(bob.e2ee->written());
        bob.reload();
        const Figures service = measure(*bob.e2ee, [&] {
            for (const auto& c : sent) bob.receive(alice, c);
        });

        BareDevice ba(ctx->get()), bb(ctx->get());
        SignalAddress toB("ub::db", 1), fromA("ua::da", 1);
        // The comma operator first builds the session, then encrypts "hi". That pre-key message is
        // what `bb` decrypts, which sets up `bb`'s session.
        bb.decryptPreKey(fromA, (ba.build(toB, bb), ba.encrypt(toB, "hi")));
        // `bb`'s reply, decrypted by `ba`, answers the session, so `ba`'s later messages can go
        // through `decryptWhisper`.
        ba.decryptWhisper(toB, bb.encrypt(fromA, "hello"));
        std::vector<QByteArray> bareSent;
        // All 1000 messages are encrypted before any decrypt, and they are decrypted in sending
        // order.
        for (int i = 0; i < history; ++i) bareSent.push_back(ba.encrypt(toB, text));
        const auto t = Steady::now();
        for (const auto& c : bareSent) bb.decryptWhisper(fromA, c);
        // `n` = 1: the figures are for the whole history, not per message.
        print(QStringLiteral("decrypt a 1000-message history"), service, msSince(t), 1);
    }
    return 0;
}
