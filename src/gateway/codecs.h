// The codecs that we know, under their SDP names and under the gateway's, and the lists that are made of them.
#pragma once

#include "gateway/mgproto.h"

namespace tipring {

struct mg_item {
    const ztext sdp_name; // with its clock rate: "PCMU/8000"
    const ztext mg_name;  // how a gateway's names for the codec begin
    const std::uint8_t payload_type;
    const std::uint16_t bytes_per_frame;
    const std::uint16_t frames_per_packet;
    const std::uint16_t frame_ms;
    std::string
        mg_codec;        // the whole name, from the last list that had this row; until then empty, and the row unusable
    bool in_use = false; // in the list that was made last
};

/// Shared by all lines and accounts.
extern std::array<mg_item, 5> mg_map;

/// The row whose SDP name begins the text, in any case; or null.
mg_item* find_mg_item_by_sdp(std::string_view encoding);

/// The row whose gateway name begins the text; or null.
mg_item* find_mg_item_by_mg(std::string_view codec_name);

mg_item* find_mg_item_by_pt(int payload_type);

/// Marks every row as not in use.
void mg_map_reset();
void mg_map_print();

/// The rows to offer for these devices: each once, in the order of the first audio format that it matches, whose name
/// becomes its mg_codec.
std::vector<const mg_item*> mg_map_admit(std::span<const device_info> devices);

/// The first audio format of these devices that matches the row: the codec under the name that this gateway knows.
const media_fmt* find_device_codec(std::span<const device_info> devices, const mg_item& row);

/// The codecs that an account can name in its preferences.
extern const std::array<media_fmt, 7> codec_table;

/// The codec of exactly this name; or null.
const media_fmt* codec_list_find(std::span<const media_fmt> list, std::string_view name);

/// An audio device with the codecs of the account's P<index>_AUDIO_CODEC_PREFERENCE, or without that key all of them.
device_info build_mg_info(int account_index, std::string_view device_name);

} // namespace tipring
