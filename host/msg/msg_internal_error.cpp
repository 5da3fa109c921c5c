#include "host/msg/msg_internal_error.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

HOST_INTERNAL_ERROR::HOST_INTERNAL_ERROR(std::string text, std::string component, std::string file, int line)
    : m_text(std::move(text)), m_component(std::move(component)), m_file(std::move(file)), m_line(line) {}

void MSG_INTERNAL_ERROR::report(const char* text, const char* component, const char* file, int line) {
    throw HOST_INTERNAL_ERROR(text != nullptr ? text : "", component != nullptr ? component : "",
                              file != nullptr ? file : "", line);
}

namespace {

// An internal error that nobody catches ends the process with its text rather than a bare abort.
[[noreturn]] void report_uncaught() {
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const HOST_INTERNAL_ERROR& error) {
            std::fprintf(stderr, "Internal Error: Sub-system: %s, File: %s, Line: %d\n%s\n", error.component().c_str(),
                         error.file().c_str(), error.line(), error.text().c_str());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Unhandled exception: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Unhandled exception\n");
        }
    }
    std::abort();
}

const bool terminate_handler_installed = (std::set_terminate(report_uncaught), true);

}  // namespace
