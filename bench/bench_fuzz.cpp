// Throughput of the fuzzy ratios on artist/title-like pairs of 5-40 characters.
// The pairs come from a fixed seed and are built before any timing.
#include "core/text/fuzz.h"

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

using namespace velmora;

namespace {

constexpr size_t PAIR_COUNT = 1'000'000;
constexpr uint64_t SEED = 0x5eed'f022'2024'0611ULL;

// splitmix64: the same sequence on every platform, unlike the standard distributions.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

const std::vector<std::string_view> WORDS = {
    "the", "love", "night", "dance", "feat", "remix", "edit", "daft", "punk", "house", "deep",
    "soul", "mix", "club", "summer", "dj", "beyonce", "rosalia", "mañana", "café", "original",
    "extended", "radio", "version", "baby", "you", "me", "fire", "gold", "midnight", "city",
    "lights", "bad", "girl", "boy", "fever", "sky", "drive", "run", "world", "björk", "señorita"};

std::string random_line(Random& rng) {
    const size_t target = 5 + rng.below(36);
    std::string line;
    while (line.size() < target) {
        if (!line.empty()) line += ' ';
        line += WORDS[rng.below(WORDS.size())];
    }
    // Cut to the target length on a character boundary.
    size_t cut = std::min(target, line.size());
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line;
}

// A variant of `line` as another source might spell it: typos, dropped or swapped words.
std::string variant_of(const std::string& line, Random& rng) {
    std::string out = line;
    const size_t edits = rng.below(4);
    for (size_t e = 0; e < edits && !out.empty(); ++e) {
        const size_t at = rng.below(out.size());
        if ((static_cast<unsigned char>(out[at]) & 0x80) != 0) continue;
        switch (rng.below(3)) {
        case 0: out[at] = static_cast<char>('a' + rng.below(26)); break;
        case 1: out.erase(at, 1); break;
        default: out.insert(at, 1, static_cast<char>('a' + rng.below(26))); break;
        }
    }
    if (rng.below(3) == 0) out = std::string(WORDS[rng.below(WORDS.size())]) + " " + out;
    if (out.size() > 40) out.resize(40);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
    if (out.size() < 5) out = line;
    return out;
}

struct Pairs {
    std::string arena;
    std::vector<uint32_t> offsets;  // start of a, start of b, end of b per pair
    std::string_view a(size_t i) const { return {arena.data() + offsets[3 * i], offsets[3 * i + 1] - offsets[3 * i]}; }
    std::string_view b(size_t i) const {
        return {arena.data() + offsets[3 * i + 1], offsets[3 * i + 2] - offsets[3 * i + 1]};
    }
};

Pairs build_pairs() {
    Random rng{SEED};
    Pairs pairs;
    pairs.offsets.reserve(3 * PAIR_COUNT);
    for (size_t i = 0; i < PAIR_COUNT; ++i) {
        std::string a = random_line(rng);
        // Half the pairs are related (the matcher's usual case), half unrelated.
        std::string b = rng.below(2) ? variant_of(a, rng) : random_line(rng);
        pairs.offsets.push_back(static_cast<uint32_t>(pairs.arena.size()));
        pairs.arena += a;
        pairs.offsets.push_back(static_cast<uint32_t>(pairs.arena.size()));
        pairs.arena += b;
        pairs.offsets.push_back(static_cast<uint32_t>(pairs.arena.size()));
    }
    return pairs;
}

const char* g_only = nullptr;  // run only the scorers whose name contains this

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Prints pairs per second of wall time, and of this thread's CPU time, which stays
// comparable when other processes share the machine; the best of a few passes.
template <class Score>
void time_scorer(const char* name, Score&& score) {
    if (g_only && std::string_view(name).find(g_only) == std::string_view::npos) return;
    constexpr int PASSES = 3;
    double checksum = 0;
    for (size_t i = 0; i < 10'000; ++i) checksum += score(i);  // warm-up, not timed
    double best_wall = 1e300, best_cpu = 1e300;
    for (int pass = 0; pass < PASSES; ++pass) {
        checksum = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_seconds();
        for (size_t i = 0; i < PAIR_COUNT; ++i) checksum += score(i);
        best_cpu = std::min(best_cpu, thread_cpu_seconds() - cpu_start);
        best_wall = std::min(best_wall,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%-28s %10.0f pairs/s wall (%.3f s)  %10.0f pairs/s cpu (%6.1f ns/pair)  mean score %.3f\n", name,
                PAIR_COUNT / best_wall, best_wall, PAIR_COUNT / best_cpu, best_cpu * 1e9 / PAIR_COUNT,
                checksum / PAIR_COUNT);
}

}  // namespace

// Usage: bench_fuzz [part of a scorer name], e.g. `bench_fuzz partial`.
int main(int argc, char** argv) {
    if (argc > 1) g_only = argv[1];
    const Pairs pairs = build_pairs();
    // The decoded forms, as a hot caller would keep them: decoded once, side by side.
    std::u32string decoded;
    std::vector<uint32_t> decoded_offsets;
    decoded_offsets.reserve(3 * PAIR_COUNT);
    for (size_t i = 0; i < PAIR_COUNT; ++i) {
        decoded_offsets.push_back(static_cast<uint32_t>(decoded.size()));
        decoded += fuzz::decode_utf8(pairs.a(i));
        decoded_offsets.push_back(static_cast<uint32_t>(decoded.size()));
        decoded += fuzz::decode_utf8(pairs.b(i));
        decoded_offsets.push_back(static_cast<uint32_t>(decoded.size()));
    }
    auto da = [&](size_t i) {
        return std::u32string_view(decoded).substr(decoded_offsets[3 * i], decoded_offsets[3 * i + 1] - decoded_offsets[3 * i]);
    };
    auto db = [&](size_t i) {
        return std::u32string_view(decoded).substr(decoded_offsets[3 * i + 1],
                                                   decoded_offsets[3 * i + 2] - decoded_offsets[3 * i + 1]);
    };
    std::printf("%zu pairs, %zu bytes of text\n", PAIR_COUNT, pairs.arena.size());

    time_scorer("ratio (UTF-8)", [&](size_t i) { return fuzz::ratio(pairs.a(i), pairs.b(i)); });
    time_scorer("partial_ratio (UTF-8)", [&](size_t i) { return fuzz::partial_ratio(pairs.a(i), pairs.b(i)); });
    time_scorer("token_set_ratio (UTF-8)", [&](size_t i) { return fuzz::token_set_ratio(pairs.a(i), pairs.b(i)); });
    time_scorer("ratio (decoded)", [&](size_t i) { return fuzz::ratio(da(i), db(i)); });
    time_scorer("partial_ratio (decoded)", [&](size_t i) { return fuzz::partial_ratio(da(i), db(i)); });
    time_scorer("token_set_ratio (decoded)", [&](size_t i) { return fuzz::token_set_ratio(da(i), db(i)); });
    return 0;
}
