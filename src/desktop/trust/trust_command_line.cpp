/*
 * Carries out the launcher's trust options and gives the exit status for the process. The first
 * argument selects the option; for anything else the result is empty, so the caller can go on as
 * usual. Roots from a portal and from a file take different ways in, then meet in one function
 * that prints them and adds them to the list. Results go to the output stream and failures to the
 * error stream, both through a small wrapper that is passed along.
 */
#include "desktop/trust/trust_command_line.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "client_settings/trust_list.hpp"
#include "client_settings/trust_list_write.hpp"
#include "desktop/trust/root_fetch.hpp"
#include "desktop/trust/trust_roots_add.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::trust {
namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
// Kept apart from kFailed: it means that an option came without its operand and nothing was
// attempted.
constexpr int kUsage = 2;

// Holds references, so it must not outlive the two streams it was made from.
class Streams {
 public:
  Streams(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  void line(std::string_view text) { out_ << text << '\n'; }
  // Returns the status it was given, so that a caller can report and leave in one statement.
  int fail(std::string_view text, int status = kFailed) {
    err_ << text << '\n';
    return status;
  }

 private:
  std::ostream& out_;
  std::ostream& err_;
};

int trust_usage(Streams& io) {
  return io.fail("usage: tavren --trust <portal address>   or   tavren --trust-file <root.pem>",
                 kUsage);
}

// Prints what was read, then trusts it.
int print_and_add(const FetchedRoots& roots, Streams& io) {
  io.line(fmt::format("From {}:", roots.source));
  for (const FetchedCertificate& certificate : roots.certificates) {
    // A certificate's subject is anyone's text: no control character reaches the terminal.
    io.line(fmt::format("  {}", client_settings::clean_comment_value(certificate.subject)));
    io.line(
        fmt::format("  SHA-256 {}", client_settings::fingerprint_with_colons(certificate.sha256)));
    io.line(fmt::format("  valid until {}", certificate.valid_until));
  }
  // The certificates are already printed by now, so a failed save leaves them on the output
  // stream, with the reason on the error stream and status 1.
  auto present = add_fetched_roots(roots);
  if (!present.ok()) return io.fail(present.error().message());
  // A flag is true for a certificate that was in the list before. With {true, false} one of them
  // is new, so the sentence is that Tavren now trusts it.
  const bool all_present = std::all_of(present->begin(), present->end(), [](bool p) { return p; });
  io.line(
      all_present
          ? "Tavren already trusted it."
          : "Tavren now trusts it. New sessions will verify that deployment's relays against it.");
  return kDone;
}

int trust_portal(const std::string& address, const RootFetcher& fetch, Streams& io) {
  auto roots = fetch(address);
  if (!roots.ok()) return io.fail(roots.error().message());
  return print_and_add(*roots, io);
}

int trust_file(const std::string& path, Streams& io) {
  auto text = platform::read_file(path);
  // Invalid text is turned into an Error so that it shares the "Could not read" message with a
  // failed read. The ok() test has to come first, as there is no text to look at otherwise.
  if (text.ok() && !platform::is_valid_utf8(*text)) {
    text = Error("stream did not contain valid UTF-8");
  }
  if (!text.ok()) return io.fail(fmt::format("Could not read {}: {}", path, text.error().full()));
  auto certificates = read_root_certificates(*text);
  if (!certificates.ok()) return io.fail(certificates.error().message());
  // The path is kept as the source just as it was typed, and later listings show it in that form.
  return print_and_add(FetchedRoots{path, std::move(*certificates)}, io);
}

int untrust(const std::string& typed, Streams& io) {
  // There are three outcomes: an error, such as too few digits; success with nothing inside, when
  // no entry matches; and the removed entry, whose source and subject are printed.
  auto removed = client_settings::untrust_fingerprint(typed);
  if (!removed.ok()) return io.fail(removed.error().full());
  if (!removed->has_value()) return io.fail("Nothing in Tavren's trust list has that fingerprint.");
  io.line(fmt::format("Tavren no longer trusts {} ({}).", portal_host_text((*removed)->source),
                      (*removed)->subject));
  return kDone;
}

int list_trusted(Streams& io) {
  const auto entries = client_settings::load_trust_list();
  // Without a settings folder there is no path, and the heading is left out while the rest still
  // prints.
  if (const auto path = client_settings::trust_list_path()) {
    io.line(fmt::format("Tavren's trust list: {}", path->string()));
  }
  // An empty list is not a failure: the hint is printed, the loop below does nothing and the
  // status is 0.
  if (entries.empty()) {
    io.line("Nothing is trusted yet. Add a deployment with: tavren --trust <portal address>");
  }
  for (const auto& entry : entries) {
    io.line("");
    io.line(portal_host_text(entry.source));
    io.line(fmt::format("  {}", entry.subject));
    io.line(fmt::format("  SHA-256 {}", client_settings::fingerprint_with_colons(entry.sha256)));
    // An entry may have no added time; its line is then left out instead of ending in nothing.
    if (!entry.added.empty()) io.line(fmt::format("  added {}", entry.added));
  }
  return kDone;
}

}  // namespace

std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) {
  // Supplies the real network fetch; the other overload takes any fetcher, so the options can run
  // without a network.
  return trust_command_line(args, out, err,
                            [](std::string_view typed) { return fetch_deployment_root(typed); });
}

std::optional<int> trust_command_line(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err, const RootFetcher& fetch) {
  // Must come before args[0] is read, which would be out of bounds for an empty vector.
  if (args.empty()) return std::nullopt;
  Streams io(out, err);
  const std::string& option = args[0];
  // Arguments after the operand are ignored.
  const bool has_operand = args.size() >= 2;
  if (option == "--trust") return has_operand ? trust_portal(args[1], fetch, io) : trust_usage(io);
  if (option == "--trust-file") return has_operand ? trust_file(args[1], io) : trust_usage(io);
  if (option == "--untrust") {
    if (has_operand) return untrust(args[1], io);
    return io.fail(fmt::format("usage: tavren --untrust <fingerprint, or at least its first {} hex "
                               "characters>",
                               client_settings::kMinFingerprintDigits),
                   kUsage);
  }
  if (option == "--trusted") return list_trusted(io);
  // Not an error: an empty result tells the caller that the first argument is none of these
  // options. An option further along the line is not looked for.
  return std::nullopt;
}

}  // namespace tavren::desktop::trust
