/*
 * Reads the scheme and authority out of an absolute URL. The text is first cleaned of stray white
 * space and control characters, then split at the scheme's colon, and the scheme decides how the
 * rest is read: file URLs, the other special schemes and unknown schemes each take their own path.
 * The last two share one authority parser, which fills the user name, password, host and port of a
 * single WebUrl. The first error ends the parse and no partly filled result is returned.
 */
#include "desktop/portal/web_url.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "desktop/portal/url_host.hpp"
#include "platform/text.hpp"

namespace tavren::desktop::portal {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Leading and trailing C0 controls and spaces go, and tabs and new lines anywhere.
std::string preprocess(std::string_view input) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // be stripped as a control character.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front()))
    input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back()))
    input.remove_suffix(1);
  std::string out;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

Result<std::optional<std::uint16_t>> parse_port(std::string_view text,
                                                std::optional<std::uint16_t> default_port) {
  if (text.empty()) return std::optional<std::uint16_t>();
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return Error("invalid port number");
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never passes 655359 and cannot overflow, however long the
    // text is.
    if (value > 65535) return Error("invalid port number");
  }
  const auto port = static_cast<std::uint16_t>(value);
  if (port == default_port) return std::optional<std::uint16_t>();
  return std::optional<std::uint16_t>(port);
}

// The authority up to where the path, query or fragment starts.
Status parse_authority(std::string_view rest, const SpecialScheme* special, WebUrl& url) {
  // A backslash ends the authority only for special schemes; elsewhere it stays part of the host
  // text.
  const std::string_view ends = special ? "/?#\\" : "/?#";
  std::string_view authority = rest.substr(0, rest.find_first_of(ends));

  // The last "@" ends the user information and the first ":" inside it splits name from password:
  // "a:b:c@d@host" gives the name "a", the password "b:c@d" and the host "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(userinfo.substr(colon + 1));
    authority.remove_prefix(at + 1);
    if (authority.empty()) return Error("empty host");
  }

  // Colons inside brackets belong to an IPv6 address. In "[::1]:8080" the search passes over the
  // first two and stops at index 5, leaving "[::1]" as the host and "8080" as the port.
  bool inside_brackets = false;
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) colon = i;
  }
  const std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty() && (special || colon != std::string_view::npos)) {
    return Error("empty host");
  }
  TAVREN_ASSIGN_OR_RETURN(url.host, parse_url_host(host_text, special != nullptr));
  if (colon != std::string_view::npos) {
    TAVREN_ASSIGN_OR_RETURN(url.port, parse_port(authority.substr(colon + 1),
                                                 special ? special->default_port : std::nullopt));
  }
  return success();
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// A file URL's host: "file://host/..." names one, "localhost" stands for none.
Status parse_file_rest(std::string_view rest, WebUrl& url) {
  auto is_slash = [](char c) { return c == '/' || c == '\\'; };
  // Without two leading slashes there is no authority, so "file:/path" leaves the host unset.
  if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return success();
  rest.remove_prefix(2);
  const std::string_view host_text = rest.substr(0, rest.find_first_of("/\\?#"));
  if (is_windows_drive_letter(host_text)) return success();
  if (host_text.empty()) {
    url.host = std::string();
    return success();
  }
  TAVREN_ASSIGN_OR_RETURN(std::string host, parse_url_host(host_text, true));
  url.host = host == "localhost" ? std::string() : std::move(host);
  return success();
}

}  // namespace

Result<WebUrl> parse_web_url(std::string_view raw) {
  // The views taken below point into this string, so it has to live until the parse ends.
  const std::string input = preprocess(raw);
  std::size_t scheme_end = 0;
  if (input.empty() || !is_ascii_alpha(input[0])) return Error("relative URL without a base");
  while (scheme_end < input.size() &&
         (is_ascii_alpha(input[scheme_end]) || is_ascii_digit(input[scheme_end]) ||
          input[scheme_end] == '+' || input[scheme_end] == '-' || input[scheme_end] == '.')) {
    ++scheme_end;
  }
  if (scheme_end == input.size() || input[scheme_end] != ':') {
    return Error("relative URL without a base");
  }

  WebUrl url;
  url.scheme = platform::ascii_lower(std::string_view(input).substr(0, scheme_end));
  std::string_view rest = std::string_view(input).substr(scheme_end + 1);
  const SpecialScheme* special = special_scheme(url.scheme);
  if (url.scheme == "file") {
    TAVREN_RETURN_IF_ERROR(parse_file_rest(rest, url));
  } else if (special) {
    // A special scheme takes any number of slashes or backslashes, even none.
    rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
    TAVREN_RETURN_IF_ERROR(parse_authority(rest, special, url));
  } else if (rest.substr(0, 2) == "//") {
    TAVREN_RETURN_IF_ERROR(parse_authority(rest.substr(2), nullptr, url));
  }
  return url;
}

}  // namespace tavren::desktop::portal
