// Who may be served: the loopback Origin and Host rules, Basic credentials, and no cross-site POST.
#pragma once
#include <optional>

#include "net/http_server.hpp"
#include "opds/context.hpp"

namespace pln {

// The refusal for this request, or none when it may go on. Reads no body.
std::optional<HttpResponse> refuse_access(const OpdsContext& ctx, const HttpRequest& req);

}  // namespace pln
