// Harmonic ordering of sets of 200 and 1,000 tracks (keys, tempos and
// energies from a fixed seed, a few values missing), each style, no locks.
#include "core/mix/mix_algo.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr int RUNS = 7;

std::vector<mix_algo::MixTrack> make_set(std::size_t count, std::mt19937& rng) {
    std::vector<mix_algo::MixTrack> tracks(count);
    for (auto& track : tracks) {
        if (rng() % 20) track.key = std::to_string(1 + rng() % 12) + (rng() % 2 ? "A" : "B");
        if (rng() % 10) track.bpm = 70 + static_cast<double>(rng() % 700) / 10;
        if (rng() % 4) track.energy = static_cast<double>(1 + rng() % 10);
    }
    return tracks;
}

// Processor time of this thread: on a machine shared with other work the
// wall-clock figure also counts the time spent waiting for a core.
double cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    std::mt19937 rng(20261215);
    for (std::size_t count : {200u, 1000u}) {
        const auto tracks = make_set(count, rng);
        for (const char* style : {"smooth", "wedding_arc"}) {
            std::vector<double> runs, cpu;
            std::size_t checksum = 0;
            for (int run = 0; run < RUNS; ++run) {
                const auto start = std::chrono::steady_clock::now();
                const double cpu_start = cpu_seconds();
                const auto result = mix_algo::sort_tracks(tracks, "harmonic", style);
                cpu.push_back(cpu_seconds() - cpu_start);
                runs.push_back(seconds_since(start));
                checksum += result.order.front();
            }
            std::sort(runs.begin(), runs.end());
            std::sort(cpu.begin(), cpu.end());
            std::printf("  harmonic %-12s %5zu tracks   best %7.2f ms   median %7.2f ms   best cpu %7.2f ms   (first %zu)\n",
                        style, count, runs.front() * 1e3, runs[runs.size() / 2] * 1e3, cpu.front() * 1e3,
                        checksum / RUNS);
        }
    }
}
