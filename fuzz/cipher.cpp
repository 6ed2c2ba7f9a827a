// A digit that chooses the cipher, then bytes. They are deciphered as a frame, and then sent through the cipher and
// back as a clear text.
#include "cipher/avs.h"
#include "cipher/ecm.h"
#include "cipher/et263.h"
#include "cipher/fast.h"
#include "cipher/keys.h"
#include "cipher/n2c.h"
#include "cipher/rc4.h"
#include "cipher/vos.h"
#include "fuzz/rig/target.h"
#include "runtime/settings.h"

namespace tipring::test {
namespace {

/// The n2c cipher takes the frame of a shorter one for clear text.
constexpr std::size_t shortest_text = 5;

struct cipher {
    std::function<bool(byte_buffer&)> encrypt;
    std::function<byte_span(byte_span)> decrypt;
};

cipher own_inverse(void (*transform)(byte_span)) {
    return {[=](byte_buffer& text) { return transform(text), true; },
            [=](byte_span frame) { return transform(frame), frame; }};
}

std::optional<std::string_view> password_of(std::string_view identity) {
    return identity == "201" ? std::optional{"secret"} : std::nullopt;
}

cipher take_cipher(std::string_view& input) {
    switch (take_choice(input, 7)) {
    case 0:
        return {avs_encrypt, avs_decrypt};
    case 1:
        return {ecm_encrypt, ecm_decrypt};
    case 2:
        return {n2c_encrypt, n2c_decrypt};
    case 3:
        return {[](byte_buffer& text) { return vos_encrypt(text, "201", "secret"); },
                [](byte_span frame) { return vos_decrypt(frame, password_of); }};
    case 4: // the frame's own blanks could not be told from any that begin the text
        return {[](byte_buffer& text) { return !as_text(text).starts_with(' ') && fast_wrap(text); },
                [](byte_span frame) { return fast_unwrap(frame).value_or(byte_span{}); }};
    case 5:
        return own_inverse([](byte_span bytes) { rc4_transform("key", bytes); });
    default:
        gi_et263_crypt_t = static_cast<int>(take_choice(input, 6));
        gi_et263_crypt_l = static_cast<int>(take_choice(input, 256)) - 1;
        return own_inverse(et263_crypt);
    }
}

bool load_keys() {
    gi_fast_crypt = gi_ecm_crypt = gi_avs_crypt = gi_n2c_crypt = true;
    return cipher_load_keys();
}

} // namespace

void fuzz_one(std::string_view input) {
    static const bool has_keys = load_keys();
    check(has_keys, "the keys cannot be loaded");
    const cipher chosen = take_cipher(input);

    byte_buffer frame(input.begin(), input.end());
    const byte_span clear = chosen.decrypt(frame);
    check(clear.empty() || (clear.data() == frame.data() && clear.size() <= frame.size()), "a text outside its frame");

    byte_buffer text(input.begin(), input.end());
    if (text.size() >= shortest_text && chosen.encrypt(text))
        check(as_text(chosen.decrypt(text)) == input, "a text does not survive its cipher");
}

} // namespace tipring::test
