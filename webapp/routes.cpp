#include "webapp/routes.h"

namespace velmora::webapp {

void register_all_routes(Router& router) {
    register_page_routes(router);
    register_ops_routes(router);
    register_scrape_routes(router);
}

}  // namespace velmora::webapp
