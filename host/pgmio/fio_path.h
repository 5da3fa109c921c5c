#pragma once

#include <string>
#include <utility>

#include "host/host_export.h"

// A file's path as the host's file services take it.
class HOST_EXPORT FIO_PATH {
public:
    FIO_PATH() = default;
    explicit FIO_PATH(std::string path) : m_path(std::move(path)) {}
    const std::string& get_path() const { return m_path; }
    bool empty() const { return m_path.empty(); }

private:
    std::string m_path;
};
