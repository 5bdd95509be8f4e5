/*
 * Splits a staff's chords into at most four lines in two passes. The first collects the bars in
 * which chords overlap. The second walks the chords once, sending each to voice 0 when nothing
 * sounds and its bar has no overlap, otherwise to the free voice of least cost; with none free, a
 * held chord is cut or joined. Its choices rest on what each voice last took: the chord, its end
 * and its pitch. Both passes rely on the chords being sorted by start.
 */
#include "voice_separation.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int most_voices = 4;

}  // namespace

VoiceChoice separate_voices(const std::vector<LineChord>& chords, int64_t bar,
                            const std::vector<int64_t>& bar_starts) {
    VoiceChoice out;
    const size_t n = chords.size();
    out.voice.assign(n, 0);
    out.join.assign(n, -1);
    out.end.resize(n);
    for (size_t i = 0; i < n; ++i) out.end[i] = chords[i].end;
    if (n == 0) return out;
    auto bar_of = [&](int64_t t) -> int64_t {
        // Counts the starts up to t, so bars number from 1 here and from 0 below; the numbers are
        // only compared with each other.
        if (!bar_starts.empty())
            return std::upper_bound(bar_starts.begin(), bar_starts.end(), t) - bar_starts.begin();
        return bar > 0 ? t / bar : 0;
    };
    // Bars where two chords sound at once: from the bar where the overlap starts to the
    // one where it ends.
    std::vector<std::pair<int64_t, int64_t>> overlaps;  // bar ranges, inclusive
    int64_t latest_end = chords[0].end;
    for (size_t i = 1; i < n; ++i) {
        if (chords[i].start < latest_end) {
            // Ends are exclusive, hence until - 1: with bars of 1920, an overlap ending at 1920
            // marks bar 0 but not bar 1.
            const int64_t until = std::min(latest_end, chords[i].end);
            overlaps.push_back({bar_of(chords[i].start), bar_of(until - 1)});
        }
        latest_end = std::max(latest_end, chords[i].end);
    }
    std::vector<int64_t> poly_bars;
    for (const auto& [a, b] : overlaps)
        for (int64_t x = a; x <= b && poly_bars.size() < 20000000; ++x) {
            // Skipping bars already listed keeps the list strictly ascending, which the binary
            // search needs.
            if (!poly_bars.empty() && poly_bars.back() >= x) continue;
            poly_bars.push_back(x);
        }
    auto polyphonic = [&](int64_t t) {
        return std::binary_search(poly_bars.begin(), poly_bars.end(), bar_of(t));
    };

    int64_t busy_until[most_voices] = {};
    size_t sounding[most_voices] = {};  // the chord each voice holds last
    bool used[most_voices] = {};
    double last_pitch[most_voices] = {};
    for (size_t i = 0; i < n; ++i) {
        const LineChord& c = chords[i];
        const double mid = (c.top + c.bottom) / 2.0;
        bool any_busy = false;
        for (int v = 0; v < most_voices; ++v) any_busy = any_busy || busy_until[v] > c.start;
        int chosen = -1;
        if (!any_busy && !polyphonic(c.start)) {
            chosen = 0;
        } else {
            // Chords entering while this one sounds, above or below it.
            bool above_later = false, below_later = false;
            // Chords struck together come highest first, so this also sees the lower ones of the
            // same start.
            for (size_t j = i + 1; j < n && chords[j].start < c.end && j < i + 64; ++j) {
                above_later = above_later || chords[j].bottom > c.top;
                below_later = below_later || chords[j].top < c.bottom;
            }
            double best = 1e18;
            for (int v = 0; v < most_voices; ++v) {
                if (busy_until[v] > c.start) continue;
                double cost = 0;
                for (int b = 0; b < most_voices; ++b) {
                    if (busy_until[b] <= c.start) continue;
                    const LineChord& h = chords[sounding[b]];
                    if (v < b && c.top < h.top) cost += 100;  // above a voice it lies under
                    if (v > b && c.bottom > h.bottom) cost += 100;
                }
                if (v == 0 && above_later) cost += 50;
                if (below_later) {
                    bool lower_free = false;
                    for (int w = v + 1; w < most_voices; ++w)
                        lower_free |= busy_until[w] <= c.start;
                    // Taking this voice would leave no free one beneath it for the lower chord to
                    // come.
                    if (!lower_free) cost += 50;
                }
                // A free voice last at 72 takes a chord at 60 for 12, before opening voice 1 at
                // 18.5.
                cost += used[v] ? std::abs(mid - last_pitch[v]) : 12.0 + 6.0 * v;
                cost += 0.5 * v;
                if (cost < best) {
                    best = cost;
                    chosen = v;
                }
            }
            if (chosen < 0) {
                // Every voice holds a note: the one held longest is cut here. Where all
                // four were struck with this chord, it joins the lowest of them.
                int oldest = -1;
                for (int v = 0; v < most_voices; ++v)
                    if (chords[sounding[v]].start < c.start &&
                        (oldest < 0 || chords[sounding[v]].start < chords[sounding[oldest]].start))
                        oldest = v;
                if (oldest >= 0) {
                    out.end[sounding[oldest]] = c.start;
                    chosen = oldest;
                } else {
                    chosen = most_voices - 1;
                    out.join[i] = static_cast<int64_t>(sounding[chosen]);
                    // The joined chord gives up its own end, so the voice stays busy exactly as
                    // long as before.
                    out.end[i] = out.end[sounding[chosen]];
                }
                ++out.cut;
            }
        }
        out.voice[i] = chosen;
        busy_until[chosen] = out.end[i];
        // The chord joined to stays the one sounding, so a further chord struck here joins it too,
        // not this one.
        if (out.join[i] >= 0) continue;
        sounding[chosen] = i;
        used[chosen] = true;
        last_pitch[chosen] = mid;
    }
    return out;
}
