// A custom scheme's handler behind an HTTP route: the HTTP request as the scheme's request, and the scheme's
// answer as the HTTP answer (a streamed file goes out with sendfile).
#pragma once
#include <string>

#include "core/scheme.hpp"
#include "net/http_message.hpp"

namespace pln {

SchemeRequest scheme_request_from(const HttpRequest& req, std::string uri);
HttpResponse http_response_from(SchemeResponse answer);

}  // namespace pln
