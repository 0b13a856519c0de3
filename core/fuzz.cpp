#include "core/fuzz.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::fuzz {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

void _decode_into(std::string_view text, std::u32string& out) {
    // A code point never takes fewer bytes than one, so the byte count bounds the output.
    out.resize(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char32_t* dst = out.data();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            *dst++ = lead;
            ++i;
            continue;
        }
        // Continuation bytes must lie in [lo, hi]; the first one has tighter bounds for
        // some leads so that overlong forms, surrogates and values above U+10FFFF fail.
        size_t need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            cp = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            *dst++ = REPLACEMENT_CHARACTER;
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool complete = true;
        for (size_t k = 0; k < need; ++k, ++j) {
            if (j >= n || bytes[j] < lo || bytes[j] > hi) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (bytes[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        // An incomplete sequence is replaced as a whole; decoding resumes at the byte
        // that broke it.
        *dst++ = complete ? cp : REPLACEMENT_CHARACTER;
        i = j;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
}

// Python's str.isspace set, which is what rapidfuzz splits words on.
bool _is_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return false;
    }
}

// For each code point of a pattern, the bit set of the positions where it occurs, in
// 64-bit blocks. Code points below 256 index a direct table, the rest an open-addressing
// hash. The storage is kept between builds and only the touched entries are zeroed by
// clear(), so a warm table costs no allocation and no full reset.
class PatternTable {
public:
    void build(std::u32string_view pattern, bool reversed) {
        length_ = pattern.size();
        blocks_ = (length_ + 63) / 64;
        if (ascii_.size() < 256 * blocks_) ascii_.assign(256 * blocks_, 0);
        slot_mask_ = 7;
        while (slot_mask_ + 1 < 2 * length_) slot_mask_ = slot_mask_ * 2 + 1;
        if (keys_.size() < slot_mask_ + 1) keys_.assign(slot_mask_ + 1, 0);
        if (rows_.size() < (slot_mask_ + 1) * blocks_) rows_.assign((slot_mask_ + 1) * blocks_, 0);
        if (zero_row_.size() < blocks_) zero_row_.assign(blocks_, 0);
        if (used_slots_.capacity() < length_) used_slots_.reserve(length_);
        pattern_ = pattern;
        for (size_t i = 0; i < length_; ++i) {
            const char32_t c = pattern[i];
            const size_t pos = reversed ? length_ - 1 - i : i;
            uint64_t* row = c < 256 ? &ascii_[c * blocks_] : _insert(c);
            row[pos / 64] |= uint64_t{1} << (pos % 64);
        }
    }

    void clear() {
        for (char32_t c : pattern_)
            if (c < 256) std::fill_n(&ascii_[c * blocks_], blocks_, 0);
        for (size_t slot : used_slots_) {
            keys_[slot] = 0;
            std::fill_n(&rows_[slot * blocks_], blocks_, 0);
        }
        used_slots_.clear();
        pattern_ = {};
    }

    size_t length() const { return length_; }
    size_t blocks() const { return blocks_; }

    // The only block of a pattern of at most 64 code points.
    uint64_t word(char32_t c) const {
        if (c < 256) return ascii_[c];
        if (used_slots_.empty()) return 0;
        const size_t slot = _find(c);
        return keys_[slot] ? rows_[slot] : 0;
    }

    const uint64_t* row(char32_t c) const {
        if (c < 256) return &ascii_[c * blocks_];
        if (used_slots_.empty()) return zero_row_.data();
        const size_t slot = _find(c);
        return keys_[slot] ? &rows_[slot * blocks_] : zero_row_.data();
    }

    // The valid bits of the last block.
    uint64_t last_mask() const {
        const size_t rest = length_ % 64;
        return rest ? (uint64_t{1} << rest) - 1 : ~uint64_t{0};
    }

private:
    size_t _find(char32_t c) const {
        // Keys are never 0 here (only code points of 256 and up are hashed).
        size_t slot = (static_cast<uint32_t>(c) * 2654435761u >> 7) & slot_mask_;
        while (keys_[slot] != 0 && keys_[slot] != c) slot = (slot + 1) & slot_mask_;
        return slot;
    }

    uint64_t* _insert(char32_t c) {
        const size_t slot = _find(c);
        if (keys_[slot] == 0) {
            keys_[slot] = c;
            used_slots_.push_back(slot);
        }
        return &rows_[slot * blocks_];
    }

    size_t length_ = 0;
    size_t blocks_ = 0;
    size_t slot_mask_ = 0;
    std::u32string_view pattern_;
    std::vector<uint64_t> ascii_;
    std::vector<char32_t> keys_;
    std::vector<uint64_t> rows_;
    std::vector<uint64_t> zero_row_;
    std::vector<size_t> used_slots_;
};

// Zeroes a table's entries when a scoring call is done with it.
struct TableLease {
    PatternTable& table;
    TableLease(PatternTable& t, std::u32string_view pattern, bool reversed) : table(t) {
        table.build(pattern, reversed);
    }
    ~TableLease() { table.clear(); }
    TableLease(const TableLease&) = delete;
    TableLease& operator=(const TableLease&) = delete;
};

struct Scratch {
    PatternTable forward;
    PatternTable backward;
    std::vector<uint64_t> blocks;
    std::u32string decoded_a, decoded_b;
    std::u32string joined_ab, joined_ba;
    std::vector<std::u32string_view> words_a, words_b;
};

Scratch& _scratch() {
    thread_local Scratch scratch;
    return scratch;
}

struct NoStep {
    template <class Count>
    void operator()(size_t, Count&&) const {}
};

// Bit-parallel LCS (Hyyrö): walking the text, the zero bits of v below the pattern
// length count the LCS of the pattern and the text read so far. on_step(i, count)
// runs after the i-th text character; count() yields that LCS.
template <class It, class OnStep>
size_t _lcs(const PatternTable& pm, It first, It last, OnStep&& on_step) {
    if (pm.blocks() == 1) {
        const uint64_t mask = pm.last_mask();
        uint64_t v = ~uint64_t{0};
        size_t i = 0;
        for (; first != last; ++first) {
            const uint64_t u = v & pm.word(*first);
            v = (v + u) | (v - u);
            on_step(++i, [&] { return static_cast<size_t>(std::popcount(~v & mask)); });
        }
        return static_cast<size_t>(std::popcount(~v & mask));
    }

    // Longer patterns: the same recurrence over several words, the addition carrying
    // from each block into the next.
    const size_t nblocks = pm.blocks();
    std::vector<uint64_t>& v = _scratch().blocks;
    if (v.size() < nblocks) v.resize(nblocks);
    std::fill_n(v.begin(), nblocks, ~uint64_t{0});
    auto count = [&] {
        size_t ones = 0;
        for (size_t b = 0; b + 1 < nblocks; ++b) ones += static_cast<size_t>(std::popcount(~v[b]));
        return ones + static_cast<size_t>(std::popcount(~v[nblocks - 1] & pm.last_mask()));
    };
    size_t i = 0;
    for (; first != last; ++first) {
        const uint64_t* m = pm.row(*first);
        uint64_t carry = 0;
        for (size_t b = 0; b < nblocks; ++b) {
            const uint64_t u = v[b] & m[b];
            const uint64_t x = v[b] + carry;
            const uint64_t sum = x + u;
            carry = static_cast<uint64_t>(x < carry) | static_cast<uint64_t>(sum < u);
            v[b] = sum | (v[b] - u);
        }
        on_step(++i, count);
    }
    return count();
}

// LCS length of two strings; the shorter one becomes the pattern.
size_t _lcs_length(std::u32string_view a, std::u32string_view b) {
    size_t affix = 0;
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
        ++affix;
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
        ++affix;
    }
    if (a.empty() || b.empty()) return affix;
    if (a.size() > b.size()) std::swap(a, b);
    TableLease pattern(_scratch().forward, a, false);
    return affix + _lcs(pattern.table, b.begin(), b.end(), NoStep{});
}

double _indel_score(size_t lcs, size_t lensum) {
    if (lensum == 0) return 100.0;
    const size_t distance = lensum - 2 * lcs;
    return (1.0 - static_cast<double>(distance) / static_cast<double>(lensum)) * 100.0;
}

// The best window so far, as the similarity 2 * lcs / lensum.
struct Alignment {
    size_t lcs = 0;
    size_t lensum = 1;
    void consider(size_t other_lcs, size_t other_lensum) {
        if (other_lcs * lensum > lcs * other_lensum) {
            lcs = other_lcs;
            lensum = other_lensum;
        }
    }
};

// Scores `needle` against the windows of `hay` (needle no longer than hay, not empty):
// the prefixes and suffixes of hay shorter than needle, and every window of needle's
// length. Returns true on a perfect window.
bool _best_window(std::u32string_view needle, std::u32string_view hay, Alignment& best) {
    Scratch& scratch = _scratch();
    const size_t len1 = needle.size(), len2 = hay.size();
    TableLease forward(scratch.forward, needle, false);

    // All short prefixes in one pass, all short suffixes in one backward pass against
    // the reversed needle.
    _lcs(forward.table, hay.begin(), hay.begin() + static_cast<std::ptrdiff_t>(len1 - 1),
         [&](size_t i, auto&& count) { best.consider(count(), len1 + i); });
    {
        TableLease backward(scratch.backward, needle, true);
        _lcs(backward.table, hay.rbegin(), hay.rbegin() + static_cast<std::ptrdiff_t>(len1 - 1),
             [&](size_t i, auto&& count) { best.consider(count(), len1 + i); });
    }

    // Full windows. Moving a window by one place changes its LCS by at most one, so
    // after a window with LCS l the next `needed - l - 1` windows cannot beat the best.
    const size_t last_start = len2 - len1;
    const size_t window_lensum = 2 * len1;
    size_t start = 0;
    while (start <= last_start) {
        const size_t needed = best.lcs * window_lensum / best.lensum + 1;
        if (needed > len1) break;
        const auto first = hay.begin() + static_cast<std::ptrdiff_t>(start);
        const size_t lcs = _lcs(forward.table, first, first + static_cast<std::ptrdiff_t>(len1), NoStep{});
        if (lcs == len1) {
            best = {len1, window_lensum};
            return true;
        }
        best.consider(lcs, window_lensum);
        const size_t now_needed = best.lcs * window_lensum / best.lensum + 1;
        start += now_needed > lcs ? now_needed - lcs : 1;
    }
    return false;
}

void _sorted_words(std::u32string_view text, std::vector<std::u32string_view>& words) {
    words.clear();
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && _is_space(text[i])) ++i;
        const size_t start = i;
        while (i < n && !_is_space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
}

void _append_word(std::u32string& joined, std::u32string_view word) {
    if (!joined.empty()) joined.push_back(U' ');
    joined.append(word);
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    _decode_into(text, out);
    return out;
}

void decode_utf8(std::string_view text, std::u32string& out) { _decode_into(text, out); }

double ratio(std::u32string_view a, std::u32string_view b) {
    return _indel_score(_lcs_length(a, b), a.size() + b.size());
}

double partial_ratio(std::u32string_view a, std::u32string_view b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return b.empty() ? 100.0 : 0.0;
    Alignment best;
    if (_best_window(a, b, best)) return 100.0;
    if (a.size() == b.size() && _best_window(b, a, best)) return 100.0;
    return _indel_score(best.lcs, best.lensum);
}

double token_set_ratio(std::u32string_view a, std::u32string_view b) {
    Scratch& scratch = _scratch();
    auto& words_a = scratch.words_a;
    auto& words_b = scratch.words_b;
    _sorted_words(a, words_a);
    _sorted_words(b, words_b);
    if (words_a.empty() || words_b.empty()) return 0.0;

    // Both word lists are sorted and unique: one merge splits them into the common
    // words and each side's own words, each joined with single spaces in sorted order.
    auto& diff_ab = scratch.joined_ab;
    auto& diff_ba = scratch.joined_ba;
    diff_ab.clear();
    diff_ba.clear();
    size_t common_words = 0, common_chars = 0;
    size_t ia = 0, ib = 0;
    while (ia < words_a.size() || ib < words_b.size()) {
        if (ib == words_b.size() || (ia < words_a.size() && words_a[ia] < words_b[ib])) {
            _append_word(diff_ab, words_a[ia++]);
        } else if (ia == words_a.size() || words_b[ib] < words_a[ia]) {
            _append_word(diff_ba, words_b[ib++]);
        } else {
            ++common_words;
            common_chars += words_a[ia].size();
            ++ia;
            ++ib;
        }
    }
    if (common_words > 0 && (diff_ab.empty() || diff_ba.empty())) return 100.0;

    const size_t ab_len = diff_ab.size(), ba_len = diff_ba.size();
    const size_t sect_len = common_words ? common_chars + common_words - 1 : 0;
    const size_t joiner = sect_len ? 1 : 0;
    // Lengths of "common + own words" for each side.
    const size_t sect_ab_len = sect_len + joiner + ab_len;
    const size_t sect_ba_len = sect_len + joiner + ba_len;

    auto norm_distance = [](size_t dist, size_t lensum) {
        return lensum > 0 ? 100.0 - 100.0 * static_cast<double>(dist) / static_cast<double>(lensum)
                          : 100.0;
    };
    // The two "common + own words" strings share the common part exactly, so their
    // distance is that of the own-word parts.
    const size_t dist = ab_len + ba_len - 2 * _lcs_length(diff_ab, diff_ba);
    const double result = norm_distance(dist, sect_ab_len + sect_ba_len);
    if (sect_len == 0) return result;

    // The common words alone against each side's "common + own words".
    const double sect_ab = norm_distance(joiner + ab_len, sect_len + sect_ab_len);
    const double sect_ba = norm_distance(joiner + ba_len, sect_len + sect_ba_len);
    return std::max({result, sect_ab, sect_ba});
}

double ratio(std::string_view a, std::string_view b) {
    Scratch& scratch = _scratch();
    _decode_into(a, scratch.decoded_a);
    _decode_into(b, scratch.decoded_b);
    return ratio(std::u32string_view(scratch.decoded_a), std::u32string_view(scratch.decoded_b));
}

double partial_ratio(std::string_view a, std::string_view b) {
    Scratch& scratch = _scratch();
    _decode_into(a, scratch.decoded_a);
    _decode_into(b, scratch.decoded_b);
    return partial_ratio(std::u32string_view(scratch.decoded_a),
                         std::u32string_view(scratch.decoded_b));
}

double token_set_ratio(std::string_view a, std::string_view b) {
    Scratch& scratch = _scratch();
    _decode_into(a, scratch.decoded_a);
    _decode_into(b, scratch.decoded_b);
    return token_set_ratio(std::u32string_view(scratch.decoded_a),
                           std::u32string_view(scratch.decoded_b));
}

}  // namespace velmora::fuzz
