#pragma once

#include <string>
#include <vector>

namespace tavren::client {

// The argument list as the "tavren-client invoked" line shows it: a bracketed list of
// quoted texts. Session logs are kept for many runs, so a connect or capture credential
// becomes the redaction mark, and so does the data of a ticket link, which carries the
// session's media token.
std::string describe_invocation(const std::vector<std::string>& args);

// "tavren://connect/<redacted>": the scheme and the link's first path word kept.
std::string mask_ticket_link(const std::string& link);

}  // namespace tavren::client
