#include "rig/log_capture.h"

#include "runtime/log.h"

#include <cstdio>

namespace tipring::test {
namespace {

void flush_all() {
    log_flush();
    std::fflush(stdout);
}

void redirect(int output, int error) {
    flush_all();
    dup2(output, STDOUT_FILENO);
    dup2(error, STDERR_FILENO);
}

} // namespace

log_capture::log_capture() {
    redirect(captured_output().fd(), captured_output().fd());
    start_ = captured_output().size();
}

log_capture::~log_capture() { redirect(saved_output_.get(), saved_error_.get()); }

std::string log_capture::text() {
    flush_all();
    return captured_output().text_from(start_);
}

void log_capture::clear() {
    flush_all();
    captured_output().cut_to(start_);
}

memory_file& captured_output() {
    static memory_file file;
    return file;
}

} // namespace tipring::test
