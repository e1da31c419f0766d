// velkaris-sim's control script reader on any text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<KeyStep> steps;
    std::string error;
    if (ParseKeyScript(std::string((const char*)data, size), &steps, &error)) {
        // Steps come back ordered by frame.
        for (size_t i = 1; i < steps.size(); ++i)
            if (steps[i].frame < steps[i - 1].frame) std::abort();
    }
    return 0;
}
