// Signature descriptors: the chain table, the chain area and the chains that signing adds to them.

#include <cstring>
#include <memory>
#include <set>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

using namespace signature_chains;

namespace {

constexpr uint32_t SHA384_SIZE = 48;
constexpr uint32_t CMF_FIRST_SLOT = 2;  // slots 0 and 1 of a CMF section are never given out

struct PERMISSION_ROW {
    uint32_t bit;
    std::vector<std::string> sections;
    std::vector<std::string> cert_types;  // for "CERT" only
};

const std::vector<PERMISSION_ROW>& permission_rows() {
    using namespace signing_permission;
    static const std::vector<PERMISSION_ROW> rows = {
        {SIGN_CODE, {"CMF"}, {}},
        {SIGN_CORE, {"IO", "CORE", "PR", "DCIO", "ASIC"}, {}},
        {SIGN_HPS, {"HPIO", "HPS"}, {}},
        {SIGN_DEBUG_ENABLE, {"CERT"}, {"DEBUG"}},
        {SIGN_CERT, {"CERT"}, {"RMA", "ENGINEERING"}},
        {SIGN_UNLOCK, {"CERT"}, {"UNLOCKING"}},
    };
    return rows;
}

bool permitted(uint32_t permission, const std::string& name, const std::string& cert_type) {
    for (const PERMISSION_ROW& row : permission_rows()) {
        if ((permission & row.bit) == 0 || !PGM_COMMON::compare_strings(name, row.sections, false)) continue;
        if (row.cert_types.empty() || PGM_COMMON::compare_strings(cert_type, row.cert_types, false)) return true;
    }
    return false;
}

void check_inputs(const std::string& name, const std::string& cert_type, bool cert_has_root_hash) {
    RUROZE_CHECK(!name.empty(), "name.size()");
    if (name == "CERT") {
        RUROZE_CHECK(PGM_COMMON::compare_strings(cert_type, {"RMA", "ENGINEERING", "UNLOCKING", "DEBUG"}, false),
                     "PGM_COMMON::compare_strings(cert_type, { \"RMA\", \"ENGINEERING\", \"UNLOCKING\", \"DEBUG\" })");
        if (PGM_COMMON::compare_strings(cert_type, {"ENGINEERING"}, false))
            RUROZE_CHECK(!cert_has_root_hash,
                         "Engineering CERT has been assigned with Root Hash, this cert can only be signed by QRV");
        RUROZE_CHECK(!cert_has_root_hash, "!cert_has_root_hash");
    } else {
        RUROZE_CHECK(cert_type.empty() && !cert_has_root_hash, "cert_type == \"\" && !cert_has_root_hash");
    }
}

// What the scan of a chain table found.
struct TABLE_SCAN {
    uint32_t slots = 0;
    std::set<uint32_t> used;
    bool has_last = false;
    uint32_t last_offset = 0;
    uint32_t last_entries = 0;
    bool has_new = false;
    uint32_t new_slot = 0;
};

TABLE_SCAN scan_table(const unsigned char* data, bool multi_root, bool cmf) {
    TABLE_SCAN scan;
    scan.slots = multi_root ? MULTI_ROOT_SLOTS : SINGLE_ROOT_SLOTS;
    for (uint32_t slot = 0; slot < scan.slots; ++slot) {
        const unsigned char* row = data + TABLE + slot * (multi_root ? MULTI_ROOT_ROW : SINGLE_ROOT_ROW);
        const uint32_t entries = multi_root ? 0 : get_dword(row);
        const uint32_t chain_offset = multi_root ? get_dword(row) : get_dword(row + 4);
        const bool used = multi_root ? chain_offset != 0 : entries > 1 && chain_offset != 0;
        if (used) {
            RUROZE_CHECK(chain_offset >= AREA && chain_offset < AREA_END,
                         "chain_offset >= 0x60 && chain_offset < 0xF00");
            scan.used.insert(slot);
            if (!scan.has_last || chain_offset > scan.last_offset) {
                scan.has_last = true;
                scan.last_offset = chain_offset;
                scan.last_entries = entries;
            }
            continue;
        }
        if (!multi_root) RUROZE_CHECK(entries == 0 && chain_offset == 0, "chain_entries == 0 && chain_offset == 0");
        if (!scan.has_new && !(cmf && slot < CMF_FIRST_SLOT)) {
            scan.has_new = true;
            scan.new_slot = slot;
        }
    }
    return scan;
}

// A single-root CMF table is full when the slots that signing may take are; any other when all are.
void check_room(const TABLE_SCAN& scan, bool cmf, bool multi_root) {
    bool full = true;
    for (uint32_t slot = cmf && !multi_root ? CMF_FIRST_SLOT : 0; slot < scan.slots; ++slot)
        full = full && scan.used.count(slot) != 0;
    RUROZE_CHECK(!full, "All available chain in the section had been signed");
    RUROZE_CHECK(scan.has_new, "chain < MAX_CHAIN_SIZE");
}

uint32_t chain_start(const unsigned char* data, const TABLE_SCAN& scan, bool multi_root) {
    if (!scan.has_last) return AREA;
    int32_t entries = -1;
    if (!multi_root) {
        entries = static_cast<int32_t>(scan.last_entries);
        RUROZE_CHECK(entries >= 2, "int(entries) >= 2");
    }
    const uint64_t start =
        uint64_t(scan.last_offset) +
        RUROZE_ZKY_READER::get_key_chain_size(data + scan.last_offset, AREA_END - scan.last_offset, entries);
    RUROZE_CHECKF(start < AREA_END, "Try to add signature chain at offset 0x%08X, does not have enough space",
                  static_cast<uint32_t>(start));
    return static_cast<uint32_t>(start);
}

// Puts the chain's root digest into an engineering certificate and renews what covers it.
void complete_engineering_cert(unsigned char* data, unsigned char* block0, const std::string& public_key_hash) {
    signing_detail::warning(
        "This engineering cert is not signed by QRV, it is just for testing purpose, do not use it in real "
        "environment");
    const std::vector<uint32_t> words = signing_detail::root_digest_words(
        public_key_hash, "fuses.size() == 8 || fuses.size() == 12", "fuses.at(f).size() == 8");
    for (size_t f = 0; f < words.size(); ++f) put_dword(block0 + certificate::ROOT_KEY_HASH + 4 * f, words[f]);
    block_4k::seal(block0);
    const std::vector<unsigned char> digest = signing_detail::digest(block0, block_4k::_4K_SIZE_, SHA384_SIZE);
    std::memcpy(data + signature_descriptor::DIGEST, digest.data(), digest.size());
}

}  // namespace

RUROZE_PRIVATE_SIGNING_KEY* RUROZE_BITSTREAM_SIGNING::read_private_key_and_match_zky(
    const RUROZE_ZKY_READER& zky_reader, const std::string& private_pem, uint32_t info_offset) {
    RUROZE_CHECK(zky_reader.check_partial_zky(), "zky_reader.check_partial_zky()");
    const uint32_t entries = zky_reader.get_info()->entries;
    RUROZE_CHECKF(entries >= 1, "ZKY %s must have at least 1 entries, but found only %d entry",
                  zky_reader.get_filename().c_str(), entries);
    signing_detail::info(info_offset, "Read ZKY last entry private key from %s", private_pem.c_str());
    auto key = std::make_unique<RUROZE_PRIVATE_SIGNING_KEY>(private_pem, pass_phrase(), info_offset + 1);
    key->match_key(*zky_reader.get_public_key(), info_offset + 1, zky_reader.get_filename());
    ruroze_track_object(key.get());
    return key.release();
}

bool RUROZE_BITSTREAM_SIGNING::sign_descriptor(unsigned char*& data, const std::string& name, unsigned char*& block0,
                                               const RUROZE_ZKY_READER& zky_reader,
                                               const RUROZE_PRIVATE_SIGNING_KEY& key, const std::string& cert_type,
                                               bool cert_has_root_hash) {
    check_inputs(name, cert_type, cert_has_root_hash);
    signing_detail::info(1, "Analyze signature descriptor for section %s", name.c_str());
    RUROZE_CHECK(data != nullptr, "data != NULL");
    RUROZE_CHECK(zky_reader.check_partial_zky(), "zky_reader.check_partial_zky()");
    const ZKY_INFO& info = *zky_reader.get_info();
    const bool cmf = name == "CMF";
    const TABLE_SCAN scan = scan_table(data, info.multi_root, cmf);
    check_room(scan, cmf, info.multi_root);
    const uint32_t start = chain_start(data, scan, info.multi_root);
    if (!permitted(info.permission, name, cert_type)) return false;

    const uint32_t size = zky_reader.get_data_size();
    RUROZE_CHECK(uint64_t(start) + size <= AREA_END, "(offset + zky_reader.get_data_size()) <= 0xF00");
    std::memcpy(data + start, zky_reader.get_data(), size);
    if (name == "CERT" && cert_type == "ENGINEERING") complete_engineering_cert(data, block0, info.public_key_hash);

    const uint32_t entries = info.entries + 1;
    if (info.multi_root) {
        signing_detail::info(2, "Signing chain #%d (entries: %d [ignored], offset: %d)", scan.new_slot, entries, start);
        put_dword(data + TABLE + scan.new_slot * MULTI_ROOT_ROW, start);
    } else {
        signing_detail::info(2, "Signing chain #%d (entries: %d, offset: %d)", scan.new_slot, entries, start);
        put_dword(data + TABLE + scan.new_slot * SINGLE_ROOT_ROW, entries);
        put_dword(data + TABLE + scan.new_slot * SINGLE_ROOT_ROW + 4, start);
    }
    unsigned char* position = data + start + size;
    uint32_t offset = start + size;
    sign_block0_entry(position, offset, key, block0, info.multi_root, 3, AREA, AREA_END);
    return true;
}
