// The encrypted store's value files. The first byte picks what the rest is:
//   'S': a value, sealed and opened again; it must come back whole, and no single flipped bit (picked by the
//        value's first byte) nor a file opened under another key name may open;
//   otherwise: a file as found on disk, opened under a fixed master key: any bytes are refused or opened, never
//        read out of bounds; one that opens does so under its own name only, and not with a byte appended.
#include "core/sealed_file.h"
#include "fuzz_input.h"

namespace {

const QByteArray& masterKey() {
    static const QByteArray key(sealed_file::kKeyBytes, '\x5a');
    return key;
}

const QString kName = QStringLiteral("signal_identity");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] != 'S') {
        const std::optional<QByteArray> plain = sealed_file::unseal(masterKey(), kName, rest);
        if (plain) {
            // Sealed under this key and name (the seeds are): bound to both, and to every byte.
            fuzz::check(!sealed_file::unseal(masterKey(), QStringLiteral("access_token"), rest),
                        "a file opened under another key name");
            fuzz::check(!sealed_file::unseal(masterKey(), kName, rest + '\0'), "a file opened with a byte appended");
        }
        // Keys of the wrong length are refused, never read past their end.
        fuzz::check(!sealed_file::unseal(QByteArray(16, '\x5a'), kName, rest), "a short master key opened a file");
        return 0;
    }
    const QByteArray file = sealed_file::seal(masterKey(), kName, rest);
    const std::optional<QByteArray> plain = sealed_file::unseal(masterKey(), kName, file);
    fuzz::check(plain && *plain == rest, "a sealed value did not come back whole");
    fuzz::check(!sealed_file::unseal(masterKey(), QStringLiteral("access_token"), file),
                "a file opened under another key name");
    QByteArray flipped = file;
    const std::uint8_t pick = rest.isEmpty() ? 0 : std::uint8_t(rest[0]);
    const qsizetype at = qsizetype(pick) % file.size();
    flipped[at] = char(flipped[at] ^ (1 << (pick % 8)));
    fuzz::check(!sealed_file::unseal(masterKey(), kName, flipped), "a damaged file opened");
    fuzz::check(!sealed_file::unseal(masterKey(), kName, file.chopped(1)), "a truncated file opened");
    return 0;
}
