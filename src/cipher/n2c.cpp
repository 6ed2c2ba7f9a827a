#include "cipher/n2c.h"

#include "cipher/frame.h"
#include "runtime/log.h"
#include "runtime/random.h"

#include <algorithm>
#include <numeric>

namespace tipring {
namespace {

constexpr unsigned tag = 1;
constexpr std::size_t header_size = 4;
constexpr std::size_t shortest_frame = 9;
constexpr std::uint32_t walk_constant = 0x54697052;

n2c_table EncodeMapTable, DecodeMapTable;

n2c_table identity_table() {
    n2c_table table;
    std::iota(table.begin(), table.end(), 0);
    return table;
}

/// Entry j is the one at position `choose(j)`, counted round, among the values not yet taken.
n2c_table selection_walk(std::uint32_t (*choose)(std::uint32_t)) {
    n2c_table table = identity_table();
    for (std::uint32_t j = 0; j < table.size(); ++j) {
        const auto chosen = table.begin() + j + choose(j) % (table.size() - j);
        std::rotate(table.begin() + j, chosen, chosen + 1);
    }
    return table;
}

n2c_table reversed(n2c_table table) {
    std::reverse(table.begin(), table.end());
    return table;
}

n2c_table printed(const n2c_table& table) {
    for (std::size_t j = 0; j < table.size(); ++j)
        log_stdout("%s Encode[%zu]= %d      ", j % 6 == 0 ? "\n" : "", j, table[j]);
    return table;
}

void substitute(byte_span text, const n2c_table& table) {
    for (std::uint8_t& byte : text)
        byte = table[byte];
}

} // namespace

std::optional<n2c_table> init_security_map(n2c_map_mode mode) {
    switch (mode) {
    case n2c_map_mode::fixed:
        return selection_walk([](std::uint32_t j) { return (j + 1) * walk_constant >> 8; });
    case n2c_map_mode::self_inverse:
        return reversed(identity_table());
    case n2c_map_mode::random:
        return printed(selection_walk([](std::uint32_t) { return random_u32(); }));
    }
    LOG("Unknown map mode %d", static_cast<int>(mode));
    return std::nullopt;
}

bool n2c_set_table(const n2c_table& table) {
    if (!std::is_permutation(table.begin(), table.end(), identity_table().begin()))
        return false;
    EncodeMapTable = table;
    for (std::size_t byte = 0; byte < table.size(); ++byte)
        DecodeMapTable[table[byte]] = static_cast<std::uint8_t>(byte);
    return true;
}

bool n2c_encrypt(byte_buffer& datagram) {
    const std::size_t length = datagram.size();
    if (length == 0) {
        LOG("Encode error: code: : %d", 1);
        return true;
    }
    if (!frame_prepend(datagram, bigendian_writer{}.u16(tag).u16(length).written))
        return false;
    substitute(byte_span{datagram}.subspan(header_size), EncodeMapTable);
    return true;
}

byte_span n2c_decrypt(byte_span datagram) {
    if (datagram.size() < shortest_frame || frame_field(datagram, 0) != tag ||
        frame_field(datagram, 2) != datagram.size() - header_size) {
        LOG_FAILED();
        return datagram;
    }
    substitute(datagram.subspan(header_size), DecodeMapTable);
    return frame_strip(datagram, header_size);
}

void dump(byte_view data) {
    for (const std::uint8_t byte : data)
        log_stdout("%x ", byte);
    log_stdout("\n");
}

} // namespace tipring
