// Verification of the signature descriptor that follows block 0 of a signable section: the digest of
// block 0, the signature chains of the chain table, the CRC and the engineering root-key hash.
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/analyzer_messages.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/keys/zky_reader.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr unsigned char SHA384_KIND = 1;
// Names the call site in the digest-mismatch text.
constexpr unsigned int BLOCK0_DIGEST_TAG = 1186;
constexpr uint32_t WHOLE_CHAIN = 0xFFFFFFFF;  // a multi-root chain runs to its first block-0 entry
constexpr uint32_t READER_LEVEL = 5;
constexpr uint32_t ROOT_KEY_HASH_WORD = 8;  // hexadecimal digits of one word of the root-key hash

struct PERMISSION_NAME {
    uint32_t bit;
    const char* name;
};
constexpr PERMISSION_NAME PERMISSION_NAMES[] = {
    {0, "SIGN_CODE"},   {1, "SIGN_CORE"},    {2, "SIGN_HPS"},         {3, "SIGN_DEBUG_ENABLE"},
    {4, "SIGN_BKP_DH"}, {16, "SIGN_CERT"},   {17, "SIGN_LICENCE"},    {18, "SIGN_UPGRADE"},
    {19, "SIGN_ENGUP"}, {20, "SIGN_UNLOCK"}, {21, "SIGN_ECIES_CMND"}, {22, "SIGN_ROMEXT"},
};

struct CHAIN_SLOT {
    uint32_t entries;
    uint32_t offset;
};

CHAIN_SLOT read_slot(const RUROZE_BYTE_VIEW& descriptor, bool single_root, uint32_t k) {
    if (single_root) {
        const uint32_t row = signature_chains::TABLE + k * signature_chains::SINGLE_ROOT_ROW;
        return {descriptor.dword_at(row), descriptor.dword_at(row + 4)};
    }
    return {WHOLE_CHAIN, descriptor.dword_at(signature_chains::TABLE + k * signature_chains::MULTI_ROOT_ROW)};
}

// Marks the chain's bytes as taken, so that no two chains share a byte and none leaves the chain area.
void claim_chain_bytes(const RUROZE_TRACKED_ARRAY<bool>& tracking, uint32_t offset, uint32_t length) {
    RUROZE_CHECK(tracking[offset], "tracking[j]");
    tracking[offset] = false;
    for (uint64_t j = uint64_t{offset} + 1; j < uint64_t{offset} + length; ++j) {
        RUROZE_CHECK(j >= signature_chains::AREA && j < signature_chains::AREA_END, "j >= 0x60 && j < 0xF00");
        RUROZE_CHECK(tracking[j], "tracking[j]");
        tracking[j] = false;
    }
}

void check_root_kind(const std::string& family, bool single_root_family, bool multi_root, int& seen_kind) {
    if (seen_kind >= 0 && static_cast<bool>(seen_kind) != multi_root) {
        RUROZE_FAIL("Detect mix of signle-root and multi-root signing format");
    }
    RUROZE_CHECKF(multi_root || single_root_family, "Family %s should have multi-Root ZKY", family.c_str());
    RUROZE_CHECKF(!multi_root || !single_root_family, "Family %s should not have multi-Root ZKY", family.c_str());
    seen_kind = multi_root ? 1 : 0;
}

void check_engineering_root_key(const RUROZE_BYTE_VIEW& section, const std::string& public_key_hash) {
    const std::vector<std::string> fuses = PGM_COMMON::split_string(public_key_hash, " ", true, false, 0xFFFFFFFF);
    RUROZE_CHECK(fuses.size() == 8 || fuses.size() == 12, "fuses.size() == 8 || fuses.size() == 12");
    for (uint32_t f = 0; f < fuses.size(); ++f) {
        RUROZE_CHECK(fuses.at(f).size() == ROOT_KEY_HASH_WORD, "fuses.at(f).size() == 8");
        const uint32_t fuse = PGM_COMMON::convert_string_to_dword("0x" + fuses.at(f));
        RUROZE_CHECK(fuse == section.dword_at(certificate::ROOT_KEY_HASH + 4 * f),
                     "Engineering Root Key Hash mismatch.");
    }
}

}  // namespace

uint32_t RUROZE_BITSTREAM_ANALYZER::verify_signature(const std::string& /*label*/, const unsigned char* data,
                                                     bool allow_hash_mismatch, bool engineering_root_key) {
    const RUROZE_BYTE_VIEW section(data, main_section::DESCRIPTORS * _4K_SIZE_, "signed section");
    const unsigned char* block0 = section.bytes(0, _4K_SIZE_);
    const RUROZE_BYTE_VIEW descriptor = section.sub(_4K_SIZE_, _4K_SIZE_);
    analyzer_notice(3, "%s", "Signature Descriptor ...");
    analyzer_lines::info(4, "%s", "SHA384");
    verify_hash(SHA384_KIND, block0, descriptor.bytes(signature_descriptor::DIGEST, signature_descriptor::DIGEST_SIZE),
                BLOCK0_DIGEST_TAG, _4K_SIZE_, allow_hash_mismatch);

    const auto tracking = RUROZE_TRACKED_ARRAY<bool>::zeroed(_4K_SIZE_);
    for (uint32_t j = signature_chains::AREA; j < signature_chains::AREA_END; ++j) tracking[j] = true;
    const bool single_root = PGM_COMMON::compare_strings(m_family, {"tolven"}, false);
    const uint32_t slots = single_root ? signature_chains::SINGLE_ROOT_SLOTS : signature_chains::MULTI_ROOT_SLOTS;
    int seen_kind = -1;
    uint32_t count = 0;
    std::string public_key_hash;
    for (uint32_t k = 0; k < slots; ++k) {
        const CHAIN_SLOT slot = read_slot(descriptor, single_root, k);
        analyzer_notice(4, "Signature chain #%d (entries: %d, offset: %d)", k, static_cast<int>(slot.entries),
                        slot.offset);
        if (single_root) {
            if (slot.entries == 0 || slot.offset == 0) {
                RUROZE_CHECK(slot.entries == 0 && slot.offset == 0, "entries == 0 && offset == 0");
                continue;
            }
            RUROZE_CHECK(static_cast<int>(slot.entries) >= static_cast<int>(signature_chains::MIN_SINGLE_ROOT_ENTRIES),
                         "int(entries) >= 2");
        } else if (slot.offset == 0) {
            continue;
        }
        RUROZE_CHECK(slot.offset >= signature_chains::AREA && slot.offset < signature_chains::AREA_END,
                     "offset >= 0x60 && offset < 0xF00");
        const uint32_t chain_size = RUROZE_ZKY_READER::get_key_chain_size(
            descriptor.bytes(slot.offset, signature_chains::AREA_END - slot.offset),
            signature_chains::AREA_END - slot.offset, static_cast<int32_t>(slot.entries));
        RUROZE_CHECK(chain_size != 0, "chain_size");
        claim_chain_bytes(tracking, slot.offset, chain_size);
        const RUROZE_ZKY_READER zky_reader(descriptor.bytes(slot.offset, chain_size), chain_size, block0, true,
                                           READER_LEVEL);
        RUROZE_CHECK(zky_reader.check_zky(), "zky_reader.check_zky()");
        const ZKY_INFO* info = zky_reader.get_info();
        RUROZE_CHECK(info->entries == slot.entries || slot.entries == WHOLE_CHAIN,
                     "zky_reader.get_info()->entries == entries || entries == DWORD(-1)");
        analyzer_notice(5, "Keychain permission: %s", get_chain_permission_info(info->permission).c_str());
        if (!info->cancel_id_string.empty()) {
            analyzer_notice(5, "Keychain can be cancelled by ID: %s", info->cancel_id_string.c_str());
        }
        public_key_hash = info->public_key_hash;
        check_root_kind(m_family, single_root, info->multi_root, seen_kind);
        ++count;
    }

    analyzer_lines::info(4, "%s", "CRC32");
    const uint32_t stored = descriptor.dword_at(block_4k::CRC);
    const uint32_t computed = block_4k::compute_crc(descriptor.data());
    RUROZE_CHECKF(stored == computed, "Signature Block CRC mismatch, expect 0x%08X but found 0x%08X", stored, computed);
    if (count >= 1 && engineering_root_key) check_engineering_root_key(section, public_key_hash);
    return count;
}

std::string RUROZE_BITSTREAM_ANALYZER::get_chain_permission_info(uint32_t permission) {
    if (permission == 0xFFFFFFFF) return "Full";
    std::string text;
    for (const PERMISSION_NAME& row : PERMISSION_NAMES) {
        if ((permission & (1U << row.bit)) == 0) continue;
        if (!text.empty()) text += ", ";
        text += row.name;
    }
    return text.empty() ? "None" : text;
}
