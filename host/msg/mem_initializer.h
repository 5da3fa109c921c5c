#pragma once

#include <string>

#include "host/host_export.h"

// Registers a component with the host's memory manager for as long as the object lives.
class HOST_EXPORT MEM_INITIALIZER {
public:
    explicit MEM_INITIALIZER(const char* component);
    ~MEM_INITIALIZER();
    MEM_INITIALIZER(const MEM_INITIALIZER&) = delete;
    MEM_INITIALIZER& operator=(const MEM_INITIALIZER&) = delete;

    // How many registrations a component holds now.
    static unsigned int registrations(const char* component);

private:
    std::string m_component;
};
