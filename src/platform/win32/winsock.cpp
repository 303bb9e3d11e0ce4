/*
 * A function-local static runs WSAStartup once, even when threads race here; later calls report
 * the same stored result.
 */
#include "platform/win32/winsock.hpp"

#include <winsock2.h>

#include "platform/files.hpp"

namespace tavren::platform::win32 {

Status start_winsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) return os_error(started).context("starting Winsock");
  return success();
}

}  // namespace tavren::platform::win32
