// A connected stream socket as an IpcStream (owns the descriptor). Shared by the connector and the
// test servers.
#pragma once
#include "platform/discord_ipc.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

std::unique_ptr<IpcStream> socket_stream(UniqueFd fd);

}  // namespace pln
