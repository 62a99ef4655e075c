// The environment the window's processes start with, chosen by whether a GPU is there to draw with.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace pln {

// One variable to set, or to unset when `value` is empty.
struct EnvChange {
  std::string name;
  std::string value;
  bool operator==(const EnvChange&) const = default;
};

// The value of a variable in the environment, or null.
using EnvLookup = std::function<const char*(const char*)>;

// What the program sets before the toolkit starts. Without a render node the web view paints without
// GL, yet GDK probes GLX as the display opens and the web engine opens an EGL display in this process
// too, and Mesa's only EGL driver there is its software renderer with LLVM: a quarter of this process's
// own memory, for nothing. So no GL for GDK and no EGL vendor for this process. A value already set
// is the user's and is kept.
std::vector<EnvChange> program_graphics_environment(bool render_node, const EnvLookup& get);

// What the program hid from itself alone, undone: first thing in a web process (the engine stops without
// an EGL display there) and for the programs it opens for the user. Only unsettings.
std::vector<EnvChange> restored_graphics_environment(const EnvLookup& get);

// Applies changes to this process's environment; only while no other thread reads it.
void apply_environment(const std::vector<EnvChange>& changes);

}  // namespace pln
