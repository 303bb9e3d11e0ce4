/*
 * Starts a child process for the client's tests, waits for it to end and returns its exit code,
 * with its output going to two files. The caller's environment, completed with two system
 * variables, becomes one wide-character block, and the arguments become one command line. The
 * output files are created before the process starts, because their handles are passed to it. A
 * start that fails throws, while an exit code that cannot be read gives -1.
 */
#include "client/tests/client_spawn.hpp"

#include <windows.h>

#include <stdexcept>

#include "platform/files.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/process_start.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::client::testing {
namespace {

using platform::win32::to_wide;

// Winsock needs SystemRoot to start: an environment without it gets the parent's.
std::map<std::string, std::string> with_system_root(
    std::map<std::string, std::string> environment) {
  for (const char* name : {"SystemRoot", "windir"}) {
    wchar_t value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(to_wide(name).c_str(), value, MAX_PATH);
    // A result of MAX_PATH or more means the value did not fit and the buffer holds nothing
    // usable; 0 means unset or empty. A value the caller gave wins over the parent's.
    if (length > 0 && length < MAX_PATH && !environment.contains(name))
      environment[name] = platform::win32::from_wide(std::wstring_view(value, length));
  }
  return environment;
}

// NAME=VALUE strings one after the other, each ended by a null, the block by another.
std::wstring environment_block(const std::map<std::string, std::string>& environment) {
  std::wstring block;
  for (const auto& [name, value] : environment) {
    // With A=1 and B=2 the block is A=1, null, B=2, null, null.
    block += to_wide(name + "=" + value);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

platform::File created(const std::filesystem::path& path) {
  // CREATE_ALWAYS empties a file left by an earlier run, so its old text cannot mix with the new
  // output.
  return platform::File(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

int spawn_and_wait(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment,
                   const std::filesystem::path& folder, const std::filesystem::path& out,
                   const std::filesystem::path& err) {
  std::vector<std::wstring> arguments;
  // args[0] is the program and goes to command_line separately, so args must hold at least one
  // entry.
  for (size_t i = 1; i < args.size(); ++i)
    arguments.push_back(to_wide(args[i]));
  const std::wstring program = std::filesystem::path(args.front()).wstring();
  auto line = platform::win32::command_line(program, arguments);
  const std::wstring block = environment_block(with_system_root(environment));
  const std::wstring directory = folder.wstring();
  const platform::File out_file = created(out);
  const platform::File err_file = created(err);
  if (!line || !out_file.is_open() || !err_file.is_open())
    throw std::runtime_error("could not start " + args.front());
  auto started = platform::win32::start_process(&program, std::move(*line), &block,
                                                out_file.handle(), err_file.handle(), &directory);
  if (!started.ok()) throw std::runtime_error(started.error().full());
  ::WaitForSingleObject(started->handle(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(started->handle(), &code)) return -1;
  // The unsigned code is reinterpreted as signed: 0xC0000005 comes back as -1073741819.
  return static_cast<int>(code);
}

std::string as_written_text(std::string written) {
  std::string text;
  text.reserve(written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    // Only the CR of a CR LF pair is dropped: CR CR LF becomes CR LF, and a CR at the very end
    // stays.
    if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
    text.push_back(written[i]);
  }
  return text;
}

}  // namespace tavren::client::testing
