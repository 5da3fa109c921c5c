#pragma once

#include <cstdint>
#include <vector>

// Group descriptors that the generator makes for a few sample groups, for tests that read them with
// the library's own readers (which cannot share a unit with the generator's header).
namespace ruroze_test {
struct SAMPLE_GROUP {
    std::vector<unsigned char> descriptor;
    uint32_t chunk_count;
    bool west_data;
    bool east_data;
};
std::vector<SAMPLE_GROUP> sample_group_descriptors();
}  // namespace ruroze_test
