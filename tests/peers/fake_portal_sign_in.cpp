/*
 * Plays the portal's two steps of a browser sign-in: the page visit that issues a code and the
 * token request that redeems it. answer() routes to sign_in_page(), which records the visit in
 * sign_ins_, or to token(), which checks the form against the newest visit alone. A visit must
 * therefore come first, and a further visit makes the earlier code useless. mutex_ guards both
 * lists and the counter, so a test can take copies while requests are being answered.
 */
#include "peers/fake_portal_sign_in.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <array>
#include <map>

#include <fmt/format.h>

namespace tavren::testing {
namespace {

using Pairs = std::map<std::string, std::string>;

// The portal's copy of the text hashed before a challenge, with its zero byte.
const std::string kConfirmationPrefix("tavren-sign-in-confirmation-v01\0", 32);

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns '+' into a space and a %XX escape into its byte, so "%2F" gives 2 * 16 + 15 = 47, a slash.
// A broken or cut-off escape is copied as it stands.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first value of each key.
Pairs split_pairs(std::string_view text) {
  // Splitting comes before decoding, so an escaped '&' or '=' stays inside its value. emplace()
  // leaves an existing key alone, which is what makes the first value win.
  Pairs pairs;
  while (!text.empty()) {
    const std::string_view pair = text.substr(0, text.find('&'));
    const std::size_t equals = pair.find('=');
    pairs.emplace(form_decode(pair.substr(0, equals)),
                  equals == std::string_view::npos ? "" : form_decode(pair.substr(equals + 1)));
    // The last pair has no '&' after it, so the step is capped at what is left.
    text.remove_prefix(std::min(text.size(), pair.size() + 1));
  }
  return pairs;
}

// A missing key and an empty value look the same to the caller.
std::string value_of(const Pairs& pairs, const std::string& key) {
  auto found = pairs.find(key);
  return found == pairs.end() ? std::string() : found->second;
}

std::array<unsigned char, 32> sha256(const std::string& bytes) {
  std::array<unsigned char, 32> digest{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, bytes.data(), bytes.size(), digest.data());
  return digest;
}

// Encodes as ordinary base64, then swaps in the URL alphabet and drops padding and line breaks; 32
// bytes come to 43 characters. If encoding fails the result is empty.
std::string base64url(const std::array<unsigned char, 32>& bytes) {
  const gnutls_datum_t data{const_cast<unsigned char*>(bytes.data()),
                            static_cast<unsigned>(bytes.size())};
  gnutls_datum_t encoded{};
  if (gnutls_base64_encode2(&data, &encoded) != 0) return {};
  std::string text(reinterpret_cast<const char*>(encoded.data), encoded.size);
  // GnuTLS allocated this buffer, so it is released with gnutls_free() once the text has been
  // copied.
  gnutls_free(encoded.data);
  std::string out;
  for (char c : text) {
    if (c == '+')
      out += '-';
    else if (c == '/')
      out += '_';
    else if (c != '=' && c != '\n' && c != '\r')
      out += c;
  }
  return out;
}

}  // namespace

std::string portal_confirmation_code(const std::string& challenge) {
  const auto digest = sha256(kConfirmationPrefix + challenge);
  // Reads the first four digest bytes as a big-endian number and keeps its last six decimal
  // digits. Bytes 00 0F 42 47 are 1000007, which leaves 7 and shows as "000 007"; the zero padding
  // keeps the width fixed.
  const std::uint32_t first = (std::uint32_t(digest[0]) << 24) | (std::uint32_t(digest[1]) << 16) |
                              (std::uint32_t(digest[2]) << 8) | std::uint32_t(digest[3]);
  const std::uint32_t r = first % 1'000'000;
  return fmt::format("{:03} {:03}", r / 1000, r % 1000);
}

std::optional<PortalReply> FakeSignInDesk::answer(const RecordedRequest& request) {
  if (request.method == "GET" && request.path() == "/portal/app/sign-in") {
    return sign_in_page(request);
  }
  if (request.method == "POST" && request.path() == "/portal/app/token") return token(request);
  return std::nullopt;
}

PortalReply FakeSignInDesk::sign_in_page(const RecordedRequest& request) {
  const std::size_t question = request.target.find('?');
  const Pairs query =
      split_pairs(question == std::string::npos ? "" : request.target.substr(question + 1));
  PortalSignIn visit;
  visit.port = value_of(query, "port");
  visit.challenge = value_of(query, "code_challenge");
  visit.challenge_method = value_of(query, "code_challenge_method");
  visit.state = value_of(query, "state");
  visit.confirmation_code = portal_confirmation_code(visit.challenge);
  std::lock_guard lock(mutex_);
  ++issued_;
  // The counter goes into the code, so successive visits get different ones: the first visit gives
  // 00007906c0de0001.
  visit.code = fmt::format("{:08x}c0de{:04x}", 0x5a17u + issued_ * 7919u, issued_);
  const std::string back =
      fmt::format("http://127.0.0.1:{}/callback?state={}&", visit.port, visit.state);
  // A denied visit is recorded too, although its redirect carries an error in place of the code.
  sign_ins_.push_back(visit);
  return redirect_reply(options_.deny ? back + "error=access_denied" : back + "code=" + visit.code);
}

PortalReply FakeSignInDesk::token(const RecordedRequest& request) {
  const Pairs form = split_pairs(request.body);
  std::lock_guard lock(mutex_);
  // All checks start out false, so a token request before any visit is refused.
  TokenCheck check;
  if (!sign_ins_.empty()) {
    const PortalSignIn& last = sign_ins_.back();
    // An already redeemed code counts as a mismatch even when the text is equal.
    check.code_matches = !last.redeemed && value_of(form, "code") == last.code;
    check.verifier_matches = last.challenge_method == "S256" &&
                             base64url(sha256(value_of(form, "code_verifier"))) == last.challenge;
    check.port_matches = value_of(form, "port") == last.port;
  }
  // Recorded before the verdict, so tests see refused requests as well. A refusal does not use up
  // the code.
  token_checks_.push_back(check);
  if (!check.accepted()) {
    return json_reply(
        R"({"error":"invalid_grant","error_description":"The portal did not accept this sign-in."})",
        400);
  }
  sign_ins_.back().redeemed = true;  // a code is good for one exchange
  // The closing brace is left off here so that the optional member can still be appended; the
  // return adds it.
  std::string body = fmt::format(
      R"({{"access_token":"token-{}","tenant":"{}","subject":"{}","expires_in":{},"expires_at_unix_ms":0)",
      issued_, options_.tenant, options_.subject, options_.expires_in);
  if (options_.sign_in_ends_in)
    body += fmt::format(R"(,"sign_in_ends_in":{})", *options_.sign_in_ends_in);
  return json_reply(body + "}");
}

std::vector<PortalSignIn> FakeSignInDesk::sign_ins() const {
  std::lock_guard lock(mutex_);
  return sign_ins_;
}

std::vector<TokenCheck> FakeSignInDesk::token_checks() const {
  std::lock_guard lock(mutex_);
  return token_checks_;
}

}  // namespace tavren::testing
