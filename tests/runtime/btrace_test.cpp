/*
 * Tests the walk over stack frames and the lookup of function names. One part walks a real call
 * chain and a made-up one with broken links. The other writes a tiny ELF image, whole, damaged or
 * cut short, into a memory file and loads its symbols. The image is the object itself: the order
 * of its members is the layout of the file, and its offsets come from offsetof.
 */
#include "runtime/btrace.h"

#include "rig/log_capture.h"

#include <gmock/gmock.h>
#include <link.h>

extern "C" const ElfW(Ehdr) __ehdr_start; // this program's own header, from the linker

namespace tipring::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

#if defined(__x86_64__) || defined(__aarch64__) || (defined(__arm__) && !defined(__thumb__))
[[gnu::noinline]] void inner_link(std::vector<ztext>& names) {
    names = btrace_symbols(3);
    // The innermost frame is this function in both calls, so the two ways to its name must agree.
    EXPECT_THAT(addr_to_name(btrace(1).at(0)).value_or("????"), testing::Eq(names.at(0)));
}

[[gnu::noinline]] void outer_link(std::vector<ztext>& names) {
    inner_link(names);
    // Keeps the call above from becoming a tail call, which would take this function's frame out
    // of the chain.
    asm volatile("");
}

TEST(Btrace, NamesARealCallChain) {
    std::vector<ztext> names;
    outer_link(names);
    // Before btrace_init() the frames are found but have no names yet.
    EXPECT_THAT(names, ElementsAre("????", "????", "????"));
    ASSERT_TRUE(btrace_init());
    outer_link(names);
    EXPECT_THAT(names, ElementsAre(HasSubstr("inner_link"), HasSubstr("outer_link"), HasSubstr("NamesARealCallChain")));
    // The limit is a ceiling: a walk that may take 1000 frames ends with the chain.
    EXPECT_LT(btrace(1000).size(), 100U);
    EXPECT_TRUE(btrace(0).empty());
}
#else
TEST(Btrace, IsEmptyWhereTheFramesAreUnknown) { EXPECT_TRUE(btrace_symbols(10).empty()); }
#endif

#if defined(__x86_64__) || defined(__aarch64__)
TEST(Btrace, StopsWhereTheChainIsNotSound) {
    // Two frames, each a saved frame pointer followed by a return address: the inner returns to
    // 11, the outer to 22. The outer begins two words, 16 bytes, further up.
    std::uintptr_t stack[] = {0, 11, 0, 22};
    const auto inner = reinterpret_cast<std::uintptr_t>(stack), outer = inner + 16;
    stack[0] = outer;
    // Links that must end the walk after 22: null, back to the inner frame, to itself, misaligned,
    // and more than 1 MiB away.
    for (const std::uintptr_t caller : {std::uintptr_t{0}, inner, outer, outer + 1, outer + 0x100010}) {
        stack[2] = caller;
        EXPECT_THAT(__btrace_from(inner, inner, 10), ElementsAre(11, 22));
    }
    // With the outer frame as second argument, the inner one lies below it and is not read.
    EXPECT_TRUE(__btrace_from(inner, outer, 10).empty());
}
#endif

/// An executable with nothing but two functions, one right behind the other.
struct small_executable {
    small_executable() {
        // The copied header still describes this program, so the place and number of the sections
        // are set anew.
        header.e_shoff = offsetof(small_executable, sections);
        header.e_shnum = 3;
    }

    // A smaller size writes just the beginning of the image, as a truncated file.
    bool load(std::size_t size = sizeof(small_executable)) const {
        const memory_file file;
        EXPECT_EQ(write(file.fd(), this, size), static_cast<ssize_t>(size));
        return btrace_load_symbols(file.fd());
    }

    static ElfW(Sym) function(ElfW(Word) name, ElfW(Addr) start) {
        ElfW(Sym) symbol{.st_name = name};
        symbol.st_info = STT_FUNC;
        // Any section but 0 will do, as 0 would mark the symbol as undefined.
        symbol.st_shndx = 1;
        symbol.st_value = start;
        symbol.st_size = 16;
        return symbol;
    }

    // Copied from the running program, so that class, byte order and type suit the host.
    ElfW(Ehdr) header = __ehdr_start;
    // Section 0 is the empty entry that ELF demands. The symbol table names section 2 as its
    // strings.
    ElfW(Shdr) sections[3] = {
        {},
        {.sh_type = SHT_SYMTAB,
         .sh_offset = offsetof(small_executable, symbols),
         .sh_size = sizeof symbols,
         .sh_link = 2,
         .sh_entsize = sizeof symbols[0]},
        {.sh_type = SHT_STRTAB, .sh_offset = offsetof(small_executable, names), .sh_size = sizeof names},
    };
    ElfW(Sym) symbols[3] = {{}, function(1, 0x100), function(4, 0x110)};
    // "ab" starts at 1 and "cde" at 4, as the symbols say. The literal's own terminator fills the
    // eighth byte and ends "cde".
    char names[8] = "\0ab\0cde";
};

TEST(Btrace, AFunctionEndsWhereTheNextBegins) {
    ASSERT_TRUE(small_executable{}.load());
    // In a position-independent program, symbol values count from where it was loaded, which is
    // the address of its header.
    const auto bias = __ehdr_start.e_type == ET_DYN ? reinterpret_cast<std::uintptr_t>(&__ehdr_start) : 0;
    std::vector<ztext> names;
    // The functions cover 0x100 to 0x10F and 0x110 to 0x11F, so the first and last addresses lie
    // just outside.
    for (const std::uintptr_t address : {0xFF, 0x100, 0x10F, 0x110, 0x120})
        names.push_back(addr_to_name(bias + address).value_or("none"));
    EXPECT_THAT(names, ElementsAre("none", "ab", "ab", "cde", "none"));
}

TEST(Btrace, RefusesADamagedExecutable) {
    // Each case spoils one field of a fresh image. XOR with 3 swaps the values 1 and 2, the two
    // classes or byte orders; name 8 lies one past the table, and an 'x' at 7 removes the last
    // terminator.
    const std::pair<void (*)(small_executable&), const char*> cases[] = {
        {[](auto& file) { file.header.e_ident[1] = 'X'; }, "not a valid ELF file"},
        {[](auto& file) { file.header.e_ident[EI_CLASS] ^= 3; }, "file class not supported"},
        {[](auto& file) { file.header.e_ident[EI_DATA] ^= 3; }, "invalid data encoding"},
        {[](auto& file) { file.header.e_type = ET_REL; }, "not an executable ELF file"},
        {[](auto& file) { file.header.e_shoff = -8; }, "section header not found"},
        {[](auto& file) { file.header.e_shnum = 0xFFFF; }, "section header not found"},
        {[](auto& file) { file.sections[1].sh_type = SHT_DYNSYM; }, "no symbols were associated"},
        {[](auto& file) { file.sections[1].sh_link = -1; }, "didn't have an associated string table"},
        {[](auto& file) { file.sections[1].sh_link = 1; }, "is not valid!"},
        {[](auto& file) { file.sections[1].sh_entsize = 0; }, "there were no symbols"},
        {[](auto& file) { file.sections[1].sh_size = -1; }, "there were no symbols"},
        {[](auto& file) { file.sections[2].sh_offset = -4; }, "is not valid!"},
        {[](auto& file) { file.names[7] = 'x'; }, "is not valid!"},
        {[](auto& file) { file.symbols[2].st_name = 8; }, "is not valid!"},
    };
    log_capture log;
    for (const auto& [damage, complaint] : cases) {
        small_executable file;
        damage(file);
        // Otherwise a complaint from an earlier case could satisfy this one.
        log.clear();
        EXPECT_FALSE(file.load()) << complaint;
        EXPECT_TRUE(log.contains(complaint)) << complaint;
    }
    // Even one byte less must fail, since the last byte is the terminator of the last name.
    for (std::size_t size = 0; size < sizeof(small_executable); ++size)
        EXPECT_FALSE(small_executable{}.load(size)) << size;
}

} // namespace
} // namespace tipring::test
