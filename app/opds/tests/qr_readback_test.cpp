// The QR code's SVG, drawn to pixels by rsvg-convert and read back by zbarimg, gives the text it encodes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "opds/qr.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

struct Output {
  int status = -1;
  std::string text;
};

Output run(const std::string& command) {
  Output out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.text.append(buffer, n);
  int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(OpdsQr, ScannersReadTheUrlBack) {
  testing::TempDir dir;
  // A long catalogue address with a pairing payload, in the mixed case and characters a real one has.
  std::string url = "http://192.168.178.20:4568/opds?pair=";
  for (std::size_t i = 0; url.size() < 300; ++i) url += "Ab3-_.~%2F"[i % 10];
  ASSERT_EQ(url.size(), 300u);
  for (const std::string& text : {url, std::string("http://127.0.0.1:4568/opds")}) {
    SCOPED_TRACE(text);
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg) << svg.error();
    std::ofstream(dir / "code.svg") << *svg;
    const std::string svg_path = (dir / "code.svg").string(), png_path = (dir / "code.png").string();
    ASSERT_EQ(run("rsvg-convert -o '" + png_path + "' '" + svg_path + "' 2>&1").status, 0);
    // zbarimg also talks about the session bus on its standard error: keep only what it read.
    auto read = run("zbarimg --quiet --raw '" + png_path + "' 2>/dev/null");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.text, text + "\n");
  }
}

}  // namespace
}  // namespace pln
