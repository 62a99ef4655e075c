/*
 * Checks which environment changes are made with and without a render node, and which of them are
 * taken back for a web process. Each case runs in two steps: the program's changes are applied to
 * a starting map, then the restoring changes are worked out from that result and applied to it.
 * Variables are read through a lookup over a map, not from the test's real environment.
 */
#include "platform/graphics_environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace pln {
namespace {

using Env = std::map<std::string, std::string>;

// The result refers to env and hands out pointers into its strings, so env must outlive it.
EnvLookup lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// An empty value means removal, so no change can leave a variable set but empty.
Env applied(Env env, const std::vector<EnvChange>& changes) {
  for (const EnvChange& c : changes) {
    if (c.value.empty())
      env.erase(c.name);
    else
      env[c.name] = c.value;
  }
  return env;
}

TEST(GraphicsEnvironment, TheProgramHidesGlOnlyWithoutARenderNodeAndKeepsTheUsersValues) {
  const Env mesa{{"__EGL_VENDOR_LIBRARY_FILENAMES", "/usr/share/glvnd/egl_vendor.d/50_mesa.json"}};
  struct Case {
    const char* what;
    bool render_node;
    Env before;
    Env program;      // the program's environment after its changes
    Env web_process;  // a web process's, started with the program's, after its own
  } cases[] = {
      {"a GPU: nothing changes", true, {}, {}, {}},
      {"no GPU: GDK without GL, no EGL vendor for the program, Mesa again in a web process",
       false,
       {},
       {{"GDK_GL", "disable"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}, {"PAGELIN_EGL_VENDORS_HIDDEN", "1"}},
       {{"GDK_GL", "disable"}}},
      {"no GPU, the user's vendors: kept in both",
       false,
       mesa,
       {{"GDK_GL", "disable"}, *mesa.begin()},
       {{"GDK_GL", "disable"}, *mesa.begin()}},
      {"no GPU, the user's GDK_GL: kept",
       false,
       {{"GDK_GL", "gles"}},
       {{"GDK_GL", "gles"}, {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"}, {"PAGELIN_EGL_VENDORS_HIDDEN", "1"}},
       {{"GDK_GL", "gles"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env program = applied(c.before, program_graphics_environment(c.render_node, lookup(c.before)));
    EXPECT_EQ(program, c.program);
    // The lookup reads the changed map, where PAGELIN_EGL_VENDORS_HIDDEN is present only if the
    // program set the vendor list itself. With the user's Mesa list there is no marker, and the
    // list stays.
    EXPECT_EQ(applied(program, restored_graphics_environment(lookup(program))), c.web_process);
  }
}

}  // namespace
}  // namespace pln
