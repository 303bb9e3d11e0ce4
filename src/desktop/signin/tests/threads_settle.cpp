// The account's portal requests and the keeper run on detached threads. A thread still
// exiting when LeakSanitizer's end-of-process check starts can deadlock the check (the two
// take the loader's lock and the sanitizer's thread registry in opposite orders), so the
// test program gives them a moment to finish before it exits.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

class DetachedThreadsSettle : public ::testing::Environment {
 public:
  void TearDown() override { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }
};

const ::testing::Environment* const settle =
    ::testing::AddGlobalTestEnvironment(new DetachedThreadsSettle);

}  // namespace
