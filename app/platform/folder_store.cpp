#include "platform/folder_store.hpp"

namespace pln {

std::optional<std::filesystem::path> store_folder(const std::optional<std::filesystem::path>& folder,
                                                  const char* name) {
  if (!folder) return std::nullopt;
  auto dir = *folder / name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace pln
