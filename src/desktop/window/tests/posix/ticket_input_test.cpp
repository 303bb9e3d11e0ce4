/*
 * Feeds ticket text, links and awkward files to read_ticket_input, and one portal answer to
 * read_ticket_link_input, and checks what the user would be told. outcome_of folds a ticket or a
 * refusal into one string, so good and bad input can share a table. The files are written to a
 * temporary folder, while links come straight from the fixtures.
 */
#include "desktop/window/tickets/ticket_input.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "desktop/window/tests/ticket_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tavren::desktop {
namespace {

using tavren::testing::descriptor_json;
using tavren::testing::envelope_json;
using tavren::testing::TempDir;
using tavren::testing::ticket_link;

const std::string kDescriptor = descriptor_json("host-7", "Design desk", 1'800'000'000'000);

// The sentence for an input, or "opened <source> for <desktop>".
std::string outcome_of(const TicketRead& read) {
  // get_if gives null for the other alternative, so past this branch the std::get below finds an
  // error to describe.
  if (const auto* ticket = std::get_if<OpenedTicket>(&read)) {
    return "opened " + ticket->source + " for " + ticket->descriptor.desktop;
  }
  return describe_ticket_error(std::get<TicketInputError>(read));
}

TEST(TicketInput, EveryInputGivesItsTicketOrItsSentence) {
  TempDir dir;
  // The space in the name shows that trimming and unquoting touch only the ends of the input, not
  // the path itself.
  const auto good = dir.write("my ticket.tavren", envelope_json(kDescriptor)).string();
  const auto bare = dir.write("bare.tavren", kDescriptor).string();
  // Only the version number differs from the good envelope, so the refusal of this file can come
  // from nothing else.
  const auto newer = dir.write("newer.tavren", envelope_json(kDescriptor, 2)).string();
  const auto junk = dir.write("junk.tavren", "<html>not a ticket</html>").string();
  // Nothing creates this file, so opening it fails with the system's "no such file" error, number
  // 2 in the expected sentence.
  const auto missing = (dir / "gone.tavren").string();
  // The row that cuts three characters off this link removes 18 bits of base64, so at least the
  // closing brace of the envelope is lost.
  const std::string link = ticket_link(envelope_json(kDescriptor));
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  \t\n", "Give the path to a ticket file, or paste a tavren:// link."},
      {"''", "Give the path to a ticket file, or paste a tavren:// link."},
      {"  '" + good + "'  ", "opened " + good + " for Design desk"},
      {"\"" + good + "\"", "opened " + good + " for Design desk"},
      // A lone quote is part of the path.
      {"'" + good, "Could not read '" + good + ": No such file or directory (os error 2)"},
      {" " + link + "\n", "opened " + link + " for Design desk"},
      {link.substr(0, link.size() - 3),
       "That ticket link is damaged, often from being cut short when copied. Copy it again, or "
       "download the ticket file."},
      {ticket_link(kDescriptor),
       "That ticket is not signed, so Tavren will not open it. Connect again from the portal; if "
       "this keeps happening, the portal needs updating."},
      {bare,
       "That ticket is not signed, so Tavren will not open it. Connect again from the portal; if "
       "this keeps happening, the portal needs updating."},
      {newer,
       "That ticket is in a newer format (version 2) than this copy of Tavren understands. "
       "Update Tavren."},
      {junk,
       junk + " is not a ticket. A ticket is the .tavren or .vesk file the portal downloads."},
      {missing, "Could not read " + missing + ": No such file or directory (os error 2)"},
      {dir.path().string(),
       dir.path().string() +
           " is not a ticket. A ticket is the .tavren or .vesk file the portal downloads."},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed input tells which row it
  // was.
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of(read_ticket_input(c.input)), c.expected) << c.input;
}

TEST(TicketInput, AnEnvelopeWithoutAReadableDescriptorIsNoTicket) {
  TempDir dir;
  // Padding is not URL-safe base64 as tickets write it; a payload that is no descriptor.
  const std::string padded =
      R"({"v":1,"payload":"eyJ9==","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]})";
  const std::string empty =
      R"({"v":1,"payload":"e30","alg":"ES256","sig":"MEUCIQ","chain":["MIIB"]})";
  // Each envelope goes in both as a file and as a link: the cause is the same, but a file is named
  // in its sentence while a link is called damaged.
  for (const std::string& envelope : {padded, empty}) {
    const auto file = dir.write("t.tavren", envelope).string();
    EXPECT_EQ(
        outcome_of(read_ticket_input(file)),
        file + " is not a ticket. A ticket is the .tavren or .vesk file the portal downloads.");
    EXPECT_EQ(outcome_of(read_ticket_input(ticket_link(envelope))),
              "That ticket link is damaged, often from being cut short when copied. Copy it "
              "again, or download the ticket file.");
  }
}

// Text that is not a link is refused here instead of being tried as a path. Space around a real
// link is still trimmed, and the source comes back without it.
TEST(TicketInput, APortalAnswerMustBeALink) {
  EXPECT_EQ(outcome_of(read_ticket_link_input("https://portal.example/ticket")),
            "The portal answered with something that is not a ticket link, so Tavren did not "
            "open it.");
  const std::string link = ticket_link(envelope_json(kDescriptor));
  EXPECT_EQ(outcome_of(read_ticket_link_input(" " + link)), "opened " + link + " for Design desk");
}

// A FIFO nobody writes to, a device that never ends and a sparse 1 TiB file are refused
// without being read: each at once, with the sentence of a file that is no ticket. Read, the
// first and the second would never end and the third would take many minutes, so the bound
// leaves a loaded machine room.
TEST(TicketInput, FifoDeviceAndHugeFileAreRefusedUnread) {
  TempDir dir;
  const auto fifo = dir / "pipe.tavren";
  // The test stops if the FIFO cannot be made, since the loop would then be checking a missing
  // file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto huge = dir / "huge.tavren";
  { std::ofstream(huge.string()) << ""; }
  // Only the length is set, so the file claims 2^40 bytes without holding them. The shift needs
  // the wide type, as 40 is past the width of an int.
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
  // One byte past the limit, this is the smallest regular file that must be refused for its size.
  const auto just_over = dir.write("over.tavren", std::string(kTicketFileLimit + 1, ' '));
  for (const std::filesystem::path& path :
       {fifo, std::filesystem::path("/dev/zero"), huge, just_over}) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome_of(read_ticket_input(path.string())),
              path.string() +
                  " is not a ticket. A ticket is the .tavren or .vesk file the portal downloads.");
    // This bound catches a slow refusal only. A read that never ends would hang in the call above
    // and not get this far.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << path;
  }
}

}  // namespace
}  // namespace tavren::desktop
