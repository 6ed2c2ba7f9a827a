// libosip2's headers, and owning handles for its objects.
#pragma once

#include "runtime/text.h"

#include <memory>
#include <sys/time.h>
#include <time.h>

#include <osip2/osip.h>
#include <osip2/osip_dialog.h>
#include <osipparser2/sdp_message.h>

namespace tipring {

template <auto Free>
struct osip_deleter {
    void operator()(auto* object) const { Free(object); }
};

using sip_message = std::unique_ptr<osip_message_t, osip_deleter<osip_message_free>>;
using sip_event = std::unique_ptr<osip_event_t, osip_deleter<osip_event_free>>;
using sip_dialog = std::unique_ptr<osip_dialog_t, osip_deleter<osip_dialog_free>>;
using sip_uri = std::unique_ptr<osip_uri_t, osip_deleter<osip_uri_free>>;
using sip_sdp = std::unique_ptr<sdp_message_t, osip_deleter<sdp_message_free>>;

/// The value of a From, To, Contact, Route or Record-Route header.
using sip_address = std::unique_ptr<osip_from_t, osip_deleter<osip_from_free>>;

/// The value of a WWW-Authenticate or Proxy-Authenticate header.
using sip_challenge = std::unique_ptr<osip_www_authenticate_t, osip_deleter<osip_www_authenticate_free>>;

/// The value of an Authorization or Proxy-Authorization header.
using sip_credentials = std::unique_ptr<osip_authorization_t, osip_deleter<osip_authorization_free>>;

/// Deep copies; null when the library refuses.
sip_message clone(const osip_message_t& message);
sip_uri clone(const osip_uri_t& uri);
sip_address clone(const osip_from_t& address);
sip_challenge clone(const osip_www_authenticate_t& challenge);
sip_credentials clone(const osip_authorization_t& credentials);

/// A copy for a libosip2 object to own.
char* osip_copy(std::string_view text);

/// Replaces a text that a libosip2 object owns.
void osip_assign(char*& field, std::string_view text);

/// Takes over and frees a text that libosip2 made.
std::string osip_take(char* text);

/// One of libosip2's untyped lists, for a range-for over its elements of type T.
template <class T>
struct items {
    struct iterator {
        __node_t* node;
        T& operator*() const { return *static_cast<T*>(node->element); }
        void operator++() { node = node->next; }
        bool operator==(const iterator&) const = default;
    };

    const osip_list_t& list;

    iterator begin() const { return {list.nb_elt > 0 ? list.node : nullptr}; }
    iterator end() const { return {nullptr}; }
    T* at(int position) const { return static_cast<T*>(osip_list_get(&list, position)); }
    T* first() const { return at(0); }
};

} // namespace tipring
