#pragma once

#include <string>

#include "host/host_export.h"

// Configuration keys: the "config" section of the host's settings.

// The key's text; empty when it is not set.
HOST_EXPORT std::string cfg_get_value(const std::string& key);
// The key's number (any form that PGM_COMMON::convert_string_to_dword reads, blanks allowed); the default
// when the key is not set or is no number.
HOST_EXPORT int cfg_get_int_value(const std::string& key, int fallback);
// The key as a switch (HOST_SETTINGS::switch_value); the default when it is not set.
HOST_EXPORT bool cfg_is_on(const std::string& key, bool fallback);
