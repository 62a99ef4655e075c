#include "platform/graphics_environment.hpp"

#include <cstdlib>

namespace pln {
namespace {

constexpr const char* kVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";
// Set beside the hidden vendors, so a web process restores only what the program hid.
constexpr const char* kHidden = "PAGELIN_EGL_VENDORS_HIDDEN";

}  // namespace

std::vector<EnvChange> program_graphics_environment(bool render_node, const EnvLookup& get) {
  std::vector<EnvChange> out;
  if (render_node) return out;
  if (!get("GDK_GL")) out.push_back({"GDK_GL", "disable"});
  // libglvnd reads no vendor from an empty file: the display is refused and the engine paints without it.
  if (!get(kVendors)) {
    out.push_back({kVendors, "/dev/null"});
    out.push_back({kHidden, "1"});
  }
  return out;
}

std::vector<EnvChange> restored_graphics_environment(const EnvLookup& get) {
  if (!get(kHidden)) return {};
  return {{kVendors, ""}, {kHidden, ""}};
}

void apply_environment(const std::vector<EnvChange>& changes) {
  for (const EnvChange& c : changes) {
    if (c.value.empty())
      unsetenv(c.name.c_str());
    else
      setenv(c.name.c_str(), c.value.c_str(), 1);
  }
}

}  // namespace pln
