// translate_page from a shell: a drawn page read by Tesseract, translated by the fake language-model
// server, answered again from the saved history by a new process, and corrected.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "engines/tests/fake_llm.hpp"
#include "ocr/testing/cli_run.hpp"
#include "ocr/testing/rendered_text.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

#ifdef PAGELIN_CLI
// Letters only, lower-cased: how recognition's sentence case and spacing are set aside.
std::string letters(std::string_view text) {
  // The cast to unsigned char is needed because isalpha and tolower are undefined for negative
  // values, which bytes outside ASCII can have. "WHERE ARE\nYOU GOING?" becomes whereareyougoing.
  std::string out;
  for (char c : text)
    if (std::isalpha(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The PNG's width, height, bit depth and colour type from its header.
std::array<std::uint32_t, 4> png_header(const std::string& png) {
  // PNG numbers are stored with the highest byte first. Each byte goes through an unsigned type
  // before it is widened, or a signed char of 0x80 and above would fill the upper bits with ones.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
  };
  // The signature takes 8 bytes and the chunk length 4, so the type stands at 12, width and height
  // at 16 and 20, depth and colour at 24 and 25. Anything else gives four zeros, which fail the
  // caller's checks.
  if (png.size() < 26 || png.compare(12, 4, "IHDR") != 0) return {};
  return {u32(16), u32(20), std::uint8_t(png[24]), std::uint8_t(png[25])};
}

TEST(PageTranslationShell, TranslatedSavedAndCorrected) {
  testing::FakeLlm llm;
  if (!llm.up()) GTEST_SKIP() << "python3 could not start the fake server";
  // The child processes inherit these variables, so settings and history come from the temporary
  // folder and not from the user's own. They stay set for the whole test because the later runs
  // must find what the first one saved.
  TempDir home;
  ScopedEnv env_home("HOME", home.path().string());
  ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
  ScopedEnv data("XDG_DATA_HOME", (home / "data").string());

  // Two balloons of capitals on a 1200 × 1800 page: the upper left one is read first.
  const std::vector<std::string> lettered{"WHERE ARE\nYOU GOING?", "HOME. WE ARE\nSO TIRED."};
  const auto page = test_text::render_page(1200, 1800, {{lettered[0], 200, 300, 48}, {lettered[1], 620, 1100, 48}},
                                           {{350, 360, 260, 150, 5}, {770, 1160, 260, 150, 5}});
  const fs::path series = home / "Series";
  fs::create_directories(series / "Chapter 1");
  // The unnamed stream is closed at the end of this statement, so the picture is complete on disk
  // before the program reads it.
  std::ofstream(series / "Chapter 1" / "001.png", std::ios::binary) << page.png;

  // The JSON is passed to the shell in single quotes, so no value in it may contain an apostrophe.
  const Json args{{"path", series.string()}, {"chapterIndex", 0},
                  {"pageIndex", 0},          {"rtl", false},
                  {"target", "es"},          {"llm", {{"url", llm.url()}, {"model", "chat-a"}}},
                  {"sourceName", "English"}, {"targetName", "Spanish"}};
  // Each call is a new process, so only what was saved to disk carries over. The result is the
  // last line after "OK ". A failed run gives an empty array, which the size checks catch, and no
  // parse error is thrown.
  auto translate = [&] {
    auto run = test_cli::run_cli("invoke translate_page '" + args.dump() + "'");
    EXPECT_FALSE(run.lines.empty());
    const std::string last = run.lines.empty() ? "" : run.lines.back();
    EXPECT_TRUE(last.starts_with("OK ")) << last;
    return last.starts_with("OK ") ? Json::parse(last.substr(3)) : Json::array();
  };

  // Only one reply is queued, for the first run.
  llm.queue_chat("1. ¿Adónde vas?\n2. A casa. Estamos muy cansados.");
  const Json first = translate();
  ASSERT_EQ(first.size(), 2u) << first.dump();
  const std::vector<std::string> answers{"¿Adónde vas?", "A casa. Estamos muy cansados."};
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& b = first[i];
    // Recognition may change case, spacing and punctuation, so only the letters are compared,
    // while the translation must match exactly.
    EXPECT_EQ(letters(b["original"].get<std::string>()), letters(lettered[i])) << b["original"];
    EXPECT_EQ(b["text"], answers[i]);
    ASSERT_TRUE(b["shape"].is_object()) << b["original"];
    const std::string mask = b["shape"]["mask"];
    ASSERT_TRUE(mask.starts_with("data:image/png;base64,"));
    // The prefix checked above is 22 characters long, and the base64 data starts right after it.
    const auto png = base64_decode(std::string_view(mask).substr(22));
    ASSERT_TRUE(png);
    const auto [w, h, depth, colour] = png_header(*png);
    EXPECT_GT(w * h, 0u);
    EXPECT_EQ(depth, 8u);
    EXPECT_EQ(colour, 4u);  // grey with alpha
  }
  EXPECT_EQ(llm.chats_starting(""), 1u);

  // A new process: the saved page answers, the server is not asked.
  EXPECT_EQ(translate(), first);
  EXPECT_EQ(llm.chats_starting(""), 1u);

  // The edit names the chapter by its folder, while translate_page takes an index. Index 1 is the
  // second balloon.
  const Json edit{{"series", series.string()},
                  {"chapter", "Chapter 1"},
                  {"page", 0},
                  {"target", "es"},
                  {"engine", "llm"},
                  {"index", 1},
                  {"text", "¡A casa!"}};
  auto edited = test_cli::run_cli("invoke edit_saved_translation '" + edit.dump() + "'");
  ASSERT_FALSE(edited.lines.empty());
  EXPECT_TRUE(edited.lines.back().starts_with("OK ")) << edited.lines.back();
  const Json corrected = translate();
  ASSERT_EQ(corrected.size(), 2u);
  EXPECT_EQ(corrected[0]["text"], answers[0]);
  EXPECT_EQ(corrected[1]["text"], "¡A casa!");
  // Still one request in all: the corrected text came from the saved page and was not translated
  // anew.
  EXPECT_EQ(llm.chats_starting(""), 1u);
}
#endif

}  // namespace
}  // namespace pln
