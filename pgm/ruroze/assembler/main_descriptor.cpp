// The main descriptor of a finished main section: every field that the section, the device, the
// firmware and the design's options decide, the pin, power and flash tables, the pause points and the
// slot tables, then the description's overrides, the check word and the digest in the signature
// descriptor. The fields lie where the generator's block "KX_MAIN_DESCR" places them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "h/npcf_ob_data_type.h"
#include "host/common/pgm_common.h"
#include "host/device/pgmdev.h"
#include "host/msg/pgm_common_msg.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/flash_power_format.h"
#include "pgm/ruroze/blocks/main_descriptor_tables.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"

using block_4k::_4K_SIZE_;
using npcf_ob::kind_of;
namespace tables = main_descriptor_tables;

namespace {

// Whether a bitstream condition holds a word, by the word's bit.
bool holds_word(uint64_t condition, std::string_view word) {
    return (condition & condition_bit(word)) != 0;
}

constexpr const char* MAIN_DESCR_BLOCK = "KX_MAIN_DESCR";
constexpr uint32_t HASH_SIZE = 32;
constexpr uint32_t SECTION_TYPE_SIZE = 4;
constexpr uint32_t COMPATIBLE_ID_BYTES = 12;  // three identities of four bytes
constexpr uint32_t NO_PR_REGION = 0xFFFFFFFF;
constexpr uint32_t REGION_ID_DIGITS = 6;
constexpr uint32_t UNIT_TEST_TOOL_VERSION = 0xFFFFFFFF;
constexpr uint32_t MAX_RSU_RETRY = 3;

using HASH_BUFFER = std::unique_ptr<uint8_t[]>;

bool is_kind(const std::string& kind, std::initializer_list<const char*> kinds) {
    for (const char* k : kinds) {
        if (kind == k) return true;
    }
    return false;
}

bool is_io_like(const std::string& kind) {
    return is_kind(kind, {"IO", "HPIO", "DCIO"});
}

// The shift of a region id: 4 for each zero hexadecimal digit below the lowest non-zero one of its low
// six digits; a zero digit above a non-zero one makes the id invalid.
uint8_t region_id_shift(uint32_t id) {
    uint8_t shift = 0;
    bool seen_non_zero = false;
    for (uint32_t digit = 0; digit < REGION_ID_DIGITS; ++digit) {
        const bool zero = ((id >> (4 * digit)) & 0xF) == 0;
        if (!zero) {
            seen_non_zero = true;
        } else {
            RUROZE_CHECK(!seen_non_zero, "Invalid PRPOF ID");
            shift = static_cast<uint8_t>(shift + 4);
        }
    }
    return shift;
}

// The slot tables of one descriptor while it is filled.
struct SLOT_TABLES {
    std::vector<uint8_t> provided;
    uint32_t provided_number = 0;
    std::vector<uint8_t> used;
    uint32_t used_number = 0;
};

}  // namespace

// The fill, step by step, on one descriptor.
class RUROZE_MAIN_DESCRIPTOR_FILL {
public:
    RUROZE_MAIN_DESCRIPTOR_FILL(RUROZE_FAMILY_VAR1& assembler, uint8_t* main_data, FBGEN_IBLOCK* block)
        : m_assembler(assembler),
          m_main_data(main_data),
          m_block(block),
          m_kind(assembler.m_tracker->bitstream_type_name),
          m_condition(assembler.m_bitstream_condition) {}

    void word(uint32_t field, uint32_t value) const {
        uint8_t bytes[4];
        put_dword(bytes, value);
        m_assembler.update_main_descriptor(m_main_data, bytes, sizeof(bytes), m_block, field);
    }
    void qword(uint32_t field, uint64_t value) const {
        uint8_t bytes[8];
        put_dword(bytes, static_cast<uint32_t>(value));
        put_dword(bytes + 4, static_cast<uint32_t>(value >> 32));
        m_assembler.update_main_descriptor(m_main_data, bytes, sizeof(bytes), m_block, field);
    }
    void bytes(uint32_t field, const uint8_t* value, uint32_t size) const {
        m_assembler.update_main_descriptor(m_main_data, value, size, m_block, field);
    }

    // The byte offset of a table field, with room for size bytes before the check word. A table is
    // placed only after this test, so that none runs past the descriptor.
    uint32_t table_offset(uint32_t field, uint32_t size, bool test_byte_offset) const {
        uint32_t width = 0;
        const uint32_t ob_index = m_assembler.get_main_descriptor_field(m_block, field, width);
        RUROZE_CHECKF(width != 0, "Main descriptor has no field %s",
                      std::string(NPCF_OB_DATA_TYPE_NAMES[field]).c_str());
        // The flash table's test is on its byte offset, the others' on the bit position.
        const uint32_t tested = test_byte_offset ? ob_index / 8 : ob_index;
        RUROZE_CHECK((tested % 8) == 0, "(ob_index % 8) == 0");
        const uint32_t offset = ob_index / 8;
        RUROZE_CHECKF(uint64_t(offset) + size <= block_4k::CRC,
                      "Table %s of %u bytes at byte %u runs past the main descriptor",
                      std::string(NPCF_OB_DATA_TYPE_NAMES[field]).c_str(), size, offset);
        return offset;
    }

    void ordering_code() const;
    void sof_checksum() const;
    void section_type_and_size() const;
    void firmware_facts() const;
    void identities(uint32_t id, uint32_t mask) const;
    void io_tables(PB::OPTIONS* option) const;
    void design_hash() const;
    void slot_entries(PB::OPTIONS* option);
    void mode_flags(PGM_COMMON_XML_ENUM hash) const;
    void tool_version() const;
    void security(PB::OPTIONS* option) const;
    uint32_t pause_points() const;
    void section_hash() const;
    void place_slot_tables(uint32_t vary_address);
    void seal() const;

private:
    void add_slot(bool provided, uint8_t shift, uint32_t id, const uint8_t* hash, const char* slot) {
        if (provided) {
            m_assembler.update_provided_used_slot_table(m_slots.provided_number, m_slots.provided, shift, id, hash,
                                                        slot);
        } else {
            m_assembler.update_provided_used_slot_table(m_slots.used_number, m_slots.used, shift, id, hash, slot);
        }
    }
    void anti_tamper(const PB::OPTIONS_ANTI_TAMPER& at) const;
    void place_slot_table(const std::vector<uint8_t>& table, uint32_t number, uint32_t table_field,
                          uint32_t offset_field, uint32_t number_field, uint32_t* vary_address) const;

    RUROZE_FAMILY_VAR1& m_assembler;
    uint8_t* m_main_data;
    FBGEN_IBLOCK* m_block;
    const std::string& m_kind;
    uint64_t m_condition;
    SLOT_TABLES m_slots;
};

void RUROZE_MAIN_DESCRIPTOR_FILL::ordering_code() const {
    const std::string& device_name = m_assembler.m_device_name;
    if (!m_assembler.m_argument->write_opn || device_name.empty()) return;
    const uint32_t e = PGMDEV_MGR::get_opn_enum(device_name);
    if (e != PGMDEV_MGR::NO_OPN_ENUM) {
        qword(kind_of("OPN_ENUM"), uint64_t(e) + 1);
        return;
    }
    const uint64_t h = PGMDEV_MGR::get_opn_hash(device_name);
    if (h == PGMDEV_MGR::NO_OPN_HASH) return;
    qword(kind_of("OPN_ENUM"), h);
    qword(kind_of("OPN_ENUM0"), h >> 30);
    qword(kind_of("OPN_ENUM_REVISION"), 1);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::sof_checksum() const {
    if (m_assembler.m_sof_reader == nullptr) return;
    const auto* info = static_cast<RUROZE_SOF_READER*>(m_assembler.m_sof_reader)->get_device_info();
    bool found = false;
    const uint32_t crc = info->feature_info.dword_map.get_value("crc", &found, false, 0);
    if (found) word(kind_of("SOF_CHECKSUM"), crc);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::section_type_and_size() const {
    RUROZE_CHECK(!m_kind.empty() && m_kind.size() <= SECTION_TYPE_SIZE,
                 "m_tracker->bitstream_type_name.size() > 0 && m_tracker->bitstream_type_name.size() <= 4");
    uint8_t type[SECTION_TYPE_SIZE] = {};
    std::copy(m_kind.begin(), m_kind.end(), type);
    bytes(kind_of("SECTION_TYPE"), type, sizeof(type));
    const uint64_t size = uint64_t(m_assembler.m_section_bitstream->size()) * _4K_SIZE_;
    RUROZE_CHECK(size <= 0xFFFFFFFF, "section size < 4 GB");
    word(kind_of("SECTION_SIZE"), static_cast<uint32_t>(size));
}

void RUROZE_MAIN_DESCRIPTOR_FILL::firmware_facts() const {
    word(kind_of("CMF_VERSION"), m_assembler.m_cmf_version);
    word(kind_of("DATA_STRUCTURE_HASH"), m_assembler.m_cmf_data_structure_hash);
    word(kind_of("CMF_BUILD_NUMBER"), m_assembler.m_cmf_build_number);
    word(kind_of("FIRMWARE_FILE_HASH"), m_assembler.m_cmf_firmware_file_hash);
    bytes(kind_of("INTERNAL_DATASTRUCTURE_HASH"), m_assembler.m_cmf_internal_data_structure_hash,
          sizeof(m_assembler.m_cmf_internal_data_structure_hash));
}

void RUROZE_MAIN_DESCRIPTOR_FILL::identities(uint32_t id, uint32_t mask) const {
    word(kind_of("JTAGID_VALUE"), id);
    word(kind_of("JTAGID_MASK"), mask);
    const RUROZE_DIE_INFO* die = m_assembler.m_die_info;
    RUROZE_CHECK(die != nullptr && die->compat_id != nullptr && die->compat_id_mask != nullptr &&
                     die->MAX_BYTE >= COMPATIBLE_ID_BYTES,
                 "m_die_info != NULL && m_die_info->MAX_BYTE >= 12");
    const uint32_t fields[][2] = {{kind_of("COMPATIBLE_ID0_VALUE"), kind_of("COMPATIBLE_ID0_MASK")},
                                  {kind_of("COMPATIBLE_ID1_VALUE"), kind_of("COMPATIBLE_ID1_MASK")},
                                  {kind_of("COMPATIBLE_ID2_VALUE"), kind_of("COMPATIBLE_ID2_MASK")}};
    for (uint32_t i = 0; i < 3; ++i) {
        bytes(fields[i][0], die->compat_id + 4 * i, 4);
        bytes(fields[i][1], die->compat_id_mask + 4 * i, 4);
    }
}

void RUROZE_MAIN_DESCRIPTOR_FILL::io_tables(PB::OPTIONS* option) const {
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR* element = m_assembler.m_tracker->main_descriptor;
    if (!is_io_like(m_kind)) {
        RUROZE_CHECK(element->pin_table.empty(), "m_tracker->main_descriptor->pin_table.size() == 0");
        RUROZE_CHECK(element->power_table.empty(), "m_tracker->main_descriptor->power_table.size() == 0");
        RUROZE_CHECK(element->qspi_table.empty(), "m_tracker->main_descriptor->qspi_table.size() == 0");
        return;
    }
    const uint32_t pin_offset = table_offset(kind_of("PIN_FUNCTIONS"), tables::PIN_COUNT, false);
    uint8_t* pin_data = m_main_data + pin_offset;
    m_assembler.update_pin_table(option, pin_data);
    word(kind_of("PIN_TABLE_OFFSET"), pin_offset);

    const uint32_t power_offset = table_offset(kind_of("POWER_TABLE"), power_table::SIZE, false);
    uint8_t* power_data = m_main_data + power_offset;
    m_assembler.update_power_table(option, power_data);
    word(kind_of("POWER_TABLE_OFFSET"), power_offset);

    const uint32_t qspi_offset = table_offset(kind_of("QSPI_TABLE"), qspi_table::MOST_SIZE, true);
    uint8_t* qspi_data = m_main_data + qspi_offset;
    m_assembler.update_qspi_table(option, qspi_data);
    word(kind_of("CONFIGURATION_TABLE_OFFSET"), qspi_offset);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::design_hash() const {
    if (!is_kind(m_kind, {"CORE", "PR"}) || m_assembler.m_sof_reader == nullptr) return;
    const auto* info = static_cast<RUROZE_SOF_READER*>(m_assembler.m_sof_reader)->get_device_info();
    bool found = false;
    const std::vector<unsigned char> hash = info->feature_info.bytes_map.get_value("design_hash", &found, false, {});
    if (!found || hash.empty()) return;
    // A hash shorter than the field fills its low bytes; the rest is zero.
    bytes(kind_of("DESIGN_HASH"), hash.data(), static_cast<uint32_t>(hash.size()));
    print_external_info(
        m_assembler.m_msgs, 0, 1, "Design hash is %s",
        PGM_COMMON::convert_byte_array_to_standard_hex_string(hash.data(), static_cast<uint32_t>(hash.size())).c_str());
}

void RUROZE_MAIN_DESCRIPTOR_FILL::slot_entries(PB::OPTIONS* option) {
    const bool io = m_kind == "IO";
    if ((io && !holds_word(m_condition, "PERIPH")) || m_kind == "CORE" ||
        (m_kind == "HPS" && holds_word(m_condition, "FPGA_FIRST"))) {
        const HASH_BUFFER h(m_assembler.get_io_hash(option));
        if (h) add_slot(io, 0, 0, h.get(), "IO");
    }
    if ((holds_word(m_condition, "HPS_FIRST_HPS_PHASE") && is_kind(m_kind, {"HPIO", "HPS"})) ||
        (holds_word(m_condition, "HPS_FIRST_FPGA_PHASE") && io)) {
        const HASH_BUFFER h(m_assembler.get_hpio_hash(option));
        if (h) add_slot(m_kind == "HPIO", 0, 0, h.get(), "HPIO");
    }
    if (holds_word(m_condition, "CVP_CAPABLE") && io) {
        bool capable = false;
        const HASH_BUFFER h(m_assembler.get_cvp_hash(option, capable));
        RUROZE_CHECK(capable, "SOF must be CvP capabled");
        RUROZE_CHECK(h != nullptr, "This is CvP capabled SOF, Bitstream Assembler expects there is CvP hash");
        if (holds_word(m_condition, "PERIPH")) {
            add_slot(true, 0, 0, h.get(), "CVP");
        } else {
            RUROZE_CHECK(holds_word(m_condition, "FULL"), "m_bitstream_condition & BITSTREAM_IS_PHASE2");
            add_slot(true, 0, 0, h.get(), "CVP");
            add_slot(false, 0, 0, h.get(), "CVP");
        }
    }
    if (!is_kind(m_kind, {"CORE", "PR"})) return;
    const bool core = m_kind == "CORE";
    PB::OPTIONS* pr = m_assembler.get_pr_option();
    if (pr == nullptr || (pr->has_device() && pr->device().has_pr_region_slots() && !pr->device().pr_region_slots())) {
        const uint8_t no_hash[HASH_SIZE] = {};
        add_slot(core, 0, NO_PR_REGION, no_hash, "PR");
        return;
    }
    bool first = true;
    for (const PB::OPTIONS_PRPOF_ID& prpof_id : pr->prpof_id()) {
        RUROZE_CHECK(prpof_id.hash().size() == HASH_SIZE, "prpof_id.hash().size() == 32");
        const auto* hash = reinterpret_cast<const uint8_t*>(prpof_id.hash().data());
        add_slot(core || !first, region_id_shift(prpof_id.id()), prpof_id.id(), hash, "PR");
        first = false;
    }
}

void RUROZE_MAIN_DESCRIPTOR_FILL::mode_flags(PGM_COMMON_XML_ENUM hash) const {
    word(kind_of("SECTION_MODE_FLAGS_HASH_MODE"), hash == PGM_COMMON_XML_ENUM_SHA_384 ? 1 : 0);
    const FBGEN_MGR_PARAM* param = m_assembler.m_generator->get_mgr_param();
    const bool riverstone = param->fbgen_family == FBGEN_KX_FAMILY_RIVERSTONE;
    word(kind_of("SECTION_MODE_FLAGS_TEST_MODE"), riverstone ? 1 : (param->kx_cnoc_test_mode != 0 ? 1 : 0));

    bool is_as_opn = false;
    if (m_assembler.m_sof_reader != nullptr) {
        const auto* info = static_cast<RUROZE_SOF_READER*>(m_assembler.m_sof_reader)->get_device_info();
        is_as_opn = info->feature_info.bool_map.get_value("is_as_opn", nullptr, false, false);
    }
    word(kind_of("NON_AS_DEVICE"),
         PGM_COMMON_INI::get_encrypted_boolean(PGM_COMMON_INI_DUMMY_BOOLEAN_NON_AS_DEVICE, !is_as_opn) ? 1 : 0);

    const uint32_t device_type = riverstone ? 2 : (m_assembler.m_sdm_feature == PGM_COMMON_XML_ENUM_FULL ? 1 : 0);
    word(kind_of("SECTION_MODE_FLAGS_DEVICE_TYPE"), device_type);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::tool_version() const {
    // Unit tests see the all-ones version, so that their bytes do not follow the tool's release.
    const uint32_t v =
        RUROZE_SETTING_MGR::is_unit_test() ? UNIT_TEST_TOOL_VERSION : PGM_COMMON::get_zorvane_full_version();
    word(kind_of("TOOL_VERSION"), (v & 0xFF000000) | ((v >> 4) & 0xF0000) | ((v >> 8) & 0xF00));
    word(kind_of("TOOL_BUILD_NUMBER"), v & 0xFFF);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::security(PB::OPTIONS* option) const {
    if (option == nullptr) return;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    if (device.has_fuse()) {
        const PB::OPTIONS_FUSE& fuse = device.fuse();
        const struct {
            bool present;
            uint32_t value;
            uint32_t field;
        } fuses[] = {
            {fuse.has_jtag_disable(), uint32_t(fuse.jtag_disable()), kind_of("SO_JTAG_DISABLE")},
            {fuse.has_secure_clock(), uint32_t(fuse.secure_clock()), kind_of("SO_SECURE_CLOCK")},
            {fuse.has_aes_key_update(), uint32_t(fuse.aes_key_update()), kind_of("SO_AES_KEY_UPDATE")},
            {fuse.has_virtual_efuse_disable(), uint32_t(fuse.virtual_efuse_disable()),
             kind_of("SO_VIRTUAL_EFUSE_DISABLE")},
            {fuse.has_security_efuse_crc_enable(), uint32_t(fuse.security_efuse_crc_enable()),
             kind_of("SO_SECURITY_EFUSE_CRC_ENABLE")},
            {fuse.has_hps_fpga_debug_disable(), uint32_t(fuse.hps_fpga_debug_disable()),
             kind_of("SO_HPS_FPGA_DEBUG_DISABLE")},
            {fuse.has_efuse_key_disable(), uint32_t(fuse.efuse_key_disable()), kind_of("SO_EFUSE_KEY_DISABLE")},
            {fuse.has_bbram_key_disable(), uint32_t(fuse.bbram_key_disable()), kind_of("SO_BBRAM_KEY_DISABLE")},
        };
        for (const auto& f : fuses) {
            if (f.present) word(f.field, m_assembler.get_security_fuse_value(f.value));
        }
    }
    if (device.has_scrambler_ratio()) {
        const uint32_t temp = device.scrambler_ratio();
        RUROZE_CHECK(temp == 0 || temp == 1 || temp == 2 || temp == 4 || temp == 8 || temp == 16 || temp == 32 ||
                         temp == 64 || temp == 0xFFFFFFFF,
                     "temp == 0 || temp == 1 || temp == 2 || temp == 4 || temp == 8 || temp == 16 || temp == 32 || "
                     "temp == 64 || temp == DWORD(-1)");
        word(kind_of("SCRAMBLER_RATIO"), temp);
    }
    const bool io_or_hpio = is_kind(m_kind, {"IO", "HPIO"});
    if (io_or_hpio && device.has_fuse_cancellation_permit()) {
        word(kind_of("FUSE_CANCELLATION_PERMIT"), device.fuse_cancellation_permit());
    }
    if (io_or_hpio && device.has_anti_tamper()) anti_tamper(device.anti_tamper());

    RUROZE_CHECK(device.has_sdm(), "option->device().has_sdm()");
    uint32_t retry = 0;
    if (device.sdm().has_remote_update_max_retry()) {
        const uint32_t temp = device.sdm().remote_update_max_retry();
        RUROZE_CHECK(temp <= MAX_RSU_RETRY, "temp >= 0 && temp <= 3");
        if (temp >= 2) retry = temp - 1;
    }
    word(kind_of("RSU_MAX_RETRY"), retry);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::anti_tamper(const PB::OPTIONS_ANTI_TAMPER& at) const {
    if (at.has_response_level()) {
        word(kind_of("ATO_GLOBAL_TAMPER_DETECTION_ENABLE"),
             m_assembler.get_anti_tamper_response_level(static_cast<uint32_t>(at.response_level())));
    }
    if (at.has_freq_tamper_detect_enable()) {
        word(kind_of("ATO_FREQ_TAMPER_DETECT_ENABLE"), at.freq_tamper_detect_enable() ? 1 : 0);
    }
    if (at.has_freq_diff_trigger_threshold()) {
        word(kind_of("ATO_FREQ_DIFF_TRIGGER_THRESHOLD"), at.freq_diff_trigger_threshold());
    }
    if (at.has_temp_tamper_detect_enable()) {
        word(kind_of("ATO_TEMP_TAMPER_DETECT_ENABLE"), at.temp_tamper_detect_enable() ? 1 : 0);
    }
    // Temperatures in eighths of a degree, two's complement.
    const auto temperature = [this](uint32_t field, int32_t temp) {
        RUROZE_CHECK(temp >= -128 && temp < 128, "int(temp) >= -128 && int(temp) < 128");
        word(field, static_cast<uint32_t>(temp * 8));
    };
    if (at.has_temp_upper_bound()) temperature(kind_of("ATO_TEMP_UPPER_BOUND_VALUE"), at.temp_upper_bound());
    if (at.has_temp_lower_bound()) temperature(kind_of("ATO_TEMP_LOWER_BOUND_VALUE"), at.temp_lower_bound());
    if (at.has_vccl_tamper_detect_enable()) {
        word(kind_of("ATO_VCCL_TAMPER_DETECT_ENABLE"), at.vccl_tamper_detect_enable() ? 1 : 0);
    }
    if (at.has_vccl_sdm_tamper_detect_enable()) {
        word(kind_of("ATO_VCCL_SDM_TAMPER_DETECT_ENABLE"), at.vccl_sdm_tamper_detect_enable() ? 1 : 0);
    }
    if (at.has_volt_diff_trigger_threshold()) {
        word(kind_of("ATO_VOLT_DIFF_TRIGGER_THRESHOLD"), at.volt_diff_trigger_threshold());
    }
}

uint32_t RUROZE_MAIN_DESCRIPTOR_FILL::pause_points() const {
    uint32_t width = 0;
    uint32_t vary_address = m_assembler.get_main_descriptor_field(m_block, kind_of("PAUSE_POINT_TABLE"), width) / 8;
    RUROZE_CHECKF(width != 0, "Main descriptor has no field %s", "PAUSE_POINT_TABLE");
    RUROZE_CHECK((vary_address % tables::VARIABLE_AREA_ALIGNMENT) == 0, "(vary_address % 8) == 0");
    const std::vector<uint32_t> points = m_assembler.search_pause_points();
    if (points.empty()) return vary_address;

    const auto block_count = static_cast<uint32_t>(m_assembler.m_section_bitstream->size());
    std::vector<uint32_t> words;
    words.reserve(points.size() + 1);
    for (const uint32_t p : points) words.push_back(p * _4K_SIZE_);
    if (points.back() != block_count) words.push_back(block_count * _4K_SIZE_);
    // The whole table is measured before a word of it is written.
    RUROZE_CHECK(uint64_t(vary_address) + uint64_t(words.size()) * tables::PAUSE_POINT_ENTRY_SIZE <=
                     tables::PAUSE_POINT_AREA_END,
                 "vary_address <= 1024");
    word(kind_of("PAUSE_POINT_TABLE_OFFSET"), vary_address);
    for (const uint32_t w : words) {
        put_dword(m_main_data + vary_address, w);
        vary_address += tables::PAUSE_POINT_ENTRY_SIZE;
    }
    return vary_address;
}

void RUROZE_MAIN_DESCRIPTOR_FILL::section_hash() const {
    const uint32_t start = m_assembler.m_tracker->found_signature_descriptor ? 2 : 1;
    word(kind_of("SECTION_HASH"), RUROZE_BITSTREAM_FORMAT::get_section_hash(m_assembler.m_section_bitstream, start));
}

void RUROZE_MAIN_DESCRIPTOR_FILL::place_slot_table(const std::vector<uint8_t>& table, uint32_t number,
                                                   uint32_t table_field, uint32_t offset_field, uint32_t number_field,
                                                   uint32_t* vary_address) const {
    if (table.empty()) return;
    const auto size = static_cast<uint32_t>(table.size());
    uint32_t offset = 0;
    if (vary_address == nullptr) {
        offset = table_offset(table_field, size, false);
    } else {
        offset = *vary_address;
        RUROZE_CHECK(uint64_t(offset) + size <= tables::VARIABLE_AREA_END, "vary_address <= 3072");
        *vary_address += size;
    }
    word(offset_field, offset);
    word(number_field, number);
    std::copy(table.begin(), table.end(), m_main_data + offset);
}

void RUROZE_MAIN_DESCRIPTOR_FILL::place_slot_tables(uint32_t vary_address) {
    const auto provided = static_cast<uint32_t>(m_slots.provided.size());
    const auto used = static_cast<uint32_t>(m_slots.used.size());
    RUROZE_CHECK((provided % 4) == 0, "(provided_slot_table.size() % 4) == 0");
    RUROZE_CHECK((used % 4) == 0, "(used_slot_table.size() % 4) == 0");
    const uint32_t room = tables::VARIABLE_AREA_END - vary_address;
    RUROZE_CHECKF(uint64_t(provided) + used <= room,
                  "Total data size reserved for provided and used table is %d Bytes, but found %d Bytes of provided "
                  "table and %d Bytes of used table",
                  room, provided, used);
    if (provided == 0) {
        RUROZE_CHECK(m_slots.provided_number == 0, "provided_slot_number == 0");
    } else {
        RUROZE_CHECK(m_slots.provided_number != 0, "provided_slot_number");
    }
    if (used == 0) {
        RUROZE_CHECK(m_slots.used_number == 0, "used_slot_number == 0");
    } else {
        RUROZE_CHECK(m_slots.used_number != 0, "used_slot_number");
    }
    const bool own_fields = provided <= tables::SLOT_TABLE_FIELD_SIZE && used <= tables::SLOT_TABLE_FIELD_SIZE;
    uint32_t* vary = own_fields ? nullptr : &vary_address;
    place_slot_table(m_slots.provided, m_slots.provided_number, kind_of("PROVIDED_SLOT_TABLE"),
                     kind_of("PROVIDED_SLOT_TABLE_OFFSET"), kind_of("PROVIDED_SLOT_NUMBER"), vary);
    place_slot_table(m_slots.used, m_slots.used_number, kind_of("USED_SLOT_TABLE"), kind_of("USED_SLOT_TABLE_OFFSET"),
                     kind_of("USED_SLOT_NUMBER"), vary);
    m_slots = SLOT_TABLES{};
}

void RUROZE_MAIN_DESCRIPTOR_FILL::seal() const {
    word(kind_of("SECTION_CRC32"), block_4k::compute_crc(m_main_data));
}

// The write-out hands each section its own copy of the addresses that follow it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::update_main_descriptor(PGM_COMMON_XML_ENUM hash, std::vector<uint32_t> addresses,
                                                std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks) {
    RUROZE_CHECK(m_tracker != nullptr && m_section_bitstream != nullptr,
                 "m_tracker != NULL && m_section_bitstream != NULL");
    if (!m_tracker->found_main_descriptor) {
        RUROZE_CHECK(m_tracker->main_descriptor == nullptr, "m_tracker->main_descriptor == NULL");
        return;
    }
    RUROZE_CHECK(m_tracker->main_descriptor_index == 0, "m_tracker->main_descriptor_index == 0");
    RUROZE_CHECK(m_generator != nullptr && m_tracker->main_descriptor != nullptr,
                 "m_generator != NULL && m_tracker->main_descriptor != NULL");
    FBGEN_IBLOCK* block = m_generator->get_block(MAIN_DESCR_BLOCK, 0);
    RUROZE_CHECK(block != nullptr, "main_desc_block != NULL");
    if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(0, "%s", "Updating main descriptor");
    PB::OPTIONS* option = get_sof_option();

    uint32_t id = 0;
    uint32_t mask = 0;
    const RUROZE_CMD_ARG& args = m_argument->cmd_args;
    const auto jtag_number = [](const std::string& text) {
        bool valid_jtag = false;
        const uint32_t value = PGM_COMMON::convert_string_to_dword(text, false, &valid_jtag);
        RUROZE_CHECK(valid_jtag, "valid_jtag");
        return value;
    };
    if (args.is_cmd_arg_defined("jtagid")) {
        id = jtag_number(args.get_cmd_arg("jtagid"));
        mask = 0xFFFFFFFF;
    } else {
        RUROZE_COMMON_DEV::get_part_jtag_info(m_device_name, m_argument->device_pcf, id, mask);
    }
    if (args.is_cmd_arg_defined("jtagmask")) mask = jtag_number(args.get_cmd_arg("jtagmask"));

    RUROZE_CHECK(m_tracker->main_descriptor_index < m_section_bitstream->size(),
                 "m_tracker->main_descriptor_index < m_section_bitstream->size()");
    RUROZE_BITSTREAM_BLOCK& main_block = m_section_bitstream->at(m_tracker->main_descriptor_index);
    RUROZE_CHECK(main_block.data != nullptr && main_block.size == _4K_SIZE_, "main descriptor block of 4096 bytes");
    uint8_t* main_data = main_block.data;

    RUROZE_MAIN_DESCRIPTOR_FILL fill(*this, main_data, block);
    fill.ordering_code();
    fill.sof_checksum();
    fill.section_type_and_size();
    fill.firmware_facts();
    fill.identities(id, mask);
    update_sdm_option(option, main_data, block);
    fill.io_tables(option);
    fill.design_hash();
    fill.slot_entries(option);
    fill.mode_flags(hash);
    fill.tool_version();
    fill.security(option);
    const uint32_t vary_address = fill.pause_points();
    if (!holds_word(m_bitstream_condition, "PERIPH")) set_hps_flags_and_bitstream_variables(block, main_data);
    fill.section_hash();
    fill.place_slot_tables(vary_address);
    if (!sblocks.empty()) {
        if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(0, "%s", "Overwriting main descriptor ...");
        overwrite_database(sblocks);
    }
    // Last but one, since the check word covers the overrides; the digest covers the check word.
    fill.seal();
    if (!m_tracker->found_signature_descriptor) return;
    const uint32_t signature_index = m_tracker->main_descriptor_index + 1;
    RUROZE_CHECK(
        signature_index < m_section_bitstream->size() && m_section_bitstream->at(signature_index).size == _4K_SIZE_,
        "signature descriptor block of 4096 bytes");
    RUROZE_COMMON::update_signature_block(main_data, m_section_bitstream->at(signature_index).data, signature_index,
                                          addresses);
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::search_pause_points() const {
    std::vector<uint32_t> points;
    RUROZE_CHECK(m_section_bitstream != nullptr, "m_section_bitstream != NULL");
    RUROZE_BISTREAM_BLOCK_TYPE previous = RUROZE_INVALID_BITSTREAM_BLOCK;
    for (uint32_t i = 0; i < m_section_bitstream->size(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& block = m_section_bitstream->at(i);
        if (block.pause_point) {
            if (previous == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK ||
                previous == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
                sof_warning("Found PausePoint right after %s Descriptor block%s, ignore it",
                            previous == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK ? "Main" : "Signature", "");
            } else {
                points.push_back(i + 1);
            }
        }
        previous = block.type;
    }
    return points;
}
