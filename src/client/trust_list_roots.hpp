#pragma once

namespace tavren::client {

// Hands the user's trust list to the TLS roots and logs every entry, usable or not.
void trust_the_trust_list();

}  // namespace tavren::client
