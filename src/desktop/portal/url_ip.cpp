/*
 * Reads and writes IP addresses in the forms URLs allow. ends_in_a_number tells a caller whether a
 * host has to be an IPv4 address, and parse_ipv4 then accepts one to four decimal, octal or hex
 * numbers. parse_ipv6 moves a cursor through the text while filling eight 16-bit pieces, and hands
 * a dotted tail to a helper that advances the same cursor and piece index. The parsers return
 * nothing on bad input, and the serializers write one fixed form for each address.
 */
#include "desktop/portal/url_ip.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tavren::desktop::portal {
namespace {

// Gives one part more than there are dots, so the result is never empty and callers may use back()
// at once. \"1.2.\" gives \"1\", \"2\" and an empty part.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

int digit_value(char c, unsigned radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // A digit too large for the radix is refused like any other character, for example 8 in octal.
  return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// Values past 2^32 are only ever refused, so they saturate rather than wrap.
constexpr std::uint64_t kBeyondIpv4 = std::uint64_t{1} << 33;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix: \"0x10\" is 16, \"010\" is 8, and a lone \"0\" stays decimal. A
  // bare \"0x\" leaves no digits and counts as 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = digit_value(c, radix);
    if (digit < 0) return std::nullopt;
    // Capping after each digit keeps the next multiplication far below the 64-bit limit, however
    // long the part is.
    value = std::min(value * radix + static_cast<unsigned>(digit), kBeyondIpv4);
  }
  return value;
}

bool all_decimal_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  // One trailing dot is ignored, so \"1.2.3.4.\" still ends in a number, while an empty text does
  // not.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // The digit test is not redundant: \"09\" is refused as octal, yet it must count as a number so
  // that the host fails as IPv4 instead of passing as a domain.
  return all_decimal_digits(last) || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every number but the last stands for one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t leading = numbers.size() - 1;
  // The last number fills all bytes that remain. \"127.1\" has one leading number, so the last may
  // go up to 2^24 - 1, and the address becomes 127 * 2^24 + 1, which is 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (4 - leading)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i < leading; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                     address & 0xff);
}

namespace {

// The dotted tail of an IPv6 address, read into the next two pieces.
bool parse_embedded_ipv4(std::string_view text, std::size_t& at, Ipv6Pieces& address,
                         std::size_t& piece) {
  // The four numbers take two pieces, so at least two of the eight must be free.
  if (piece > 6) return false;
  int numbers_seen = 0;
  while (at < text.size()) {
    // The second to fourth numbers each need a dot before them, and anything after the fourth is
    // refused.
    if (numbers_seen > 0) {
      if (text[at] != '.' || numbers_seen >= 4) return false;
      ++at;
    }
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    std::optional<unsigned> value;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      const unsigned digit = static_cast<unsigned>(text[at] - '0');
      if (!value) {
        value = digit;
      } else if (*value == 0) {
        // A second digit after a zero is refused, so \"01\" fails here although parse_ipv4 reads
        // it as octal.
        return false;
      } else {
        *value = *value * 10 + digit;
      }
      // Testing after each digit also keeps a long run of digits from overflowing.
      if (*value > 255) return false;
      ++at;
    }
    // Two numbers share a piece: 192 and 168 give 192 * 256 + 168, or 0xc0a8. The index moves on
    // after the second and the fourth.
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *value);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  return numbers_seen == 4;
}

}  // namespace

std::optional<Ipv6Pieces> parse_ipv6(std::string_view text) {
  Ipv6Pieces address{};
  std::size_t piece = 0;
  // The index of the first piece after \"::\". The double colon uses up one piece itself, so it
  // stands for at least one zero.
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  // Gives -1 past the end, so comparing with a character simply fails there.
  auto peek = [&](std::size_t offset) -> int {
    return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : -1;
  };
  if (peek(0) == ':') {
    if (peek(1) != ':') return std::nullopt;
    at += 2;
    compress = ++piece;
  }
  while (at < text.size()) {
    if (piece == 8) return std::nullopt;
    if (peek(0) == ':') {
      // Two double colons would leave the length of each gap open.
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at < text.size() && digit_value(text[at], 16) >= 0) {
      value = value * 16 + static_cast<unsigned>(digit_value(text[at], 16));
      ++at;
      ++length;
    }
    if (peek(0) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal number of an IPv4 tail, so the cursor
      // goes back to read them again. The helper runs to the end of the text, hence the break.
      at -= length;
      if (!parse_embedded_ipv4(text, at, address, piece)) return std::nullopt;
      break;
    }
    if (peek(0) == ':') {
      ++at;
      // A single colon at the end is refused, while in \"1::\" the second colon is still unread
      // here.
      if (at == text.size()) return std::nullopt;
    } else if (at < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces read after \"::\" to the end, last one first. For \"1::2\" compress is 2 and
  // piece is 3, so the one swap moves the 2 from index 2 to 7 and leaves zeros between.
  if (compress) {
    std::size_t swaps = piece - *compress;
    std::size_t index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address[index], address[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Pieces& address) {
  // An index of 8 means no run was found. Starting the length at 1 leaves a single zero piece
  // written out, and the strict comparison below keeps the first of equal runs.
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0)
      ++run;
    if (run > best_length) {
      best_start = i;
      best_length = run;
    }
    i += run == 0 ? 1 : run;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written one colon, so only a run at the start needs
      // both. 1:0:0:2:0:0:0:3 comes out as \"1:0:0:2::3\".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace tavren::desktop::portal
