#include "app/loop.h"
#include "app/startup.h"
#include "runtime/log.h"
#include "runtime/net.h"
#include "runtime/syscfg.h"
#include "sip/blocks.h"

#include <csignal>
#include <new>

namespace tipring {
namespace {

/// A supervisor would only restart a daemon that exits into the same failure, over and over.
[[noreturn]] void loop() {
    log_flush();
    for (;;)
        poll(nullptr, 0, -1);
}

void out_of_memory() {
    LOG_RED("malloc fail: %s", errno_text());
    log_exit(-1);
}

} // namespace
} // namespace tipring

int main(int argc, char** argv) {
    using namespace tipring;
    open_standard_descriptors();
    std::set_new_handler(out_of_memory);
    std::signal(SIGPIPE, SIG_IGN);
    osip_reuse_blocks();
    syscfg_load();
    set_osip_default_value();
    cmd_config config;
    if (!parse_cmd(argc, argv, config))
        loop();
    app ast_app;
    if (!app_init(ast_app, config)) {
        LOG("App init error!");
        loop();
    }
    app_run(ast_app);
}
