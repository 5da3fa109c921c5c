#pragma once

// The one export macro: what the host may call. Everything else in the library stays hidden.
#define RUROZE_EXPORT __attribute__((visibility("default")))
// For the helpers that an exported class declares but keeps to the library.
#define RUROZE_HIDDEN __attribute__((visibility("hidden")))
