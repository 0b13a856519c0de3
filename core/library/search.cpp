#include "core/library/search.h"

#include "core/library/search_stages.h"
#include "core/text/normalize.h"
#include "core/text/text_util.h"

namespace velmora::search {

Terms terms_of(const search_query::Query& query) {
    Terms terms;
    terms.phrase = normalize::normalize_text(query.free_text);
    terms.tokens = search_query::query_tokens(terms.phrase);
    terms.constrained = query.constrained;
    return terms;
}

Result run(const search_index::SearchIndex& index, const search_query::Request& request,
           const track_meta::Context& context, double now) {
    const Survivors survivors = filter_tracks(index, request, context, now);
    const bool has_free_text = !text_util::strip(request.query.free_text).empty();
    if (request.relevance_sort && (has_free_text || !request.query.constrained.empty())) {
        const Terms terms = terms_of(request.query);
        if (terms.empty()) {
            Result nothing;
            nothing.relevance = true;
            nothing.total = static_cast<std::int64_t>(index.size());
            return nothing;
        }
        return relevance(index, request, survivors, terms, now);
    }
    return listing(index, request, survivors);
}

}  // namespace velmora::search
