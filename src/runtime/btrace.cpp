#include "runtime/btrace.h"

#include "runtime/log.h"
#include "runtime/net.h"

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tipring {
namespace {

using elf_header = ElfW(Ehdr);
using elf_section = ElfW(Shdr);
using elf_symbol = ElfW(Sym);

constexpr int own_class = sizeof(std::uintptr_t) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr int own_encoding = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
constexpr std::uintptr_t largest_frame = 0x100000;

/// Where a frame keeps the caller's frame pointer and the return address, in words from its own frame pointer.
struct frame_layout {
    int caller_frame;
    int return_address;
};

#if defined(__x86_64__) || defined(__aarch64__)
constexpr std::array frame_layouts{frame_layout{0, 1}};
#elif defined(__arm__) && !defined(__thumb__)
constexpr std::array<frame_layout, 3> frame_layouts{{{-1, 0}, {-3, -1}, {0, 1}}}; // g++, g++ -mapcs-frame, clang
#else
constexpr std::array<frame_layout, 0> frame_layouts{};
#endif

#ifdef __aarch64__
constexpr std::uintptr_t address_bits = 0xFFFF'FFFF'FFFF; // the others may hold a return address's signature
#else
constexpr std::uintptr_t address_bits = UINTPTR_MAX;
#endif

struct btrace_entry {
    std::string name;
    std::uintptr_t start;
    std::uintptr_t end;
};

std::vector<btrace_entry> btrace_st;

bool refuse(const char* reason) {
    LOG("%s", reason);
    return false;
}

bool system_failure(const char* call) {
    log_stderr("%s: %s\n", call, errno_text());
    return false;
}

/// Empty unless all of it lies inside `whole`.
byte_view piece_of(byte_view whole, std::uint64_t offset, std::uint64_t size) {
    if (offset > whole.size() || size > whole.size() - offset)
        return {};
    return whole.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

/// Copies, as a damaged file need not be aligned. All zeros past the end of the table.
template <class Record>
Record record_at(byte_view table, std::uint64_t index) {
    Record record{};
    if (const byte_view bytes = piece_of(table, index * sizeof record, sizeof record); !bytes.empty())
        std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

byte_view section_table(byte_view file) {
    const auto header = record_at<elf_header>(file, 0);
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(elf_section))
        return {};
    return piece_of(file, header.e_shoff, header.e_shnum * sizeof(elf_section));
}

bool btrace_check_elf(byte_view file) {
    const auto header = record_at<elf_header>(file, 0);
    const std::pair<bool, const char*> checks[] = {
        {std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0, "not a valid ELF file"},
        {header.e_ident[EI_CLASS] == own_class, "file class not supported"},
        {header.e_ident[EI_DATA] == own_encoding, "invalid data encoding"},
        {header.e_ident[EI_VERSION] != EV_NONE, "invalid ELF file version"},
        {header.e_type == ET_EXEC || header.e_type == ET_DYN, "not an executable ELF file"},
        {header.e_version != EV_NONE, "wrong version number in ELF file"},
        {header.e_phoff != 0, "program header not found"},
        {!section_table(file).empty(), "section header not found"},
    };
    for (const auto& [holds, flaw] : checks)
        if (!holds)
            return refuse(flaw);
    return true;
}

std::optional<elf_section> btrace_find_symtab(byte_view sections) {
    for (std::size_t index = 0; index < sections.size() / sizeof(elf_section); ++index)
        if (const auto section = record_at<elf_section>(sections, index); section.sh_type == SHT_SYMTAB)
            return section;
    return std::nullopt;
}

/// How far from its link-time addresses the executable was loaded; 0 unless it is position-independent.
std::uintptr_t load_bias() {
    std::uintptr_t bias = 0;
    const auto take_first = [](dl_phdr_info* object, std::size_t, void* result) {
        *static_cast<std::uintptr_t*>(result) = object->dlpi_addr;
        return 1;
    };
    dl_iterate_phdr(take_first, &bias);
    return bias;
}

bool btrace_build_table(byte_view symbols, std::string_view names) {
    const std::uintptr_t bias = load_bias();
    std::vector<btrace_entry> table;
    for (std::size_t index = 1; index < symbols.size() / sizeof(elf_symbol); ++index) {
        const auto symbol = record_at<elf_symbol>(symbols, index);
        if (ELF32_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF)
            continue;
        if (symbol.st_name >= names.size())
            return refuse("the associated string table for the symbol table is not valid!");
        const std::uintptr_t start = bias + symbol.st_value;
        table.push_back({std::string{text_before(names.substr(symbol.st_name), '\0')}, start, start + symbol.st_size});
    }
    btrace_st = std::move(table);
    return true;
}

bool read_symbols(byte_view file) {
    const byte_view sections = section_table(file);
    const auto symtab = btrace_find_symtab(sections);
    if (!symtab)
        return refuse("no symbols were associated to this file");
    const auto strtab = record_at<elf_section>(sections, symtab->sh_link);
    if (strtab.sh_type == SHT_NULL)
        return refuse("the symbol table didn't have an associated string table, wtf??");
    const std::string_view names = as_text(piece_of(file, strtab.sh_offset, strtab.sh_size));
    if (strtab.sh_type != SHT_STRTAB || !names.ends_with('\0'))
        return refuse("the associated string table for the symbol table is not valid!");
    const byte_view symbols = piece_of(file, symtab->sh_offset, symtab->sh_size);
    if (symtab->sh_entsize != sizeof(elf_symbol) || symbols.size() < sizeof(elf_symbol))
        return refuse("there were no symbols in the symbol table!");
    return btrace_build_table(symbols, names);
}

std::optional<std::string> btrace_exe_path() {
    char path[255];
    const ssize_t size = readlink(format("/proc/%u/exe", static_cast<unsigned>(getpid())).c_str(), path, sizeof path);
    return size < 0 ? std::nullopt : std::optional{std::string{path, static_cast<std::size_t>(size)}};
}

std::uintptr_t slot_address(std::uintptr_t frame, int slot) {
    return frame + static_cast<std::uintptr_t>(slot) * sizeof frame;
}

[[gnu::no_sanitize_address]] std::uintptr_t frame_slot(std::uintptr_t frame, int slot) {
    return *reinterpret_cast<const std::uintptr_t*>(slot_address(frame, slot)) & address_bits;
}

/// No macro tells which layout the compiler uses, so this looks for its own return address in its own frame.
[[gnu::noinline]] std::optional<frame_layout> own_frame_layout() {
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto return_address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // A function that calls no other need not store its return address.
    const auto volatile read_slot = frame_slot;
    for (const frame_layout layout : frame_layouts)
        if (read_slot(frame, layout.return_address) == return_address)
            return layout;
    return std::nullopt;
}

} // namespace

bool btrace_init() {
    const auto path = btrace_exe_path();
    if (!path)
        return system_failure("readlink");
    const unique_fd file{open(path->c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file)
        LOG(" couldn't open \"%s\"", path->c_str());
    return file && btrace_load_symbols(file.get());
}

bool btrace_load_symbols(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return system_failure("fstat");
    const auto size = static_cast<std::size_t>(status.st_size);
    auto* const mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED)
        return system_failure("mmap");
    const byte_view file{static_cast<const std::uint8_t*>(mapping), size};
    const bool loaded = btrace_check_elf(file) && read_symbols(file);
    return munmap(mapping, size) == 0 ? loaded : system_failure("munmap");
}

std::optional<ztext> addr_to_name(std::uintptr_t address) {
    for (const btrace_entry& entry : btrace_st)
        if (entry.start <= address && address < entry.end)
            return entry.name;
    return std::nullopt;
}

std::vector<std::uintptr_t> __btrace_from(std::uintptr_t frame, std::uintptr_t lowest, int maximum) {
    const auto layout = own_frame_layout();
    std::vector<std::uintptr_t> addresses;
    if (!layout || frame == 0 || slot_address(frame, layout->caller_frame) < lowest)
        return addresses;
    while (std::ssize(addresses) < maximum && frame % sizeof frame == 0) {
        addresses.push_back(frame_slot(frame, layout->return_address));
        const std::uintptr_t caller = frame_slot(frame, layout->caller_frame);
        if (caller <= frame || caller - frame > largest_frame)
            break;
        frame = caller;
    }
    return addresses;
}

[[gnu::noinline]] std::vector<std::uintptr_t> __btrace(int maximum) {
    const auto layout = own_frame_layout();
    if (!layout)
        return {};
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return __btrace_from(frame_slot(frame, layout->caller_frame), frame, maximum);
}

[[gnu::noinline]] std::vector<std::uintptr_t> btrace(int maximum) {
    auto addresses = __btrace(maximum);
    asm volatile(""); // keeps the call from becoming a jump, which would give up this frame
    return addresses;
}

[[gnu::noinline]] std::vector<ztext> btrace_symbols(int maximum) {
    std::vector<ztext> names;
    for (const std::uintptr_t address : __btrace(maximum))
        names.push_back(addr_to_name(address).value_or("????"));
    return names;
}

} // namespace tipring
