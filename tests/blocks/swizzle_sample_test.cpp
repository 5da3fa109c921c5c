#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;

namespace {

using BITS = std::vector<unsigned char>;

bool bit_of(const BITS& data, uint32_t n) {
    return (data[n / 8] >> (n % 8)) & 1;
}

void set_bit_of(BITS& data, uint32_t n, bool value) {
    if (value) {
        data[n / 8] = static_cast<unsigned char>(data[n / 8] | (1U << (n % 8)));
    } else {
        data[n / 8] = static_cast<unsigned char>(data[n / 8] & ~(1U << (n % 8)));
    }
}

// What a swizzle with the direction flag set does at a base, by result position: the result bit p
// takes the input bit MAP[p]. Type 3 moves nothing.
struct RESULT_MAP {
    uint32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> from;  // (result position, input position)
};
const RESULT_MAP RESULT_MAPS[] = {
    {0, {{0, 0}, {1, 4}, {2, 1}, {3, 5}, {4, 2}, {5, 6}, {6, 3}, {7, 7}}},
    {3, {}},
    {4, {{0, 56}, {56, 0}, {1, 57}, {57, 1}}},
    {5, {{0, 2}, {1, 6}, {2, 3}, {3, 7}, {4, 0}, {5, 4}, {6, 1}, {7, 5}}},
};

// A sector database's swizzle for one identifier, as the host reads it.
struct SWIZZLE {
    uint32_t count = 0;
    uint32_t width = 0;
    std::vector<std::vector<uint32_t>> rules;
};

SWIZZLE read_swizzle(const std::string& path, uint32_t identifier) {
    const std::unique_ptr<NPCF_INFO> info(NPCF_DATA_SERVER::get_npcf_info(path, true));
    SWIZZLE s;
    if (!info) return s;
    const auto& parameters = info->get_device_info()->get_parameters();
    const auto* count = NPCF_MANAGER::search_parameter_from_list(npcf_swizzle::REPEAT_COUNT, parameters, identifier);
    const auto* width = NPCF_MANAGER::search_parameter_from_list(npcf_swizzle::UNIT_WIDTH, parameters, identifier);
    const auto* rules = NPCF_MANAGER::search_argument_from_list(npcf_swizzle::RULES,
                                                                info->get_device_info()->get_arguments(), identifier);
    if (count == nullptr || width == nullptr || rules == nullptr) return s;
    return {count->get_const_value(0), width->get_const_value(0), rules->get_lists()};
}

// The expected result, built from the result maps; the sample's rules touch disjoint bits, so they
// can be applied one after another to a copy.
BITS expected_swizzle(const BITS& input, const SWIZZLE& s) {
    BITS out = input;
    for (uint32_t r = 0; r < s.count; ++r) {
        for (const auto& rule : s.rules) {
            const uint32_t base = r * s.width + rule[0];
            const RESULT_MAP* map = nullptr;
            for (const auto& m : RESULT_MAPS)
                if (m.type == rule[1]) map = &m;
            EXPECT_NE(map, nullptr) << "rule type " << rule[1];
            if (map == nullptr) return out;
            const BITS before = out;
            for (const auto& [to, from] : map->from) set_bit_of(out, base + to, bit_of(before, base + from));
        }
    }
    return out;
}

BITS random_bits(uint32_t bits, uint32_t seed) {
    std::mt19937 random(seed);
    BITS data(bits / 8);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    return data;
}

struct SAMPLE_DATABASE {
    std::string family;
    std::string prefix;
};
const SAMPLE_DATABASE SAMPLE_DATABASES[] = {{"tolven", "kx"}, {"riverstone", "rq"}};

class SampleSwizzle : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, RUROZE_PROGRAMMER_DIR);
    }
    void TearDown() override {
        HOST_SETTINGS::erase(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER);
        FreshSettings::TearDown();
    }
    static void apply(BITS& data, bool direction, uint32_t identifier, const std::string& type,
                      const std::string& family) {
        unsigned char* pointer = data.data();
        RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&pointer, uint32_t(data.size() * 8), direction, identifier, type,
                                                    family, "");
    }
};

// Every sample sector type, for its CRAM data and, where it has some, its CRAM_HIPI data: swizzling
// moves the bits as the rules say, and unswizzling restores them exactly.
TEST_F(SampleSwizzle, EverySectorDatabaseSwizzlesAsItsRulesSayAndUnswizzlesExactly) {
    uint32_t checked = 0, hipi = 0;
    for (const auto& sample : SAMPLE_DATABASES) {
        const std::string start = sample.prefix + "_sector_";
        for (const auto& entry : std::filesystem::directory_iterator(RUROZE_PROGRAMMER_DIR)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(start, 0) != 0 || entry.path().extension() != npcf_file::SECTOR_DB_EXTENSION) continue;
            const std::string type = name.substr(start.size(), name.size() - start.size() - 4);
            for (const uint32_t identifier : {npcf_swizzle::CRAM, npcf_swizzle::CRAM_HIPI}) {
                const SWIZZLE s = read_swizzle(entry.path().string(), identifier);
                if (identifier == npcf_swizzle::CRAM) {
                    ASSERT_FALSE(s.rules.empty()) << name;
                } else if (s.rules.empty()) {
                    continue;
                } else {
                    ++hipi;
                }
                const BITS original = random_bits(s.count * s.width, checked);
                BITS data = original;
                apply(data, true, identifier, type, sample.family);
                EXPECT_EQ(data, expected_swizzle(original, s)) << name << " " << identifier;
                EXPECT_NE(data, original) << name << " " << identifier;
                apply(data, false, identifier, type, sample.family);
                EXPECT_EQ(data, original) << name << " " << identifier;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 14U + 6U + 3U);  // every type of both families, three with CRAM_HIPI data
    EXPECT_EQ(hipi, 3U);
}

// The copying types, which no sample sector uses, from a database written here: two repetitions of 64
// bits, type 1 under identifier 37 and type 2 under 38, both at offset 0. A copy overwrites its
// destination and leaves its source as it was.
TEST_F(SampleSwizzle, CopyingTypesMoveTwoBitsEachWay) {
    const ruroze_test::TempDir folder;
    std::string text = "name: \"kx_sector_zz\"\nfamily: \"tolven\"\n";
    for (const uint32_t group : {37, 38}) {
        const std::string g = "group: " + std::to_string(group);
        text += "parameter { " + g + " number: 5 value: 2 }\nparameter { " + g + " number: 6 value: 64 }\n";
        text += "argument { " + g + " number: 32 list { value: 0 value: " + std::to_string(group - 36) + " } }\n";
    }
    ruroze_test::write_file(folder.file("kx_sector_zz.ddb"), BITS(text.begin(), text.end()));
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, folder.path().string());
    const struct {
        uint32_t identifier;
        bool direction;
        uint32_t from, to;
    } cases[] = {{37, false, 3, 32}, {37, true, 32, 3}, {38, false, 0, 60}, {38, true, 60, 0}};
    for (const auto& c : cases) {
        for (const uint32_t seed : {1U, 2U, 3U}) {
            const BITS original = random_bits(128, seed);
            BITS expected = original;
            for (const uint32_t base : {0U, 64U})
                for (const uint32_t i : {0U, 1U})
                    set_bit_of(expected, base + c.to + i, bit_of(original, base + c.from + i));
            BITS data = original;
            apply(data, c.direction, c.identifier, "zz", "tolven");
            EXPECT_EQ(data, expected) << c.identifier << " " << c.direction << " " << seed;
        }
    }
}

TEST_F(SampleSwizzle, RefusesDataOfAnotherSizeAndATypeWithoutDatabase) {
    BITS data((192 * 256 + 8) / 8);
    EXPECT_EQ(error_of([&] { apply(data, true, npcf_swizzle::CRAM, "cl", "tolven"); }), "192 x 256 = 49160");
    EXPECT_EQ(error_of([&] { apply(data, true, npcf_swizzle::CRAM, "nosuch", "tolven"); }), "pcf_info != NULL");
    // A type that has no CRAM_HIPI data has no such group.
    EXPECT_EQ(error_of([&] { apply(data, true, npcf_swizzle::CRAM_HIPI, "f1", "tolven"); }), "parameter != NULL");
}

}  // namespace
