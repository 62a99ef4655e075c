// A fake systemd-logind: Inhibit hands out the writing end of a pipe, as the real one does, so tests
// see when the holder lets go (FakeService::wait_released).
#pragma once
#include "platform/testing/fake_bus.hpp"

namespace pln::testing {

inline FakeService fake_logind(const FakeBus& system_bus) {
  return FakeService(system_bus, "org.freedesktop.login1", "/org/freedesktop/login1", R"(
    <interface name="org.freedesktop.login1.Manager">
      <method name="Inhibit">
        <arg type="s" name="what" direction="in"/>
        <arg type="s" name="who" direction="in"/>
        <arg type="s" name="why" direction="in"/>
        <arg type="s" name="mode" direction="in"/>
        <arg type="h" name="pipe_fd" direction="out"/>
      </method>
    </interface>)",
                     {{"Inhibit", FakeService::kReplyPipe}});
}

}  // namespace pln::testing
