// A page of a series download fetched from the Suwayomi server: its body streamed into a temporary beside
// the page's file once the first bytes show an image, asked again after a quick failure, and given up once
// a cancel is set.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "platform/temp_file.hpp"
#include "sources/series_download.hpp"
#include "sources/suwayomi_client.hpp"

namespace pln {

// A good page with its written temporary, still to be placed; a failed one with why; or one a cancel ended.
struct FetchedPage {
  bool ok = false;
  std::uint64_t bytes = 0;
  std::string error;
  std::optional<TempFile> temp;
  std::string ext;
  bool cancelled = false;
};

class PageFetcher {
 public:
  PageFetcher(SuwayomiClient& client, const DownloadServices& services);
  PageFetcher(const PageFetcher&) = delete;
  PageFetcher& operator=(const PageFetcher&) = delete;

  // Page `p` (from 0) of the chapter at `chapter_path` ("/api/v1/manga/7/chapter/3"), written as
  // "<folder>/<p + 1 in four digits>.<the extension its bytes name>". The error of the Result is a file that
  // could not be written, which ends the download.
  Result<FetchedPage> fetch(const std::string& chapter_path, const std::filesystem::path& folder, std::int64_t p);

  // The client's abort: after a cancel a request goes on while bytes arrive, and ends once it has been
  // silent for 2 s.
  bool quiet_after_cancel();

 private:
  Result<FetchedPage> attempt(const std::string& path, const std::filesystem::path& folder, std::int64_t p);
  std::chrono::steady_clock::time_point now() const { return svc_.clock->steady(); }
  bool cancel_set() const { return svc_.cancel && svc_.cancel->requested(); }
  void wait(std::chrono::milliseconds ms);

  SuwayomiClient& client_;
  const DownloadServices& svc_;
  std::chrono::steady_clock::time_point last_data_{};
  std::optional<std::chrono::steady_clock::time_point> cancel_seen_;
  // The body's bytes gather here into blocks, in one buffer for the whole run: a page's worth of memory
  // taken and given back for each page costs more than its copy.
  std::string block_;
};

}  // namespace pln
