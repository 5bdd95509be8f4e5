// libFuzzer entry: every input goes through the target's check; a fault stops the run.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = fuzz_check(data, size)) {
        std::fprintf(stderr, "fault: %s\n", fault);
        std::abort();
    }
    return 0;
}
