#include "platform/socket_owner.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock, whose types it uses.
#include <iphlpapi.h>

#include <vector>

#include "platform/files.hpp"

namespace tavren::platform {

// The system's table of listening TCP sockets with their owners; `proc` has no meaning here.
// The table holds every user's sockets.
Result<bool> process_listens_on_loopback(uint32_t pid, uint16_t port,
                                         const std::filesystem::path&) {
  std::vector<char> table;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the size asked for and the copy.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    table.resize(size);
    result =
        ::GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR)
    return os_error(static_cast<int>(result)).context("reading the TCP table");
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    if (row.dwLocalAddr == htonl(INADDR_LOOPBACK) &&
        ntohs(static_cast<u_short>(row.dwLocalPort)) == port && row.dwOwningPid == pid) {
      return true;
    }
  }
  return false;
}

}  // namespace tavren::platform
