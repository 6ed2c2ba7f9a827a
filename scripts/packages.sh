# shellcheck shell=bash disable=SC2034
# The Debian packages that the scripts need, and how they are installed. To be sourced.

build_packages=(g++ cmake ninja-build libosip2-dev libc-ares-dev libmd-dev)
test_packages=(libgtest-dev libgmock-dev)
clang_packages=(clang libclang-rt-dev llvm) # llvm names the functions in a sanitizer's report
lint_packages=(clang-format clang-tidy shellcheck)
peer_packages=(kamailio baresip-core sip-tester coturn dnsmasq-base dante-server)
bench_packages=(baresip-core binutils)
arm_packages=(g++-arm-linux-gnueabihf qemu-user)
arm_libraries=(libosip2-dev libc-ares-dev libmd-dev)

# Installs those of the given packages that are missing.
need_packages() {
    local package missing=() as_root=()
    for package; do
        dpkg-query -W -f '${db:Status-Status}\n' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing ${missing[*]}"
    ((EUID == 0)) || as_root=(sudo)
    "${as_root[@]}" bash -euc "$(declare -f install_without_services); install_without_services ${missing[*]}"
}

# Debian starts and enables a server as it installs it. The tests start their own, so neither may happen.
install_without_services() {
    export DEBIAN_FRONTEND=noninteractive PATH=$PATH:/usr/sbin:/sbin
    policy=/usr/sbin/policy-rc.d
    services_before=$(ls /etc/init.d 2>/dev/null || true)
    finish() {
        rm -f "$policy"
        [[ ! -e $policy.kept ]] || mv "$policy.kept" "$policy"
        for service in /etc/init.d/*; do
            if [[ -e $service ]] && ! grep -qxF "${service##*/}" <<<"$services_before"; then
                update-rc.d "${service##*/}" disable
            fi
        done
    }
    [[ ! -e $policy ]] || mv "$policy" "$policy.kept"
    trap finish EXIT
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod +x "$policy"
    apt-get -qq update
    apt-get -qq install --no-install-recommends "$@" >/dev/null
}
