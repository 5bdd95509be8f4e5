// libFuzzer entry: every input is converted as a whole; a fault stops the run.
#include <cstdio>
#include <cstdlib>

#include "conversion_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* fault = convert_input(data, size)) {
        std::fprintf(stderr, "conversion fault: %s\n", fault);
        std::abort();
    }
    return 0;
}
