// The design's compile options as main-descriptor fields: clocks, the configuration scheme, error
// detection, the HPS set-up and the digests that tie a section to the IO design it was built with.
// Numbers reach the field writer as little-endian 32-bit words, flags as 0 or 1.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "h/npcf_ob_data_type.h"
#include "host/common/pgm_common.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using npcf_ob::kind_of;

constexpr uint32_t HASH_TEXT_SIZE = 64;
constexpr uint32_t HASH_SIZE = 32;
constexpr uint32_t MAX_OSC_CLK_1_FREQ = 0x0FFFFFFF;

// Stores one number through the shared field writer, which takes as many low bits as the field is
// wide: 5 in a 2-bit field would leave 1. A wider field gets zeros above bit 31, and a field of
// width 0 is passed over without an error.
void write_word(RUROZE_FAMILY_VAR1& assembler, uint8_t* main_data, FBGEN_IBLOCK* block, uint32_t field,
                uint32_t value) {
    uint8_t word[4];
    put_dword(word, value);
    assembler.update_main_descriptor(main_data, word, sizeof(word), block, field);
}

bool is_io_like(const std::string& kind) {
    return kind == "IO" || kind == "HPIO" || kind == "DCIO";
}

// Configuration schemes 0 to 5 as the SDM's image types; any other scheme is no type.
uint32_t configuration_image_type(uint32_t scheme) {
    // Several schemes share a type: 0, 1 and 5 all give 9, so the scheme cannot be told from the
    // field alone.
    switch (scheme) {
        case 0:
        case 1:
        case 5: return 9;
        case 2: return 14;
        case 3: return 13;
        case 4: return 8;
        default: return 0;
    }
}

// Each known code is a single bit, so a combination of codes is no width: 8 gives 40, while 3
// gives 0.
uint32_t ddr_width_bits(uint32_t code) {
    switch (code) {
        case 1: return 16;
        case 2: return 24;
        case 4: return 32;
        case 8: return 40;
        case 16: return 64;
        case 32: return 72;
        default: return 0;
    }
}

// A digest text of the options as its 32 bytes (array new; the caller frees it). The length check
// and the message carry the option's own name.
uint8_t* hash_bytes(std::string text, std::vector<RUROZE_MSG>* msgs, const char* size_check, const char* label) {
    // Two hex digits make one byte, hence 64 characters for 32 bytes.
    RUROZE_CHECK(text.size() == HASH_TEXT_SIZE, size_check);
    // The text is this function's own copy, so the options keep their spelling. The lambda takes
    // unsigned char because toupper is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    print_external_info(msgs, 0, 1, "%s hash is %s", label, text.c_str());
    // Exactly 64 digits give the 32 bytes; anything else gives none.
    uint8_t* hash = PGM_COMMON::convert_standard_hex_string_to_byte_array(text, HASH_SIZE);
    RUROZE_CHECK(hash != nullptr, "hash != NULL && byte_size == 32");
    return hash;
}

}  // namespace

// Callers have to test for null: it comes back with a warning when there is no reader, and without
// one from here when the reader itself has no options to give.
PB::OPTIONS* RUROZE_FAMILY_VAR1::get_sof_option() {
    if (m_sof_reader == nullptr) {
        sof_warning("%s", "Cannot locate PGMIO SOF Reader to get the option data");
        return nullptr;
    }
    // The cast is unchecked, so m_sof_reader has to point to a RUROZE_SOF_READER.
    return static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_option_data();
}

PB::OPTIONS* RUROZE_FAMILY_VAR1::get_pr_option() {
    if (m_sof_reader == nullptr) {
        sof_warning("%s", "Cannot locate PGMIO SOF Reader to get the pr option data");
        return nullptr;
    }
    return static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_pr_option_data();
}

// Hands out a pointer into the options message, which keeps ownership. Null stands both for no
// options and for options without an HPS part.
PB::OPTIONS_HPS* RUROZE_FAMILY_VAR1::get_sof_option_hps() {
    PB::OPTIONS* option = get_sof_option();
    if (option == nullptr) return nullptr;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    // The has_hps test comes first because mutable_hps would create an absent part, and the
    // options would from then on claim to have one.
    return option->device().has_hps() ? option->mutable_device()->mutable_hps() : nullptr;
}

// USERCODE comes from the reader's device info, so it is written even when option is null; the
// other fields need the options. Fields whose condition does not hold keep their bytes, such as
// the two clocks outside IO, HPIO and DCIO sections.
void RUROZE_FAMILY_VAR1::update_sdm_option(PB::OPTIONS* option, uint8_t* main_data, FBGEN_IBLOCK* block) {
    if (m_sof_reader != nullptr) {
        const auto* info = static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_device_info();
        write_word(*this, main_data, block, kind_of("USERCODE"),
                   info->feature_info.dword_map.get_value("jtag_user_code", nullptr, false, 0));
    }
    if (option == nullptr) return;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    const bool io_like = m_tracker != nullptr && is_io_like(m_tracker->bitstream_type_name);
    if (io_like) {
        RUROZE_CHECK(device.has_device_init_clock_hz(), "device.has_device_init_clock_hz()");
        // The limit is 28 bits, so 268435455 Hz is the highest clock accepted, and a larger one
        // does not reach the field.
        RUROZE_CHECK(device.device_init_clock_hz() <= MAX_OSC_CLK_1_FREQ, "value <= 0xFFFFFFF");
        write_word(*this, main_data, block, kind_of("OSC_CLK_1_FREQ"), device.device_init_clock_hz());
    }

    // An absent sdm part reads as an empty default message, so the next check also fails when the
    // whole part is missing.
    const PB::OPTIONS_SDM& sdm = device.sdm();
    RUROZE_CHECK(sdm.has_seu_enable() && sdm.has_seu_auto_correction_enable(),
                 "device.sdm().has_seu_enable() && device.sdm().has_seu_auto_correction_enable()");
    // Becomes 1 only when correction and detection are both on. Correction without detection gives
    // a message and 0. The field is written in either case, so no earlier value survives.
    uint32_t lsm_flags = 0;
    if (sdm.seu_auto_correction_enable()) {
        if (sdm.seu_enable()) {
            lsm_flags = 1;
        } else {
            print_external_info(m_msgs, 1, 0, "%s",
                                "Internal scrubbing will not be enabled when error detection is disabled");
        }
    }
    write_word(*this, main_data, block, kind_of("LSM_FLAGS"), lsm_flags);

    RUROZE_CHECK(device.has_configuration_scheme(), "device.has_configuration_scheme()");
    write_word(*this, main_data, block, kind_of("CONFIGURATION_IMAGE_TYPE"),
               configuration_image_type(device.configuration_scheme()));

    if (io_like) {
        RUROZE_CHECK(device.has_active_serial_clock_hz(), "device.has_active_serial_clock_hz()");
        write_word(*this, main_data, block, kind_of("AS_CLK"), device.active_serial_clock_hz());
    }

    // An absent option counts as off. Injection also depends on detection: injection on with
    // seu_enable off gives a message and writes 0.
    uint32_t fault_injection = 0;
    if (sdm.has_fault_injection()) {
        RUROZE_CHECK(sdm.has_seu_enable(), "device.sdm().has_seu_enable()");
        if (sdm.fault_injection()) {
            if (sdm.seu_enable()) {
                fault_injection = 1;
            } else {
                print_external_info(m_msgs, 1, 0, "%s",
                                    "Fault injection will not be enabled when error detection is disabled");
            }
        }
    }
    write_word(*this, main_data, block, kind_of("ENABLE_FAULT_INJECTION"), fault_injection);

    // Written only in this case; otherwise the field keeps what the descriptor already holds.
    if (m_asic == RUROZE_BYTE_BOOLEAN_TRUE)
        write_word(*this, main_data, block, kind_of("ENABLE_FULL_CHIP_OFFLOAD_FIRMWARE"), 1);
}

// Returns its argument unchanged; the work is in the check, which stops a number outside the four
// listed states before the caller can use it.
uint32_t RUROZE_FAMILY_VAR1::get_security_fuse_value(uint32_t value) const {
    RUROZE_CHECK(value == PB::OPTIONS_FUSE::OFF || value == PB::OPTIONS_FUSE::ON ||
                     value == PB::OPTIONS_FUSE::ON_STICKY || value == PB::OPTIONS_FUSE::ON_CHECK,
                 "option_fuse_value == ::PB::OPTIONS_FUSE::OFF || option_fuse_value == ::PB::OPTIONS_FUSE::ON || "
                 "option_fuse_value == ::PB::OPTIONS_FUSE::ON_STICKY || option_fuse_value == "
                 "::PB::OPTIONS_FUSE::ON_CHECK");
    return value;
}

// Testing the upper end is enough for an unsigned level as long as TYPEV stays the highest
// enumerator and the levels have no gaps.
uint32_t RUROZE_FAMILY_VAR1::get_anti_tamper_response_level(uint32_t value) const {
    RUROZE_CHECK(value <= PB::OPTIONS_ANTI_TAMPER::TYPEV,
                 "option_fuse_value == ::PB::OPTIONS_ANTI_TAMPER::DISABLE || option_fuse_value == "
                 "::PB::OPTIONS_ANTI_TAMPER::HIDDEN_DISABLE || option_fuse_value == ::PB::OPTIONS_ANTI_TAMPER::TYPEII "
                 "|| option_fuse_value == ::PB::OPTIONS_ANTI_TAMPER::TYPEIII || option_fuse_value == "
                 "::PB::OPTIONS_ANTI_TAMPER::TYPEIV || option_fuse_value == ::PB::OPTIONS_ANTI_TAMPER::TYPEV");
    return value;
}

// Null means no options or no IO digest, and neither is an error; a digest that is present but
// malformed fails in hash_bytes. The caller frees a non-null result with delete[].
uint8_t* RUROZE_FAMILY_VAR1::get_io_hash(PB::OPTIONS* option) {
    if (option == nullptr) return nullptr;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    if (!option->device().has_io_hash()) return nullptr;
    return hash_bytes(option->device().io_hash(), m_msgs, "io_hash.size() == 64", "IO");
}

uint8_t* RUROZE_FAMILY_VAR1::get_hpio_hash(PB::OPTIONS* option) {
    if (option == nullptr) return nullptr;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    // The digest of the HPS IO goes first. The plain IO digest stands in when that one is absent,
    // and it is then announced under the same HPS IO label.
    if (device.has_hps_io_hash()) {
        return hash_bytes(device.hps_io_hash(), m_msgs, "hps_io_hash.size() == 64", "HPS IO");
    }
    if (device.has_io_hash()) {
        return hash_bytes(device.io_hash(), m_msgs, "hps_io_hash.size() == 64", "HPS IO");
    }
    return nullptr;
}

// Stricter than the other digest getters: once there are options, the flag and the digest must
// both be present. With null options, capable keeps the caller's value. The digest is returned
// even when capable comes out false, so the caller has to look at both.
uint8_t* RUROZE_FAMILY_VAR1::get_cvp_hash(PB::OPTIONS* option, bool& capable) {
    if (option == nullptr) return nullptr;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    RUROZE_CHECK(device.has_cvp_capable(), "option->device().has_cvp_capable()");
    RUROZE_CHECK(device.has_cvp_hash(), "option->device().has_cvp_hash()");
    capable = device.cvp_capable();
    return hash_bytes(device.cvp_hash(), m_msgs, "cvp_hash.size() == 64", "CvP");
}

// Without an input file, options or an HPS part the call ends early and leaves the HPS fields as
// they were.
void RUROZE_FAMILY_VAR1::set_hps_flags_and_bitstream_variables(FBGEN_IBLOCK* block, uint8_t* main_data) {
    RUROZE_CHECK(block != nullptr && main_data != nullptr, "main_desc_block != NULL && main_data != NULL");
    if (m_input_file == nullptr) return;
    PB::OPTIONS* option = get_sof_option();
    if (option == nullptr) return;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    if (!option->device().has_hps()) return;
    const PB::OPTIONS_HPS& hps = option->device().hps();

    RUROZE_CHECK(hps.has_hps_dap_split_mode(), "hps->has_hps_dap_split_mode()");
    // The bits add up: the DAP on HPS pins, JTAG mode 2 and cold reset given as off make 0x02 +
    // 0x08 + 0x10 = 0x1A.
    uint32_t flags = 0;
    if (hps.hps_dap_split_mode() == PB::OPTIONS_HPS::DAP_USE_SDM_PINS) flags |= 0x01;
    if (hps.hps_dap_split_mode() == PB::OPTIONS_HPS::DAP_USE_HPS_PINS) flags |= 0x02;
    if (hps.has_hps_jtag_mode() && hps.hps_jtag_mode() == 1) flags |= 0x04;
    if (hps.has_hps_jtag_mode() && hps.hps_jtag_mode() == 2) flags |= 0x08;
    // The sense is reversed: the bit marks a cold reset that is explicitly disabled, and a missing
    // setting leaves it clear.
    if (hps.has_hps_cold_reset_enable() && !hps.hps_cold_reset_enable()) flags |= 0x10;
    write_word(*this, main_data, block, kind_of("HPS_FLAGS"), flags);

    // A missing width leaves the field alone, whereas a code that ddr_width_bits does not know
    // writes 0.
    if (hps.has_ddr_width()) write_word(*this, main_data, block, kind_of("DDR_WIDTH"), ddr_width_bits(hps.ddr_width()));

    RUROZE_CHECK(hps.has_hps_ddr_present(), "hps->has_hps_ddr_present()");
    RUROZE_CHECK(hps.has_hps_present(), "hps->has_hps_present()");
    RUROZE_CHECK(hps.has_config_order(), "hps->has_config_order()");
    // The two order bits exclude each other, and any other order sets neither. DDR and HPS present
    // with HPS_FIRST give 0x1 + 0x2 + 0x8 = 0xB.
    uint32_t variables = 0;
    if (hps.hps_ddr_present()) variables |= 0x1;
    if (hps.hps_present()) variables |= 0x2;
    if (hps.config_order() == PB::OPTIONS_HPS::HPS_BY_FPGA) variables |= 0x4;
    if (hps.config_order() == PB::OPTIONS_HPS::HPS_FIRST) variables |= 0x8;
    write_word(*this, main_data, block, kind_of("BITSTREAM_VARIABLES"), variables);
}
