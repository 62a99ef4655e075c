// The benchmarks' eye on the X screen: pagelin_screen_watch SECONDS INTERVAL_MS RRGGBB... grabs the root
// window every INTERVAL_MS through shared memory and prints, per grab, the monotonic clock in milliseconds
// and how many pixels lie near each colour ("any" counts every pixel that is not black), one line per grab, until
// SECONDS have passed. With PAGELIN_SCREEN_DUMP set, the last grab is also written there as a PPM picture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Rgb {
  int r, g, b;
  bool any = false;
};

constexpr int kTolerance = 48;  // JPEG, scaling and colour management move a pixel this far

bool near(const Rgb& c, const Rgb& want) {
  if (want.any) return c.r || c.g || c.b;
  const auto [r, g, b, _] = want;
  return std::abs(c.r - r) <= kTolerance && std::abs(c.g - g) <= kTolerance && std::abs(c.b - b) <= kTolerance;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pagelin_screen_watch SECONDS INTERVAL_MS RRGGBB...\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const auto interval = std::chrono::milliseconds(std::atoi(argv[2]));
  std::vector<Rgb> colours;
  for (int i = 3; i < argc; ++i) {
    const unsigned long v = std::strtoul(argv[i], nullptr, 16);
    colours.push_back({int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF), std::string_view(argv[i]) == "any"});
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || !XShmQueryExtension(dpy)) {
    std::fprintf(stderr, "pagelin_screen_watch: no X display with shared memory\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
  XShmSegmentInfo shm{};
  XImage* img =
      XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &shm, w, h);
  if (!img || img->bits_per_pixel != 32) {
    std::fprintf(stderr, "pagelin_screen_watch: the screen must be 24 or 32 bits deep\n");
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(img->bytes_per_line) * h, IPC_CREAT | 0600);
  shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach

  const double end = now_ms() + seconds * 1000;
  std::vector<long> counts(colours.size());
  auto next = std::chrono::steady_clock::now();
  while (now_ms() < end) {
    const double t = now_ms();
    if (!XShmGetImage(dpy, root, img, 0, 0, AllPlanes)) break;
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(img->data + std::size_t(y) * img->bytes_per_line);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t p = row[x];
        const Rgb c{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        for (std::size_t k = 0; k < colours.size(); ++k)
          if (near(c, colours[k])) ++counts[k];
      }
    }
    std::printf("%.1f", t);
    for (long n : counts) std::printf(" %ld", n);
    std::printf("\n");
    std::fflush(stdout);
    next += interval;
    std::this_thread::sleep_until(next);
  }
  if (const char* dump = std::getenv("PAGELIN_SCREEN_DUMP")) {
    if (std::FILE* f = std::fopen(dump, "wb")) {
      std::fprintf(f, "P6\n%d %d\n255\n", w, h);
      std::vector<unsigned char> row(std::size_t(w) * 3);
      for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(img->data + std::size_t(y) * img->bytes_per_line);
        for (int x = 0; x < w; ++x) {
          row[std::size_t(x) * 3] = px[x] >> 16 & 0xFF;
          row[std::size_t(x) * 3 + 1] = px[x] >> 8 & 0xFF;
          row[std::size_t(x) * 3 + 2] = px[x] & 0xFF;
        }
        std::fwrite(row.data(), 1, row.size(), f);
      }
      std::fclose(f);
    }
  }
  XShmDetach(dpy, &shm);
  shmdt(shm.shmaddr);
  XDestroyImage(img);
  XCloseDisplay(dpy);
  return 0;
}
