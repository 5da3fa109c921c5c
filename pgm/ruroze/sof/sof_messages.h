#pragma once

// Lines of the SOF input for the user, printed in stand-alone mode only and never kept in a message
// list. Information goes at the given indentation; warnings at indentation 0, as unit-test warnings
// in unit-test mode.
void sof_info(unsigned int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sof_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A detail line, shown as such (as a unit-test detail in unit-test mode).
void sof_detail(unsigned int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Indentation of information at a nesting level below the message offset.
unsigned int sof_nested_level(unsigned int nesting);
// Indentation of the sector-data and vsection listings.
unsigned int sof_listing_level(unsigned int nesting);
