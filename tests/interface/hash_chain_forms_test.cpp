// Every place that builds a main section's hash chain places its hash blocks by the same limits: the
// assembly (with or without a DEVELOPER element in its description), the encryption, the firmware
// update and the repair of one bitstream agree block for block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/security/bitstream_encryption.h"

using namespace ruroze_test;

namespace {

using BYTES = std::vector<unsigned char>;
using BLOCKS = std::vector<RUROZE_BITSTREAM_BLOCK>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;
constexpr uint8_t ENCRYPT = 1;
// The largest sample device: its core section is long enough that the route store cuts the counts of
// the later hash blocks.
constexpr SAMPLE_PART KX7_PART = {"TV7X200A", "kx7", "tolven_family", 0x034710DD, 0x0FFFFFFF};

// One hash block as the device meets it: where it stands in the bitstream's block list, and how many
// digests and routes it carries.
struct HASH_BLOCK {
    size_t index;
    uint32_t digests;
    uint32_t routes;
    bool operator==(const HASH_BLOCK&) const = default;
};

std::ostream& operator<<(std::ostream& out, const HASH_BLOCK& block) {
    return out << "block " << block.index << ": " << block.digests << " digests, " << block.routes << " routes";
}

std::vector<HASH_BLOCK> hash_blocks_of(BLOCKS& blocks) {
    std::vector<HASH_BLOCK> chain;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].is_hash_block()) continue;
        chain.push_back({i, get_dword(blocks[i].data + hash_block::HASH_COUNT),
                         get_dword(blocks[i].data + hash_block::ROUTE_COUNT)});
    }
    return chain;
}

// The hash blocks of a bitstream file, as the analyser walks it.
std::vector<HASH_BLOCK> chain_of(const std::string& file) {
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(file, "tolven", 1, blocks, hash, true, true, nullptr, nullptr);
    return hash_blocks_of(blocks);
}

// A wrong digest of each main descriptor in its signature descriptor, which repair mode tolerates by
// rebuilding the section's hash chain.
BYTES with_wrong_descriptor_digests(BYTES image) {
    uint64_t at = 0;
    while (at + 2 * BLOCK <= image.size()) {
        unsigned char* section = image.data() + at;
        if (get_dword(section) == section_magic::CMF) {
            at += get_dword(section + section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE);
            continue;
        }
        unsigned char* signature = section + BLOCK;
        signature[signature_descriptor::DIGEST] ^= 1;
        block_4k::seal(signature);
        at += get_dword(section + section_descriptor::SIZE);
    }
    return image;
}

class HashChainForms : public InterfaceTest {
protected:
    // The hash blocks of the form after a repair has rebuilt every main section's chain.
    std::vector<HASH_BLOCK> repaired_chain_of(const std::string& file) {
        const std::string damaged = m_dir.file("damaged.rbf");
        write_file(damaged, with_wrong_descriptor_digests(read_file(file)));
        BLOCKS blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        RUROZE_BITSTREAM_ANALYZER analyzer(damaged, "tolven", 1, true, true, true);
        analyzer.get_bitstream(blocks, true);
        return hash_blocks_of(blocks);
    }
};

TEST_F(HashChainForms, AssemblyEncryptionUpdateAndRepairPlaceHashBlocksAlike) {
    const std::string sof = design("kx7");
    const READER_HANDLE reader(open(sof));
    ASSERT_NE(reader.reader, nullptr);
    const std::string assembled = m_dir.file("assembled.rbf");
    write_file(assembled, bytes_of(create_records(KX7_PART, sof, reader.reader, "FULL")));
    const std::string encrypted = m_dir.file("encrypted.rbf");
    RUROZE_BITSTREAM_ENCRYPTION(assembled, encrypted, "RANDOM", "", "tolven", 0, 0, 1, 0, ENCRYPT);
    const std::string updated = m_dir.file("updated.rbf");
    RUROZE_BITSTREAM_FIRMWARE_UPDATER(assembled, std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx7_next.zip",
                                      updated, "tolven", 1);

    const std::vector<HASH_BLOCK> chain = chain_of(assembled);
    // The store shapes this chain: a hash block before the last carries fewer routes than a block may,
    // a count cut to whole granules.
    bool cut = false;
    for (size_t k = 0; k + 1 < chain.size(); ++k)
        cut = cut || (chain[k].routes < hash_chain::MAX_ROUTES_PER_BLOCK && chain[k + 1].routes > 0);
    ASSERT_TRUE(cut) << "the sample no longer fills the route store";

    // A description with a DEVELOPER element takes the chain's limits from the element's defaults; with
    // the actions left as written, as the shipped descriptions that have the element ask, the chain is
    // that of the same description without the element.
    const auto chain_through = [&](const std::string& insertion, const std::string& name) {
        const std::string description =
            edited_description("tolven_family", "<settings hash=\"SHA_256\"/>", insertion, name + ".xml");
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, description);
        const std::string rbf = m_dir.file(name + ".rbf");
        write_file(rbf, bytes_of(create_records(KX7_PART, sof, reader.reader, "FULL")));
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, "");
        return chain_of(rbf);
    };
    EXPECT_EQ(chain_through("\n  <developer optimize_bitstream_action=\"false\"/>", "with_developer"),
              chain_through("", "without_developer"));

    // The update swaps firmware for firmware of the same size: its chain is the assembly's.
    EXPECT_EQ(chain_of(updated), chain);
    EXPECT_EQ(repaired_chain_of(assembled), chain);
    // The encryption adds blocks of its own, so its chain stands against its own repair.
    const std::vector<HASH_BLOCK> encrypted_chain = chain_of(encrypted);
    EXPECT_NE(encrypted_chain, chain);
    EXPECT_EQ(repaired_chain_of(encrypted), encrypted_chain);
    EXPECT_EQ(repaired_chain_of(updated), chain_of(updated));
}

// A DEVELOPER element may shape the chain only within what the device keeps: the main descriptor's
// route word has room for exactly its pre-routes, and the SDM stores at most its route store, so
// the assembly refuses other values by name. A smaller store (still room for a hash block's routes
// beside the pre-routes, in whole granules) cuts the chain's counts earlier and is checked intact.
TEST_F(HashChainForms, DeveloperLimitsStayWithinWhatTheDeviceKeeps) {
    const std::string sof = design("kx7");
    const READER_HANDLE reader(open(sof));
    ASSERT_NE(reader.reader, nullptr);
    const auto assembled_with = [&](const std::string& attributes, BYTES& bytes) {
        const std::string description =
            edited_description("tolven_family", "<settings hash=\"SHA_256\"/>",
                               "\n  <developer optimize_bitstream_action=\"false\" " + attributes + "/>", "limits.xml");
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, description);
        const std::string error =
            error_of([&] { bytes = bytes_of(create_records(KX7_PART, sof, reader.reader, "FULL")); });
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, "");
        return error;
    };
    BYTES store_default;
    ASSERT_EQ(assembled_with("", store_default), "");
    const std::string rbf = m_dir.file("limits.rbf");
    write_file(rbf, store_default);
    const std::vector<HASH_BLOCK> default_chain = chain_of(rbf);

    const std::string preroutes =
        "<developer>: attribute \"preroutes\" must be 15, the routes that a main descriptor carries, not ";
    const std::string store =
        "<developer>: attribute \"route_buffer_count\" must be at most 240, the routes that the device keeps "
        "waiting, not ";
    const struct {
        const char* attributes;
        std::string error;  // empty: assembled, and the check finds it intact
        bool reshaped;      // the chain differs from that of the default store
    } cases[] = {
        {"preroutes=\"15\"", "", false},
        {"preroutes=\"14\"", preroutes + "14", false},
        {"preroutes=\"16\"", preroutes + "16", false},
        {"route_buffer_count=\"240\"", "", false},
        {"route_buffer_count=\"256\"", store + "256", false},
        {"route_buffer_count=\"480\"", store + "480", false},
        {"route_buffer_count=\"224\"", "", true},
        {"route_buffer_count=\"208\"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        BYTES bytes;
        EXPECT_EQ(assembled_with(c.attributes, bytes), c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(integrity_of(bytes), "");
        write_file(rbf, bytes);
        EXPECT_EQ(chain_of(rbf) != default_chain, c.reshaped);
    }
}

}  // namespace
