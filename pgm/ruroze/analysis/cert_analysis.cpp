// An 8 KB certificate: its kind and the rules of the kind, its identities, its CRC and its signatures.

#include <algorithm>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Fields of the certificate block besides those in section_format.h.
constexpr uint32_t DEVICE_IDENTITY_COUNT = 0x28;
constexpr uint32_t CHALLENGE = 0xD0;
constexpr uint32_t CHALLENGE_SIZE = 48;

bool all_zero(const unsigned char* bytes, uint32_t size) {
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

std::string hex(const unsigned char* bytes, uint32_t size) {
    return PGM_COMMON::convert_byte_array_to_standard_hex_string(bytes, size, true, false);
}

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::analyze_cert_bitstream(const unsigned char* data, unsigned int size) {
    RUROZE_CHECK((m_file_type & 8) == 0, "(m_file_type & 8) == 0");
    m_file_type |= 8;
    RUROZE_CHECK(size == certificate::SIZE && data != nullptr, "size == (2 * _4K_SIZE_) && data != NULL");
    RUROZE_CHECK(get_dword(data) == section_magic::DESCRIPTOR, "get_dword(data) == 0x97566593");
    RUROZE_CERT_INFO& info = m_cert_info;
    info.version = get_dword(data + certificate::VERSION);
    info.flag = get_dword(data + certificate::FLAG);
    info.cert_name = get_cert_name(info.flag);
    RUROZE_CHECKF(!info.cert_name.empty(), "Flag 0x%08X is not supported by CERT", info.flag);

    const uint32_t device_id_count = get_dword(data + DEVICE_IDENTITY_COUNT);
    const bool debug = PGM_COMMON::compare_strings(info.cert_name, {"DEBUG"}, false);
    if (debug)
        RUROZE_CHECK(device_id_count == 0, "device_id_count == 0");
    else
        RUROZE_CHECK(device_id_count > 0 && device_id_count <= certificate::MAX_DEVICE_IDENTITIES,
                     "device_id_count > 0 && device_id_count <= 8");
    info.device_identities.clear();
    info.uid = hex(data + certificate::UID, certificate::UID_SIZE);
    for (uint32_t i = 0; i < device_id_count; ++i)
        info.device_identities.push_back(
            hex(data + certificate::DEVICE_IDENTITIES + i * certificate::DEVICE_IDENTITY_SIZE,
                certificate::DEVICE_IDENTITY_SIZE));

    const uint32_t crc = block_4k::compute_crc(data);
    analyzer_lines::info(3, "CRC32");
    const uint32_t stored = get_dword(data + block_4k::CRC);
    RUROZE_CHECKF(stored == crc, "CERT Descriptor Block CRC mismatch, expect 0x%08X but found 0x%08X", stored, crc);

    const bool engineering = info.cert_name == "ENGINEERING";
    info.is_signed = verify_signature("CERT", data, false, engineering) >= 1;
    info.has_root_hash = false;
    const bool root_hash_clear = all_zero(data + certificate::ROOT_KEY_HASH, certificate::ROOT_KEY_HASH_SIZE);
    if (engineering)
        info.has_root_hash = info.is_signed || !root_hash_clear;
    else
        RUROZE_CHECKF(root_hash_clear, "None Engineering CERT [%s] must not have engineering root key hash set",
                      info.cert_name.c_str());
    if (info.cert_name != "UNLOCKING" && !debug)
        RUROZE_CHECK(all_zero(data + CHALLENGE, CHALLENGE_SIZE),
                     "None Unlocking/Debug CERT must not have challenge data set");
    m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_CERT_BLOCK, data, size);
}
