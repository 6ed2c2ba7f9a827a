#include "gateway/codecs.h"

#include "runtime/log.h"
#include "runtime/syscfg.h"

#include <algorithm>
#include <cctype>

namespace tipring {

// clang-format off
std::array<mg_item, 5> mg_map = {{
    // SDP name   gateway  type  bytes  frames  ms
    {"PCMU/8000", "ulaw",  0,    8,     0,      1},
    {"GSM/8000",  "gsm",   3,    33,    0,      20},
    {"G723/8000", "g723",  4,    24,    0,      30},
    {"PCMA/8000", "alaw",  8,    8,     0,      1},
    {"G729/8000", "g729",  18,   10,    0,      10},
}};

const std::array<media_fmt, 7> codec_table = {{
    // name    type  bit rate  clock  bytes  samples  frames  ms
    {"ulaw",   0,    65536,    8000,  8,     8,       20,     1},
    {"alaw",   8,    65536,    8000,  8,     8,       20,     1},
    {"g7231",  4,    6554,     8000,  24,    240,     1,      30},
    {"g729",   18,   8192,     8000,  10,    80,      2,      10},
    {"g729a",  18,   8192,     8000,  10,    80,      2,      10},
    {"g729ab", 18,   8192,     8000,  10,    80,      2,      10},
    {"gsm",    3,    13200,    8000,  33,    160,     1,      20},
}};
// clang-format on

namespace {

template <class Predicate>
mg_item* find_mg_item(Predicate matches) {
    const auto item = std::find_if(mg_map.begin(), mg_map.end(), matches);
    return item == mg_map.end() ? nullptr : &*item;
}

bool is_token_character(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '!'; }

/// Takes a name, and one ',' or ':' after it, off the front of `rest`. Where no name stands, the list ends.
std::string_view next_codec_token(std::string_view& rest) {
    rest = chop(rest);
    const std::string_view token{rest.begin(), std::find_if_not(rest.begin(), rest.end(), is_token_character)};
    rest = chop(rest.substr(token.size()));
    if (rest.starts_with(',') || rest.starts_with(':'))
        rest.remove_prefix(1);
    return token;
}

std::vector<media_fmt> preferred_codecs(std::string_view preference) {
    std::vector<media_fmt> list;
    for (auto token = next_codec_token(preference); !token.empty(); token = next_codec_token(preference))
        if (const media_fmt* codec = codec_list_find(codec_table, token); codec && !codec_list_find(list, token))
            list.push_back(*codec);
    return list;
}

} // namespace

mg_item* find_mg_item_by_sdp(std::string_view encoding) {
    return find_mg_item([&](const mg_item& item) { return starts_with_nocase(encoding, item.sdp_name); });
}

mg_item* find_mg_item_by_mg(std::string_view codec_name) {
    return find_mg_item([&](const mg_item& item) { return codec_name.starts_with(item.mg_name); });
}

mg_item* find_mg_item_by_pt(int payload_type) {
    return find_mg_item([&](const mg_item& item) { return item.payload_type == payload_type; });
}

void mg_map_reset() {
    for (mg_item& item : mg_map)
        item.in_use = false;
}

void mg_map_print() {
    for (const mg_item& item : mg_map)
        LOG("\n\t%s\t%s\t%s\t%d", item.sdp_name.c_str(), item.mg_name.c_str(), item.mg_codec.c_str(), item.in_use);
}

std::vector<const mg_item*> mg_map_admit(std::span<const device_info> devices) {
    mg_map_reset();
    std::vector<const mg_item*> admitted;
    for (const device_info& device : devices) {
        if (device.type != device_type::audio)
            continue;
        for (const media_fmt& codec : device.formats)
            if (mg_item* item = find_mg_item_by_mg(codec.name); item && !item->in_use) {
                item->mg_codec = codec.name;
                item->in_use = true;
                admitted.push_back(item);
            }
    }
    return admitted;
}

const media_fmt* find_device_codec(std::span<const device_info> devices, const mg_item& row) {
    for (const device_info& device : devices)
        if (device.type == device_type::audio)
            for (const media_fmt& codec : device.formats)
                if (find_mg_item_by_mg(codec.name) == &row)
                    return &codec;
    return nullptr;
}

const media_fmt* codec_list_find(std::span<const media_fmt> list, std::string_view name) {
    const auto codec = std::find_if(list.begin(), list.end(), [&](const media_fmt& row) { return row.name == name; });
    return codec == list.end() ? nullptr : &*codec;
}

device_info build_mg_info(int account_index, std::string_view device_name) {
    const auto preference = getcfg(format("P%d_AUDIO_CODEC_PREFERENCE", account_index));
    return {device_type::audio, std::string{device_name},
            preference ? preferred_codecs(*preference) : std::vector(codec_table.begin(), codec_table.end())};
}

} // namespace tipring
