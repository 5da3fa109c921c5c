// Fixed structures of an existing bitstream: section descriptors, signing-key chain entry headers and
// byte sums.

#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/zky_format.h"

namespace {

const std::vector<std::string> SECTION_TYPE_NAMES = {"CMF", "IO",  "CORE", "PR",   "TEST",
                                                     "HPIO", "HPS", "ASIC", "CERT", "DCIO"};
const char* const CMF_KIND_NAMES[] = {"Unsigned", "Production", "Test", "Production Debug"};
constexpr uint32_t CMF_KIND_COUNT = 4;

constexpr uint32_t CHAIN_UNIT = 8;  // the tracking array has one flag per 8 bytes

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::get_descriptor_info(const unsigned char* descriptor, unsigned int& version,
                                                    unsigned int& size, unsigned int& cmf_version,
                                                    std::string& section_type, std::string& cmf_type) {
    const uint32_t magic_num = get_dword(descriptor + section_descriptor::MAGIC);
    RUROZE_CHECK(magic_num == section_magic::DESCRIPTOR, "magic_num == 0x97566593");
    version = get_dword(descriptor + section_descriptor::VERSION);
    size = get_dword(descriptor + section_descriptor::SIZE);
    section_type =
        PGM_COMMON::get_null_termination_string(descriptor + section_descriptor::TYPE, section_descriptor::TYPE_SIZE);
    RUROZE_CHECK(PGM_COMMON::compare_strings(section_type, SECTION_TYPE_NAMES, false),
                 "PGM_COMMON::compare_strings(name, { \"CMF\", \"IO\", \"CORE\", \"PR\", \"TEST\", \"HPIO\", \"HPS\", "
                 "\"ASIC\", \"CERT\", \"DCIO\" })");
    cmf_version = get_dword(descriptor + section_descriptor::CMF_VERSION);
    cmf_type.clear();
    if (section_type != "CMF") return;
    const uint32_t kind = (get_dword(descriptor + section_descriptor::CMF_KIND) >> section_descriptor::CMF_KIND_SHIFT) &
                          section_descriptor::CMF_KIND_MASK;
    RUROZE_CHECKF(kind < CMF_KIND_COUNT, "Unknown CMF type %d", static_cast<int>(kind));
    cmf_type = CMF_KIND_NAMES[kind];
}

void RUROZE_BITSTREAM_ANALYZER::get_signature_entry_info(const unsigned char* data, uint32_t& offset, uint32_t& length,
                                                         uint32_t& data_length, uint32_t& signature_length,
                                                         uint32_t& sha_length, bool*& tracking, bool first, bool last,
                                                         bool& multi_root) {
    using namespace zky_format;
    // The header itself must lie in the chain area before a word of it is read.
    RUROZE_CHECK(uint64_t(offset) + HEADER_SIZE <= CHAIN_AREA_END, "(offset + length) <= 0xF00");
    const unsigned char* entry = data + offset;
    length = get_dword(entry + LENGTH);
    data_length = get_dword(entry + DATA_LENGTH);
    signature_length = get_dword(entry + SIGNATURE_LENGTH);
    sha_length = get_dword(entry + SHA_LENGTH);
    const uint32_t reserve = get_dword(entry + ROOT_HASH_SELECT);
    RUROZE_CHECKF(length != 0 && length <= MAX_CHAIN_SIZE && length % ENTRY_ALIGNMENT == 0,
                  "Invalid signature entry length %d (offset %d)", static_cast<int>(length), static_cast<int>(offset));
    RUROZE_CHECK(uint64_t(offset) + length <= CHAIN_AREA_END, "(offset + length) <= 0xF00");
    for (uint32_t k = 0; k < length; k += CHAIN_UNIT) {
        bool& unit = tracking[(offset + k) / CHAIN_UNIT];
        RUROZE_CHECK(unit, "tracking[k/8]");
        unit = false;
    }
    RUROZE_CHECK(data_length % FIELD_ALIGNMENT == 0, "(data_length % 4) == 0");
    RUROZE_CHECK(signature_length % FIELD_ALIGNMENT == 0, "(signature_length % 4) == 0");
    RUROZE_CHECK(sha_length % FIELD_ALIGNMENT == 0, "(sha_length % 4) == 0");
    RUROZE_CHECK(uint64_t(HEADER_SIZE) + data_length + signature_length + sha_length == length,
                 "(0x18 + data_length + signature_length + sha_length) == length");
    const uint32_t magic = get_dword(entry + MAGIC);
    if (first) {
        RUROZE_CHECK(magic == SINGLE_ROOT_ENTRY_MAGIC || magic == MULTI_ROOT_ENTRY_MAGIC,
                     "root_entry_magic_num == 0x89259036 || root_entry_magic_num == 0x36733624");
        RUROZE_CHECK(data_length > 0 && signature_length == 0 && sha_length == 0,
                     "data_length > 0 && signature_length == 0 && sha_length == 0");
        multi_root = magic == MULTI_ROOT_ENTRY_MAGIC;
        RUROZE_CHECK(reserve <= MAX_ROOT_HASH_SELECT, "reserve >= 0 && reserve <= 5");
    } else if (last) {
        RUROZE_CHECK(magic == BLOCK0_ENTRY_MAGIC, "get_dword(&data[offset]) == 0x15364367");
        RUROZE_CHECK(data_length == 0 && signature_length > 0 && sha_length == 0,
                     "data_length == 0 && signature_length > 0 && sha_length == 0");
        RUROZE_CHECK(reserve == 0, "reserve == 0");
    } else {
        RUROZE_CHECK(magic == PUBLIC_KEY_ENTRY_MAGIC, "get_dword(&data[offset]) == 0x92540917");
        RUROZE_CHECK(data_length > 0 && signature_length > 0 && sha_length == 0,
                     "data_length > 0 && signature_length > 0 && sha_length == 0");
        RUROZE_CHECK(reserve == 0, "reserve == 0");
    }
    offset += HEADER_SIZE;
}

uint32_t RUROZE_BITSTREAM_ANALYZER::checksum_data(const unsigned char* data, unsigned int n) {
    uint32_t sum = 0;
    for (unsigned int i = 0; i < n; ++i) sum += data[i];
    return sum;
}
