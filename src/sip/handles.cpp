#include "sip/handles.h"

namespace tipring {
namespace {

template <class Handle, class T>
Handle clone_with(int (*copy)(const T*, T**), const T& original) {
    T* result = nullptr;
    return Handle{copy(&original, &result) == OSIP_SUCCESS ? result : nullptr};
}

} // namespace

sip_message clone(const osip_message_t& message) { return clone_with<sip_message>(osip_message_clone, message); }
sip_uri clone(const osip_uri_t& uri) { return clone_with<sip_uri>(osip_uri_clone, uri); }
sip_address clone(const osip_from_t& address) { return clone_with<sip_address>(osip_from_clone, address); }

sip_challenge clone(const osip_www_authenticate_t& challenge) {
    return clone_with<sip_challenge>(osip_www_authenticate_clone, challenge);
}

sip_credentials clone(const osip_authorization_t& credentials) {
    return clone_with<sip_credentials>(osip_authorization_clone, credentials);
}

char* osip_copy(std::string_view text) { return osip_strdup(std::string{text}.c_str()); }

void osip_assign(char*& field, std::string_view text) {
    char* const copy = osip_copy(text);
    osip_free(field);
    field = copy;
}

std::string osip_take(char* text) {
    std::string copy{ztext{text}};
    osip_free(text);
    return copy;
}

} // namespace tipring
