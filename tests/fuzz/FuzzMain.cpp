// One libFuzzer binary per target; FUZZ_TARGET names it.
#include "fuzz/FuzzTargets.h"

#include <cstdint>
#include <cstdlib>

namespace {
void (*target())(const QByteArray &) {
    // The static initialiser looks the target up once, on the first input, and later inputs reuse
    // the stored function.
    static void (*run)(const QByteArray &) = [] {
        for (const FuzzTarget &candidate : fuzzTargets())
            if (candidate.name == QStringLiteral(FUZZ_TARGET))
                return candidate.run;
        // A FUZZ_TARGET name missing from fuzzTargets() ends the run here.
        std::abort();
    }();
    return run;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    target()(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
