// The series forms a library holds and where a new chapter or volume goes in each: one table for the
// placement itself and for each writer that places through it.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pln::testing {

// How the writer places the item.
enum class Placing {
  ArrivingChapter,         // a chapter file arriving (Share)
  ChapterFolder,           // a chapter's page folder written (downloads)
  ArrivingVolume,          // a volume arriving from a sender that keeps it in a volumes folder, or doesn't say
  ArrivingVolumeFromRoot,  // a volume arriving from a sender that keeps it in the series folder
  WrittenVolume,           // a volume of a set written (downloads, organise)
  WrittenVolumeAtRoot,     // the same, the series folder preferred
};

struct PlacementCase {
  const char* series;  // a folder of placement_series(), or "Fresh", none yet
  Placing placing;
  const char* name;
  const char* at;  // the place, under the series folder
  bool present;
};

// Series folders under `root`, each in one form: entries ending in "/" are folders, the others tiny files.
inline void placement_series(const std::filesystem::path& root) {
  const std::vector<std::string> entries = {
      "Empty/",
      "Folders/Ch 1/01.png",
      "Folders/Ch 2/01.png",
      "Archives/Ch 1.cbz",
      "Archives/Ch 2.cbz",
      "Accents/Cap\u00EDtulo 1.cbz",
      "Gathered/chapters/Chapter 0001/01.png",
      "Gathered/Chapter 0002/01.png",
      "Kept/volumes cbz/Kept v01.cbz",
      "Root/Root v01.cbz",
      "Bare/volumes/",
      "Both/volumes pdf/Both v01.pdf",
      "Both/Both v02.pdf",
  };
  for (const auto& e : entries) {
    const auto at = root / e;
    std::filesystem::create_directories(e.ends_with('/') ? at : at.parent_path());
    if (!e.ends_with('/')) std::ofstream(at, std::ios::binary) << "x";
  }
}

inline const std::vector<PlacementCase>& placement_cases() {
  using enum Placing;
  static const std::vector<PlacementCase> cases = {
      {"Fresh", ArrivingChapter, "Ch 1.cbz", "Ch 1.cbz", false},
      {"Archives", ArrivingChapter, "Ch 3.cb7", "Ch 3.cb7", false},
      {"Archives", ArrivingChapter, "Ch 1.zip", "Ch 1.cbz", true},  // the same chapter in another archive
      {"Archives", ArrivingChapter, "Ch 2.cbz", "Ch 2.cbz", true},
      // The same chapter whatever the letter case, zeros before its number or composition of its name.
      {"Archives", ArrivingChapter, "CH 1.CBZ", "Ch 1.cbz", true},
      {"Archives", ArrivingChapter, "ch 002.zip", "Ch 2.cbz", true},
      {"Accents", ArrivingChapter, "Capi\u0301tulo 01.cbz", "Cap\u00EDtulo 1.cbz", true},
      {"Accents", ArrivingChapter, "CAP\u00CDTULO 1.cbz", "Cap\u00EDtulo 1.cbz", true},
      {"Folders", ArrivingChapter, "CH 01.cbz", "Ch 1", true},
      // Other numbers are other chapters.
      {"Archives", ArrivingChapter, "Ch 10.cbz", "Ch 10.cbz", false},
      {"Archives", ArrivingChapter, "Ch 1.5.cbz", "Ch 1.5.cbz", false},
      {"Archives", ArrivingChapter, "Ch 1 extra.cbz", "Ch 1 extra.cbz", false},
      {"Folders", ArrivingChapter, "Ch 3.cbz", "Ch 3", false},  // unpacked, like the rest
      {"Folders", ArrivingChapter, "Ch 3.cb7", "Ch 3", false},
      {"Folders", ArrivingChapter, "Ch 1.rar", "Ch 1", true},
      {"Folders", ArrivingChapter, "Ch 3.pdf", "Ch 3.pdf", false},  // a book stays a file
      {"Folders", ArrivingChapter, "Ch 3.epub.cbz", "Ch 3.epub.cbz", false},
      {"Fresh", ChapterFolder, "Chapter 0001", "Chapter 0001", false},
      {"Gathered", ChapterFolder, "Chapter 0001", "Chapter 0001", true},  // gathered into "chapters"
      {"Gathered", ChapterFolder, "Chapter 0002", "Chapter 0002", true},
      {"Gathered", ChapterFolder, "Chapter 0003", "Chapter 0003", false},
      {"Fresh", ArrivingVolume, "v.cbz", "volumes cbz/v.cbz", false},
      {"Kept", ArrivingVolume, "v.pdf", "volumes cbz/v.pdf", false},  // joins the series' volumes
      {"Kept", ArrivingVolume, "Kept v01.cbz", "volumes cbz/Kept v01.cbz", true},
      {"Root", ArrivingVolume, "Root v02.cbz", "Root v02.cbz", false},
      {"Bare", ArrivingVolume, "v.epub", "volumes epub/v.epub", false},
      {"Fresh", ArrivingVolumeFromRoot, "v.cbz", "v.cbz", false},
      {"Empty", ArrivingVolumeFromRoot, "v.cbz", "v.cbz", false},
      {"Archives", ArrivingVolumeFromRoot, "v.cbz", "v.cbz", false},
      {"Bare", ArrivingVolumeFromRoot, "v.cbz", "volumes cbz/v.cbz", false},  // its own layout wins
      {"Kept", ArrivingVolumeFromRoot, "v.cbz", "volumes cbz/v.cbz", false},
      {"Fresh", WrittenVolume, "Fresh v01.cbz", "volumes cbz/Fresh v01.cbz", false},
      {"Kept", WrittenVolume, "Kept v01.cbz", "volumes cbz/Kept v01.cbz", true},
      {"Kept", WrittenVolume, "Kept v01.pdf", "volumes pdf/Kept v01.pdf", false},  // a set of its format
      {"Root", WrittenVolume, "Root v01.cbz", "Root v01.cbz", true},
      {"Both", WrittenVolume, "Both v01.pdf", "volumes pdf/Both v01.pdf", true},
      {"Fresh", WrittenVolumeAtRoot, "Fresh v01.cbz", "Fresh v01.cbz", false},
      {"Kept", WrittenVolumeAtRoot, "Kept v01.cbz", "volumes cbz/Kept v01.cbz", true},
      {"Both", WrittenVolumeAtRoot, "Both v02.pdf", "Both v02.pdf", true},
  };
  return cases;
}

}  // namespace pln::testing
