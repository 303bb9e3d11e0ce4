/*
 * Makes the values of one browser sign-in and the address that carries them. new_pkce draws the
 * verifier and the state separately and hashes the verifier into the challenge. The address holds
 * the challenge and the state but not the verifier, and confirmation_code needs only the
 * challenge.
 */
#include "desktop/signin/pkce.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/base64.hpp"
#include "platform/random.hpp"
#include "platform/sha256.hpp"

namespace tavren::desktop::signin {
namespace {

// The view is given its length explicitly; measured as a C string, it would lose the zero byte.
static_assert(kConfirmationPrefix.size() == 32 && kConfirmationPrefix.back() == '\0');

Result<std::string> random_base64url() {
  std::array<std::uint8_t, 32> bytes{};
  // Returns before encoding on failure, so the zero-filled buffer never becomes a verifier or
  // state.
  TAVREN_RETURN_IF_ERROR(platform::fill_random(bytes));
  return platform::base64url_encode(bytes);
}

}  // namespace

Result<Pkce> new_pkce() {
  Pkce pkce;
  TAVREN_ASSIGN_OR_RETURN(pkce.verifier, random_base64url());
  TAVREN_ASSIGN_OR_RETURN(pkce.state, random_base64url());
  pkce.challenge = sha256_base64url(pkce.verifier);
  return pkce;
}

std::string sha256_base64url(std::string_view text) {
  return platform::base64url_encode(platform::sha256(text));
}

std::string confirmation_code(std::string_view challenge) {
  std::string input(kConfirmationPrefix);
  input += challenge;
  const platform::Sha256Digest digest = platform::sha256(input);
  // Each byte is widened before its shift, which would otherwise happen in a signed int.
  const std::uint32_t first = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
                              (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
  return format_confirmation_code(first % 1'000'000);
}

std::string format_confirmation_code(std::uint32_t remainder) {
  // Both halves keep leading zeros: 7042 becomes "007 042".
  return fmt::format("{:03} {:03}", remainder / 1000, remainder % 1000);
}

std::pair<std::string, std::string> callback_pair(std::uint16_t port) {
  return {"port", fmt::format("{}", port)};
}

std::string sign_in_url(std::string_view portal, const Pkce& pkce, std::uint16_t port) {
  const auto [key, value] = callback_pair(port);
  return fmt::format(
      "{}/portal/app/sign-in?{}={}&code_challenge={}&code_challenge_method=S256&state={}", portal,
      key, value, pkce.challenge, pkce.state);
}

}  // namespace tavren::desktop::signin
