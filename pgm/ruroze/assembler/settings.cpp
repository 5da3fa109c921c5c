// The SETTINGS element: the schema a description is checked against, the SDM's feature level, and
// the settings that one section is built with.

#include <map>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/msg/pgm_common_msg.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr const char* SCHEMA_FOLDER = "xsd/";
constexpr const char* SCHEMA_SUFFIX = "_bitstream_asm_rbf.xsd";

// Device PCFs whose SDM has the LITE feature level; every other one has the FULL level.
const std::vector<std::string> LITE_SDM_DEVICES = {"kx_miniminichip", "kx_minichip", "kx5"};

// The generator's 2D-compression code: bit 0 CRAM, bit 1 ERAM, bit 3 the TARGET variant, bit 4 the
// ADVANCE variant. A SEMI variant has the code of its plain form; the section builder tells them apart.
namespace two_d_code {
constexpr uint32_t CRAM = 0x01;
constexpr uint32_t ERAM = 0x02;
constexpr uint32_t TARGET = 0x08;
constexpr uint32_t ADVANCE = 0x10;
}  // namespace two_d_code

// ON gives 0x01 | 0x02 = 0x03, ADVANCE_ON gives 0x13 and CRAM_ONLY_TARGET_ON gives 0x09. An
// ERAM-only ADVANCE variant has no entry, and a value without an entry is refused by the lookup
// rather than given a default code.
const std::map<PGM_COMMON_XML_ENUM, uint32_t> TWO_D_COMPRESSION_CODES = {
    {PGM_COMMON_XML_ENUM_OFF, 0},
    {PGM_COMMON_XML_ENUM_ON, two_d_code::CRAM | two_d_code::ERAM},
    {PGM_COMMON_XML_ENUM_SEMI_ON, two_d_code::CRAM | two_d_code::ERAM},
    {PGM_COMMON_XML_ENUM_TARGET_ON, two_d_code::CRAM | two_d_code::ERAM | two_d_code::TARGET},
    {PGM_COMMON_XML_ENUM_SEMI_TARGET_ON, two_d_code::CRAM | two_d_code::ERAM | two_d_code::TARGET},
    {PGM_COMMON_XML_ENUM_ADVANCE_ON, two_d_code::CRAM | two_d_code::ERAM | two_d_code::ADVANCE},
    {PGM_COMMON_XML_ENUM_SEMI_ADVANCE_ON, two_d_code::CRAM | two_d_code::ERAM | two_d_code::ADVANCE},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_ON, two_d_code::CRAM},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ON, two_d_code::CRAM},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_TARGET_ON, two_d_code::CRAM | two_d_code::TARGET},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_TARGET_ON, two_d_code::CRAM | two_d_code::TARGET},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_ADVANCE_ON, two_d_code::CRAM | two_d_code::ADVANCE},
    {PGM_COMMON_XML_ENUM_CRAM_ONLY_SEMI_ADVANCE_ON, two_d_code::CRAM | two_d_code::ADVANCE},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_ON, two_d_code::ERAM},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_ON, two_d_code::ERAM},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_TARGET_ON, two_d_code::ERAM | two_d_code::TARGET},
    {PGM_COMMON_XML_ENUM_ERAM_ONLY_SEMI_TARGET_ON, two_d_code::ERAM | two_d_code::TARGET},
};

// The checking form of find_two_d_code: OFF is listed and gives 0, while a value without an entry
// fails the check with its XML word in the message.
uint32_t two_d_compression_code(PGM_COMMON_XML_ENUM value) {
    uint32_t code = 0;
    RUROZE_CHECKF(find_two_d_code(value, code), "Unsupported two_d_compression %s", xml_word(value));
    return code;
}

// Nothing is printed unless the code runs as the standalone executable, so a caller has to correct
// the setting itself and not count on the message being seen.
void warn(const char* text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

// The texts that a section's settings take: the description's SETTINGS element where it gives an
// attribute, the section's own attributes over that; an empty text keeps the default.
std::vector<std::string> merged_setting_texts(const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS& settings,
                                              const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* description_settings,
                                              const std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& section_attributes) {
    // The result runs parallel to settings.attribute_info: the text at index i belongs to
    // attribute i, and starts out empty.
    std::vector<std::string> texts(settings.attribute_info.size());
    if (description_settings != nullptr) {
        // Both lists are read with the same index below, so they must have the same length.
        RUROZE_CHECK(description_settings->attribute_info.size() == texts.size(),
                     "description_settings->attribute_info.size() == settings.attribute_info.size()");
        // Entries before FIRST_OWN_ATTRIBUTE stay empty, so the attributes ahead of the element's
        // own ones are not overwritten.
        for (size_t i = PGM_COMMON_XML_ELEMENT::FIRST_OWN_ATTRIBUTE; i < texts.size(); ++i) {
            const std::string& value = description_settings->attribute_info[i].value;
            if (!value.empty()) texts[i] = value;
        }
    }
    for (const PGM_COMMON_XML_ATTRIBUTE_INFO& attribute : section_attributes) {
        const int32_t index = settings.get_attribute_index(attribute.name);
        // The comparison is signed, so that a negative index is skipped too; as an unsigned number
        // it would look like a huge valid position. Section attributes that are not settings are
        // passed over here without an error.
        if (index < static_cast<int32_t>(PGM_COMMON_XML_ELEMENT::FIRST_OWN_ATTRIBUTE)) continue;
        // Unlike the description's values, an empty text is stored as well. If the description
        // gives ON and the section gives an empty text, the entry becomes empty and the default
        // stays. When a name occurs twice, the later one wins.
        texts[static_cast<size_t>(index)] = attribute.value;
    }
    return texts;
}

}  // namespace

// The mode is the position of the word in the list: OFF is 0, ON 1, FULL 2 and FRAGMENTED 3. The
// order is therefore part of the encoding, and initialize_and_checking relies on OFF being 0.
uint32_t s4_mode_of(PGM_COMMON_XML_ENUM value) {
    static const std::vector<std::string> S4_MODES = {"OFF", "ON", "FULL", "FRAGMENTED"};
    return RUROZE_COMMON::convert_string_to_linear_index(false, __FILE__, __LINE__, xml_word(value), S4_MODES);
}

// Reports an unlisted value by returning false and leaves code as it was, so a caller must test
// the result before it uses the code.
bool find_two_d_code(PGM_COMMON_XML_ENUM value, uint32_t& code) {
    const auto found = TWO_D_COMPRESSION_CODES.find(value);
    if (found == TWO_D_COMPRESSION_CODES.end()) return false;
    code = found->second;
    return true;
}

// An explicit family takes precedence and is only simplified; without one the family is derived
// from the device. The parts are joined with no separator added, so the programmer folder has to
// end with its own. A family text of abc ends the path with xsd/abc_bitstream_asm_rbf.xsd.
std::string RUROZE_FAMILY_VAR1::get_xsd_file() const {
    const std::string family = m_argument->family_pcf.empty()
                                   ? RUROZE_COMMON_DEV::get_pcf_family_pcf(m_argument->device_pcf, true)
                                   : RUROZE_COMMON_DEV::simplify_family_name(m_argument->family_pcf);
    return PGM_COMMON::pgm_get_common_programmer() + SCHEMA_FOLDER + family + SCHEMA_SUFFIX;
}

// Settles m_sdm_feature to LITE or FULL, which initialize_and_checking and create_sub_block both
// demand, so it has to run before them. With null settings the member's present value is the
// input: AUTO is resolved from the device, and a value already settled is kept.
void RUROZE_FAMILY_VAR1::get_sdm_feature(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings) {
    if (settings != nullptr) m_sdm_feature = settings->attribute.sdm_feature;
    RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_AUTO || m_sdm_feature == PGM_COMMON_XML_ENUM_LITE ||
                     m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_AUTO || m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || "
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
    if (m_sdm_feature != PGM_COMMON_XML_ENUM_AUTO) return;
    m_sdm_feature = PGM_COMMON::compare_strings(m_argument->device_pcf, LITE_SDM_DEVICES, true)
                        ? PGM_COMMON_XML_ENUM_LITE
                        : PGM_COMMON_XML_ENUM_FULL;
}

// Merges the texts into settings, then fills the generator's top-level parameters from the result.
// create_sub_block later copies the test mode, PR mode and family from those parameters, so they
// must be filled before sub-blocks are made. The section's type name selects the PR, ASIC and TEST
// modes.
void RUROZE_FAMILY_VAR1::initialize_and_checking(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS& settings,
                                                 PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* description_settings,
                                                 std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes) {
    RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    RUROZE_CHECK(m_tracker != nullptr, "m_tracker != NULL");

    // The merge is written into the caller's object, so the caller also sees the merged values
    // afterwards. It must come before any attribute is read below.
    PGM_COMMON_XML::overwrite_attribute_string(&settings,
                                               merged_setting_texts(settings, description_settings, attributes));
    const auto& merged = settings.attribute;
    const std::string& section = m_tracker->bitstream_type_name;

    FBGEN_MGR_PARAM* param = m_generator->get_mgr_param();
    RUROZE_CHECK(param != nullptr, "param != NULL");
    param->compression = merged.compression;
    param->s4_mode = s4_mode_of(merged.enable_s4);
    // The dummy flag counts only while S4 is enabled: with enable_s4 OFF it is false whatever the
    // attribute says.
    param->dummy_s4 = merged.enable_s4 != PGM_COMMON_XML_ENUM_OFF && merged.dummy_s4;
    // Cleared first because the branch for compression OFF does not write it, and a code already
    // in the parameters would otherwise remain.
    param->kx_2d_compression = 0;
    if (!merged.compression && merged.two_d_compression != PGM_COMMON_XML_ENUM_OFF) {
        warn("Compression is OFF but 2D compression is ON, force 2D compression to OFF");
        // The parameter is already 0 here; this write brings the settings object into line with
        // it.
        settings.write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM_OFF);
    } else if (merged.compression) {
        // With compression ON, a 2D setting of OFF also comes through here and gets code 0 from
        // the table.
        param->kx_2d_compression = two_d_compression_code(merged.two_d_compression);
    }
    param->gzip_store_mode = merged.compression && merged.gzip_store_mode;
    bool gzip_vexlar_mode = false;
    set_gzip_vexlar_mode(gzip_vexlar_mode, merged.compression, merged.gzip_vexlar_mode);
    param->gzip_vexlar_mode = gzip_vexlar_mode;
    // PR and ASIC sections both use the sparse mode; other section types use none.
    param->pr_mode = (section == "PR" || section == "ASIC") ? FBGEN_KX_PR_SPARSE : FBGEN_KX_PR_NONE;
    param->sdm_full_feature = m_sdm_feature == PGM_COMMON_XML_ENUM_FULL;
    param->fbgen_family = RUROZE_COMMON_DEV::get_fbgen_family(m_argument->family_pcf);
    param->cram_high_voltage = merged.cram_high_voltage;
    param->asic_mode = section == "ASIC";
    param->kx_cnoc_test_mode = section == "TEST";

    // Only the FULL SDM takes 2D-compressed CRAM without S4 redundancy.
    RUROZE_CHECK(!((param->kx_2d_compression & two_d_code::CRAM) != 0 && param->s4_mode == 0 &&
                   m_sdm_feature == PGM_COMMON_XML_ENUM_LITE),
                 "Illegal setting to turn ON 2d compression but turn OFF S4 redundancy");

    // Handed to the tracker last, once the combination of settings has passed the checks.
    m_tracker->hash = merged.hash;
}
