// Asio's first header in this source, before any of the standard library's: every source must
// see Asio choose the same thread class, whatever it included first, or the linker keeps one
// copy of Asio's inline thread-pool code for two layouts (a worker joined as the wrong kind of
// thread). The build for Windows fixes the choice for every source.
#include <asio/detail/thread.hpp>

#include <type_traits>

#include <asio/detail/posix_thread.hpp>

static_assert(std::is_same_v<asio::detail::thread, asio::detail::posix_thread>,
              "Asio chose its thread class by what this source included first");
