// Checks of what an installation wrote into a program file, shared by the installation
// tests and the whole-suite test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "settings_block.h"

using Bytes = std::vector<uint8_t>;

// The first `length` bytes of the block, as they are written into a program file.
inline Bytes block_bytes(const SettingsBlock& block, uint16_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    return Bytes(bytes, bytes + length);
}

// `after` equals `before` except for `written` placed at `offset`, and has its length.
inline testing::AssertionResult installed_at(const Bytes& before, const Bytes& after,
                                             uint32_t offset, const Bytes& written) {
    if (after.size() != before.size())
        return testing::AssertionFailure()
               << "length " << after.size() << ", was " << before.size();
    for (size_t i = 0; i < after.size(); ++i) {
        const bool inside = i >= offset && i < offset + written.size();
        const uint8_t expected = inside ? written[i - offset] : before[i];
        if (after[i] != expected)
            return testing::AssertionFailure()
                   << "byte " << i << " is " << int{after[i]} << ", expected " << int{expected}
                   << (inside ? " (block)" : " (outside the block)");
    }
    return testing::AssertionSuccess();
}
