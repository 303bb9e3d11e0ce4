// A stand-in for the viewer that does what its environment scripts, in this order:
//   STUB_VIEWER_RECORD=<file>  writes there its arguments, one a line, then how it was
//                              started: "stdin=null" or "stdin=other", and "fds=" with
//                              the descriptors above 2 it was given; with
//                              STUB_VIEWER_RECORD_ENV=<name>, then "<name>=<value>".
//   STUB_VIEWER_STDOUT=<text>  writes the text to standard output,
//   STUB_VIEWER_GRANT=<host>   logs the viewer's event for a granted session, through the
//                              programs' own logger, with that host,
//   STUB_VIEWER_STDERR=<text>  writes the text to standard error,
//   STUB_VIEWER_HOLD=<file>    creates the file and runs until it is gone (10 s at most),
//                              with STUB_VIEWER_WINDOW=<title> showing a window so titled,
//                              minimised, meanwhile (60 s at most; on Windows only, where the
//                              launcher raises it),
//   STUB_VIEWER_END=<n>|signal:<n>  exits with status n (default 0) or dies of signal n.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/viewer/tests/helpers/stub_viewer_system.hpp"
#include "env/log.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace tavren::testing::stub_viewer;

const char* script(const char* name) {
  return std::getenv(name);
}

void record(const char* path, int argc, char** argv) {
  const std::string descriptors = inherited_descriptors();
  // Binary: one line end, "\n", on both systems.
  std::ofstream out(path, std::ios::binary);
  for (int i = 1; i < argc; ++i)
    out << argv[i] << '\n';
  out << "stdin=" << (stdin_is_null() ? "null" : "other") << '\n';
  out << "fds=" << descriptors << '\n';
  if (const char* name = script("STUB_VIEWER_RECORD_ENV")) {
    const char* value = std::getenv(name);
    out << name << '=' << (value ? value : "<unset>") << '\n';
  }
}

void log_grant(const char* host) {
  namespace log = tavren::log;
  std::vector<std::unique_ptr<log::Sink>> sinks;
  sinks.push_back(log::stdout_sink(false));
  log::install(log::Filter::at(log::Level::Info), std::move(sinks));
  log::info("vesk_client", "session granted; opening media",
            {{"session", "7"}, {"host", host}, {"relay", false}, {"attempt", 1}, {"max_fps", 30}});
}

void hold(const char* path, const char* window_title) {
  const bool shown = window_title != nullptr && show_window(window_title);
  { std::ofstream created(path); }
  // The test removes the file from its own process, which tells no one. A window's test
  // drives it meanwhile, which takes longer.
  (void)tavren::testing::wait_until(
      [&] {
        if (shown) handle_window_messages();
        return !file_exists(path);
      },
      std::chrono::seconds(shown ? 60 : 10), std::chrono::milliseconds(2));
}

[[noreturn]] void end(const char* how) {
  const std::string text = how ? how : "0";
  if (text.starts_with("signal:")) die_of_signal(std::stoi(text.substr(7)));
  std::_Exit(std::stoi(text));
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = script("STUB_VIEWER_RECORD")) record(path, argc, argv);
  if (const char* text = script("STUB_VIEWER_STDOUT")) write_to(1, text);
  if (const char* host = script("STUB_VIEWER_GRANT")) log_grant(host);
  if (const char* text = script("STUB_VIEWER_STDERR")) write_to(2, text);
  if (const char* path = script("STUB_VIEWER_HOLD")) hold(path, script("STUB_VIEWER_WINDOW"));
  end(script("STUB_VIEWER_END"));
}
