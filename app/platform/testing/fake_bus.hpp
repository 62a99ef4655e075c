// A private D-Bus daemon standing in for the session or system bus, and fake services on it that
// record the calls they receive.
#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/scoped_env.hpp"

namespace pln::testing {

enum class BusKind { Session, System };

// DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS points at the private bus while this lives.
// Throws when dbus-daemon cannot start.
class FakeBus {
 public:
  explicit FakeBus(BusKind kind = BusKind::Session);
  ~FakeBus();
  FakeBus(const FakeBus&) = delete;
  FakeBus& operator=(const FakeBus&) = delete;
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  int pid_ = -1;
  std::unique_ptr<ScopedEnv> env_;
};

class FakeService {
 public:
  struct Call {
    std::string method;
    std::string args;  // the arguments in GVariant text form, e.g. (['file:///x'], '')
  };
  // Owns `name` on the bus and serves one object. `interface_xml` is the introspection of one interface;
  // `replies` maps a method to its reply in GVariant text form ("()" for none) or to kReplyPipe;
  // other methods fail.
  FakeService(const FakeBus& bus, std::string name, std::string path, std::string interface_xml,
              std::map<std::string, std::string> replies);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // A reply of one descriptor, "(h)": the writing end of a new pipe, whose closing the service notices.
  static constexpr const char* kReplyPipe = "<pipe>";

  std::vector<Call> calls() const;
  // Waits until at least `n` calls arrived or the time is up; the calls so far.
  std::vector<Call> wait_calls(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until at least `n` descriptors handed out by kReplyPipe were closed by their holders or the
  // time is up; the number closed.
  std::size_t wait_released(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// org.freedesktop.FileManager1, answering ShowFolders and ShowItems.
std::unique_ptr<FakeService> fake_file_manager(const FakeBus& bus);

}  // namespace pln::testing
