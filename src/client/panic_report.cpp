/*
 * Reports whatever ends the process through std::terminate and then exits with a fixed status.
 * Once install_panic_report has set the handler, report_panic reads the place and text from the
 * current exception, sends them to the log first and to standard error second, and leaves without
 * unwinding.
 */
#include "client/panic_report.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "env/log.hpp"

namespace tavren::client {
namespace {

struct PanicFacts {
  std::string location;  // empty when unknown
  std::string text;
};

// Rethrowing gives access to the type behind the exception_ptr. Panic has to be caught before
// std::exception, its base, or its place would be lost.
PanicFacts current_panic() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {{}, "std::terminate was called"};
  try {
    std::rethrow_exception(current);
  } catch (const Panic& panic) {
    return {panic_location(panic.where()), panic.what()};
  } catch (const std::exception& e) {
    return {{}, e.what()};
  } catch (...) {
    return {{}, "an exception of an unknown type"};
  }
}

// Static initialisation runs on the main thread, before any other starts.
const std::thread::id main_thread = std::this_thread::get_id();

std::string thread_name() {
  if (std::this_thread::get_id() == main_thread) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
  return "<unnamed>";
}

// The report that Rust-built tools print and that the launcher reads: the thread, the
// place and the text on the line after.
void write_platform_report(const PanicFacts& facts) {
  const std::string where = facts.location.empty() ? "an unknown place" : facts.location;
  const std::string report =
      fmt::format("thread '{}' panicked at {}:\n{}\n", thread_name(), where, facts.text);
  // One fwrite holds the stream's lock throughout, so stdio output of other threads cannot land
  // inside the report.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void report_panic() {
  const PanicFacts facts = current_panic();
  log::error(log::kClientAppTarget, fmt::format("tavren-client panicked: {}",
                                                panic_description(facts.location, facts.text)));
  write_platform_report(facts);
  // _Exit runs no static destructors or atexit handlers, which other threads could still depend
  // on, and it may drop buffered output, hence the flush first.
  std::fflush(stdout);
  std::_Exit(kPanicExitStatus);
}

}  // namespace

std::string panic_location(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

std::string panic_description(std::string_view location, std::string_view text) {
  std::string out = "panicked at ";
  out += location.empty() ? "an unknown place" : location;
  if (!text.empty()) {
    out += ":\n";
    out += text;
  }
  return out;
}

void install_panic_report() {
  std::set_terminate(report_panic);
}

}  // namespace tavren::client
