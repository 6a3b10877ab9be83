/*
 * Adds the routes of each listed feature to the route table, once per process.
 */
#include "feature_routes.h"

namespace features {

void registerRoutes() {
    // A function-local static runs its initializer only on the first call, so later calls add
    // nothing.
    static const bool added = [] {
        for (const RouteTable::Feature& f :
             {shell::routes(), accounts::routes(), settings::routes(), chats::routes(), reports::routes(),
              listings::routes(), inbox::routes(), oauth::routes()})
            RouteTable::add(f);
        return true;
    }();
    Q_UNUSED(added)
}

} // namespace features
