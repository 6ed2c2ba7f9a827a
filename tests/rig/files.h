// Files in a test's private file system. What cannot be done throws, and so fails the test.
#pragma once

#include <string>
#include <string_view>

namespace tipring::test {

/// Makes the folders above it too.
void write_file(const std::string& path, std::string_view text);

/// Puts a private file in the place of one that exists, such as /etc/resolv.conf, for this test and its programs.
void mount_file(const std::string& path, std::string_view text);

/// Empty when there is no such file.
std::string read_file(const std::string& path);

/// The full path of a file of the project, such as "tests/peers/config/dnsmasq.conf".
std::string source_path(std::string_view name);

/// The full path of something that was built, such as "tipringd".
std::string build_path(std::string_view name);

} // namespace tipring::test
