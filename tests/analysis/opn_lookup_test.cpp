// The ordering part number of an RBF image, read from the headers of its sections alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/device/pgmdev.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t DESCRIPTOR_MAGIC = 0x97566593;
constexpr uint32_t CMF_MAGIC = 0x62294895;
constexpr uint32_t HASH_FORM = 1U << 30;

// The head of a section as the lookup reads it: magic, size and name, with the OPN ID at 0x70 and the
// checksum word at 0x78 of a main descriptor; the rest stays zero.
BYTES section(const char* name, uint64_t opn_id = 0, uint32_t checksum = 0, uint32_t size = 2 * BLOCK) {
    BYTES bytes(size, 0);
    put_dword(bytes.data(), DESCRIPTOR_MAGIC);
    put_dword(bytes.data() + 8, size);
    std::memcpy(bytes.data() + 12, name, std::min<size_t>(std::strlen(name), 4));
    put_dword(bytes.data() + 0x70, uint32_t(opn_id));
    put_dword(bytes.data() + 0x74, uint32_t(opn_id >> 32));
    put_dword(bytes.data() + 0x78, checksum);
    return bytes;
}

// A CMF section of three blocks: format, JTAG ID and mask, and its size in the descriptor at 0x400.
BYTES cmf(uint32_t format, uint32_t jtag_id, uint32_t jtag_mask) {
    BYTES bytes(3 * BLOCK, 0);
    put_dword(bytes.data(), CMF_MAGIC);
    put_dword(bytes.data() + 4, format);
    put_dword(bytes.data() + 0x180, jtag_id);
    put_dword(bytes.data() + 0x184, jtag_mask);
    put_dword(bytes.data() + 0x400, DESCRIPTOR_MAGIC);
    put_dword(bytes.data() + 0x408, 3 * BLOCK);
    return bytes;
}

// The section with another size word.
BYTES sized(BYTES bytes, uint32_t size) {
    put_dword(bytes.data() + 8, size);
    return bytes;
}

BYTES joined(const std::vector<BYTES>& sections) {
    BYTES all;
    for (const BYTES& s : sections) all.insert(all.end(), s.begin(), s.end());
    return all;
}

class OpnLookup : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_assertion(false);
    }
    void TearDown() override {
        HOST_SETTINGS::erase("config", "RUROZE_ALLOW_CMF_IN_RBF");
        RUROZE_SETTING_MGR::set_assertion(true);
        SampleProgrammer::TearDown();
    }
    static std::string opn_of(BYTES bytes) {
        std::string result = "not called";
        const std::string error =
            error_of([&] { result = RUROZE_BITSTREAM_ANALYZER::get_opn_info(bytes.data(), uint32_t(bytes.size())); });
        return error.empty() ? result : "error: " + error;
    }
};

TEST_F(OpnLookup, ReadsThePartFromTheMainDescriptors) {
    const std::string part = "TV5X040A";
    const std::string other = "TV5X040H";
    const uint64_t index = uint64_t(PGMDEV_MGR::get_opn_enum(part)) + 1;
    const uint64_t other_index = uint64_t(PGMDEV_MGR::get_opn_enum(other)) + 1;
    ASSERT_EQ(PGMDEV_MGR::get_opn(uint32_t(index - 1)), part);
    // A 48-bit hash keeps bits 0-29 of the ID and takes bits 46-63 above them; bits 30-45 are free.
    const uint64_t hash = PGMDEV_MGR::get_opn_hash(other);
    const uint64_t hashed = ((hash >> 30) << 46) | HASH_FORM | (hash & 0x3FFFFFFF);
    const uint64_t free_bits = 0x3FFFULL << 32;
    ASSERT_EQ(PGMDEV_MGR::get_opn_from_hash(hash), other);

    const struct {
        const char* what;
        std::vector<BYTES> sections;
        std::string result;
    } cases[] = {
        {"part index", {section("CORE", index)}, part},
        {"part index in every main name",
         {section("IO", 0), section("PR", 0), section("TEST", 0), section("HPIO", 0), section("DCIO", 0),
          section("HPS", 0), section("ASIC", index)},
         part},
        {"index 0 names no part, the next section does", {section("IO", 0), section("CORE", index)}, part},
        {"hash", {section("CORE", hashed)}, other},
        {"hash with its free bits set", {section("CORE", hashed | free_bits)}, other},
        {"form 2", {section("CORE", (2ULL << 30) | index)}, ""},
        {"form 3", {section("CORE", (3ULL << 30) | index)}, ""},
        {"form 2, then a part", {section("IO", (2ULL << 30) | index), section("CORE", index)}, part},
        {"an index the parts lack", {section("CORE", 0x3FFFFFFF), section("IO", index)}, ""},
        {"a hash the parts lack", {section("CORE", HASH_FORM | 0x1234), section("IO", index)}, ""},
        {"same ID, same checksum", {section("IO", index, 7), section("CORE", index, 7)}, part},
        {"same ID, another checksum", {section("IO", index, 7), section("CORE", index, 8)}, ""},
        {"same ID, another checksum, more after",
         {section("IO", index, 7), section("CORE", index, 8), section("HPS", index, 7)},
         ""},
        {"another ID", {section("IO", index, 7), section("CORE", other_index, 8)}, part},
        {"a certificate between", {section("IO", 0), section("CERT"), section("CORE", index)}, part},
        {"a certificate first", {section("CERT"), section("CORE", index)}, part},
        {"another name", {section("FOO"), section("CORE", index)}, ""},
        {"another name last", {section("CORE", index), section("FOO")}, ""},
        {"a name in small letters", {section("core", index)}, ""},
        {"a certificate in small letters", {section("cert"), section("CORE", index)}, ""},
        {"a section of one block", {section("CORE", index, 0, BLOCK), section("IO", index)}, ""},
        {"a section of three blocks", {section("CORE", index, 0, 3 * BLOCK)}, part},
        {"a size off the block",
         {section("CORE", index), sized(section("CORE", index, 0, 3 * BLOCK), 2 * BLOCK + 4)},
         ""},
        {"a size past the image", {sized(section("CORE", index), 3 * BLOCK)}, ""},
        {"another magic", {BYTES(2 * BLOCK, 0x5A)}, ""},
        {"another magic after a part", {section("CORE", index), BYTES(2 * BLOCK, 0x5A)}, ""},
        {"a CMF, then a part", {cmf(0, 0x034510DD, 0x1FFFFFFF), section("CORE", index)}, part},
        {"no CMF fallback while it is off", {cmf(0, 0x034510DD, 0x1FFFFFFF)}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(opn_of(joined(c.sections)), c.result) << c.what;

    const std::string input = "error: data != NULL && size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0";
    EXPECT_EQ(opn_of(BYTES(BLOCK, 0)), input);
    EXPECT_EQ(opn_of(joined({section("CORE", index), BYTES(1, 0)})), input);
}

TEST_F(OpnLookup, ALoneCmfNamesThePartOfItsJtagIdWhenTheHostAllows) {
    HOST_SETTINGS::set("config", "RUROZE_ALLOW_CMF_IN_RBF", "on");
    const std::string kx5 = PGMDEV_MGR::get_part_name_from_pcf("kx5");
    const std::string rq6 = PGMDEV_MGR::get_part_name_from_pcf("rq6");
    ASSERT_FALSE(kx5.empty());
    ASSERT_FALSE(rq6.empty());
    const uint64_t index = uint64_t(PGMDEV_MGR::get_opn_enum("TV5X040H")) + 1;
    const struct {
        const char* what;
        std::vector<BYTES> sections;
        std::string result;
    } cases[] = {
        {"Lite", {cmf(0x00, 0x034510DD, 0x1FFFFFFF)}, kx5},
        {"Full", {cmf(0x10, 0x034510DD, 0x1FFFFFFF)}, kx5},
        {"the other family", {cmf(0x20, 0x039610DD, 0x3FFFFFFF)}, rq6},
        {"the other family with the Full bit", {cmf(0x30, 0x039610DD, 0x3FFFFFFF)}, rq6},
        {"a format of no family", {cmf(0x40, 0x034510DD, 0x1FFFFFFF)}, ""},
        {"a format of no family with the Full bit", {cmf(0x50, 0x039610DD, 0x3FFFFFFF)}, ""},
        {"the first CMF counts", {cmf(0x00, 0x034510DD, 0x1FFFFFFF), cmf(0x20, 0x039610DD, 0x3FFFFFFF)}, kx5},
        {"a certificate after it", {cmf(0x00, 0x034510DD, 0x1FFFFFFF), section("CERT")}, kx5},
        {"a main section that names no part", {cmf(0x00, 0x034510DD, 0x1FFFFFFF), section("CORE", 0)}, ""},
        {"a main section's part wins",
         {cmf(0x00, 0x034510DD, 0x1FFFFFFF), section("CORE", index)},
         PGMDEV_MGR::get_opn(uint32_t(index - 1))},
        {"an identity of no device",
         {cmf(0x00, 0x0ABCDEF1, 0x0FFFFFFF)},
         "error: Fail to get_device() for JTAGID of 0x0ABCDEF1"},
    };
    for (const auto& c : cases) EXPECT_EQ(opn_of(joined(c.sections)), c.result) << c.what;
}

}  // namespace
