#include "desktop/trust/pem_walk.hpp"

#include <optional>

#include "platform/base64.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::trust {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Hands out the text's lines one at a time, each with its line feed.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : rest_(text) {}

  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const size_t newline = rest_.find('\n');
    const size_t length = newline == std::string_view::npos ? rest_.size() : newline + 1;
    const std::string_view line = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return line;
  }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// "-----BEGIN LABEL-----": the label, up to the first "-" after "BEGIN ".
Result<std::string> label_of(std::string_view begin_line) {
  // The line must hold a second "-----" after the first.
  const size_t closing = begin_line.find(kDashes, kDashes.size());
  if (closing == std::string_view::npos) return Error("invalid header");
  std::string_view label = begin_line.substr(kBegin.size(), closing - kBegin.size());
  label = label.substr(0, label.find('-'));
  return std::string(label);
}

std::string_view trim_end(std::string_view line) {
  const std::string_view trimmed = platform::trim_unicode_space(line);
  if (trimmed.empty()) return trimmed;
  return line.substr(0, static_cast<size_t>(trimmed.data() - line.data()) + trimmed.size());
}

// The block after its BEGIN line, up to and with its END line.
Result<PemBlock> read_block(std::string label, LineReader& lines) {
  std::string base64;
  while (true) {
    const auto line = lines.next();
    if (!line) return Error("incomplete PEM");
    if (line->starts_with(kEnd)) break;
    base64.append(trim_end(*line));
  }
  auto contents = platform::base64_decode(base64);
  if (!contents) return Error("base64 decode error");
  return PemBlock{std::move(label), std::move(*contents)};
}

}  // namespace

Result<std::vector<PemBlock>> walk_pem_blocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  LineReader lines(text);
  while (auto line = lines.next()) {
    if (!line->starts_with(kBegin)) continue;
    TAVREN_ASSIGN_OR_RETURN(std::string label, label_of(*line));
    TAVREN_ASSIGN_OR_RETURN(PemBlock block, read_block(std::move(label), lines));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace tavren::desktop::trust
