#include "core/fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr double TOLERANCE = 1e-6;

fs::path fixture_folder() {
    if (const char* env = std::getenv("VELMORA_FUZZ_FIXTURES"); env && *env) return env;
    return fs::path(VELMORA_PROJECT_ROOT) / ".." / "shared" / "fixtures" / "fuzz";
}

struct Expected {
    std::string file;
    size_t line = 0;
    std::string a, b;
    double ratio = 0, partial_ratio = 0, token_set_ratio = 0;
};

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Plain dynamic-programming LCS, the yardstick for the bit-parallel one.
size_t reference_lcs(std::u32string_view a, std::u32string_view b) {
    std::vector<size_t> row(b.size() + 1, 0);
    for (char32_t ca : a) {
        size_t diagonal = 0;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

double reference_ratio(std::u32string_view a, std::u32string_view b) {
    size_t lensum = a.size() + b.size();
    return lensum ? 200.0 * static_cast<double>(reference_lcs(a, b)) / static_cast<double>(lensum) : 100.0;
}

// Every window the scorer may pick, scored one by one.
double reference_partial_ratio(std::u32string_view a, std::u32string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return b.empty() ? 100.0 : 0.0;
    auto best_over_windows = [](std::u32string_view needle, std::u32string_view hay) {
        double best = 0;
        for (size_t i = 1; i < needle.size(); ++i) {
            best = std::max(best, reference_ratio(needle, hay.substr(0, i)));
            best = std::max(best, reference_ratio(needle, hay.substr(hay.size() - i)));
        }
        for (size_t start = 0; start + needle.size() <= hay.size(); ++start)
            best = std::max(best, reference_ratio(needle, hay.substr(start, needle.size())));
        return best;
    };
    double best = best_over_windows(a, b);
    if (a.size() == b.size()) best = std::max(best, best_over_windows(b, a));
    return best;
}

std::u32string random_text(std::mt19937& rng, size_t length, const std::u32string& alphabet) {
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::u32string text;
    for (size_t i = 0; i < length; ++i) text.push_back(alphabet[pick(rng)]);
    return text;
}

}  // namespace

TEST(FuzzRatios, AgreeWithEveryReferenceFile) {
    const fs::path folder = fixture_folder();
    ASSERT_TRUE(fs::is_directory(folder)) << "no fixture folder at " << folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".tsv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "no .tsv file in " << folder;

    std::vector<Expected> cases;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        std::string line;
        size_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            auto fields = split_tabs(line);
            ASSERT_EQ(fields.size(), 5u) << path.filename() << ":" << number << " is not five columns";
            cases.push_back({path.filename().string(), number, fields[0], fields[1], std::stod(fields[2]),
                             std::stod(fields[3]), std::stod(fields[4])});
        }
    }

    size_t mismatches = 0;
    auto check = [&](const Expected& c, const char* scorer, double got, double want) {
        if (std::fabs(got - want) <= TOLERANCE) return;
        if (++mismatches <= 10)
            ADD_FAILURE() << c.file << ":" << c.line << " " << scorer << "(\"" << c.a << "\", \"" << c.b
                          << "\") = " << std::setprecision(12) << got << ", expected " << want;
    };
    for (const auto& c : cases) {
        check(c, "ratio", fuzz::ratio(c.a, c.b), c.ratio);
        check(c, "partial_ratio", fuzz::partial_ratio(c.a, c.b), c.partial_ratio);
        check(c, "token_set_ratio", fuzz::token_set_ratio(c.a, c.b), c.token_set_ratio);
        // The decoded forms are what hot callers use; they must give the same scores.
        const std::u32string a = fuzz::decode_utf8(c.a), b = fuzz::decode_utf8(c.b);
        check(c, "ratio/u32", fuzz::ratio(a, b), c.ratio);
        check(c, "partial_ratio/u32", fuzz::partial_ratio(a, b), c.partial_ratio);
        check(c, "token_set_ratio/u32", fuzz::token_set_ratio(a, b), c.token_set_ratio);
    }
    EXPECT_EQ(mismatches, 0u) << "of " << cases.size() << " cases";
}
