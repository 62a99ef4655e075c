// The series folders the reader or a series view has listed, kept across runs. Only a listed series can
// have a remembered page, so a file from the file manager whose series was never listed opens at its
// first page, which can then be drawn before the window's interface has loaded.
#pragma once
#include "library/folder_ledger.hpp"

namespace pln {

struct OpenedSeries : FolderLedger {
  using FolderLedger::FolderLedger;
};

}  // namespace pln
