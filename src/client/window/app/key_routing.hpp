#pragma once

#include <cstdint>
#include <vector>

#include "client/window/app/viewer_app.hpp"

namespace tavren::client {

// A key of any viewer window: the viewer's own combinations stay here, every other key goes
// to the host as its scan code. Releases always go, also of a press a shortcut took.
void route_key_event(ViewerApp& app, WindowLibrary& loop, WindowId window,
                     const window_event::Key& key);
// The keyboard capture's stage in front of every other use of a key: true when it took the
// key for the host, which then goes no further.
bool offer_to_keyboard_hook(ViewerApp& app, WindowId window, const window_event::Key& key);
// The keys the keyboard capture took since they were last sent, sent on in their order.
void forward_captured_keys(ViewerKeys& keys, SessionHandles* session);
// The keys the capture took and the host still holds down, released.
void release_captured_keys(ViewerKeys& keys, SessionHandles* session);
// The window lost the focus: the host is told of the release of every key still held there,
// which the window will never see.
void release_held_keys(ViewerApp& app, WindowId window);
// Sends one key, keeping `held` the set of the keys sent down and not yet up.
void send_key(SessionHandles* session, HeldKeys& held, uint32_t scan_code, bool pressed);

}  // namespace tavren::client
