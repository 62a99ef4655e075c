// Every request of the OPDS server: the access guard, the route table and the client bookkeeping.
#pragma once
#include "opds/server.hpp"
#include "platform/http_server.hpp"

namespace pln {

HttpResponse route_opds_request(OpdsContext& ctx, HttpRequest& req);

}  // namespace pln
