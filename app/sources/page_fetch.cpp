#include "sources/page_fetch.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "image/image.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The first bytes of a page that tell its image format.
constexpr std::size_t kSignatureBytes = 64;
// A page's bytes are written in blocks this big, not in each network read's few KB.
constexpr std::size_t kWriteBlock = 1 << 20;
// The most one network read hands over (curl's largest receive buffer): a block never grows past both.
constexpr std::size_t kReadChunk = 512 << 10;
// Enough of a page's start for its header, whatever comes before it (a JPEG's EXIF and colour profile).
constexpr std::uint64_t kHeaderBytes = 1ull << 20;

std::string page_extension(ImageFormat f) {
  switch (f) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Avif: return "avif";
  }
  return "jpg";
}

}  // namespace

PageFetcher::PageFetcher(SuwayomiClient& client, const DownloadServices& services) : client_(client), svc_(services) {
  block_.reserve(kWriteBlock + kReadChunk);
}

bool PageFetcher::quiet_after_cancel() {
  if (!cancel_set()) return false;
  const auto t = now();
  if (!cancel_seen_) cancel_seen_ = t;
  return t - std::max(*cancel_seen_, last_data_) >= 2s;
}

void PageFetcher::wait(std::chrono::milliseconds ms) {
  const auto until = now() + ms;
  while (!cancel_set()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now());
    if (left.count() <= 0) return;
    svc_.clock->sleep_for(std::min(left, std::chrono::milliseconds(50)));
  }
}

// One attempt: the body streamed into a temporary beside the page's file, handed back to be synced and
// renamed over it (the pages are the user's now). An empty body or one that is no image is a failed attempt,
// as a 404 is.
Result<FetchedPage> PageFetcher::attempt(const std::string& path, const fs::path& folder, std::int64_t p) {
  FetchRequest r = client_.request(path);
  r.max_bytes = kMaxPageBytes;
  long status = 0;
  std::string ext = "jpg";
  std::optional<TempFile> temp;
  std::optional<std::string> write_error;
  std::uint64_t received = 0;
  bool good = false, not_image = false;
  // The first bytes wait until they show an image's signature: an error page served as 200 (whatever
  // its Content-Type) is a failed page, not a picture. Later ones gather into blocks.
  std::string& lead = block_;
  lead.clear();
  auto flush = [&] {
    auto w = temp->file().write(lead);
    lead.clear();
    if (!w) write_error = w.error();
    return bool(w);
  };
  std::optional<ImageFormat> format;
  auto start_file = [&] {
    // Named by its bytes: a server's Content-Type may say anything.
    format = sniff_image_format(lead);
    if (!format) {
      not_image = true;
      return false;
    }
    ext = page_extension(*format);
    auto made = TempFile::beside(svc_.temps, folder / fmt::format("{:04}.{}", p + 1, ext));
    if (!made) {
      write_error = made.error();
      return false;
    }
    temp.emplace(std::move(*made));
    return true;
  };
  HttpSink sink;
  sink.started = [&](const HttpHead& head) {
    status = head.status;
    good = status >= 200 && status <= 299;
  };
  sink.write = [&](std::string_view chunk) {
    if (!good) return false;
    received += chunk.size();
    last_data_ = now();
    lead.append(chunk);
    if (!temp) return lead.size() < kSignatureBytes || start_file();
    return lead.size() < kWriteBlock || flush();
  };
  auto head = client_.stream(r, sink);
  if (write_error) return fail(*write_error);
  if (status != 0 && !good)
    return FetchedPage{false, 0, fmt::format("Suwayomi returned {} for {}", suwayomi_status(status), path)};
  if (not_image) return FetchedPage{false, 0, "the page is not an image"};
  if (!head) {
    const HttpFailure& f = head.error();
    return FetchedPage{false, 0, f.fault == HttpFault::TooLarge ? "the page is larger than 64 MiB" : f.detail};
  }
  if (!temp && !start_file()) {  // a body shorter than the signatures' reach
    if (write_error) return fail(*write_error);
    return FetchedPage{false, 0, "the page is not an image"};
  }
  if (!flush()) return fail(*write_error);
  // A signature and anything after it is no page: its header must give the picture's size (AVIF's is
  // not read here).
  std::string head_bytes;
  if (*format != ImageFormat::Avif &&
      (!read_exact_at(temp->file().descriptor(), 0, std::size_t(std::min<std::uint64_t>(received, kHeaderBytes)),
                      head_bytes) ||
       !image_size(head_bytes, *format)))
    return FetchedPage{false, 0, "the page is not an image"};
  return FetchedPage{true, received, {}, std::move(temp), std::move(ext)};
}

Result<FetchedPage> PageFetcher::fetch(const std::string& chapter_path, const fs::path& folder, std::int64_t p) {
  const std::string path = fmt::format("{}/page/{}", chapter_path, p);
  std::string last;
  // Quick failures are asked again; a page whose attempts have taken a server's silence already (it
  // stalled) is not: four silences a page kept a stalled server's download going for hours.
  const auto started = now();
  for (int k = 1; k <= 4 && (k == 1 || now() - started < suwayomi_silence()); ++k) {
    if (cancel_set()) break;
    FetchedPage page = TRY(attempt(path, folder, p));
    if (page.ok) return page;
    last = std::move(page.error);
    if (cancel_set()) break;
    (void)suwayomi_request(client_, chapter_path);
    if (cancel_set()) break;
    wait(std::chrono::milliseconds(300 * k));
  }
  if (cancel_set()) return FetchedPage{.cancelled = true};
  return FetchedPage{false, 0, last + " (after 4 attempts)"};
}

}  // namespace pln
