/*
 * Walks one clipboard through empty, filled, held and released states, checking that a held
 * clipboard logs each attempt and keeps its earlier text.
 */
#include "media/clipboard/in_memory_clipboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "env/log.hpp"

namespace tavren::media {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

TEST(InMemoryClipboard, ReadsAsASystemClipboardWouldAndPlaysALockHeldElsewhere) {
  log::Capture capture;
  InMemoryClipboard clipboard;
  EXPECT_EQ(clipboard.read_clipboard_text(), std::nullopt);
  clipboard.set_text("");
  EXPECT_EQ(clipboard.read_clipboard_text(), std::nullopt);

  clipboard.write_clipboard_text("one");
  EXPECT_THAT(clipboard.read_clipboard_text(), Optional(std::string("one")));

  clipboard.set_held_elsewhere(true);
  EXPECT_EQ(clipboard.read_clipboard_text(), std::nullopt);
  clipboard.write_clipboard_text("dropped");
  // One message from the read and one from the write.
  EXPECT_EQ(
      capture.with_message("clipboard: another process is holding the lock; skipping this poll")
          .size(),
      2u);

  clipboard.set_held_elsewhere(false);
  EXPECT_THAT(clipboard.read_clipboard_text(), Optional(std::string("one")));
  EXPECT_THAT(clipboard.writes(), ElementsAre("one"));
  // All five reads count: two without text, one of "one", one while held and one after release.
  EXPECT_EQ(clipboard.reads(), 5u);
}

}  // namespace
}  // namespace tavren::media
