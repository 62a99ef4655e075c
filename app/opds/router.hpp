// The OPDS server's route table: the access guard, every route once, and the client bookkeeping.
#pragma once
#include <memory>

#include "net/http_routes.hpp"
#include "opds/context.hpp"

namespace pln {

// Feeds and stored pages that need nothing that may wait are answered on the server's event thread.
HttpRoutes opds_routes(const std::shared_ptr<OpdsContext>& ctx);

}  // namespace pln
