// The shell's managed state objects.
#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace pln {

// Whether closing the window hides it to the tray; true until the front end says otherwise.
struct CloseToTray {
  std::atomic<bool> enabled{true};
};

// Open-with files waiting for the front end, oldest first.
struct PendingOpenFiles {
  std::vector<std::string> paths;
};

}  // namespace pln
