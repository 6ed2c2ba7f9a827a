#include "runtime/syscfg.h"

#include "runtime/log.h"
#include "runtime/settings.h"
#include "runtime/textfile.h"

#include <cerrno>
#include <cstdlib>
#include <map>

namespace tipring {
namespace {

constexpr ztext default_path = "/etc/tipring/syscfg";

std::map<std::string, std::string, std::less<>> store;

bool add_entry(std::string_view entry) {
    if (entry.ends_with('\r'))
        entry.remove_suffix(1);
    if (chop(entry).empty() || chop(entry).starts_with('#'))
        return true;
    const std::string_view key = text_before(entry, '=');
    if (key.empty() || key == entry)
        return false;
    store[std::string{key}] = text_after(entry, '=');
    return true;
}

} // namespace

void syscfg_load() {
    store.clear();
    const ztext named = std::getenv("TIPRING_SYSCFG");
    const ztext path = named.empty() ? default_path : named;
    const auto content = read_text_file(path);
    if (!content) {
        if (!named.empty() || errno != ENOENT)
            LOG_RED("%s: cannot read the configuration store: %s", path.c_str(), errno_text());
        return;
    }
    std::string_view rest = *content;
    for (int number = 1; !rest.empty(); ++number)
        if (!add_entry(next_field(rest, '\n')))
            LOG_RED("%s:%d: not a KEY=value line, skipped", path.c_str(), number);
}

std::optional<ztext> getsyscfg(std::string_view key) {
    const auto entry = store.find(key);
    return entry == store.end() ? std::nullopt : std::optional<ztext>{entry->second};
}

std::optional<ztext> getcfg(ztext key) {
    if (gi_syscfg_type == config_source::store)
        return getsyscfg(key);
    const char* value = gi_syscfg_type == config_source::environment ? std::getenv(key.c_str()) : nullptr;
    return value ? std::optional<ztext>{value} : std::nullopt;
}

} // namespace tipring
