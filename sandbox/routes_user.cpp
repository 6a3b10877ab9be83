#include "routes.h"

namespace sandbox {

void addUserRoutes(RouteTable& routes, const SellerRegistry&) {
    routes.add("GET", "/core/v1/accounts/self", RouteTable::Access::Bearer,
               [](const ApiRequest& request, const SandboxServer::Seller* seller) {
                   return jsonAnswer(withLocalAddresses(seller->profile, request.baseUrl).toObject());
               });
}

} // namespace sandbox
