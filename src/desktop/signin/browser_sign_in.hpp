#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string_view>

#include "desktop/portal/https_transport.hpp"
#include "desktop/portal/portal_types.hpp"
#include "desktop/signin/pkce.hpp"
#include "platform/error.hpp"
#include "platform/shell_open.hpp"

namespace tavren::desktop::signin {

// Set by the window's Cancel; the sign-in only reads it.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag new_cancel_flag();

// How long the sign-in waits. The defaults are the product's; tests shorten them.
struct SignInLimits {
  std::chrono::milliseconds browser_wait{300'000};  // for a usable callback
  // For one connection's request head, every read together: a client that trickles bytes
  // cannot hold the listener beyond it.
  std::chrono::milliseconds connection{5'000};
  // Between accept tries, and between cancel checks while a connection is read.
  std::chrono::milliseconds poll{100};
};

// What a sign-in reaches out to.
struct SignInServices {
  platform::ShellOpener* shell = &platform::system_shell_opener();
  SignInLimits limits;
  portal::TransportLimits transport;
};

// One whole browser sign-in: listens on 127.0.0.1, opens the portal's page in the browser,
// waits for the one callback that carries this sign-in's state, then exchanges the code.
// Blocks throughout; a failure is one sentence for the user. Nothing outlives the call.
Result<portal::SignedIn> sign_in_with_browser(std::string_view portal, const Pkce& pkce,
                                              const CancelFlag& cancel,
                                              const SignInServices& services = {});

}  // namespace tavren::desktop::signin
