#include "rig/files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mount.h>

namespace tipring::test {

void write_file(const std::string& path, std::string_view text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path{path}.parent_path(), ignored);
    if (!(std::ofstream{path} << text << std::flush))
        throw std::system_error{errno, std::generic_category(), path};
}

void mount_file(const std::string& path, std::string_view text) {
    const std::string stand_in = "/tmp/mounted" + path;
    const bool is_mounted = std::filesystem::exists(stand_in);
    write_file(stand_in, text);
    if (!is_mounted && mount(stand_in.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::system_error{errno, std::generic_category(), path};
}

std::string read_file(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream{path}.rdbuf();
    return text.str();
}

std::string source_path(std::string_view name) { return TIPRING_SOURCE_DIR "/" + std::string{name}; }

std::string build_path(std::string_view name) { return TIPRING_BUILD_DIR "/" + std::string{name}; }

} // namespace tipring::test
