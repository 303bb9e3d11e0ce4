#include "client_settings/trust_list.hpp"

#include <utility>

#include <fmt/format.h>

#include "env/log.hpp"
#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace tavren::client_settings {
namespace {

constexpr std::string_view kBeginCertificate = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndCertificate = "-----END CERTIFICATE-----";
constexpr std::string_view kBeginOther = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";
constexpr size_t kPemLineLength = 64;

struct Note {
  std::string key;  // lower case
  std::string value;
};

// "# Key: value" above a block; nothing for any other line.
std::optional<Note> note_of(std::string_view line) {
  if (!line.starts_with('#')) return std::nullopt;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Note{platform::ascii_lower(platform::trim_unicode_space(line.substr(1, colon - 1))),
              std::string(platform::trim_unicode_space(line.substr(colon + 1)))};
}

// The END line of another PEM block ("-----BEGIN PRIVATE KEY-----"), if this starts one.
std::optional<std::string> other_block_end(std::string_view line) {
  if (line.size() < kBeginOther.size() + kDashes.size() || !line.starts_with(kBeginOther) ||
      !line.ends_with(kDashes)) {
    return std::nullopt;
  }
  const std::string_view label =
      line.substr(kBeginOther.size(), line.size() - kBeginOther.size() - kDashes.size());
  return fmt::format("-----END {}-----", label);
}

// The last note of `key`, or nothing.
std::string last_note(const std::vector<Note>& notes, std::string_view key) {
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    if (it->key == key) return it->value;
  }
  return {};
}

// The scan over the lines of a trust list: each line trimmed, and as it stands.
class TrustListScanner {
 public:
  explicit TrustListScanner(bool warn) : warn_(warn) {}

  // `raw` is the line with its line feed, if it has one.
  void line(std::string_view text, std::string_view raw) {
    switch (state_) {
      case State::Outside:
        outside(text, raw);
        break;
      case State::Certificate:
        certificate(text, raw);
        break;
      case State::Skipped:
        if (text == skipped_end_) state_ = State::Outside;
        break;
    }
  }

  // Every entry and every undecoded block, in file order; a block cut off by the end of the
  // text comes last.
  std::vector<TrustListItem> take() {
    if (state_ == State::Certificate) {
      items_.emplace_back(UndecodedBlock{std::move(block_raw_), /*cut_off=*/true});
      state_ = State::Outside;
    }
    return std::move(items_);
  }

 private:
  enum class State { Outside, Certificate, Skipped };

  void outside(std::string_view text, std::string_view raw) {
    if (text == kBeginCertificate) {
      state_ = State::Certificate;
      base64_.clear();
      block_raw_ = notes_.empty() ? std::string() : std::move(notes_raw_);
      block_raw_.append(raw);
    } else if (text.empty()) {
      clear_notes();
    } else if (auto end = other_block_end(text)) {
      state_ = State::Skipped;
      skipped_end_ = std::move(*end);
      clear_notes();
    } else if (auto note = note_of(text)) {
      if (notes_.empty()) notes_raw_.clear();
      notes_.push_back(std::move(*note));
      notes_raw_.append(raw);
    } else if (!notes_.empty()) {
      notes_raw_.append(raw);  // stray text among a block's notes stays with them
    }
  }

  void certificate(std::string_view text, std::string_view raw) {
    block_raw_.append(raw);
    if (text != kEndCertificate) {
      base64_.append(text);
      return;
    }
    finish_certificate();
    clear_notes();
    state_ = State::Outside;
  }

  void clear_notes() {
    notes_.clear();
    notes_raw_.clear();
  }

  void finish_certificate() {
    auto der = platform::base64_decode(base64_);
    if (!der || der->empty()) {
      if (warn_) {
        log::warn(log::kTrustListTarget,
                  "a certificate in Tavren's trust list could not be decoded; skipping it");
      }
      items_.emplace_back(UndecodedBlock{std::move(block_raw_), /*cut_off=*/false});
      return;
    }
    // Cleaned first: a source of control characters alone is none, as its rewrite reads.
    std::string source = clean_comment_value(last_note(notes_, "source"));
    if (source.empty()) source = "unknown";
    items_.emplace_back(
        make_trust_entry(*der, source, last_note(notes_, "added"), last_note(notes_, "subject")));
  }

  bool warn_;
  State state_ = State::Outside;
  std::vector<Note> notes_;
  std::string notes_raw_;  // the lines of notes_ as they stand
  std::string base64_;
  std::string block_raw_;  // the current certificate block as it stands, notes included
  std::string skipped_end_;
  std::vector<TrustListItem> items_;
};

void scan_lines(std::string_view text, TrustListScanner& scanner) {
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view raw = text.substr(0, length);
    // A CR before the LF goes with the trimming.
    scanner.line(platform::trim_unicode_space(text.substr(0, newline)), raw);
    text.remove_prefix(length);
  }
}

// The PEM body: base64 in lines of 64 characters, each ending in a line feed.
std::string wrapped_base64(std::span<const uint8_t> der) {
  const std::string base64 = platform::base64_encode(der);
  std::string out;
  out.reserve(base64.size() + base64.size() / kPemLineLength + 1);
  for (size_t at = 0; at < base64.size(); at += kPemLineLength) {
    out.append(base64, at, kPemLineLength);
    out.push_back('\n');
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> trust_list_path() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return std::nullopt;
  return *roaming / "tavren" / "trusted-roots.pem";
}

std::vector<TrustedRoot> load_trust_list() {
  auto path = trust_list_path();
  if (!path) return {};
  return read_trust_list(*path);
}

Result<std::vector<TrustedRoot>> try_read_trust_list(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (platform::io_error_kind(bytes.error()) == platform::IoErrorKind::NotFound) {
      return std::vector<TrustedRoot>{};
    }
    return std::move(bytes).error();
  }
  if (!platform::is_valid_utf8(*bytes)) return Error("stream did not contain valid UTF-8");
  return parse_trust_list(*bytes);
}

std::vector<TrustedRoot> read_trust_list(const std::filesystem::path& path) {
  auto roots = try_read_trust_list(path);
  if (roots) return std::move(roots).value();
  log::warn(log::kTrustListTarget,
            "Tavren's trust list could not be read, so nothing in it is trusted this time",
            {{"path", path}, {"error", roots.error().full()}});
  return {};
}

std::vector<TrustedRoot> parse_trust_list(std::string_view text) {
  TrustListScanner scanner(/*warn=*/true);
  scan_lines(text, scanner);
  std::vector<TrustedRoot> roots;
  for (auto& item : scanner.take()) {
    if (auto* root = std::get_if<TrustedRoot>(&item)) roots.push_back(std::move(*root));
  }
  return roots;
}

std::vector<TrustListItem> parse_trust_list_for_update(std::string_view text) {
  TrustListScanner scanner(/*warn=*/false);
  scan_lines(text, scanner);
  return scanner.take();
}

TrustedRoot make_trust_entry(std::span<const uint8_t> der, std::string_view source,
                             std::string_view added, std::string_view subject) {
  return TrustedRoot{
      clean_comment_value(source),
      clean_comment_value(added),
      clean_comment_value(subject),
      sha256_hex(der),
      fmt::format("{}\n{}{}\n", kBeginCertificate, wrapped_base64(der), kEndCertificate),
  };
}

std::string sha256_hex(std::span<const uint8_t> bytes) {
  return platform::lower_hex(platform::sha256(bytes));
}

std::string clean_comment_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    const bool c1_control = byte == 0xC2 && i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c1_control) {
      out.push_back(' ');
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return std::string(platform::trim_unicode_space(out));
}

std::string trust_list_pem(const std::vector<TrustedRoot>& roots) {
  std::string out;
  for (const auto& root : roots)
    out += root.pem;
  return out;
}

std::string fingerprint_with_colons(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() + hex.size() / 2);
  for (size_t at = 0; at < hex.size(); at += 2) {
    if (at > 0) out.push_back(':');
    out.append(hex.substr(at, 2));
  }
  return out;
}

}  // namespace tavren::client_settings
