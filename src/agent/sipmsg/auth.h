// Digest credentials (RFC 2617) for a request that was challenged, and their reuse in later requests.
#pragma once

#include "model/app.h"

namespace tipring {

/// What stands between the first two double quotes; the whole text when it has none.
std::string unq(std::string_view text);

/// Which URI the digest covers: the account's server, or the request's To.
enum class digest_uri { server, to };

sip_credentials create_auth(const osip_www_authenticate_t& challenge, const osip_message_t& request,
                            const contact& number, digest_uri uri);

/// Each answers one challenge in the request, and keeps a copy of the answer in `keep` if that is given.
void add_www_auth(osip_message_t& request, const contact& number, const osip_www_authenticate_t& challenge,
                  digest_uri uri, stored_credentials* keep);
void add_proxy_auth(osip_message_t& request, const contact& number, const osip_proxy_authenticate_t& challenge,
                    digest_uri uri, stored_credentials* keep);

/// Answers a 401 or 407: its Proxy-Authenticate challenge or, without one, its WWW-Authenticate challenge, each as
/// proxy_challenge_of and www_challenge_of choose it.
void answer_challenge(osip_message_t& request, const contact& number, const osip_message_t& response,
                      stored_credentials* keep = nullptr);

/// The same for a request that takes the place of `challenged`: the credentials that it carried and that were not
/// asked for again come along.
void answer_challenge_again(osip_message_t& request, const contact& number, const osip_message_t& response,
                            const osip_message_t& challenged);

bool is_challenge(const osip_message_t& response);

/// Of the response's challenges of the kind, the first in a scheme and algorithm that we compute, else the first of
/// all; null when it has none.
osip_www_authenticate_t* www_challenge_of(const osip_message_t& response);
osip_proxy_authenticate_t* proxy_challenge_of(const osip_message_t& response);

/// Each adds a copy of stored credentials, and is false when there are none.
bool copy_www_auth(osip_message_t& request, const stored_credentials& stored);
bool copy_proxy_auth(osip_message_t& request, const stored_credentials& stored);

/// With gi_auth_mode, adds the call's credentials: the proxy's if it has them, else the server's.
void set_call_authorization(const call& call, osip_message_t& request);

/// With gi_auth_mode, adds all the credentials of the number's registration.
void alias_add_cached_auth(const contact& number, osip_message_t& request);

} // namespace tipring
