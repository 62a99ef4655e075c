// A shared library opened at first use rather than linked, so that programs that never need it never load it
// (nor what it brings): its entry points are bound by name into a caller's table of function pointers.
#pragma once
#include <optional>

namespace pln {

class LoadedLibrary {
 public:
  // None when the file can't be opened. The library stays open for the process: what was bound from it may
  // be in use anywhere.
  static std::optional<LoadedLibrary> open(const char* file);

  // Binds `fn` to the entry point `name`; a missing one leaves it null and the library incomplete.
  template <class Fn>
  void bind(Fn*& fn, const char* name) {
    fn = reinterpret_cast<Fn*>(symbol(name));
    complete_ = complete_ && fn;
  }
  // Every entry point bound so far was found.
  bool complete() const { return complete_; }

 private:
  explicit LoadedLibrary(void* handle) : handle_(handle) {}
  void* symbol(const char* name) const;

  void* handle_;
  bool complete_ = true;
};

// The table of entry points `bind_all(library, table)` binds from `file`, made at the first call and kept for
// the process; null when the file or any entry point is missing. One table a call site (`bind_all` is its own).
template <class Table, class BindAll>
const Table* bound_table(const char* file, BindAll bind_all) {
  static const std::optional<Table> loaded = [&]() -> std::optional<Table> {
    auto lib = LoadedLibrary::open(file);
    if (!lib) return std::nullopt;
    Table table;
    bind_all(*lib, table);
    if (!lib->complete()) return std::nullopt;
    return table;
  }();
  return loaded ? &*loaded : nullptr;
}

}  // namespace pln
