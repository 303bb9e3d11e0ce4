/*
 * Starts a program by its full path with a merged environment, and lets the caller poll for its
 * end. spawn_program builds the command line and environment block, then moves the process handle
 * into a SpawnedProgram, which owns it until destroyed or moved from. try_wait does not block, and
 * remembers the end once seen.
 */
#include "platform/spawned_program.hpp"

#include <cwctype>

#include "platform/files.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/process_start.hpp"
#include "platform/win32/wide.hpp"

namespace tavren::platform {
namespace {

// Windows matches variable names whatever their letter case.
bool same_name(std::wstring_view a, std::wstring_view b) {
  // The comparison returns 0 on failure, which counts as different names.
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's block with the start's variables set over it: NAME=VALUE strings, each ended
// by a null character (the string's own null ends the block).
std::wstring child_environment(const ProgramStart& start) {
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [name, value] : start.environment)
    set.emplace_back(win32::to_wide(name), win32::to_wide(value));
  std::wstring block;
  wchar_t* inherited = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    const std::wstring_view text = entry;
    // Names such as "=C:" start with their equals sign.
    const size_t equals = text.find(L'=', 1);
    // For "=C:=C:\dir" the search from 1 finds index 3 and the name is "=C:"; an entry with no
    // later equals sign is a name as a whole.
    const auto name = text.substr(0, equals);
    // With PATH=a inherited and Path=b set, only Path=b reaches the child.
    bool overridden = false;
    for (const auto& [set_name, value] : set)
      overridden = overridden || same_name(name, set_name);
    if (!overridden) {
      block += text;
      block.push_back(L'\0');
    }
  }
  if (inherited != nullptr) ::FreeEnvironmentStringsW(inherited);
  for (const auto& [name, value] : set) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  // An empty block needs two nulls, this one and the string's own.
  if (block.empty()) block.push_back(L'\0');
  return block;
}

}  // namespace

SpawnedProgram& SpawnedProgram::operator=(SpawnedProgram&& other) noexcept {
  if (this != &other) {
    // Closing the old handle does not stop its program, which keeps running unobserved.
    if (process_ != kNoHandle) ::CloseHandle(process_);
    pid_ = std::exchange(other.pid_, -1);
    process_ = std::exchange(other.process_, kNoHandle);
    end_ = other.end_;
  }
  return *this;
}

SpawnedProgram::~SpawnedProgram() {
  if (process_ != kNoHandle) ::CloseHandle(process_);
}

Result<std::optional<ProgramEnd>> SpawnedProgram::try_wait() {
  if (end_) return end_;
  if (process_ == kNoHandle) return Error("the program was never started");
  // A timeout of 0 only looks at the state, and an empty optional means still running.
  const DWORD waited = ::WaitForSingleObject(process_, 0);
  if (waited == WAIT_TIMEOUT) return std::optional<ProgramEnd>();
  DWORD code = 0;
  if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(process_, &code)) return last_os_error();
  end_ = ProgramEnd{ProgramEnd::Kind::Exited, static_cast<int>(code)};
  return end_;
}

Result<SpawnedProgram> spawn_program(const ProgramStart& start) {
  if (!start.program.is_absolute()) {
    return Error("only a program given by its full path is started");
  }
  std::vector<std::wstring> arguments;
  for (const auto& argument : start.arguments)
    arguments.push_back(win32::to_wide(argument));
  const std::wstring program = start.program.native();
  auto line = win32::command_line(program, arguments);
  if (!line) return Error("a program's path cannot hold a quote");
  const std::wstring environment = child_environment(start);
  TAVREN_ASSIGN_OR_RETURN(
      auto started, win32::start_process(&program, std::move(*line), &environment, start.output_fd,
                                         start.error_fd));
  const DWORD id = started.id();
  // release() empties the StartedProcess, whose destructor would otherwise close the handle handed
  // over here.
  return SpawnedProgram(id, started.release());
}

// try_wait here reports exit codes and no signals, so the number is ignored.
std::string signal_name(int) {
  return "an unknown signal";
}

}  // namespace tavren::platform
