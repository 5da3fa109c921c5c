#pragma once

// Marks what libruroze_host.so lends to the library and to programs; everything else stays hidden.
#define HOST_EXPORT __attribute__((visibility("default")))
