// The system's time zone named in the environment for a short-lived process.
#pragma once
#include <optional>
#include <string>

namespace pln {

// The zone /etc/localtime links to ("Europe/Berlin"), when it is one of the system's zone files.
std::optional<std::string> linked_time_zone();

// With TZ unset, glibc's mktime checks /etc/localtime's status on every call, and libzip converts every
// entry's time with it as it reads an archive's directory: 36,000 checks in a scan of 1,500 archives, 40 %
// of its processor time. This names the same zone in TZ (when TZ is unset and the link names one), so the
// zone is read once and nothing else changes. The process then keeps that zone to its end: for commands
// that run for seconds, not for the window. Call before any thread starts.
void name_time_zone_for_process();

}  // namespace pln
