/*
 * Runs the probe as a real child process to check that arguments and environment reach it
 * unchanged, that exit codes and failed starts come back as results, and that a file lock held by
 * one process shuts out another until the holder ends. The probe's modes play the other side: it
 * echoes its arguments, exits with a given code, sleeps past a timeout or holds a lock. Waits for
 * it have time limits, so a child that hangs fails the test.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/file_lock.hpp"
#include "platform/files.hpp"
#include "platform/program.hpp"
#include "platform/spawned_program.hpp"
#include "support/child_process.hpp"
#include "support/result_matchers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace tavren::platform {
namespace {

using tavren::testing::HasDetail;
using tavren::testing::HasError;
using tavren::testing::IsOk;
using tavren::testing::TempDir;

// The probe by an absolute Windows path (the build names it by its Unix one).
std::filesystem::path probe() {
  return std::filesystem::absolute(TAVREN_PLATFORM_PROBE);
}

// Polls rather than blocks. A failed try_wait counts as not ended yet, so a lasting error surfaces
// only as the timeout's message.
Result<ProgramEnd> wait_for_end(SpawnedProgram& program) {
  std::optional<ProgramEnd> end;
  const bool ended = tavren::testing::wait_until(
      [&] {
        auto state = program.try_wait();
        if (state.ok() && *state) end = **state;
        return end.has_value();
      },
      std::chrono::seconds(20));
  if (!ended) return Error("the program did not end");
  return *end;
}

TEST(ProgramStart, ArgumentsArriveWholeInTheChild) {
  // Each would split into several, or open an option, if it were written unquoted.
  const std::vector<std::string> arguments{
      "plain",
      "two words",
      "",
      "\"quoted\"",
      "say \"hi\" there",
      "C:\\Program Files\\Tavren\\",
      "trailing\\",
      "\\\\server\\share",
      "back\\\"slash quote",
      "tavren://open?ticket=x\" --demo \"y",
      "\t tab",
      "Z\xC3\xBCrich \xE2\x9C\x93",
  };
  TempDir dir;
  const auto output_path = dir / "out.txt";
  {
    auto output = create_new_file(output_path);
    ASSERT_THAT(output, IsOk());
    // The program's own path is not part of argv: "args" arrives as the child's argument 1, its
    // mode, and the probe prints from argument 2 on.
    std::vector<std::string> argv{"args"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramStart start{
        probe(), argv, {{"TAVREN_PROBE", "set for the child"}}, output->handle(), kNoHandle};
    auto program = spawn_program(start);
    ASSERT_THAT(program, IsOk());
    EXPECT_GT(program->pid(), 0u);
    auto end = wait_for_end(*program);
    ASSERT_THAT(end, IsOk());
    EXPECT_EQ(*end, (ProgramEnd{ProgramEnd::Kind::Exited, 0}));
  }
  // The variable's value comes first, then one argument a line. The empty argument must show as a
  // blank line, so one that is dropped or split changes the text.
  std::string expected = "set for the child\n";
  for (const auto& argument : arguments)
    expected += argument + "\n";
  EXPECT_EQ(*read_file(output_path), expected);
}

TEST(ProgramStart, EndsAndFailuresAreReported) {
  auto program = spawn_program({probe(), {"exit", "7"}, {}, kNoHandle, kNoHandle});
  ASSERT_THAT(program, IsOk());
  auto end = wait_for_end(*program);
  ASSERT_THAT(end, IsOk());
  EXPECT_EQ(end->number, 7);

  EXPECT_THAT(spawn_program({"relative.exe", {}, {}, kNoHandle, kNoHandle}),
              HasError("only a program given by its full path is started"));
  TempDir dir;
  // A full path gets past the rule above, so this failure comes from the missing file itself.
  auto missing = spawn_program({dir / "missing.exe", {}, {}, kNoHandle, kNoHandle});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(io_error_kind(missing.error()), IoErrorKind::NotFound);

  const std::string path = probe().string();
  EXPECT_EQ(*run_program({path, "exit", "3"}, std::chrono::seconds(20)), 3);
  EXPECT_THAT(run_program({path, "sleep"}, std::chrono::milliseconds(300)),
              HasError("it did not finish within 300 ms"));
  // A bare name is not refused here as spawn_program refuses a relative one; the error's detail
  // says the program is missing.
  EXPECT_THAT(run_program({"tavren-no-such-program"}, std::chrono::seconds(20)),
              HasDetail<ProgramMissing>());
}

TEST(FileLock, HeldByAnotherProcessUntilItEnds) {
  TempDir dir;
  const auto lock_path = dir / "settings.lock";
  auto holder =
      tavren::testing::ChildProcess::start({probe().string(), "lock", lock_path.string()});
  ASSERT_THAT(holder, IsOk());
  auto ready = lock_path;
  ready += ".ready";
  // The probe writes this file only once it has the lock. Without the wait, the test could get to
  // the lock first.
  ASSERT_TRUE(tavren::testing::wait_until([&] { return std::filesystem::exists(ready); },
                                          std::chrono::seconds(20)));
  auto file = open_lock_file(lock_path);
  ASSERT_THAT(file, IsOk());
  EXPECT_EQ(*try_lock_file(*file), FileLock::HeldElsewhere);
  // The probe never unlocks, so the lock is freed by its process ending. The next attempt is not
  // polled and needs the holder gone by the time stop returns.
  holder->stop();
  EXPECT_EQ(*try_lock_file(*file), FileLock::Taken);
}

}  // namespace
}  // namespace tavren::platform
