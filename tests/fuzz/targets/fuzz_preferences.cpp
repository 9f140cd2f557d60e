// The preferences file's content as found on disk: any content reads (an unreadable file gives no values) and
// gives back only texts; what is written for them reads back to the same values, also after a change. Read from
// memory through the same code the file goes through, so a run costs no file I/O.
#include "core/preferences_file.h"
#include "fuzz_input.h"

#include <QtGlobal>

namespace {

bool same(const preferences_file::Values& a, const preferences_file::Values& b) {
    if (a.size() != b.size()) return false;
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib)
        if (ia->first != ib->first || ia->second != ib->second) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An unreadable file is reported once per read; that is the reader's business, not the fuzzer's.
    static const bool quiet = (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)quiet;
    preferences_file::Values values = preferences_file::read(fuzz::bytes(data, size));
    fuzz::check(same(preferences_file::read(preferences_file::write(values)), values), "a value changed on rewrite");
    values[QStringLiteral("fuzz")] = QStringLiteral("x");
    const preferences_file::Values changed = preferences_file::read(preferences_file::write(values));
    fuzz::check(same(changed, values), "a value changed on rewrite after a change");
    return 0;
}
