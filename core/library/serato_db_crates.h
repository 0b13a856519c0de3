// Private to serato_db: the crate tree of Serato's database and the crate
// memberships, read once per call by the reading operations.
#pragma once

#include "core/platform/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::serato_db {

struct CrateRow {
    std::int64_t id = 0;
    std::string name;                       // "" when stored as NULL
    std::optional<std::int64_t> parent_id;  // nullopt for 0 and NULL
    std::string path;                       // names from the top crate down, joined by "/"
    // Position of the path's sort key among the distinct keys: crates sort by
    // path compared case-insensitively, equal paths keeping database order.
    std::uint32_t rank = 0;
};

// Every crate (`container` row of type 1) in id order.
struct CrateTable {
    std::vector<CrateRow> rows;
    std::unordered_map<std::int64_t, std::size_t> index;  // crate id -> row

    const CrateRow* find(std::int64_t id) const {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &rows[it->second];
    }
};

// One query for every crate, with full paths and sort ranks. Throws
// sqlite::Error when the schema lacks a needed table or column.
CrateTable read_crates(const sqlite::Db& db);

struct Membership {
    std::int64_t crate_id;
    std::int64_t asset_id;
};

// Every crate membership (the catch-all's too) in membership-id order, so
// each crate's tracks come in Serato's order; one joined query. Throws
// sqlite::Error like read_crates.
std::vector<Membership> read_memberships(const sqlite::Db& db, std::int64_t asset_count);

// The crate whose distinct member assets reach 80 % of all asset rows
// (Serato's automatic crate of the whole drive); the fullest one if several
// do, the earlier one in membership order on a tie. nullopt when none does.
std::optional<std::int64_t> detect_catchall(const std::vector<Membership>& memberships, std::int64_t asset_count);

// The catch-all's name ("" when stored as NULL); nullopt without a catch-all.
std::optional<std::string> catchall_name(const sqlite::Db& db, std::optional<std::int64_t> catchall);

}  // namespace velmora::serato_db
