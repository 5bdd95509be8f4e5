// The run skipper of the track scan: sixteen messages at a time with SSE2, thirty-two with
// AVX2 where the processor has it, the rest one at a time.
#include "midi_run_skip.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace smf {
namespace {

// Messages of `stride` bytes as the header says, sixteen at a time while it can.
template <uint32_t stride>
inline uint32_t skip_data_run(const uint8_t* p, uint32_t avail, uint64_t& ticks) {
    uint32_t done = 0;
#if defined(__SSE2__)
    struct Lanes {
        alignas(16) uint8_t delta[stride][16];
        constexpr Lanes() : delta{} {
            for (uint32_t j = 0; j < 16 * stride; ++j)
                delta[j / 16][j % 16] = j % stride == 0 ? 0xFF : 0;
        }
    };
    static constexpr Lanes lanes;
    // One group's delta times added bytewise into one vector: one per byte lane for three-
    // byte messages, so that two groups still stay below 256; two per lane for two-byte
    // messages.
    auto deltas = [&](const uint8_t* g, __m128i& any) {
        __m128i d = _mm_setzero_si128();
#pragma GCC unroll 3
        for (uint32_t k = 0; k < stride; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + size_t{16} * k));
            any = _mm_or_si128(any, v);
            d = _mm_add_epi8(
                d,
                _mm_and_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.delta[k]))));
        }
        return d;
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (avail - done >= 32 * stride) {
        __m128i any = zero;
        const __m128i a = deltas(p + done, any);
        const __m128i b = deltas(p + done + size_t{16} * stride, any);
        if (_mm_movemask_epi8(any) != 0) break;
        if constexpr (stride == 3) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_add_epi8(a, b), zero));
        } else {
            sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
        }
        done += 32 * stride;
    }
    if (avail - done >= 16 * stride) {
        __m128i any = zero;
        const __m128i a = deltas(p + done, any);
        if (_mm_movemask_epi8(any) == 0) {
            sums = _mm_add_epi64(sums, _mm_sad_epu8(a, zero));
            done += 16 * stride;
        }
    }
    ticks += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    // The rest of the run one message at a time, summed locally: `ticks` may share memory
    // with the bytes as far as the compiler knows.
    uint64_t rest = 0;
    while (avail - done >= stride) {
        const uint8_t* q = p + done;
        if ((q[0] | q[1] | q[stride - 1]) >= 0x80) break;
        rest += q[0];
        done += stride;
    }
    ticks += rest;
    return done;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define MIDI_RUN_AVX2 1
// The same for thirty-two messages at a time, on processors with AVX2. A run that ends
// within a group stops there; fewer bytes than a group are left to skip_data_run.
template <uint32_t stride>
__attribute__((target("avx2"))) uint32_t skip_data_run_wide(const uint8_t* p, uint32_t avail,
                                                            uint64_t& ticks) {
    struct Lanes {
        alignas(32) uint8_t delta[stride][32];
        constexpr Lanes() : delta{} {
            for (uint32_t j = 0; j < 32 * stride; ++j)
                delta[j / 32][j % 32] = j % stride == 0 ? 0xFF : 0;
        }
    };
    static constexpr Lanes lanes;
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    uint32_t done = 0;
    bool stopped = false;  // a group holds a byte with the high bit set
    while (avail - done >= 32 * stride) {
        __m256i v[stride];
        __m256i any = zero;
        __m256i d = zero;
#pragma GCC unroll 3
        for (uint32_t k = 0; k < stride; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done + size_t{32} * k));
            any = _mm256_or_si256(any, v[k]);
            d = _mm256_add_epi8(
                d, _mm256_and_si256(
                       v[k], _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.delta[k]))));
        }
        if (_mm256_movemask_epi8(any) != 0) {
            // The run ends in this group: the messages before the one holding the first
            // such byte are part of it, their delta times picked out by position.
            const uint64_t low = static_cast<uint32_t>(_mm256_movemask_epi8(v[0])) |
                                 uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v[1]))} << 32;
            uint32_t first;
            if constexpr (stride == 3) {
                first = low != 0 ? static_cast<uint32_t>(__builtin_ctzll(low))
                                 : 64 + static_cast<uint32_t>(__builtin_ctz(
                                            static_cast<uint32_t>(_mm256_movemask_epi8(v[2]))));
            } else {
                first = static_cast<uint32_t>(__builtin_ctzll(low));
            }
            const uint32_t bytes = first / stride * stride;
            const __m256i cut = _mm256_set1_epi8(static_cast<char>(bytes));
            __m256i index =
                _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
            const __m256i step = _mm256_set1_epi8(32);
            d = zero;
#pragma GCC unroll 3
            for (uint32_t k = 0; k < stride; ++k) {
                const __m256i before = _mm256_cmpgt_epi8(cut, index);
                d = _mm256_add_epi8(
                    d, _mm256_and_si256(
                           _mm256_and_si256(v[k], before),
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.delta[k]))));
                index = _mm256_add_epi8(index, step);
            }
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(d, zero));
            done += bytes;
            stopped = true;
            break;
        }
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(d, zero));
        done += 32 * stride;
    }
    const __m128i half =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    ticks += static_cast<uint64_t>(_mm_cvtsi128_si64(half)) +
             static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    if (stopped) return done;
    return done + skip_data_run<stride>(p + done, avail - done, ticks);
}

const bool has_avx2 = [] {
    __builtin_cpu_init();  // this runs among the constructors, perhaps before the runtime's
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

uint32_t skip_run(const uint8_t* p, uint32_t avail, uint32_t stride, uint64_t& ticks) {
#if defined(MIDI_RUN_AVX2)
    if (has_avx2) {
        return stride == 3 ? skip_data_run_wide<3>(p, avail, ticks)
                           : skip_data_run_wide<2>(p, avail, ticks);
    }
#endif
    return stride == 3 ? skip_data_run<3>(p, avail, ticks) : skip_data_run<2>(p, avail, ticks);
}

}  // namespace smf
