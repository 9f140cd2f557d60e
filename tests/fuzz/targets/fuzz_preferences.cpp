// The preferences file's content as found on disk: any content reads (an unreadable file gives no values) and
// gives back only texts; what is written for them reads back to the same values, also after a change. Read from
// memory through the same code the file goes through, so a run costs no file I/O.
#include "core/preferences_file.h"
#include "fuzz_input.h"

#include <QtGlobal>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An unreadable file is reported once per read; that is the reader's business, not the fuzzer's.
    static const bool quiet =
        (qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}), true);
    (void)quiet;
    preferences_file::Values values = preferences_file::read(fuzz::bytes(data, size));
    fuzz::check(preferences_file::read(preferences_file::write(values)) == values, "a value changed on rewrite");
    values[QStringLiteral("fuzz")] = QStringLiteral("x");
    const preferences_file::Values changed = preferences_file::read(preferences_file::write(values));
    fuzz::check(changed == values, "a value changed on rewrite after a change");
    return 0;
}
