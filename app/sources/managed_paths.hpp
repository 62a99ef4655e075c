// Where the managed Suwayomi server lives and answers: its folder in the local data folder (it must
// survive a cache cleaner) and its address on the loopback interface. PAGELIN_SUWAYOMI_PORT replaces the
// port 4567 (tests).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace pln {

class App;

std::uint16_t managed_server_port();
// "http://127.0.0.1:4567".
std::string managed_base_url();
// Whether a connection's base address names the managed server ("localhost" counts as 127.0.0.1).
bool is_managed_url(std::string base_url);

// "<local data>/suwayomi-managed"; the error when the local data folder is unknown.
Result<std::filesystem::path> managed_server_dir(App& app);
// Its "data" folder: the server's own settings, sources and extensions.
Result<std::filesystem::path> managed_data_dir(App& app);
Result<std::filesystem::path> managed_extensions_dir(App& app);

}  // namespace pln
