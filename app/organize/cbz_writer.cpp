/*
 * Writes pages into a CBZ volume uncompressed, in the order given.
 */
#include "archive/zip_writer.hpp"
#include "organize/volume_writers.hpp"

namespace pln {

Status write_cbz_volume(const TempFile& dest, const std::vector<VolumePage>& pages, const StepSink& step) {
  auto zip = TRY(ZipWriter::into(dest));
  const std::size_t n = pages.size();
  for (std::size_t i = 0; i < n; ++i) {
    TRY(zip.add(pages[i].name, pages[i].data, ZipMethod::Stored));
    // With 2 pages the steps are 62 and 95.
    if (step) step(unsigned(30 + 65 * (i + 1) / n));
  }
  TRY(zip.finish());
  if (step) step(99);
  return {};
}

}  // namespace pln
