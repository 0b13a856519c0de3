#include "webapp/routes/list_request.h"

namespace velmora::webapp {

std::string list_id(const Request& req) { return req.matches[1].str(); }

Json require_list(std::optional<Json> document) {
    if (!document) throw HttpError(404, "not found");
    return std::move(*document);
}

void require_tracks(bool any) {
    if (!any) throw HttpError(400, "No tracks selected on this list");
}

}  // namespace velmora::webapp
