// The crate tree of Serato's database: crate paths, memberships and the
// catch-all crate.
#include "core/library/serato_db_crates.h"

#include "core/text/text_util.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace velmora::serato_db {

namespace {

// A crate holding at least this share of all asset rows (distinct members) is
// Serato's automatic all-files crate.
constexpr double CATCHALL_FRACTION = 0.8;

// The key crate paths sort by: the path lower-cased by Unicode's mapping,
// with İ (U+0130) becoming "i" + U+0307 and a capital sigma that ends a word
// becoming ς. Bytes that are not UTF-8 stay as they are. Comparing keys
// bytewise compares them by code point.
std::string lower_key(std::string_view text) { return text_util::lower_final_sigma(text); }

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

}  // namespace

CrateTable read_crates(const sqlite::Db& db) {
    CrateTable table;
    sqlite::Statement query(db, "SELECT id, name, parent_id FROM container WHERE type = 1 ORDER BY id");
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

std::vector<Membership> read_memberships(const sqlite::Db& db, std::int64_t asset_count) {
    std::vector<Membership> memberships;
    memberships.reserve(static_cast<std::size_t>(std::max<std::int64_t>(asset_count, 0)) * 2);
    sqlite::Statement query(db,
                            "SELECT ca.container_id, sa.asset_id FROM container AS c "
                            "JOIN container_asset AS ca ON ca.container_id = c.id "
                            "JOIN space_asset AS sa ON sa.id = ca.space_asset_id "
                            "WHERE c.type = 1 ORDER BY ca.id");
    while (query.step())
        if (!query.is_null(1)) memberships.push_back({query.int64(0), query.int64(1)});
    return memberships;
}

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

std::optional<std::string> catchall_name(const sqlite::Db& db, std::optional<std::int64_t> catchall) {
    if (!catchall) return std::nullopt;
    sqlite::Statement query(db, "SELECT name FROM container WHERE id = ?1");
    query.bind(1, catchall);
    if (!query.step()) return std::nullopt;
    return std::string(query.text(0));
}

}  // namespace velmora::serato_db
