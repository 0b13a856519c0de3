// The library cache file: its JSON shape, a fast writer and reader, the
// migrations of older versions, and the in-memory copy of the last file read.
#include "core/library/scan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <system_error>
#include <unordered_map>

#include "core/platform/fs_util.h"

namespace velmora::scan {

namespace {

// Track keys in file order; the writer writes them in this order and the
// reader expects them so (any order is accepted, at a small cost).
enum TrackKey : int {
    K_PATH, K_FILENAME, K_SOURCE_FOLDER, K_ARTIST, K_TITLE, K_ALBUM, K_BPM, K_KEY, K_YEAR,
    K_GENRE, K_DURATION, K_ADDED_AT, K_MTIME, K_COVER_PATH, K_NORM_ARTIST, K_NORM_TITLE,
    K_NORM_COMBINED, K_VARIANT, K_PLAY_COUNT, K_TIME_ADDED, K_TIME_MODIFIED, K_RATING,
    K_COLOR, K_GROUPING, K_COMMENTS, K_IS_KARAOKE, K_IS_BEATGRID_LOCKED, K_COMPOSER,
    K_REMIXER, K_LABEL, K_CRATE_COUNT, K_CRATE_NAMES, TRACK_KEY_COUNT
};

constexpr std::string_view TRACK_KEYS[TRACK_KEY_COUNT] = {
    "path", "filename", "source_folder", "artist", "title", "album", "bpm", "key", "year",
    "genre", "duration", "added_at", "mtime", "cover_path", "norm_artist", "norm_title",
    "norm_combined", "variant", "play_count", "time_added", "time_modified", "rating",
    "color", "grouping", "comments", "is_karaoke", "is_beatgrid_locked", "composer",
    "remixer", "label", "crate_count", "crate_names"};

constexpr std::string_view VARIANT_KEYS[8] = {"edit",  "qh",    "short", "remix",
                                              "transition", "clean", "dirty", "intro"};

bool* variant_flag(normalize::Variant& v, int i) {
    bool* flags[8] = {&v.edit, &v.qh, &v.short_, &v.remix, &v.transition, &v.clean, &v.dirty, &v.intro};
    return flags[i];
}

// ------------------------------------------------------------------ writer

void put_raw(std::string& out, std::string_view text) { out.append(text); }

// A JSON string: plain text is copied as it is; anything holding a quote, a
// backslash, a control character or invalid UTF-8 goes through nlohmann's
// serializer, which escapes and replaces invalid bytes by U+FFFD.
void put_string(std::string& out, std::string_view text) {
    bool plain = true;
    bool ascii = true;
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\') {
            plain = false;
            break;
        }
        if (c >= 0x80) ascii = false;
    }
    if (plain && (ascii || simdjson::validate_utf8(text.data(), text.size()))) {
        out.push_back('"');
        out.append(text);
        out.push_back('"');
        return;
    }
    out.append(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void put_int(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Shortest round-trip form; a whole number keeps ".0" so it reads back as a float.
void put_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, result.ptr - buffer);
    out.append(text);
    if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
}

void put_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void put_key(std::string& out, std::string_view key, bool first = false) {
    if (!first) out.push_back(',');
    out.push_back('"');
    out.append(key);
    out.append("\":");
}

void put_track(std::string& out, const LibraryTrack& t) {
    const auto& s = t.serato;
    out.push_back('{');
    put_key(out, TRACK_KEYS[K_PATH], true), put_string(out, t.path);
    put_key(out, TRACK_KEYS[K_FILENAME]), put_string(out, t.filename);
    put_key(out, TRACK_KEYS[K_SOURCE_FOLDER]), put_string(out, t.source_folder);
    put_key(out, TRACK_KEYS[K_ARTIST]), put_string(out, t.artist);
    put_key(out, TRACK_KEYS[K_TITLE]), put_string(out, t.title);
    put_key(out, TRACK_KEYS[K_ALBUM]), put_string(out, t.album);
    put_key(out, TRACK_KEYS[K_BPM]), put_string(out, t.bpm);
    put_key(out, TRACK_KEYS[K_KEY]), put_string(out, t.key);
    put_key(out, TRACK_KEYS[K_YEAR]), put_string(out, t.year);
    put_key(out, TRACK_KEYS[K_GENRE]), put_string(out, t.genre);
    put_key(out, TRACK_KEYS[K_DURATION]), put_double(out, t.duration);
    put_key(out, TRACK_KEYS[K_ADDED_AT]), put_int(out, t.added_at);
    put_key(out, TRACK_KEYS[K_MTIME]), put_int(out, t.mtime);
    put_key(out, TRACK_KEYS[K_COVER_PATH]), put_string(out, t.cover_path);
    put_key(out, TRACK_KEYS[K_NORM_ARTIST]), put_string(out, t.norm_artist);
    put_key(out, TRACK_KEYS[K_NORM_TITLE]), put_string(out, t.norm_title);
    put_key(out, TRACK_KEYS[K_NORM_COMBINED]), put_string(out, t.norm_combined);
    put_key(out, TRACK_KEYS[K_VARIANT]);
    normalize::Variant variant = t.variant;
    for (int i = 0; i < 8; ++i) {
        out.push_back(i ? ',' : '{');
        out.push_back('"');
        out.append(VARIANT_KEYS[i]);
        out.append("\":");
        put_bool(out, *variant_flag(variant, i));
    }
    out.push_back('}');
    put_key(out, TRACK_KEYS[K_PLAY_COUNT]), put_int(out, s.play_count);
    put_key(out, TRACK_KEYS[K_TIME_ADDED]), put_int(out, s.time_added);
    put_key(out, TRACK_KEYS[K_TIME_MODIFIED]), put_int(out, s.time_modified);
    put_key(out, TRACK_KEYS[K_RATING]), put_double(out, s.rating);
    put_key(out, TRACK_KEYS[K_COLOR]);
    if (s.color) put_int(out, *s.color);
    else put_raw(out, "null");
    put_key(out, TRACK_KEYS[K_GROUPING]), put_string(out, s.grouping);
    put_key(out, TRACK_KEYS[K_COMMENTS]), put_string(out, s.comments);
    put_key(out, TRACK_KEYS[K_IS_KARAOKE]), put_bool(out, s.is_karaoke);
    put_key(out, TRACK_KEYS[K_IS_BEATGRID_LOCKED]), put_bool(out, s.is_beatgrid_locked);
    put_key(out, TRACK_KEYS[K_COMPOSER]), put_string(out, s.composer);
    put_key(out, TRACK_KEYS[K_REMIXER]), put_string(out, s.remixer);
    put_key(out, TRACK_KEYS[K_LABEL]), put_string(out, s.label);
    put_key(out, TRACK_KEYS[K_CRATE_COUNT]), put_int(out, s.crate_count);
    put_key(out, TRACK_KEYS[K_CRATE_NAMES]);
    out.push_back('[');
    for (size_t i = 0; i < s.crate_names.size(); ++i) {
        if (i) out.push_back(',');
        put_string(out, s.crate_names[i]);
    }
    out.append("]}");
}

void put_summary(std::string& out, const FolderSummary& f) {
    out.push_back('{');
    put_key(out, "path", true), put_string(out, f.path);
    put_key(out, "track_count"), put_int(out, f.track_count);
    put_key(out, "scanned_at"), put_int(out, f.scanned_at);
    if (f.scan_seconds) put_key(out, "scan_seconds"), put_double(out, *f.scan_seconds);
    if (f.reused) put_key(out, "reused"), put_int(out, *f.reused);
    if (f.scanned) put_key(out, "scanned"), put_int(out, *f.scanned);
    if (f.orphans_pruned) put_key(out, "orphans_pruned"), put_int(out, *f.orphans_pruned);
    out.push_back('}');
}

// ------------------------------------------------------------------ reader

// simdjson's On-Demand parser reads the file straight into the typed
// records: no intermediate tree, so a cold load touches little memory
// besides the records themselves. Values of an unexpected type read as the
// default, as records of older versions may hold anything; malformed JSON
// throws simdjson_error.

namespace od = simdjson::ondemand;

template <class T>
T checked(simdjson::simdjson_result<T>&& result) {
    T value;
    if (auto error = std::move(result).get(value)) throw simdjson::simdjson_error(error);
    return value;
}

od::json_type type_of(od::value& value) { return checked(value.type()); }

void read_string(od::value& value, std::string& out) {
    switch (type_of(value)) {
    case od::json_type::string: {
        // Copied straight from the input when it holds no escape, which
        // spares the parser's string buffer (and the memory it touches).
        std::string_view token = value.raw_json_token();
        size_t close = token.rfind('"');
        std::string_view body = close > 0 ? token.substr(1, close - 1) : std::string_view();
        if (close > 0 && body.find('\\') == std::string_view::npos) out.assign(body);
        else out.assign(checked(value.get_string()));
        break;
    }
    case od::json_type::number: {  // a BPM or year once stored as a number
        std::string_view token = value.raw_json_token();
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.remove_suffix(1);
        out.assign(token);
        break;
    }
    default:
        break;
    }
}

std::optional<std::int64_t> read_int(od::value& value) {
    if (type_of(value) != od::json_type::number) return std::nullopt;
    od::number number = checked(value.get_number());
    switch (number.get_number_type()) {
    case od::number_type::signed_integer:
        return number.get_int64();
    case od::number_type::unsigned_integer:
        return std::numeric_limits<std::int64_t>::max();
    default: {
        double d = number.get_double();
        if (!std::isfinite(d)) return std::nullopt;
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);  // truncated, as int() does
    }
    }
}

std::optional<double> read_double(od::value& value) {
    if (type_of(value) != od::json_type::number) return std::nullopt;
    return checked(value.get_double());
}

bool read_bool(od::value& value) { return type_of(value) == od::json_type::boolean && checked(value.get_bool()); }

// Calls visit(key, value) for every member of an object value.
// Calls visit(key, value) for every member of an object. Keys are taken as
// written (this file's keys never hold escapes; an escaped key is unknown).
template <class Visit>
void for_each_member(od::object object, Visit&& visit) {
    for (auto member : object) {
        od::field field = checked(std::move(member));
        const char* raw = field.key().raw();
        const char* end = raw;
        while (*end != '"') ++end;  // a string token always ends with a quote
        visit(std::string_view(raw, end - raw), field.value());
    }
}

template <class Visit>
void for_each_element(od::array array, Visit&& visit) {
    for (auto element : array) {
        od::value value = checked(std::move(element));
        visit(value);
    }
}

int track_key_index(std::string_view key, int expected) {
    if (expected < TRACK_KEY_COUNT && TRACK_KEYS[expected] == key) return expected;
    for (int i = 0; i < TRACK_KEY_COUNT; ++i)
        if (TRACK_KEYS[i] == key) return i;
    return -1;
}

// Returns whether the record had a `source_folder` key.
bool read_track(od::object object, LibraryTrack& t) {
    auto& s = t.serato;
    bool had_source_folder = false;
    int expected = 0;
    for_each_member(object, [&](std::string_view name, od::value& value) {
        int index = track_key_index(name, expected);
        expected = index + 1;
        switch (index) {
        case K_PATH: read_string(value, t.path); break;
        case K_FILENAME: read_string(value, t.filename); break;
        case K_SOURCE_FOLDER:
            had_source_folder = true;
            read_string(value, t.source_folder);
            break;
        case K_ARTIST: read_string(value, t.artist); break;
        case K_TITLE: read_string(value, t.title); break;
        case K_ALBUM: read_string(value, t.album); break;
        case K_BPM: read_string(value, t.bpm); break;
        case K_KEY: read_string(value, t.key); break;
        case K_YEAR: read_string(value, t.year); break;
        case K_GENRE: read_string(value, t.genre); break;
        case K_DURATION: t.duration = read_double(value).value_or(0.0); break;
        case K_ADDED_AT: t.added_at = read_int(value).value_or(0); break;
        case K_MTIME: t.mtime = read_int(value).value_or(0); break;
        case K_COVER_PATH: read_string(value, t.cover_path); break;
        case K_NORM_ARTIST: read_string(value, t.norm_artist); break;
        case K_NORM_TITLE: read_string(value, t.norm_title); break;
        case K_NORM_COMBINED: read_string(value, t.norm_combined); break;
        case K_VARIANT:
            if (type_of(value) == od::json_type::object) {
                for_each_member(checked(value.get_object()), [&](std::string_view flag_name, od::value& flag) {
                    for (int i = 0; i < 8; ++i)
                        if (VARIANT_KEYS[i] == flag_name) *variant_flag(t.variant, i) = read_bool(flag);
                });
            }
            break;
        case K_PLAY_COUNT: s.play_count = read_int(value).value_or(0); break;
        case K_TIME_ADDED: s.time_added = read_int(value).value_or(0); break;
        case K_TIME_MODIFIED: s.time_modified = read_int(value).value_or(0); break;
        case K_RATING: s.rating = read_double(value).value_or(0.0); break;
        case K_COLOR: s.color = read_int(value); break;
        case K_GROUPING: read_string(value, s.grouping); break;
        case K_COMMENTS: read_string(value, s.comments); break;
        case K_IS_KARAOKE: s.is_karaoke = read_bool(value); break;
        case K_IS_BEATGRID_LOCKED: s.is_beatgrid_locked = read_bool(value); break;
        case K_COMPOSER: read_string(value, s.composer); break;
        case K_REMIXER: read_string(value, s.remixer); break;
        case K_LABEL: read_string(value, s.label); break;
        case K_CRATE_COUNT: s.crate_count = read_int(value).value_or(0); break;
        case K_CRATE_NAMES:
            if (type_of(value) == od::json_type::array) {
                for_each_element(checked(value.get_array()), [&](od::value& name_value) {
                    if (type_of(name_value) == od::json_type::string)
                        s.crate_names.emplace_back(checked(name_value.get_string()));
                });
            }
            break;
        default:
            expected = 0;
            break;
        }
    });
    return had_source_folder;
}

void read_summary(od::object object, FolderSummary& f) {
    for_each_member(object, [&](std::string_view name, od::value& value) {
        if (name == "path") read_string(value, f.path);
        else if (name == "track_count") f.track_count = read_int(value).value_or(0);
        else if (name == "scanned_at") f.scanned_at = read_int(value).value_or(0);
        else if (name == "scan_seconds") f.scan_seconds = read_double(value);
        else if (name == "reused") f.reused = read_int(value);
        else if (name == "scanned") f.scanned = read_int(value);
        else if (name == "orphans_pruned") f.orphans_pruned = read_int(value);
    });
}

// Brings a parsed cache of an older version up to CACHE_VERSION.
// `had_source_folder[i]` says whether record i carried the key.
void migrate(LibraryCache& cache, const std::vector<char>& had_source_folder) {
    if (cache.version <= 1) {
        const std::string prefix = "/Volumes/" + cache.drive + "/";
        for (size_t i = 0; i < cache.tracks.size(); ++i) {
            if (had_source_folder[i]) continue;
            LibraryTrack& t = cache.tracks[i];
            if (t.path.size() > prefix.size() && t.path.compare(0, prefix.size(), prefix) == 0) {
                std::string_view rest(t.path);
                rest.remove_prefix(prefix.size());
                t.source_folder = std::string(rest.substr(0, rest.find('/')));
            } else {
                t.source_folder = "(unknown)";
            }
        }
        cache.folders.clear();
        std::unordered_map<std::string, size_t> position;
        for (const auto& t : cache.tracks) {
            auto [it, inserted] = position.try_emplace(t.source_folder, cache.folders.size());
            if (inserted) {
                FolderSummary summary;
                summary.path = t.source_folder;
                summary.scanned_at = cache.scanned_at.value_or(0);
                cache.folders.push_back(std::move(summary));
            }
            ++cache.folders[it->second].track_count;
        }
        cache.version = CACHE_VERSION;
    } else if (cache.version < CACHE_VERSION) {
        cache.version = CACHE_VERSION;
    }
}

// ---------------------------------------------------------------- memory

// A cold load fills tens of megabytes of fresh memory, and on some systems
// faulting it in page by page costs more than the parse itself. These helpers
// let Linux back the big blocks with huge pages; elsewhere they do nothing.
constexpr size_t HUGE_PAGE = size_t(2) << 20;

void advise_huge_pages([[maybe_unused]] void* begin, [[maybe_unused]] size_t bytes) {
#ifdef MADV_HUGEPAGE
    auto first = (reinterpret_cast<std::uintptr_t>(begin) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(HUGE_PAGE - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// The file's bytes followed by simdjson's padding, in a mapping of its own
// that is returned to the system when the parse is done.
class PaddedBuffer {
public:
    explicit PaddedBuffer(size_t length) : size_(length + simdjson::SIMDJSON_PADDING) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(mapped);
        advise_huge_pages(data_, size_);
    }
    ~PaddedBuffer() { ::munmap(data_, size_); }
    PaddedBuffer(const PaddedBuffer&) = delete;
    PaddedBuffer& operator=(const PaddedBuffer&) = delete;
    char* data() { return data_; }

private:
    size_t size_;
    char* data_ = nullptr;
};

// One parse at a time: readers arriving together parse once, never hold two
// parsed libraries, and share one parser whose buffers stay allocated
// between parses (simdjson's advice; it also spares re-faulting them).
std::mutex& parse_mutex() {
    static std::mutex instance;
    return instance;
}

od::parser& shared_parser() {
    static od::parser instance;
    return instance;
}

// `text` must be followed by simdjson::SIMDJSON_PADDING readable bytes.
// The caller holds parse_mutex().
LibraryCache parse_padded(const char* text, size_t length) {
    LibraryCache cache;
    std::vector<char> had_source_folder;
    bool has_version = false;
    try {
        od::document doc = checked(shared_parser().iterate(text, length, length + simdjson::SIMDJSON_PADDING));
        if (checked(doc.type()) != od::json_type::object) throw CacheParseError("Library cache is not a JSON object");
        for_each_member(checked(doc.get_object()), [&](std::string_view name, od::value& value) {
            if (name == "version") {
                auto version = read_int(value);
                has_version = version.has_value();
                if (version) cache.version = static_cast<int>(std::clamp<std::int64_t>(*version, 0, 1 << 20));
            } else if (name == "drive") {
                read_string(value, cache.drive);
            } else if (name == "scanned_at") {
                cache.scanned_at = read_int(value);
            } else if (name == "folders" && type_of(value) == od::json_type::array) {
                cache.folders.clear();
                for_each_element(checked(value.get_array()), [&](od::value& item) {
                    if (type_of(item) == od::json_type::object)
                        read_summary(checked(item.get_object()), cache.folders.emplace_back());
                });
            } else if (name == "tracks" && type_of(value) == od::json_type::array) {
                od::array tracks = checked(value.get_array());
                size_t count = checked(tracks.count_elements());
                cache.tracks.clear();
                cache.tracks.reserve(count);
                advise_huge_pages(cache.tracks.data(), count * sizeof(LibraryTrack));
                had_source_folder.assign(0, 0);
                had_source_folder.reserve(count);
                for_each_element(tracks, [&](od::value& item) {
                    if (type_of(item) == od::json_type::object)
                        had_source_folder.push_back(read_track(checked(item.get_object()), cache.tracks.emplace_back()));
                });
            }
        });
        // Anything after the top-level object is an error.
        if (!doc.current_location().error()) throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
    } catch (const simdjson::simdjson_error& e) {
        throw CacheParseError(std::string("Library cache is not valid JSON: ") + e.what());
    }
    if (!has_version) cache.version = 1;
    migrate(cache, had_source_folder);
    return cache;
}

// ------------------------------------------------------ in-memory copy

using fs_util::FileIdentity;

struct Memo {
    std::mutex mutex;  // guards the three members
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const LibraryCache> cache;
};

Memo& memo() {
    static Memo instance;
    return instance;
}

void forget_memo() {
    Memo& m = memo();
    std::lock_guard lock(m.mutex);
    m.cache.reset();
    m.path.clear();
}

std::shared_ptr<const LibraryCache> lookup_memo(const std::string& path, const FileIdentity& id) {
    Memo& m = memo();
    std::lock_guard lock(m.mutex);
    if (m.cache && m.path == path && m.identity == id) return m.cache;
    return nullptr;
}

using fs_util::Fd;
using fs_util::throw_errno;

struct stat fstat_or_throw(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_errno("stat " + path);
    return st;
}

}  // namespace

// -------------------------------------------------------------- JSON shapes

void to_json(Json& json, const LibraryTrack& t) {
    json = Json::object();
    json["path"] = t.path;
    json["filename"] = t.filename;
    json["source_folder"] = t.source_folder;
    json["artist"] = t.artist;
    json["title"] = t.title;
    json["album"] = t.album;
    json["bpm"] = t.bpm;
    json["key"] = t.key;
    json["year"] = t.year;
    json["genre"] = t.genre;
    json["duration"] = t.duration;
    json["added_at"] = t.added_at;
    json["mtime"] = t.mtime;
    json["cover_path"] = t.cover_path;
    json["norm_artist"] = t.norm_artist;
    json["norm_title"] = t.norm_title;
    json["norm_combined"] = t.norm_combined;
    json["variant"] = t.variant;
    serato_db::put_fields(json, t.serato);
}

namespace {

template <class T>
void json_string(const Json& json, const char* key, T& out) {
    auto it = json.find(key);
    if (it != json.end() && it->is_string()) out = it->template get<std::string>();
}

std::optional<std::int64_t> json_int(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return std::nullopt;
}

std::optional<double> json_double(const Json& json, const char* key) {
    auto it = json.find(key);
    if (it != json.end() && it->is_number()) return it->get<double>();
    return std::nullopt;
}

bool json_bool(const Json& json, const char* key) {
    auto it = json.find(key);
    return it != json.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

void from_json(const Json& json, LibraryTrack& t) {
    t = LibraryTrack{};
    if (!json.is_object()) return;
    json_string(json, "path", t.path);
    json_string(json, "filename", t.filename);
    json_string(json, "source_folder", t.source_folder);
    json_string(json, "artist", t.artist);
    json_string(json, "title", t.title);
    json_string(json, "album", t.album);
    json_string(json, "bpm", t.bpm);
    json_string(json, "key", t.key);
    json_string(json, "year", t.year);
    json_string(json, "genre", t.genre);
    t.duration = json_double(json, "duration").value_or(0.0);
    t.added_at = json_int(json, "added_at").value_or(0);
    t.mtime = json_int(json, "mtime").value_or(0);
    json_string(json, "cover_path", t.cover_path);
    json_string(json, "norm_artist", t.norm_artist);
    json_string(json, "norm_title", t.norm_title);
    json_string(json, "norm_combined", t.norm_combined);
    if (auto it = json.find("variant"); it != json.end()) normalize::from_json(*it, t.variant);
    auto& s = t.serato;
    s.play_count = json_int(json, "play_count").value_or(0);
    s.time_added = json_int(json, "time_added").value_or(0);
    s.time_modified = json_int(json, "time_modified").value_or(0);
    s.rating = json_double(json, "rating").value_or(0.0);
    s.color = json_int(json, "color");
    json_string(json, "grouping", s.grouping);
    json_string(json, "comments", s.comments);
    s.is_karaoke = json_bool(json, "is_karaoke");
    s.is_beatgrid_locked = json_bool(json, "is_beatgrid_locked");
    json_string(json, "composer", s.composer);
    json_string(json, "remixer", s.remixer);
    json_string(json, "label", s.label);
    s.crate_count = json_int(json, "crate_count").value_or(0);
    if (auto it = json.find("crate_names"); it != json.end() && it->is_array())
        for (const auto& name : *it)
            if (name.is_string()) s.crate_names.push_back(name.get<std::string>());
}

void to_json(Json& json, const FolderSummary& f) {
    json = Json::object();
    json["path"] = f.path;
    json["track_count"] = f.track_count;
    json["scanned_at"] = f.scanned_at;
    if (f.scan_seconds) json["scan_seconds"] = *f.scan_seconds;
    if (f.reused) json["reused"] = *f.reused;
    if (f.scanned) json["scanned"] = *f.scanned;
    if (f.orphans_pruned) json["orphans_pruned"] = *f.orphans_pruned;
}

void from_json(const Json& json, FolderSummary& f) {
    f = FolderSummary{};
    if (!json.is_object()) return;
    json_string(json, "path", f.path);
    f.track_count = json_int(json, "track_count").value_or(0);
    f.scanned_at = json_int(json, "scanned_at").value_or(0);
    f.scan_seconds = json_double(json, "scan_seconds");
    f.reused = json_int(json, "reused");
    f.scanned = json_int(json, "scanned");
    f.orphans_pruned = json_int(json, "orphans_pruned");
}

void to_json(Json& json, const LibraryCache& cache) {
    json = Json::object();
    json["version"] = cache.version;
    json["drive"] = cache.drive;
    json["folders"] = cache.folders;
    json["tracks"] = cache.tracks;
    json["track_count"] = cache.track_count();
    if (cache.scanned_at) json["scanned_at"] = *cache.scanned_at;
}

void from_json(const Json& json, LibraryCache& cache) {
    cache = LibraryCache{};
    if (!json.is_object()) return;
    cache.version = static_cast<int>(json_int(json, "version").value_or(1));
    json_string(json, "drive", cache.drive);
    if (auto it = json.find("folders"); it != json.end() && it->is_array())
        for (const auto& item : *it) cache.folders.push_back(item.get<FolderSummary>());
    if (auto it = json.find("tracks"); it != json.end() && it->is_array()) {
        cache.tracks.reserve(it->size());
        for (const auto& item : *it) cache.tracks.push_back(item.get<LibraryTrack>());
    }
    cache.scanned_at = json_int(json, "scanned_at");
}

// -------------------------------------------------------------- text form

std::string cache_to_text(const LibraryCache& cache) {
    std::string out;
    out.reserve(256 + cache.tracks.size() * 960);
    advise_huge_pages(out.data(), out.capacity());
    out.append("{\"version\":");
    put_int(out, cache.version);
    put_key(out, "drive"), put_string(out, cache.drive);
    put_key(out, "folders");
    out.push_back('[');
    for (size_t i = 0; i < cache.folders.size(); ++i) {
        if (i) out.push_back(',');
        put_summary(out, cache.folders[i]);
    }
    out.push_back(']');
    put_key(out, "tracks");
    out.push_back('[');
    for (size_t i = 0; i < cache.tracks.size(); ++i) {
        if (i) out.push_back(',');
        put_track(out, cache.tracks[i]);
    }
    out.push_back(']');
    put_key(out, "track_count"), put_int(out, cache.track_count());
    if (cache.scanned_at) put_key(out, "scanned_at"), put_int(out, *cache.scanned_at);
    out.push_back('}');
    return out;
}

LibraryCache parse_cache(std::string_view text) {
    PaddedBuffer padded(text.size());
    std::memcpy(padded.data(), text.data(), text.size());
    std::lock_guard parsing(parse_mutex());
    return parse_padded(padded.data(), text.size());
}

// ----------------------------------------------------------- file access

std::unique_lock<std::mutex> lock_cache() {
    static std::mutex cache_mutex;
    return std::unique_lock(cache_mutex);
}

std::shared_ptr<const LibraryCache> cached_library() {
    const std::string path = user_config::library_cache().string();
    // Identity and bytes come from the same open file, so a rename in
    // between cannot pair a new identity with old bytes; a write in place
    // during the read is caught by comparing the identity after it.
    for (int attempt = 0;; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                forget_memo();
                return nullptr;
            }
            throw_errno("open " + path);
        }
        FileIdentity before = fs_util::file_identity(fstat_or_throw(fd.get(), path));
        if (auto hit = lookup_memo(path, before)) return hit;

        std::lock_guard parsing(parse_mutex());
        if (auto hit = lookup_memo(path, before)) return hit;  // parsed by another reader meanwhile
        forget_memo();  // never hold two parsed libraries

        PaddedBuffer bytes(static_cast<size_t>(before.size));
        size_t done = 0;
        while (done < static_cast<size_t>(before.size)) {
            ssize_t n = ::pread(fd.get(), bytes.data() + done, before.size - done, done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_errno("read " + path);
            }
            if (n == 0) break;
            done += static_cast<size_t>(n);
        }
        FileIdentity after = fs_util::file_identity(fstat_or_throw(fd.get(), path));
        if ((after != before || done != static_cast<size_t>(before.size)) && attempt < 3) continue;

        auto parsed = std::make_shared<const LibraryCache>(parse_padded(bytes.data(), done));
        Memo& m = memo();
        std::lock_guard lock(m.mutex);
        m.path = path;
        m.identity = after;
        m.cache = parsed;
        return parsed;
    }
}

std::optional<LibraryCache> load_cache() {
    auto shared = cached_library();
    if (!shared) return std::nullopt;
    return *shared;
}

void save_cache(const LibraryCache& cache) {
    std::string text = cache_to_text(cache);
    fs_util::atomic_write(user_config::library_cache(), text);
    forget_memo();
}

std::vector<FolderSummary> list_folders(const LibraryCache& cache) {
    std::vector<FolderSummary> folders = cache.folders;
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FolderSummary& a, const FolderSummary& b) { return a.track_count > b.track_count; });
    return folders;
}

}  // namespace velmora::scan
