// Every request of the OPDS server: the access guard, the route table and the client bookkeeping.
#pragma once
#include <optional>

#include "opds/server.hpp"
#include "platform/http_server.hpp"

namespace pln {

HttpResponse route_opds_request(OpdsContext& ctx, HttpRequest& req);
// Feeds and stored pages whose answer needs nothing that may wait, answered on the server's event thread;
// none leaves the request to route_opds_request.
std::optional<HttpResponse> route_opds_request_at_once(OpdsContext& ctx, HttpRequest& req);

}  // namespace pln
