#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
#include "host/fio/fio_file_system.h"
#include "host/settings/cfg.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/tolven_arg.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/patch_description.h"
#include "pgm/ruroze/interface/record_list.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"

namespace {

// The text of the failed condition check: every comparison, in table order.
std::string condition_check_text() {
    std::string text;
    for (const auto& c : BITSTREAM_CONDITIONS) {
        if (!text.empty()) text += " || ";
        text += std::string("if_continue_condition == \"") + c.name + "\"";
    }
    return text;
}

bool condition_rif(const std::string& condition) {
    for (const auto& c : BITSTREAM_CONDITIONS)
        if (condition == c.name) return c.rif;
    RUROZE_FAIL(condition_check_text().c_str());
}

void join(std::string& text, const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "|";
    text += part;
}

std::string hidden_string(uint32_t index) {
    return PGM_COMMON_INI::get_encrypted_string(index, false);
}

std::string patch_log_value(const std::string& key) {
    std::string value;
    PGM_COMMON::check_patch_log(key, 0, true, &value, nullptr);
    return value;
}

// What the description choice hands on besides the file.
struct DESCRIPTION_CHOICE {
    std::string xml;
    std::string replacement;
    std::string skip;
};

// The host's override, then a patch, then the device's description, then the family's.
DESCRIPTION_CHOICE choose_description(RUROZE_TOLVEN_ARG& argument, const std::string& device_pcf,
                                      const std::string& family_pcf, const std::string& suffix) {
    DESCRIPTION_CHOICE choice;
    choice.xml = hidden_string(PGM_COMMON_INI_DUMMY_STRING_0);
    if (!choice.xml.empty()) {
        std::printf("Customized INI XML: %s\n", choice.xml.c_str());
        return choice;
    }
    argument.customized_xml = false;
    if (const RUROZE_PATCH_DESCRIPTION patch = ruroze_patch_description(); !patch.path.empty()) {
        std::printf("Customized Patch XML: %s\n", patch.path.c_str());
        argument.customized_xml = true;
        choice.xml = patch.path;
        choice.replacement = patch_log_value("ruroze_patch_xml_replace:");
        choice.skip = patch_log_value("ruroze_patch_xml_skip:");
        const std::string dat_source = patch_log_value("ruroze_patch_xml_dat_source:");
        join(choice.skip, cfg_is_on("RUROZE_PO_DAT_SOURCE", dat_source == "1") ? "SKIP_SOF" : "SKIP_DAT");
    }
    if (choice.xml.empty()) {
        const std::string folder = PGM_COMMON::pgm_get_common_programmer() + "xml/";
        choice.xml = folder + device_pcf + suffix;
        if (!ruroze_names_a_file(choice.xml)) choice.xml = folder + family_pcf + suffix;
    }
    RUROZE_CHECK(ruroze_names_a_file(choice.xml), "FIO_FILE_SYSTEM::exists(xml.c_str())");
    return choice;
}

std::string settings_text(const std::string& sof_file, const std::string& replacement, const std::string& family_pcf,
                          const std::string& device_pcf) {
    std::string text = hidden_string(PGM_COMMON_INI_DUMMY_STRING_6);
    join(text, "RUROZE_XML_DESIGN_FILE=" + sof_file);
    join(text, replacement);
    join(text, "RUROZE_PROGRAMMER_DEVINFO_PATH=" + PGM_COMMON::pgm_get_common_programmer());
    join(text, "RUROZE_FAMILY_PCF=" + family_pcf);
    join(text, "RUROZE_DEVICE_PCF=" + device_pcf);
    return text;
}

// The family assembler of one creation, unregistered and destroyed when the creation ends.
class ASSEMBLER {
public:
    ASSEMBLER(const std::string& device_pcf, const std::string& family_pcf, RUROZE_TOLVEN_ARG& argument)
        : m_assembler(RUROZE_FAMILY_MANAGER::create_family_assembler(device_pcf, family_pcf, &argument, false, false)) {
    }
    ASSEMBLER(const ASSEMBLER&) = delete;
    ASSEMBLER& operator=(const ASSEMBLER&) = delete;
    ~ASSEMBLER() {
        if (m_assembler == nullptr) return;
        ruroze_untrack_object_if_known(m_assembler);
        delete m_assembler;
    }
    RUROZE_FAMILY_VAR1* operator->() const { return m_assembler; }

private:
    RUROZE_FAMILY_VAR1* m_assembler;
};

// The caller's count, or the host's setting for 0, which is held to the same bound.
uint32_t settled_thread_count(int asked) {
    uint32_t threads = uint32_t(asked);
    PGM_COMMON::get_thread_count(threads, true);
    RUROZE_CHECKF(threads <= RUROZE_MGR::MAX_THREAD_COUNT,
                  "Thread count %u of the host's setting is above %u, the most that an assembly takes", threads,
                  RUROZE_MGR::MAX_THREAD_COUNT);
    return threads;
}

}  // namespace

void ruroze_check_thread_count(int64_t asked) {
    RUROZE_CHECKF(asked >= 0, "Thread count %lld is negative; 0 leaves the choice to the host's setting",
                  static_cast<long long>(asked));
    RUROZE_CHECKF(asked <= RUROZE_MGR::MAX_THREAD_COUNT,
                  "Thread count %lld is above %u, the most that an assembly takes", static_cast<long long>(asked),
                  RUROZE_MGR::MAX_THREAD_COUNT);
}

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::vector<RUROZE_DATA> RUROZE_MGR::create_bitstream(std::string device, std::string device_pcf,
                                                      std::string family_pcf, std::string sof_file,
                                                      std::string cmf_firmware_source, bool ignore_jtag,
                                                      unsigned int jtag_id, unsigned int jtag_mask,
                                                      std::string if_continue_condition, RUROZE_SOF_DEVICE_INFO* info,
                                                      void* sof_reader, int thread_count,
                                                      std::vector<RUROZE_MSG>& msgs) {
    const bool rif = condition_rif(if_continue_condition);
    RUROZE_CHECK(sof_reader != nullptr, "sof_reader != NULL");
    ruroze_check_thread_count(thread_count);
    const std::string hidden_skip = hidden_string(PGM_COMMON_INI_DUMMY_STRING_3);
    const std::string hidden_extra = hidden_string(PGM_COMMON_INI_DUMMY_STRING_4);
    const bool ignore_firmware_in_sof =
        PGM_COMMON_INI::get_encrypted_boolean(PGM_COMMON_INI_DUMMY_BOOLEAN_1, false, false);
    RUROZE_CHECKF(RUROZE_COMMON_DEV::supported_family_base_flow(family_pcf, "tolven"),
                  "Unsupported Bitstream Assembler family: %s", family_pcf.c_str());
    RUROZE_CHECK(!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty(),
                 "!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty()");
    const uint32_t extension_index = PGM_COMMON::match_extension(sof_file, {".sof", ".pmsf"});
    RUROZE_CHECK(extension_index == 1 || extension_index == 2, "extension_index == 1 || extension_index == 2");
    const std::string suffix = extension_index == 1 ? ".xml" : "_pr.xml";
    check_setup_integrity(sof_reader, sof_file, device, device_pcf, family_pcf);

    // A design whose assembly takes more memory than there is says so; the assembly's own memory is
    // freed by then.
    return ruroze_refusing_exhaustion("assemble", sof_file, [&] {
        RUROZE_TOLVEN_ARG argument;
        const DESCRIPTION_CHOICE choice = choose_description(argument, device_pcf, family_pcf, suffix);
        std::string skip = hidden_skip;
        join(skip, choice.skip);
        const uint32_t threads = settled_thread_count(thread_count);

        argument.xml_file = choice.xml;
        argument.output = sof_file;
        argument.if_continue_condition = if_continue_condition;
        argument.if_skip_condition = skip;
        argument.extra_condition = hidden_extra;
        argument.default_value_replacement = settings_text(sof_file, choice.replacement, family_pcf, device_pcf);
        argument.thread_count = threads;
        argument.rif = rif;
        if (ignore_firmware_in_sof) argument.cmd_args.set_cmd_arg("ignore_firmware_in_sof", "ON");
        set_standard_argument(argument, device_pcf, family_pcf, ignore_jtag, jtag_id, jtag_mask,
                              std::move(cmf_firmware_source), if_continue_condition);

        RUROZE_RECORD_LIST result;
        ASSEMBLER assembler(device_pcf, family_pcf, argument);
        assembler->set_msgs(&msgs);
        assembler->setup_sof_reader(sof_reader);
        assembler->run(&result.records(), nullptr, false);
        if (info != nullptr) assembler->copy_sof_reader_info(info);
        return result.hand_over();
    });
}

std::vector<RUROZE_DATA> RUROZE_MGR::create_special_bitstream(std::string device, std::string device_pcf,
                                                              std::string family_pcf, std::string cmf_firmware_source,
                                                              unsigned int jtag_id, unsigned int jtag_mask,
                                                              std::string kind, std::vector<RUROZE_MSG>& msgs,
                                                              std::string default_value_replacement) {
    RUROZE_CHECK(msgs.size() == 0, "msgs.size() == 0");
    RUROZE_CHECKF(RUROZE_COMMON_DEV::supported_family_base_flow(family_pcf, "tolven"),
                  "Unsupported Bitstream Assembler family: %s", family_pcf.c_str());
    RUROZE_CHECK(!device.empty() && !device_pcf.empty() && !family_pcf.empty(),
                 "!device.empty() && !device_pcf.empty() && !family_pcf.empty()");
    RUROZE_TOLVEN_ARG argument;
    argument.customized_xml = false;
    const std::string xml = PGM_COMMON::pgm_get_common_programmer() + "xml/" + family_pcf + "_" + kind + ".xml";
    RUROZE_CHECK(ruroze_names_a_file(xml), "FIO_FILE_SYSTEM::exists(xml.c_str())");
    argument.xml_file = xml;
    argument.output = family_pcf + "_" + kind + ".auto.rbf";
    argument.default_value_replacement = std::move(default_value_replacement);
    argument.thread_count = 1;
    argument.rif = kind == "asic_writeback";
    set_standard_argument(argument, device_pcf, family_pcf, false, jtag_id, jtag_mask, std::move(cmf_firmware_source),
                          "");

    RUROZE_RECORD_LIST result;
    ASSEMBLER assembler(device_pcf, family_pcf, argument);
    assembler->set_msgs(&msgs);
    assembler->run(&result.records(), nullptr, false);
    return result.hand_over();
}
// NOLINTEND(performance-unnecessary-value-param)
