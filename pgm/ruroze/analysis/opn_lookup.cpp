// The ordering part number of an RBF image, from the OPN ID of its main descriptors or, where the host
// allows it, from the JTAG ID of a lone CMF section. A structure it does not understand gives no part.

#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/device/pgmdev.h"
#include "host/settings/cfg.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using block_4k::_4K_SIZE_;

const std::vector<std::string> MAIN_SECTION_NAMES = {"IO", "CORE", "PR", "TEST", "HPIO", "DCIO", "HPS", "ASIC"};
constexpr uint32_t OPN_ID = 0x70;  // of a main descriptor, 64 bits
constexpr uint32_t CMF_SECTION_SIZE = section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE;

// The forms of an OPN ID, by bits 31:30 of its low word.
constexpr uint32_t FORM_SHIFT = 30;
constexpr uint64_t LOW_BITS = 0x3FFFFFFF;
constexpr uint32_t HASH_HIGH_SHIFT = 46;
enum OPN_FORM : uint32_t { PART_INDEX = 0, PART_HASH = 1 };

// The part that an OPN ID names; looked_up tells whether the host was asked at all.
std::string part_of(uint64_t opn_id, bool& looked_up) {
    looked_up = false;
    const uint32_t form = (uint32_t(opn_id) >> FORM_SHIFT) & 3;
    if (form == PART_INDEX) {
        const uint32_t index = uint32_t(opn_id & LOW_BITS);
        if (index == 0) return "";
        looked_up = true;
        return PGMDEV_MGR::get_opn(index - 1);
    }
    if (form == PART_HASH) {
        looked_up = true;
        return PGMDEV_MGR::get_opn_from_hash(((opn_id >> HASH_HIGH_SHIFT) << FORM_SHIFT) | (opn_id & LOW_BITS));
    }
    return "";
}

// The family whose device table a CMF descriptor's format code points to. The Full bit is set aside for
// either family: 0x30 names the riverstone table here, though the CMF analysis accepts no such descriptor.
std::string cmf_family(uint32_t format) {
    const uint32_t family_code = format & ~cmf_descriptor::FULL_FORMAT_BIT;
    if (family_code == cmf_descriptor::LITE_FORMAT) return "tolven";
    if (family_code == cmf_descriptor::RIVERSTONE_FORMAT) return "riverstone";
    return "";
}

}  // namespace

std::string RUROZE_BITSTREAM_ANALYZER::get_opn_info(unsigned char* data, unsigned int size) {
    RUROZE_CHECK(data != nullptr && size >= 2 * _4K_SIZE_ && size % _4K_SIZE_ == 0,
                 "data != NULL && size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0");
    std::string result;
    uint32_t main_count = 0;
    const unsigned char* cmf = nullptr;
    uint64_t noted_id = 0;
    uint32_t noted_checksum = 0;
    for (uint64_t off = 0; off < size;) {
        const unsigned char* section = data + off;
        const uint32_t magic = get_dword(section);
        uint32_t section_size = 0;
        if (magic == section_magic::CMF) {
            section_size = get_dword(section + CMF_SECTION_SIZE);
            if (cmf == nullptr) cmf = section;
        } else if (magic == section_magic::DESCRIPTOR) {
            section_size = get_dword(section + section_descriptor::SIZE);
        } else {
            return "";
        }
        if (section_size < 2 * _4K_SIZE_ || section_size % _4K_SIZE_ != 0 || off + section_size > size) return "";
        bool stop = false;
        if (magic == section_magic::DESCRIPTOR) {
            const std::string name = PGM_COMMON::get_null_termination_string(section + section_descriptor::TYPE,
                                                                             section_descriptor::TYPE_SIZE);
            const uint64_t opn_id = get_qword(section + OPN_ID);
            const uint32_t checksum = get_dword(section + main_descriptor::SOF_CHECKSUM);
            if (PGM_COMMON::compare_strings(name, MAIN_SECTION_NAMES, false)) {
                ++main_count;
                if (result.empty()) {
                    noted_id = opn_id;
                    noted_checksum = checksum;
                    bool looked_up = false;
                    result = part_of(opn_id, looked_up);
                    stop = looked_up && result.empty();
                } else {
                    stop = opn_id == noted_id && checksum != noted_checksum;
                }
            } else {
                stop = !PGM_COMMON::compare_strings(name, {"CERT"}, false);
            }
        }
        if (stop) return "";
        off += section_size;
    }
    if (result.empty() && cmf != nullptr && main_count == 0 && cfg_is_on("RUROZE_ALLOW_CMF_IN_RBF", false)) {
        const std::string family = cmf_family(get_dword(cmf + cmf_descriptor::FORMAT));
        if (family.empty()) return "";
        const std::string device = RUROZE_COMMON_FIRMWARE::get_device(
            family, get_dword(cmf + cmf_descriptor::JTAG_ID), get_dword(cmf + cmf_descriptor::JTAG_MASK), true, false);
        if (!device.empty()) result = PGMDEV_MGR::get_part_name_from_pcf(device);
    }
    return result;
}
