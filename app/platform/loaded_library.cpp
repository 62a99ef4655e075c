/*
 * Opens shared libraries, looks up entry points in them, and finds a module's path, trying beside
 * the running program before the built-in directory.
 */
#include "platform/loaded_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace pln {

std::optional<LoadedLibrary> LoadedLibrary::open(const char* file) {
  // RTLD_NOW makes a library with unresolved symbols fail here, not at a later call.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  return LoadedLibrary(handle);
}

std::string own_module_path(const char* file) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string beside(exe, std::size_t(n));
    beside.resize(beside.rfind('/') + 1);
    beside += file;
    if (::access(beside.c_str(), R_OK) == 0) return beside;
  }
  return std::string(PAGELIN_MODULE_DIR "/") + file;
}

void* LoadedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace pln
