#include "core/library/serato_db.h"

#include "core/config/config.h"
#include "core/platform/fs_util.h"
#include "core/platform/log.h"
#include "core/text/text_util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sqlite3.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>

extern char** environ;

namespace velmora::serato_db {

namespace {

// A crate holding at least this share of all asset rows (distinct members) is
// Serato's automatic all-files crate.
constexpr double CATCHALL_FRACTION = 0.8;
constexpr std::int64_t PLAY_COUNT_CEILING = 9999;
// Nothing writes the local copy in place, so a lock can only be brief.
constexpr int BUSY_TIMEOUT_MS = 2000;
constexpr std::chrono::seconds SERATO_CHECK_LIMIT{2};

// ------------------------------------------------------------ lower casing

// The key crate paths are sorted by: the path lower-cased the way Python's
// str.lower() does it (U+0130 becomes "i" + U+0307, a word-final capital sigma
// becomes ς). Bytes that are not UTF-8 stay as they are. Comparing keys
// bytewise compares them by code point.
std::string lower_key(std::string_view text) { return text_util::lower_final_sigma(text); }

// ------------------------------------------------------------------ SQLite

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_finalize(stmt_);
            throw DbError(message);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int at, std::optional<std::int64_t> value) {
        int rc = value ? sqlite3_bind_int64(stmt_, at, *value) : sqlite3_bind_null(stmt_, at);
        if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
    }

    // True while there is a row; throws DbError on failure.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DbError(sqlite3_errmsg(db_));
    }

    bool is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::optional<std::int64_t> optional_int64(int col) const {
        if (is_null(col)) return std::nullopt;
        return int64(col);
    }
    // NULL reads as the empty string.
    std::string_view text(int col) const {
        const auto* bytes = sqlite3_column_text(stmt_, col);
        if (!bytes) return {};
        return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

std::int64_t count_rows(sqlite3* db, const char* sql) {
    Statement query(db, sql);
    return query.step() ? query.int64(0) : 0;
}

// A URI path for SQLite: every byte other than unreserved characters and "/"
// percent-encoded, so "?", "#" and "%" in a folder name stay part of the path.
// The empty authority ("file://" + "/...") keeps a path that begins with "//"
// from being read as a host name.
std::string file_uri(const fs::path& path) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : fs::absolute(path).string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(HEX[c >> 4]);
            uri.push_back(HEX[c & 15]);
        }
    }
    return uri + "?mode=ro";
}

// The local copy, read-only; null (logged) when SQLite cannot open it.
Db open_read_only(const fs::path& path) {
    sqlite3* raw = nullptr;
    std::string uri;
    try {
        uri = file_uri(path);
    } catch (const std::exception& e) {
        log::warn(std::string("Could not open Serato DB read-only: ") + e.what());
        return nullptr;
    }
    int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        log::warn(std::string("Could not open Serato DB read-only: ") + (raw ? sqlite3_errmsg(raw) : "out of memory"));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);
    return db;
}

// ------------------------------------------------------- column conversion

// Integer text as Python's int() reads it: surrounding white space, a sign,
// ASCII digits with single underscores between them. Saturates at the
// int64 range; nullopt when the text is not an integer.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    char previous = 0;
    for (char c : text) {
        if (c == '_') {
            if (previous == '_') return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            int digit = c - '0';
            value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
        } else {
            return std::nullopt;
        }
        previous = c;
    }
    return negative ? -value : value;
}

std::int64_t saturate(double value) {
    constexpr double LIMIT = 9.2e18;
    if (value >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (value <= -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);  // truncates toward zero
}

// A column as an integer: reals truncated, integer texts parsed; nullopt for
// NULL and for anything that does not convert.
std::optional<std::int64_t> integer_value(const Statement& row, int col) {
    switch (sqlite3_column_type(row.get(), col)) {
        case SQLITE_INTEGER: return row.int64(col);
        case SQLITE_FLOAT: {
            double value = sqlite3_column_double(row.get(), col);
            if (!std::isfinite(value)) return std::nullopt;
            return saturate(value);
        }
        case SQLITE_NULL: return std::nullopt;
        default: return parse_integer(row.text(col));
    }
}

double real_value(const Statement& row, int col) {
    switch (sqlite3_column_type(row.get(), col)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: return sqlite3_column_double(row.get(), col);
        case SQLITE_NULL: return 0.0;
        default: {
            std::string_view text = row.text(col);
            while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            double value = 0.0;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            return ec == std::errc() && end == text.data() + text.size() ? value : 0.0;
        }
    }
}

// Truth value as Python sees the column's value: non-zero numbers and
// non-empty texts are true.
bool truth_value(const Statement& row, int col) {
    switch (sqlite3_column_type(row.get(), col)) {
        case SQLITE_INTEGER: return row.int64(col) != 0;
        case SQLITE_FLOAT: return sqlite3_column_double(row.get(), col) != 0.0;
        case SQLITE_NULL: return false;
        default: return sqlite3_column_bytes(row.get(), col) > 0;
    }
}

// --------------------------------------------------------------- crates

struct CrateRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::int64_t> parent_id;  // nullopt for 0 and NULL
    std::string path;
    std::uint32_t rank = 0;  // position of lower_key(path) among the distinct keys
};

// Every crate of the database, in id order, with full paths and sort ranks.
struct CrateTable {
    std::vector<CrateRow> rows;
    std::unordered_map<std::int64_t, std::size_t> index;  // crate id -> row

    const CrateRow* find(std::int64_t id) const {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &rows[it->second];
    }
};

// Names from the topmost crate ancestor down to the crate, joined by "/".
// The walk stops at a parent that is not a crate and at a crate met before,
// so a parent cycle ends it.
std::string crate_path(const CrateTable& table, std::size_t start) {
    std::vector<const CrateRow*> chain{&table.rows[start]};
    std::unordered_set<std::int64_t> seen{table.rows[start].id};
    for (auto parent = table.rows[start].parent_id; parent;) {
        const CrateRow* row = table.find(*parent);
        if (!row || !seen.insert(row->id).second) break;
        chain.push_back(row);
        parent = row->parent_id;
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin()) path.push_back('/');
        path += (*it)->name;
    }
    return path;
}

CrateTable read_crates(sqlite3* db) {
    CrateTable table;
    Statement query(db, "SELECT id, name, parent_id FROM container WHERE type = 1 ORDER BY id");
    while (query.step()) {
        CrateRow row;
        row.id = query.int64(0);
        row.name = query.text(1);
        if (auto parent = query.optional_int64(2); parent && *parent != 0) row.parent_id = parent;
        table.index.emplace(row.id, table.rows.size());
        table.rows.push_back(std::move(row));
    }
    std::vector<std::string> keys(table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        table.rows[i].path = crate_path(table, i);
        keys[i] = lower_key(table.rows[i].path);
    }
    std::vector<std::size_t> order(table.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]]) ++rank;
        table.rows[order[i]].rank = rank;
    }
    return table;
}

struct Membership {
    std::int64_t crate_id;
    std::int64_t asset_id;
};

// Every crate membership (the catch-all's too) in membership-id order, so
// each crate's tracks come in Serato's order. One query for the whole call:
// the catch-all is found from these rows as well.
std::vector<Membership> read_memberships(sqlite3* db, std::int64_t asset_count) {
    std::vector<Membership> memberships;
    memberships.reserve(static_cast<std::size_t>(std::max<std::int64_t>(asset_count, 0)) * 2);
    Statement query(db,
                    "SELECT ca.container_id, sa.asset_id FROM container AS c "
                    "JOIN container_asset AS ca ON ca.container_id = c.id "
                    "JOIN space_asset AS sa ON sa.id = ca.space_asset_id "
                    "WHERE c.type = 1 ORDER BY ca.id");
    while (query.step())
        if (!query.is_null(1)) memberships.push_back({query.int64(0), query.int64(1)});
    return memberships;
}

// The crate whose distinct member assets reach CATCHALL_FRACTION of all
// asset rows; the fullest one if several do, the earlier one in membership
// order on a tie. nullopt when none does.
std::optional<std::int64_t> detect_catchall(const std::vector<Membership>& memberships, std::int64_t asset_count) {
    if (asset_count <= 0) return std::nullopt;
    const auto threshold = static_cast<std::int64_t>(CATCHALL_FRACTION * static_cast<double>(asset_count));

    // Only a crate with at least `threshold` rows can have that many distinct
    // members; usually one crate is left to count exactly. Crates in order of
    // their first membership.
    std::vector<std::int64_t> order;
    std::unordered_map<std::int64_t, std::int64_t> rows;
    for (const Membership& m : memberships)
        if (rows[m.crate_id]++ == 0) order.push_back(m.crate_id);

    std::optional<std::int64_t> best;
    std::int64_t best_count = 0;
    std::vector<std::int64_t> members;
    for (std::int64_t crate_id : order) {
        if (rows[crate_id] < threshold || rows[crate_id] <= best_count) continue;
        members.clear();
        for (const Membership& m : memberships)
            if (m.crate_id == crate_id) members.push_back(m.asset_id);
        std::sort(members.begin(), members.end());
        auto distinct = static_cast<std::int64_t>(std::unique(members.begin(), members.end()) - members.begin());
        if (distinct >= threshold && (!best || distinct > best_count)) {
            best = crate_id;
            best_count = distinct;
        }
    }
    return best;
}

// The catch-all's name ("" when stored as NULL).
std::optional<std::string> catchall_name(sqlite3* db, std::optional<std::int64_t> catchall) {
    if (!catchall) return std::nullopt;
    Statement query(db, "SELECT name FROM container WHERE id = ?1");
    query.bind(1, catchall);
    if (!query.step()) return std::nullopt;
    return std::string(query.text(0));
}

// ------------------------------------------------------------- local copy

timespec mtime_of(const struct stat& st) {
#ifdef __APPLE__
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

timespec atime_of(const struct stat& st) {
#ifdef __APPLE__
    return st.st_atimespec;
#else
    return st.st_atim;
#endif
}

using fs_util::Fd;
using fs_util::throw_errno;

std::atomic<unsigned> temp_counter{0};

// Copies `live` onto `local` as a whole: a temporary sibling in the cache
// folder, flushed, stamped with the live file's permission bits and times,
// then renamed over the old copy. The times are those seen before copying,
// so a write to the live file during the copy makes the next call copy again.
void copy_live(const fs::path& live, const fs::path& local) {
    std::error_code ec;
    fs::create_directories(local.parent_path(), ec);
    if (ec) throw std::system_error(ec, "cannot create " + local.parent_path().string());

    Fd in(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) throw_errno("cannot open " + live.string());
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) throw_errno("cannot examine " + live.string());
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(live.string() + " is not a regular file");

    fs::path temporary = local;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) throw_errno("cannot create " + temporary.string());
    try {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR) continue;
                throw_errno("cannot read " + live.string());
            }
            if (got == 0) break;
            for (ssize_t done = 0; done < got;) {
                ssize_t put = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done));
                if (put < 0) {
                    if (errno == EINTR) continue;
                    throw_errno("cannot write " + temporary.string());
                }
                done += put;
            }
        }
        if (::fchmod(out.get(), st.st_mode & 07777) != 0) throw_errno("cannot set mode of " + temporary.string());
        const timespec times[2] = {atime_of(st), mtime_of(st)};
        if (::futimens(out.get(), times) != 0) throw_errno("cannot set times of " + temporary.string());
        if (::fsync(out.get()) != 0) throw_errno("cannot flush " + temporary.string());
        if (::close(out.release()) != 0) throw_errno("cannot write " + temporary.string());
        if (::rename(temporary.c_str(), local.c_str()) != 0) throw_errno("cannot replace " + local.string());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

bool same_file_version(const struct stat& a, const struct stat& b) {
    timespec ma = mtime_of(a), mb = mtime_of(b);
    return ma.tv_sec == mb.tv_sec && ma.tv_nsec == mb.tv_nsec && a.st_size == b.st_size;
}

// The local copy opened read-only after a refresh, or null when there is none.
Db open_local_copy() {
    auto local = refresh_local_copy();
    if (!local) return nullptr;
    return open_read_only(*local);
}

void log_query_failure(const char* what, const std::exception& e) { log::warn(std::string(what) + e.what()); }

}  // namespace

// -------------------------------------------------------------------- JSON

void put_fields(Json& record, const SeratoFields& fields) {
    record["play_count"] = fields.play_count;
    record["time_added"] = fields.time_added;
    record["time_modified"] = fields.time_modified;
    record["rating"] = fields.rating;
    record["color"] = fields.color ? Json(*fields.color) : Json(nullptr);
    record["grouping"] = fields.grouping;
    record["comments"] = fields.comments;
    record["is_karaoke"] = fields.is_karaoke;
    record["is_beatgrid_locked"] = fields.is_beatgrid_locked;
    record["composer"] = fields.composer;
    record["remixer"] = fields.remixer;
    record["label"] = fields.label;
    record["crate_count"] = fields.crate_count;
    record["crate_names"] = fields.crate_names;
}

void to_json(Json& json, const SeratoFields& fields) {
    json = Json::object();
    put_fields(json, fields);
}

void to_json(Json& json, const Crate& crate) {
    json = Json::object();
    json["id"] = crate.id;
    json["name"] = crate.name;
    json["path"] = crate.path;
    json["parent_id"] = crate.parent_id ? Json(*crate.parent_id) : Json(nullptr);
    json["track_count"] = crate.tracks.size();
    json["tracks"] = crate.tracks;
}

void to_json(Json& json, const CrateList& list) {
    json = Json::object();
    json["available"] = list.available;
    json["catchall_name"] = list.catchall_name ? Json(*list.catchall_name) : Json(nullptr);
    json["crates"] = list.crates;
}

void to_json(Json& json, const Summary& summary) {
    json = Json::object();
    json["available"] = summary.available;
    if (!summary.available) return;
    json["db_path"] = summary.db_path;
    json["asset_count"] = summary.asset_count;
    json["crate_count"] = summary.crate_count;
    json["catchall_crate"] = summary.catchall_crate ? Json(*summary.catchall_crate) : Json(nullptr);
    json["last_synced"] = summary.last_synced;
}

// ------------------------------------------------------------------ files

std::optional<fs::path> location_db_path() {
    try {
        return config::active_drive() / "_Serato_" / "Library" / "location.sqlite";
    } catch (const user_config::NotFoundError&) {
        return std::nullopt;
    }
}

fs::path local_copy_path() { return config::cache_dir() / "serato_location.sqlite"; }

bool is_available() {
    auto live = location_db_path();
    std::error_code ec;
    return live && fs::exists(*live, ec);
}

std::optional<fs::path> refresh_local_copy() {
    auto live = location_db_path();
    struct stat live_st {};
    if (!live || ::stat(live->c_str(), &live_st) != 0) return std::nullopt;

    fs::path local = local_copy_path();
    struct stat local_st {};
    bool have_copy = ::stat(local.c_str(), &local_st) == 0;
    // Any difference counts, not only a newer live file: the active drive may
    // have switched to a mirror whose database is older than the copy.
    if (have_copy && same_file_version(local_st, live_st)) return local;
    try {
        copy_live(*live, local);
    } catch (const std::exception& e) {
        log::warn(std::string("Could not copy Serato DB to cache: ") + e.what());
        if (!have_copy) return std::nullopt;
    }
    return local;
}

// ---------------------------------------------------------------- reading

SeratoMap load_assets() {
    Db db = open_local_copy();
    if (!db) return {};
    try {
        const std::int64_t asset_count = count_rows(db.get(), "SELECT COUNT(*) FROM asset");
        const CrateTable crates = read_crates(db.get());
        const std::vector<Membership> all = read_memberships(db.get(), asset_count);
        const auto catchall = detect_catchall(all, asset_count);

        // (asset id, crate row) per membership outside the catch-all, grouped
        // by asset with each asset's memberships in database order.
        std::vector<std::pair<std::int64_t, std::uint32_t>> memberships;
        memberships.reserve(all.size());
        for (const Membership& m : all) {
            if (m.crate_id == catchall) continue;
            auto it = crates.index.find(m.crate_id);
            if (it == crates.index.end() || crates.rows[it->second].path.empty()) continue;
            memberships.emplace_back(m.asset_id, static_cast<std::uint32_t>(it->second));
        }
        std::stable_sort(memberships.begin(), memberships.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        SeratoMap map;
        map.reserve(static_cast<std::size_t>(asset_count));
        std::vector<std::uint32_t> own;  // crate rows of the current asset
        Statement query(db.get(),
                        "SELECT id, portable_id, dj_play_count, time_added, time_modified, rating, color, "
                        "grouping, comments, is_karaoke, is_beatgrid_locked, composer, remixer, label "
                        "FROM asset WHERE portable_id IS NOT NULL AND portable_id <> '' ORDER BY id");
        while (query.step()) {
            SeratoFields fields;
            fields.play_count = std::clamp<std::int64_t>(integer_value(query, 2).value_or(0), 0, PLAY_COUNT_CEILING);
            fields.time_added = integer_value(query, 3).value_or(0);
            fields.time_modified = integer_value(query, 4).value_or(0);
            fields.rating = real_value(query, 5);
            fields.color = integer_value(query, 6);
            fields.grouping = query.text(7);
            fields.comments = query.text(8);
            fields.is_karaoke = truth_value(query, 9);
            fields.is_beatgrid_locked = truth_value(query, 10);
            fields.composer = query.text(11);
            fields.remixer = query.text(12);
            fields.label = query.text(13);

            if (!query.is_null(0)) {
                const std::int64_t id = query.int64(0);
                auto [first, last] = std::equal_range(
                    memberships.begin(), memberships.end(), std::pair<std::int64_t, std::uint32_t>{id, 0},
                    [](const auto& a, const auto& b) { return a.first < b.first; });
                if (first != last) {
                    own.clear();
                    for (auto it = first; it != last; ++it) own.push_back(it->second);
                    std::stable_sort(own.begin(), own.end(), [&](std::uint32_t a, std::uint32_t b) {
                        return crates.rows[a].rank < crates.rows[b].rank;
                    });
                    fields.crate_names.reserve(own.size());
                    for (std::uint32_t row : own) fields.crate_names.push_back(crates.rows[row].path);
                }
            }
            fields.crate_count = static_cast<std::int64_t>(fields.crate_names.size());
            map.insert_or_assign(std::string(query.text(1)), std::move(fields));
        }
        return map;
    } catch (const DbError& e) {
        log_query_failure("Serato DB query failed (schema mismatch?): ", e);
        return {};
    }
}

CrateList load_crates() {
    Db db = open_local_copy();
    if (!db) return {};
    try {
        CrateList list;
        const std::int64_t asset_count = count_rows(db.get(), "SELECT COUNT(*) FROM asset");
        CrateTable crates = read_crates(db.get());
        const std::vector<Membership> memberships = read_memberships(db.get(), asset_count);
        const auto catchall = detect_catchall(memberships, asset_count);
        list.catchall_name = catchall_name(db.get(), catchall);

        // Assets that have a portable id, by id.
        std::vector<std::pair<std::int64_t, std::string>> assets;
        assets.reserve(static_cast<std::size_t>(asset_count));
        {
            Statement query(db.get(),
                            "SELECT id, portable_id FROM asset "
                            "WHERE portable_id IS NOT NULL AND portable_id <> '' ORDER BY id");
            while (query.step())
                if (!query.is_null(0)) assets.emplace_back(query.int64(0), query.text(1));
        }
        auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
        if (!std::is_sorted(assets.begin(), assets.end(), by_id))
            std::stable_sort(assets.begin(), assets.end(), by_id);

        std::vector<std::vector<std::string>> tracks(crates.rows.size());
        for (const Membership& m : memberships) {
            if (m.crate_id == catchall) continue;
            auto crate = crates.index.find(m.crate_id);
            if (crate == crates.index.end()) continue;
            auto asset = std::lower_bound(assets.begin(), assets.end(),
                                          std::pair<std::int64_t, std::string>{m.asset_id, {}}, by_id);
            if (asset != assets.end() && asset->first == m.asset_id) tracks[crate->second].push_back(asset->second);
        }

        std::vector<std::size_t> order;
        order.reserve(crates.rows.size());
        for (std::size_t i = 0; i < crates.rows.size(); ++i)
            if (crates.rows[i].id != catchall) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return crates.rows[a].rank < crates.rows[b].rank; });
        list.crates.reserve(order.size());
        for (std::size_t i : order) {
            CrateRow& row = crates.rows[i];
            list.crates.push_back(
                Crate{row.id, std::move(row.name), std::move(row.path), row.parent_id, std::move(tracks[i])});
        }
        list.available = true;
        return list;
    } catch (const DbError& e) {
        log_query_failure("Serato DB query failed (schema mismatch?): ", e);
        return {};
    }
}

Summary summary() {
    auto live = location_db_path();
    std::error_code ec;
    if (!live || !fs::exists(*live, ec)) return {};
    auto local = refresh_local_copy();
    if (!local) return {};
    Db db = open_read_only(*local);
    if (!db) return {};
    try {
        Summary result;
        result.db_path = live->string();
        result.asset_count = count_rows(db.get(), "SELECT COUNT(*) FROM asset");
        result.crate_count = count_rows(db.get(), "SELECT COUNT(*) FROM container WHERE type = 1");
        const auto memberships = read_memberships(db.get(), result.asset_count);
        result.catchall_crate = catchall_name(db.get(), detect_catchall(memberships, result.asset_count));
        struct stat st {};
        result.last_synced = ::stat(local->c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime)
                                                              : static_cast<std::int64_t>(std::time(nullptr));
        result.available = true;
        return result;
    } catch (const DbError& e) {
        log_query_failure("Serato DB summary query failed: ", e);
        return {};
    }
}

// ---------------------------------------------------------------- process

bool run_succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    pid_t pid = -1;
    int rc = ready ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + time_limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR) return false;  // reaped elsewhere (SIGCHLD ignored)
        auto now = clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::min<clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

bool serato_is_running() {
#ifdef __APPLE__
    return run_succeeds({"pgrep", "-x", "Serato DJ Pro"}, SERATO_CHECK_LIMIT);
#else
    return false;
#endif
}

}  // namespace velmora::serato_db
