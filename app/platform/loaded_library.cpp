#include "platform/loaded_library.hpp"

#include <dlfcn.h>

namespace pln {

std::optional<LoadedLibrary> LoadedLibrary::open(const char* file) {
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  return LoadedLibrary(handle);
}

void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace pln
