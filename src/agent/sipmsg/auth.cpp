#include "agent/sipmsg/auth.h"

#include "agent/sipmsg/common.h"
#include "runtime/log.h"
#include "sip/digest.h"
#include "sip/message.h"

namespace tipring {
namespace {

constexpr std::string_view nonce_count = "00000001";

std::string_view choose_qop(std::string_view options) {
    for (const std::string_view qop : {"auth-int", "auth"})
        if (starts_with_nocase(options, qop))
            return qop;
    return "";
}

std::string digest_uri_text(const osip_message_t& request, const contact& number, digest_uri uri) {
    if (uri == digest_uri::server)
        return format("sip:%s", account_of(number).server.c_str());
    return format("sip:%s@%s", user_of(request.to).c_str(), host_of(request.to).c_str());
}

void assign_quoted(char*& field, const std::string& value) {
    osip_assign(field, printable(format("\"%s\"", value.c_str())));
}

bool add_copy(osip_list_t& headers, const osip_authorization_t* credentials, int position) {
    sip_credentials copy = credentials ? clone(*credentials) : nullptr;
    return copy && osip_list_add(&headers, copy.release(), position) > 0;
}

void add_auth(osip_list_t& headers, sip_credentials credentials, sip_credentials* keep) {
    if (!add_copy(headers, credentials.get(), 0))
        LOG("create auth error!");
    else if (keep)
        *keep = std::move(credentials);
}

/// A challenge's value: what stands between the first double quote and the next one that no backslash escapes, each
/// backslash pair read as the character that it escapes; the whole text when it has no double quote.
std::string challenge_value(std::string_view text) {
    if (!contains(text, "\""))
        return std::string{text};
    std::string value;
    text = text_after(text, '"');
    for (std::size_t i = 0; i < text.size() && text[i] != '"'; ++i)
        value += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
    return value;
}

/// A server may offer a scheme or an algorithm that we cannot compute ahead of one that we can: only the first
/// challenge that we can answer is answered, or the first of all when there is none.
osip_www_authenticate_t* answerable_challenge(const osip_list_t& challenges) {
    for (osip_www_authenticate_t& challenge : items<osip_www_authenticate_t>{challenges}) {
        const std::string algorithm = challenge_value(ztext{challenge.algorithm});
        if (equals_nocase(ztext{challenge.auth_type}, "Digest") &&
            (algorithm.empty() || equals_nocase(algorithm, "MD5") || equals_nocase(algorithm, "MD5-sess")))
            return &challenge;
    }
    return items<osip_www_authenticate_t>{challenges}.first();
}

} // namespace

std::string unq(std::string_view text) {
    return std::string{contains(text, "\"") ? text_before(text_after(text, '"'), '"') : text};
}

sip_credentials create_auth(const osip_www_authenticate_t& challenge, const osip_message_t& request,
                            const contact& number, digest_uri uri) {
    const std::string algorithm = challenge_value(ztext{challenge.algorithm});
    const std::string realm = challenge_value(ztext{challenge.realm});
    const std::string nonce = challenge_value(ztext{challenge.nonce});
    const std::string_view qop = choose_qop(challenge_value(ztext{challenge.qop_options}));
    const std::string cnonce = qop.empty() ? "" : format("%08x", static_cast<unsigned>(wall_seconds()));
    const std::string covered_uri = digest_uri_text(request, number, uri);

    const std::string ha1 = DigestCalcHA1(algorithm, number.login, realm, number.password, nonce, cnonce);
    const std::string entity = CvtHex(MD5(as_bytes(body_of(request).value_or(""))));
    const std::string response =
        DigestCalcResponse(ha1, nonce, nonce_count, cnonce, qop, method_of(request), covered_uri, entity);
    LOG("response = %s", response.c_str());

    osip_authorization_t* fields = nullptr;
    if (osip_authorization_init(&fields) != OSIP_SUCCESS)
        return nullptr;
    osip_assign(fields->auth_type, "Digest");
    // The hash takes these unescaped; escaped again, a quote or a backslash in them cannot end the quoted text early.
    assign_quoted(fields->username, escape_quoted(number.login));
    assign_quoted(fields->realm, escape_quoted(realm));
    assign_quoted(fields->nonce, escape_quoted(nonce));
    assign_quoted(fields->uri, covered_uri);
    assign_quoted(fields->response, response);
    if (!algorithm.empty())
        osip_assign(fields->algorithm, algorithm);
    if (!qop.empty()) {
        osip_assign(fields->message_qop, qop);
        assign_quoted(fields->cnonce, cnonce);
        osip_assign(fields->nonce_count, nonce_count);
    }
    if (challenge.opaque)
        assign_quoted(fields->opaque, escape_quoted(challenge_value(challenge.opaque)));
    return sip_credentials{fields};
}

void add_www_auth(osip_message_t& request, const contact& number, const osip_www_authenticate_t& challenge,
                  digest_uri uri, stored_credentials* keep) {
    add_auth(request.authorizations, create_auth(challenge, request, number, uri), keep ? &keep->www : nullptr);
}

void add_proxy_auth(osip_message_t& request, const contact& number, const osip_proxy_authenticate_t& challenge,
                    digest_uri uri, stored_credentials* keep) {
    add_auth(request.proxy_authorizations, create_auth(challenge, request, number, uri), keep ? &keep->proxy : nullptr);
}

void answer_challenge(osip_message_t& request, const contact& number, const osip_message_t& response,
                      stored_credentials* keep) {
    osip_www_authenticate_t* const www = www_challenge_of(response);
    osip_proxy_authenticate_t* const proxy = proxy_challenge_of(response);
    LOG_RED("sip_www_authen=%p sip_proxy_authen=%p", static_cast<void*>(www), static_cast<void*>(proxy));
    if (proxy)
        add_proxy_auth(request, number, *proxy, digest_uri::to, keep);
    else if (www)
        add_www_auth(request, number, *www, digest_uri::to, keep);
    // A proxy that let the request through asks again unless its answer comes along, and so does a callee.
    if (keep && proxy)
        copy_www_auth(request, *keep);
    else if (keep && www)
        copy_proxy_auth(request, *keep);
}

void answer_challenge_again(osip_message_t& request, const contact& number, const osip_message_t& response,
                            const osip_message_t& challenged) {
    answer_challenge(request, number, response);
    // A proxy that let the request through asks again unless its answer comes along, and so does a callee.
    const bool asks_proxy = proxy_challenge_of(response);
    for (const osip_authorization_t& kept :
         items<osip_authorization_t>{asks_proxy ? challenged.authorizations : challenged.proxy_authorizations})
        add_copy(asks_proxy ? request.authorizations : request.proxy_authorizations, &kept, -1);
}

bool is_challenge(const osip_message_t& response) { return response.status_code == 401 || response.status_code == 407; }

osip_www_authenticate_t* www_challenge_of(const osip_message_t& response) {
    return answerable_challenge(response.www_authenticates);
}

osip_proxy_authenticate_t* proxy_challenge_of(const osip_message_t& response) {
    return answerable_challenge(response.proxy_authenticates);
}

bool copy_www_auth(osip_message_t& request, const stored_credentials& stored) {
    return add_copy(request.authorizations, stored.www.get(), -1);
}

bool copy_proxy_auth(osip_message_t& request, const stored_credentials& stored) {
    return add_copy(request.proxy_authorizations, stored.proxy.get(), -1);
}

void set_call_authorization(const call& call, osip_message_t& request) {
    if (gi_auth_mode && !copy_proxy_auth(request, call.credentials))
        copy_www_auth(request, call.credentials);
}

void alias_add_cached_auth(const contact& number, osip_message_t& request) {
    if (!gi_auth_mode)
        return;
    copy_www_auth(request, number.credentials);
    copy_proxy_auth(request, number.credentials);
}

} // namespace tipring
