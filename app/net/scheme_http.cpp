#include "net/scheme_http.hpp"

#include "core/ascii.hpp"

namespace pln {

SchemeRequest scheme_request_from(const HttpRequest& req, std::string uri) {
  SchemeRequest request;
  request.method = std::string(req.method());
  request.uri = std::move(uri);
  for (const auto& h : req.headers()) request.headers.emplace_back(h.name, h.value);
  return request;
}

HttpResponse http_response_from(SchemeResponse answer) {
  HttpResponse res;
  res.status = static_cast<unsigned>(answer.status);
  for (auto& [name, value] : answer.headers)
    if (!answer.file || !ascii_iequals(name, "Content-Length")) res.headers.push_back({name, std::move(value)});
  if (!answer.file) {
    res.body = std::move(answer.body);
    return res;
  }
  // The answer's descriptor closes with the answer: the server sends from a second one of its own.
  UniqueFd fd = duplicate_descriptor(answer.file->fd);
  if (!fd) return HttpResponse{500, {}, std::string(), {}};
  res.body = HttpFileBody{std::move(fd), answer.file->offset, answer.file->length};
  return res;
}

}  // namespace pln
