#include "model/ui.h"

#include "model/app.h"
#include "runtime/log.h"

namespace tipring {

void line_ui_cmd(line& line, std::string_view text) {
    std::string datagram{text};
    if (!line.ui.address) {
        log_stdout("\033[1;36m"); // a formatted text has its control characters taken out, so the colours go alone
        log_stdout("%s\n", datagram.c_str());
        return log_stdout("\033[m");
    }
    datagram += '\0';
    ksock_sendto(app_of(line).sockets, line.ui.socket.get(), as_bytes(datagram), line.ui.destination);
}

void line_ui_cmd(line& line, ui_texts texts) {
    for (const std::string_view text : texts)
        line_ui_cmd(line, text);
}

void group_ui_cmd(group& group, std::string_view text) {
    for (line& line : group.lines)
        line_ui_cmd(line, text);
}

} // namespace tipring
