/*
 * Scores how well sounding time per pitch class fits each of 24 keys, and chooses one key for a
 * whole piece or a path of keys over its bars. A key is an index throughout: 0 to 11 for the major
 * tonics, 12 to 23 for the minor, and fit_of and key_of must agree on that layout. best_key takes
 * the highest fit. find_keys fits a window around each bar, carries the best score per key
 * forward, then walks back from the last bar to read off the keys.
 */
#include "key_profiles.h"

#include <algorithm>
#include <cmath>

namespace {

// Entry i weighs the pitch class i semitones above the tonic: 6.35 is the tonic, 5.19 the fifth.
constexpr double major_profile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                      2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double minor_profile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                      2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Pearson's correlation, so only the shape of the times counts, not their total. The times are
// rotated to the tonic: for G (7), i = 5 reads class 0, C, against the weight of the fourth.
double correlation(const PitchClassTime& time, const double* profile, int tonic) {
    double mean_t = 0, mean_p = 0;
    for (int i = 0; i < 12; ++i) {
        mean_t += time[static_cast<size_t>(i)];
        mean_p += profile[i];
    }
    mean_t /= 12;
    mean_p /= 12;
    double cov = 0, var_t = 0, var_p = 0;
    for (int i = 0; i < 12; ++i) {
        const double t = time[static_cast<size_t>((i + tonic) % 12)] - mean_t;
        const double p = profile[i] - mean_p;
        cov += t * p;
        var_t += t * t;
        var_p += p * p;
    }
    // Silence, or equal time in each class, has no spread to divide by.
    if (var_t <= 0 || var_p <= 0) return 0;
    return cov / std::sqrt(var_t * var_p);
}

// The signature of a key: the major tonic's place on the line of fifths (the minor's
// relative major), from five flats to six sharps.
int signature(int tonic, bool minor) {
    // A minor (9) gives 0, its relative C major. Each fifth is 7 semitones, and 7 * 7 is 1 modulo
    // 12, so multiplying by 7 turns a pitch class back into fifths: D (2) gives 2 sharps, F (5)
    // gives 11, which wraps to one flat.
    const int major_tonic = minor ? (tonic + 3) % 12 : tonic;
    int fifths = (major_tonic * 7) % 12;
    if (fifths > 6) fifths -= 12;
    return fifths;
}

FoundKey key_of(int index, double fit) {
    FoundKey k;
    k.tonic = index % 12;
    k.minor = index >= 12;
    k.fifths = signature(k.tonic, k.minor);
    k.fit = fit;
    return k;
}

double fit_of(const PitchClassTime& time, int index) {
    return correlation(time, index >= 12 ? minor_profile : major_profile, index % 12);
}

}  // namespace

FoundKey best_key(const PitchClassTime& time) {
    int best = 0;
    double best_fit = -2;
    for (int k = 0; k < 24; ++k) {
        const double fit = fit_of(time, k);
        // The margin keeps rounding noise from deciding between equal fits; the lower index stays.
        if (fit > best_fit + 1e-12) {
            best_fit = fit;
            best = k;
        }
    }
    if (best_fit == 0) return key_of(0, 0);
    return key_of(best, best_fit);
}

std::vector<KeyFrom> find_keys(const std::vector<PitchClassTime>& bars, int window) {
    std::vector<KeyFrom> keys;
    if (bars.empty()) return keys;
    PitchClassTime whole{};
    for (const PitchClassTime& b : bars)
        for (size_t i = 0; i < 12; ++i) whole[i] += b[i];
    // The piece's key where it is short; a window's key is only trusted over a few bars.
    const size_t n = bars.size();
    // With the default window of 8, a piece under 16 bars gets a single key.
    const size_t w = static_cast<size_t>(window < 2 ? 2 : window);
    if (n < 2 * w) {
        keys.push_back({0, best_key(whole)});
        return keys;
    }
    // Each bar's window: the bars around it, by prefix sums.
    std::vector<PitchClassTime> prefix(n + 1);
    for (size_t b = 0; b < n; ++b)
        for (size_t i = 0; i < 12; ++i) prefix[b + 1][i] = prefix[b][i] + bars[b][i];
    std::vector<PitchClassTime> windows(n);
    for (size_t b = 0; b < n; ++b) {
        // With w = 8 and 20 bars, bar 10 sees bars 6 to 13, bar 1 sees 0 to 7, and bar 18 only 14
        // to 19. The test keeps the unsigned subtraction from wrapping.
        const size_t from = b >= w / 2 ? b - w / 2 : 0;
        const size_t to = std::min(n, from + w);
        for (size_t i = 0; i < 12; ++i) windows[b][i] = prefix[to][i] - prefix[from][i];
    }
    // The key of each bar by the best path through the windows' fits, a change costing
    // more than any one window's advantage. Linear in the bars (24 keys each).
    constexpr double change_cost = 0.75;
    // from[b][k] is the key at bar b - 1 on the best path that reaches key k at bar b; row 0 stays
    // unused.
    std::vector<std::array<unsigned char, 24>> from(n);
    std::array<double, 24> score{};
    for (int k = 0; k < 24; ++k)
        score[static_cast<size_t>(k)] = fit_of(windows[0], k) + 0.5 * fit_of(whole, k);
    for (size_t b = 1; b < n; ++b) {
        // A change costs the same from whichever key, so only the best-scoring one need be tried
        // as the key left behind.
        int leader = 0;
        for (int k = 1; k < 24; ++k)
            if (score[static_cast<size_t>(k)] > score[static_cast<size_t>(leader)]) leader = k;
        std::array<double, 24> next{};
        for (int k = 0; k < 24; ++k) {
            const size_t kk = static_cast<size_t>(k);
            double stay = score[kk];
            double change = score[static_cast<size_t>(leader)] - change_cost;
            // Neighbouring windows share most of their bars, so each adds only 1/w of its fit.
            // With w = 8, a key that fits better by 0.5 gains 0.0625 a bar and needs about 12 bars
            // to repay a change.
            const double fit = fit_of(windows[b], k) / static_cast<double>(w);
            if (stay >= change) {
                next[kk] = stay + fit;
                from[b][kk] = static_cast<unsigned char>(k);
            } else {
                next[kk] = change + fit;
                from[b][kk] = static_cast<unsigned char>(leader);
            }
        }
        score = next;
    }
    int k = 0;
    for (int j = 1; j < 24; ++j)
        if (score[static_cast<size_t>(j)] > score[static_cast<size_t>(k)]) k = j;
    std::vector<int> per_bar(n);
    // Backwards, because the best key of a bar is known only once the bars after it have been
    // scored.
    for (size_t b = n; b-- > 0;) {
        per_bar[b] = k;
        if (b > 0) k = from[b][static_cast<size_t>(k)];
    }
    // Runs of one key become one entry, whose fit is that of the window around its first bar
    // alone.
    for (size_t b = 0; b < n; ++b)
        if (b == 0 || per_bar[b] != per_bar[b - 1])
            keys.push_back(
                {static_cast<int>(b), key_of(per_bar[b], fit_of(windows[b], per_bar[b]))});
    return keys;
}
