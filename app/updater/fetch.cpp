/*
 * Fetches an HTTPS address into a string or into a newly created file, with one streaming routine
 * behind both. The response head decides whether the body chunks are kept, and transport faults
 * become messages fit for the update window. A failed file download removes the file it created,
 * so the caller finds a complete file or an error.
 */
#include "updater/fetch.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "net/http_client.hpp"
#include "platform/new_file.hpp"
#include "platform/url.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The shifts round down: 1.5 MiB reads "1 MiB", and one byte less than a mebibyte reads "1023
// KiB".
std::string size_text(std::uint64_t bytes) {
  return bytes >= (1u << 20) ? fmt::format("{} MiB", bytes >> 20) : fmt::format("{} KiB", bytes >> 10);
}

// Only the body of a successful answer is kept; the body of an error answer is dropped.
Status get(std::string_view url, const FetchOptions& options, std::string* text, std::FILE* file,
           const DownloadEvents* events) {
  if (!is_https_url(url)) return fail("Updates are only fetched over HTTPS.");
  FetchRequest request;
  request.url = std::string(url);
  request.user_agent = "Pagelin updater";
  request.https_only = true;
  request.redirects.max_hops = options.max_redirects;
  request.redirects.https_only = true;
  request.redirects.same_origin = true;
  request.connect = options.connect;
  request.total = options.total;
  request.stall = options.stall;
  request.max_bytes = options.max_bytes;
  request.ca_file = options.ca_file;
  bool successful = false;
  HttpSink sink;
  sink.started = [&](const HttpHead& head) {
    // The write callback relies on this flag, so it must be set before the first chunk arrives.
    successful = head.status >= 200 && head.status < 300;
    if (successful && events && events->started) events->started(head.length);
  };
  sink.write = [&](std::string_view chunk) {
    // Reporting success for a dropped chunk lets the transfer finish, so the caller gets the HTTP
    // status instead of a message about writing to disk.
    if (!successful) return true;
    if (file) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) return false;
    } else {
      // Reached only when `file` is null, so a caller has to pass one of the two targets.
      text->append(chunk);
    }
    // Reports the size of this chunk, not a running total, and only after it has been stored.
    if (events && events->progress) events->progress(chunk.size());
    return true;
  };
  auto head = http_stream(request, sink);
  if (!head) {
    switch (head.error().fault) {
      case HttpFault::TooLarge:
        return fail(fmt::format("The answer of the update server is larger than {}.", size_text(options.max_bytes)));
      case HttpFault::SinkFailed: return fail("The update could not be written to disk.");
      case HttpFault::Partial: return fail("The download ended early — the update is incomplete.");
      case HttpFault::TooManyHops: return fail("The update server redirected too many times.");
      case HttpFault::Redirect: return fail("The update server redirected to another host — nothing was downloaded.");
      // The window shows this: the transport's own words ("Couldn't connect to server") stay out of it.
      default: return fail("Could not reach the update server.");
    }
  }
  // An error status is not a transport fault: the stream itself succeeded, so the status needs its
  // own check.
  if (!successful) return fail(fmt::format("The update server answered HTTP {}.", head->status));
  return {};
}

}  // namespace

// An address that cannot be parsed counts as not HTTPS.
bool is_https_url(std::string_view url) {
  auto parts = url_parts(url);
  return parts && parts->scheme == "https";
}

Result<std::string> fetch_https(std::string_view url, const FetchOptions& options) {
  std::string body;
  TRY(get(url, options, &body, nullptr, nullptr));
  return body;
}

Status download_https(std::string_view url, const fs::path& dest, const FetchOptions& options,
                      const DownloadEvents& events) {
  Status done;
  {
    // Created here and now, never a file or link someone placed under the name beforehand.
    auto created = NewFile::create(dest);
    // Leaves `dest` alone, since whatever stands there was not created by this call.
    if (!created) return fail("The update could not be written to disk.");
    auto stream = created->stream();
    if (!stream) {
      std::error_code ec;
      fs::remove(dest, ec);
      return fail("The update could not be written to disk.");
    }
    std::unique_ptr<std::FILE, FileCloser> file(*stream);
    done = get(url, options, nullptr, file.get(), &events);
    // A successful fwrite may only have filled the stream's buffer. Flushing here brings out late
    // errors such as a full disk, which the closer would lose because it ignores the result of
    // fclose.
    if (done && std::fflush(file.get()) != 0) done = fail("The update could not be written to disk.");
  }
  // The inner block has ended, so the stream is closed before the removal. The error code keeps a
  // failed removal from throwing and replacing the first error.
  if (!done) {
    std::error_code ec;
    fs::remove(dest, ec);
  }
  return done;
}

}  // namespace pln
