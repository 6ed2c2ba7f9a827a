// DNS answers for scripted name servers, put together apart from the code that reads them.
#pragma once

#include "runtime/net.h"

namespace tipring::test {

// Builds DNS messages as strings of raw bytes, numbers with the high byte first. Names and numbers
// make up records, and dns_answer() joins finished records to the header and question of a query.
inline std::string u16(std::size_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// "a.bc" becomes 1, a, 2, b, c, 0. An empty name gives the single 0 of the root.
inline std::string dns_name(std::string_view name) {
    std::string wire;
    while (!name.empty()) {
        const std::string_view label = next_field(name, '.');
        (wire += static_cast<char>(label.size())) += label;
    }
    return wire + '\0';
}

inline std::string dns_record(std::string_view owner, int type, const std::string& data, int dns_class = 1) {
    // The two numbers before the length form one 32-bit lifetime of 60 seconds.
    return dns_name(owner) + u16(type) + u16(dns_class) + u16(0) + u16(60) + u16(data.size()) + data;
}

inline std::string a_record(std::string_view owner, ztext address) {
    const in_addr bytes = parse_ipv4(address).value();
    // An in_addr is already in network order, so its bytes are copied as they lie.
    return dns_record(owner, 1, {reinterpret_cast<const char*>(&bytes), sizeof bytes});
}

struct dns_sections {
    std::vector<std::string> answers, authorities, additionals;
};

inline std::string dns_answer(const std::string& query, const dns_sections& records) {
    std::string counts, body;
    for (const auto& section : {records.answers, records.authorities, records.additionals}) {
        counts += u16(section.size());
        for (const std::string& record : section)
            body += record;
    }
    // Repeats the query's id and all that follows its header of 12 bytes; a shorter query makes
    // substr() throw. 0x8180 marks a response without error, with recursion desired and available.
    return query.substr(0, 2) + u16(0x8180) + u16(1) + counts + query.substr(12) + body;
}

template <class Address>
std::string shown(const std::optional<Address>& address) {
    return address ? to_text(*address) : "none";
}

} // namespace tipring::test
