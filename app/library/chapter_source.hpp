// One listed chapter: the record every chapter index in the program points into.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace pln {

enum class ChapterKind { Folder, Archive, Loose };

struct ChapterSource {
  std::optional<double> number;       // sort number; absent when the name carries none
  std::string label;                  // the name shown for the chapter
  std::filesystem::path path;         // the chapter folder, the archive file, or the listed folder
  std::optional<std::string> prefix;  // entry-name prefix selecting a chapter inside a volume archive
  bool takes_loose = false;           // also takes the archive entries outside every prefix
  bool flat_prefix = false;           // prefix is a file-name prefix at the archive root
  ChapterKind kind = ChapterKind::Folder;

  friend bool operator==(const ChapterSource&, const ChapterSource&) = default;
};

}  // namespace pln
