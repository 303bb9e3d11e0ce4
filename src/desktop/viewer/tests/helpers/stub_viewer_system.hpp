#pragma once

// What the viewer's stand-in asks of its system, one implementation for each.

#include <string>

namespace tavren::testing::stub_viewer {

// Whether standard input is the null device.
bool stdin_is_null();
// The descriptors above 2 this process was given, comma separated; "unknown" where the
// system cannot list them.
std::string inherited_descriptors();
// Writes the text to standard output (1) or standard error (2), or exits with 90.
void write_to(int stream, const std::string& text);
// Whether the file is there, asked without opening it: a file this process holds open, even
// for a moment, could not be removed on Windows by the test that waits on it.
bool file_exists(const char* path);
// Shows a top-level window with that title, minimised; false where the stand-in shows none (this
// machine's launcher tests make their own X windows).
bool show_window(const char* title);
// Handles the window's pending messages, so that it stays responsive.
void handle_window_messages();
// Ends the process as signal `number` would.
[[noreturn]] void die_of_signal(int number);

}  // namespace tavren::testing::stub_viewer
