#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"

namespace tavren::client_settings {

// One deployment root the user chose to trust, with the notes written beside it.
struct TrustedRoot {
  std::string source;  // "unknown" when the file names none
  std::string added;
  std::string subject;
  std::string sha256;  // of the DER bytes, 64 lower-case hex digits; always computed
  std::string pem;     // one CERTIFICATE block, 64-character lines, LF endings

  bool operator==(const TrustedRoot&) const = default;
};

// tavren/trusted-roots.pem under the roaming application-data folder.
std::optional<std::filesystem::path> trust_list_path();

// The user's trust list; empty when there is none or it cannot be read.
std::vector<TrustedRoot> load_trust_list();
std::vector<TrustedRoot> read_trust_list(const std::filesystem::path& path);
// The same, but a list that exists and cannot be read is an error, for a view that must
// not show it as empty.
Result<std::vector<TrustedRoot>> try_read_trust_list(const std::filesystem::path& path);

// Tolerant: blocks that do not decode are skipped with a warning, other PEM blocks and
// stray text are passed over, and a block cut off by the end of the text is dropped.
std::vector<TrustedRoot> parse_trust_list(std::string_view text);

// A certificate block of the list that does not decode, or that the end of the text cuts
// off: its bytes as they stand in the file, from its first note line through its END line.
struct UndecodedBlock {
  std::string text;
  bool cut_off = false;  // no END line: the text ends inside it

  bool operator==(const UndecodedBlock&) const = default;
};

// One item of the list, in file order, as a writer holds it.
using TrustListItem = std::variant<TrustedRoot, UndecodedBlock>;

// For a writer, which must not drop what it cannot read: every entry and, in its place,
// every certificate block that does not decode. Other PEM blocks and stray text are passed
// over.
std::vector<TrustListItem> parse_trust_list_for_update(std::string_view text);

TrustedRoot make_trust_entry(std::span<const uint8_t> der, std::string_view source,
                             std::string_view added, std::string_view subject);

std::string sha256_hex(std::span<const uint8_t> bytes);

// Control characters become blanks and the ends are trimmed, so that the value can be
// written back on one comment line.
std::string clean_comment_value(std::string_view text);

// Every entry's PEM block, in order.
std::string trust_list_pem(const std::vector<TrustedRoot>& roots);

// "ab:cd:ef"
std::string fingerprint_with_colons(std::string_view hex);

}  // namespace tavren::client_settings
