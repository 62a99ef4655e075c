/*
 * Tests how a volume's file name is rendered from a template and how a word is read as an output
 * format. Both work from tables: render_volume_name must give the expected name for a row's
 * template, series, slug and volume text, while parse_output_format must give either a format or
 * an error that quotes the word.
 */
#include <gtest/gtest.h>

#include "organize/volume_name.hpp"

namespace pln {
namespace {

struct NameCase {
  // No template, an empty one and one of blanks alone lead to the same default built from slug and
  // volume, such as "s_v01".
  std::optional<std::string> tmpl;
  const char* series;
  const char* slug;
  const char* volume;
  const char* expected;
};

TEST(VolumeName, FillsPlaceholdersAndMakesASafeName) {
  // {volume} drops leading zeros, so "007" gives 7 and "000" gives 0, while {volume2} keeps the
  // text as given. Unknown placeholders stay, and one inside the series name is filled too:
  // "x{slug}y" gives "xsly". From "Title . ." the last dot and the space before it go, but the dot
  // this uncovers stays. A name left with nothing becomes "volume".
  const NameCase cases[] = {
      {"{series} - Vol.{volume2}", "Ghost: Line?", "ghost-line", "01", "Ghost Line - Vol.01"},
      {std::nullopt, "Ghost", "ghost-line", "07", "ghost-line_v07"},
      {"", "S", "s", "01", "s_v01"},
      {" \t\u3000", "S", "s", "01", "s_v01"},
      {"{series} v{volume}", "Tome", "tome", "007", "Tome v7"},
      {"***", "S", "s", "01", "volume"},
      {"  {series}  ", "A", "a", "01", "A"},
      {"{volume}|{volume2}", "S", "s", "000", "0 000"},
      {"{volume}-{volume2}", "S", "s", "10", "10-10"},
      {"{volume}", "S", "s", "0a", "a"},
      {"{series}", "x{slug}y", "sl", "01", "xsly"},
      {"{weird} {x}", "S", "s", "01", "{weird} {x}"},
      {"a//b::c", "S", "s", "01", "a b c"},
      {":x", "S", "s", "01", "x"},
      {"x:", "S", "s", "01", "x"},
      {"a\tb\nc\u00a0d\u3000e :\t f", "S", "s", "01", "a b c d e f"},
      {"a\u0085b\u007fc", "S", "s", "01", "a b c"},
      {"a\u200bb", "S", "s", "01", "a\u200bb"},
      {"Vol.01...", "S", "s", "01", "Vol.01"},
      {"Title . .", "S", "s", "01", "Title ."},
      {".hidden", "S", "s", "01", ".hidden"},
      {"Übersicht – 漫画 (v{volume2})", "S", "s", "03", "Übersicht – 漫画 (v03)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl.value_or("<none>"));
    EXPECT_EQ(render_volume_name(c.tmpl, c.series, c.slug, c.volume), c.expected);
  }
}

TEST(OutputFormatWord, AcceptsTheFourFormatsAndNamesTheRefusedWord) {
  // Surrounding space, one leading dot and letter case make no difference.
  const std::pair<const char*, OutputFormat> good[] = {{"CBZ", OutputFormat::Cbz},
                                                       {" .Epub ", OutputFormat::Epub},
                                                       {"pdf", OutputFormat::Pdf},
                                                       {".cbr", OutputFormat::Cbr},
                                                       {"\u3000cbz\n", OutputFormat::Cbz}};
  for (auto [word, format] : good) {
    auto parsed = parse_output_format(word);
    ASSERT_TRUE(parsed) << word;
    EXPECT_EQ(*parsed, format) << word;
  }
  // The error shows the word trimmed and with ASCII letters lowered, so "ÉPUB" keeps its É. A
  // second leading dot is not forgiven.
  const std::pair<const char*, const char*> bad[] = {{"cb", "cb"}, {"epub3", "epub3"}, {" ZIP ", "zip"},
                                                     {"", ""},     {"..cbz", "..cbz"}, {"ÉPUB", "Épub"}};
  for (auto [word, shown] : bad) {
    auto parsed = parse_output_format(word);
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error(), std::string("Unsupported output format: ") + shown);
  }
}

}  // namespace
}  // namespace pln
