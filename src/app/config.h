// What the two configuration loaders share.
#pragma once

#include "app/cmdline.h"
#include "model/app.h"

namespace tipring {

constexpr int default_expiry = 300;

/// The number in the text, or `fallback` when the text is empty.
int number_or(std::string_view text, int fallback);

std::string agent_toupper(std::string_view text);

/// A missing server or proxy is the other one, and a missing domain the server's host.
void complete_servers(std::string& server, std::string& proxy, std::string& domain);

void set_stun_server(phone& phone, std::string_view server);

/// The device's own address, under which it works peer to peer.
ztext device_address();

/// A line with the usual paths. Only the first two can do T.38.
std::unique_ptr<line> line_create(group& group, int index);

/// Adds the number if it has dial digits. The first one becomes the default number.
void add_number(alias& account, int index, const number_config& config);
void add_p2p_number(alias& account);

/// The registration expiry in the text; the default when the text is empty or the number negative, which no Expires
/// header can carry.
int registration_expiry(std::string_view text);

/// Only a number above 0 changes the default.
void set_subscribe_expiry(alias& account, std::string_view text);

} // namespace tipring
