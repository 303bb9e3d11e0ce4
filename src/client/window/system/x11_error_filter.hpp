#pragma once

namespace tavren::client {

// Makes X errors of answers to a window that no longer exists harmless, and leaves every other
// X error to the handler that was in place. SDL wakes a waiting loop by sending an event to one
// of its windows over a second X connection; when the loop closes that window as the event is
// on its way, the server answers BadWindow, and Xlib's default handler ends the whole program.
// Likewise SDL answers a clipboard request by writing the text into a property of the
// requesting program's window, which is gone when that program ended meanwhile. An answer for a
// window that has gone has nowhere to go anyway. Does nothing where X11 is not the window
// system.
// Called before SDL's video start as well as after it: SDL puts back the handler it found
// before it closes its connections, which is when a late answer of that kind is read.
void drop_x11_answers_to_closed_windows();

}  // namespace tavren::client
