// Runs of channel messages under running status (controller data, mostly), passed over in
// one go by the track scan.
#pragma once
#include <cstdint>

namespace smf {

// A run of channel messages under running status whose every delta time is one byte:
// `stride` bytes each (2 or 3: a delta and one or two data bytes), no byte with the high
// bit set. Skips such messages within the `avail` bytes at `p` through the widest vectors
// the processor has, adding their delta times to `ticks`; returns the bytes skipped.
uint32_t skip_run(const uint8_t* p, uint32_t avail, uint32_t stride, uint64_t& ticks);

}  // namespace smf
