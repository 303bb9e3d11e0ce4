#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/portal/http_answer.hpp"
#include "desktop/portal/portal_documents.hpp"
#include "desktop/portal/portal_types.hpp"
#include "platform/error.hpp"

// One reader per portal operation: status and body to a value or a `PortalError` detail.
// Pure functions: nothing here logs.
namespace tavren::desktop::portal {

Result<SignedIn> read_token_answer(std::string_view portal, HttpAnswer answer,
                                   std::uint64_t now_unix_ms);
// A 400 or 401 ends the sign-in; the new identity keeps the current one's portal address.
Result<SignedIn> read_renew_answer(const SignedIn& current, HttpAnswer answer,
                                   std::uint64_t now_unix_ms);
Result<std::vector<Desktop>> read_hosts_answer(HttpAnswer answer);
Result<ConnectTarget> read_connect_answer(HttpAnswer answer);
// A 401 counts as done: the sign-in had ended already. A failure is a plain sentence.
Status read_sign_out_answer(HttpAnswer answer);

// The portal's own description of a failed answer, else "The portal answered {status}
// {phrase}.".
std::string portal_error_text(const HttpAnswer& answer);
// The reason phrase of the statuses a portal answers with; "<unknown status code>" else.
std::string_view status_phrase(std::uint16_t status);

// Expiries count from `now`, saturating instead of wrapping.
SignedIn signed_in_from_answer(std::string_view portal, TokenAnswer answer,
                               std::uint64_t now_unix_ms);

}  // namespace tavren::desktop::portal
