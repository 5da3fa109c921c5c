#pragma once

#include <exception>
#include <string>

#include "host/host_export.h"

// What the host's internal-error report raises: the failed check's text with the component and
// source position that reported it. Left uncaught, it ends the process with that text.
class HOST_EXPORT HOST_INTERNAL_ERROR : public std::exception {
public:
    HOST_INTERNAL_ERROR(std::string text, std::string component, std::string file, int line);

    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& text() const { return m_text; }
    const std::string& component() const { return m_component; }
    const std::string& file() const { return m_file; }
    int line() const { return m_line; }

private:
    std::string m_text;
    std::string m_component;
    std::string m_file;
    int m_line;
};

class HOST_EXPORT MSG_INTERNAL_ERROR {
public:
    // Reports an internal error of a component; never returns. The text is used as it stands.
    [[noreturn]] static void report(const char* text, const char* component, const char* file, int line);
};
