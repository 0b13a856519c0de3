// How fast generated libraries are written: single tagged files, and whole
// drives with their Serato database.
//   bench_demo_library [tracks=1000] [folder]
#include "demo/demo_library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velmora::demo_library;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only the title and the duration follow i, while the other tags repeat from file to file. The
// duration cycles through 180 to 299 seconds: i = 125 gives 180 + 5 = 185.
TrackRecipe sample_track(int i, AudioLength audio) {
    TrackRecipe recipe;
    recipe.audio = audio;
    recipe.duration = 180.0 + i % 120;
    recipe.title = "Golden Hour " + std::to_string(i) + " (Clean)";
    recipe.artist = "Renée Marlow feat. MC Ruff";
    recipe.album = "Night Drive";
    recipe.genre = "House";
    recipe.year = "2019";
    recipe.bpm = "124";
    recipe.key = "8A";
    recipe.grouping = "Energy 7";
    recipe.comment = "8A - Energy 7";
    recipe.label = "Nightshift Audio";
    // The cover is encoded anew on each call, and time_files calls this inside its timed loop, so
    // the PNG work counts towards its files per second.
    recipe.pictures.push_back({"image/png", 3, "", make_png(32, 32, 0x336699)});
    return recipe;
}

void time_files(const fs::path& folder, int count, AudioLength audio, const char* what) {
    fs::create_directories(folder);
    // The clock starts once the folder exists and is read again before remove_all, so neither
    // setup nor clean-up enters the rate.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        fs::path path = folder / ("track " + std::to_string(i) + ".mp3");
        write_mp3(path, sample_track(i, audio));
    }
    double elapsed = seconds_since(start);
    std::printf("%-44s %6d files  %7.3f s  %8.1f files/s\n", what, count, elapsed, count / elapsed);
    fs::remove_all(folder);
}

void time_drive(const fs::path& root, int tracks, AudioLength audio, const char* what) {
    DriveRecipe recipe;
    recipe.track_count = tracks;
    recipe.audio = audio;
    auto start = std::chrono::steady_clock::now();
    Drive drive = build_drive(root, recipe);
    double elapsed = seconds_since(start);
    // Sizes are read from disk after the elapsed time is taken, so these lookups do not lower the
    // rate. MB here means 1,000,000 bytes.
    std::uintmax_t bytes = 0;
    for (const auto& track : drive.tracks) bytes += fs::file_size(track.path);
    std::printf("%-44s %6zu files  %7.3f s  %8.1f files/s  %7.1f MB\n", what, drive.tracks.size(), elapsed,
                drive.tracks.size() / elapsed, bytes / 1e6);
    fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
    int tracks = argc > 1 ? std::atoi(argv[1]) : 1000;
    // The process id in the default name keeps two runs started together from writing to, and
    // deleting, the same folder.
    fs::path base = argc > 2 ? fs::path(argv[2])
                             : fs::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()));

    time_files(base / "declared", tracks, AudioLength::declared, "write_mp3, declared length");
    // A fiftieth of the count, held between 1 and 20: 1000 gives 20, 120 gives 2, and 49 divides
    // down to 0 and is raised to 1.
    int streamed = std::clamp(tracks / 50, 1, 20);  // 3 to 5 MB each
    time_files(base / "stream", streamed, AudioLength::stream, "write_mp3, full 3-5 min stream");
    time_drive(base / "drive", tracks, AudioLength::declared, "build_drive, declared length");
    fs::remove_all(base);
    return 0;
}
