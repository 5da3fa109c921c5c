// The rainbow table of a firmware archive and the rewrite of one main section with new firmware.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/settings.h"

using block_4k::_4K_SIZE_;

namespace {

// Main descriptor words that take the new CMF's facts, and the two that unit-test mode fixes.
constexpr uint32_t CMF_WORD_2C = 0x2C;
constexpr uint32_t CMF_WORD_30 = 0x30;
constexpr uint32_t UNIT_TEST_WORD_34 = 0x34;
constexpr uint32_t UNIT_TEST_WORD_38 = 0x38;
constexpr uint32_t UNIT_TEST_VALUE_34 = 0xFF0F0F00;
constexpr uint32_t UNIT_TEST_VALUE_38 = 0xFFF;

bool is_fixed_data_block(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK ||
           block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK;
}

}  // namespace

void RUROZE_BITSTREAM_FIRMWARE_UPDATER::calculate_rainbow_table(std::vector<PGM_COMMON_ZIP_FILE*>& files) {
    std::vector<std::string> seen;
    for (const PGM_COMMON_ZIP_FILE* file : files) {
        const std::string name = PGM_COMMON::get_filename(file->name);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        m_rainbow_table.push_back(
            {name, RUROZE_COMMON::get_block_sha256_string(bytes, static_cast<uint32_t>(name.size()), true)});
        seen.push_back(name);
    }
}

// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_BITSTREAM_FIRMWARE_UPDATER::update_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                            std::ostream& outfile,
                                                            std::vector<PGM_COMMON_ZIP_FILE*>& files,
                                                            std::string device, PGM_COMMON_XML_ENUM hash,
                                                            unsigned int cmf_version, unsigned int cmf_word_2c,
                                                            unsigned int cmf_word_30, unsigned int thread_count) {
    RUROZE_BLOCK_LIST_GUARD input_guard(bitstream);
    RUROZE_CHECK(!device.empty(), "device.size()");
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
    RUROZE_CHECK(outfile.good(), "outfile.good()");

    std::vector<RUROZE_BITSTREAM_BLOCK> new_bitstream;
    RUROZE_BLOCK_LIST_GUARD new_guard(new_bitstream);
    std::vector<RUROZE_BITSTREAM_BLOCK> firmware;
    RUROZE_BLOCK_LIST_GUARD firmware_guard(firmware);
    const auto replace_group = [&] {
        if (!firmware.empty()) update_firmware(new_bitstream, firmware, files, device, hash);
    };
    // Blocks move from the input in order; the input list is emptied once they all have moved.
    for (RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        const RUROZE_BITSTREAM_BLOCK moved = block;
        block.data = nullptr;
        block.size = 0;
        if (moved.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK) {
            replace_group();
            firmware.push_back(moved);
        } else if (is_fixed_data_block(moved)) {
            firmware.push_back(moved);
        } else {
            replace_group();
            new_bitstream.push_back(moved);
        }
    }
    bitstream.clear();
    replace_group();
    if (new_bitstream.empty()) return;

    RUROZE_CHECK(new_bitstream.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                 "new_bitstream.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK");
    RUROZE_CHECK(new_bitstream.front().size == _4K_SIZE_, "new_bitstream.front().size == _4K_SIZE_");
    const std::vector<FBGEN_KX_BLOCK_ROUTING> routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(
        new_bitstream, hash, thread_count, main_section::FIRST_HASH_BLOCK, hash_chain::PRE_ROUTES, _4K_SIZE_,
        hash_chain::MAX_ROUTES_PER_BLOCK, hash_chain::ROUTE_STORE, hash_chain::ROUTE_GRANULE, false);
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
        new_bitstream, hash, routes, 0, main_section::FIRST_HASH_BLOCK, main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
        main_descriptor_chain::ROUTE_WORD);
    // The section hash covers only the blocks after the descriptors, so the descriptor writes after
    // it leave it true; the main descriptor is sealed last, and its digest taken from the sealed block.
    unsigned char* descriptor = new_bitstream.front().data;
    put_dword(descriptor + main_descriptor::SECTION_HASH,
              RUROZE_BITSTREAM_FORMAT::get_section_hash(&new_bitstream, main_section::DESCRIPTORS));
    unsigned char section_size[4];
    put_dword(section_size, static_cast<uint32_t>(new_bitstream.size()) * _4K_SIZE_);
    put_dword(descriptor + section_descriptor::CMF_VERSION, cmf_version);
    put_dword(descriptor + CMF_WORD_2C, cmf_word_2c);
    put_dword(descriptor + CMF_WORD_30, cmf_word_30);
    if (RUROZE_SETTING_MGR::is_unit_test()) {
        put_dword(descriptor + UNIT_TEST_WORD_34, UNIT_TEST_VALUE_34);
        put_dword(descriptor + UNIT_TEST_WORD_38, UNIT_TEST_VALUE_38);
    }
    RUROZE_COMMON::update_block_with_crc(descriptor, {section_descriptor::SIZE}, {4}, {section_size});
    RUROZE_CHECK(new_bitstream.size() > 1, "new_bitstream.size() > 1");
    RUROZE_COMMON::update_signature_block(descriptor, new_bitstream[1].data, 0, {});

    for (RUROZE_BITSTREAM_BLOCK& block : new_bitstream) {
        RUROZE_CHECK(block.size == _4K_SIZE_, "new_bitstream.front().size == _4K_SIZE_");
        outfile.write(reinterpret_cast<const char*>(block.data), _4K_SIZE_);
        outfile.flush();
        ruroze_free_block_data(block);
    }
    new_bitstream.clear();
}
// NOLINTEND(performance-unnecessary-value-param)
