#include "pgm/ruroze/sof/sof_manager.h"

#include <memory>

#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_manager_parts.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "pgm/ruroze/sof/writeback.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

constexpr const char* XML_EXTENSION = ".xml";
constexpr const char* SOF_EXTENSION = ".sof";
constexpr const char* PMSF_EXTENSION = ".pmsf";
constexpr const char* DMSF_EXTENSION = ".dmsf";
constexpr const char* OPERATOR_CHARACTERS = "~|&^";
constexpr uint32_t READER_SPARE_COUNT = 3;
// Part names are written in capitals and PCF names in small letters: names are compared in any case.
constexpr bool IGNORE_CASE = true;

// The operation forms that registration accepts before it looks for an operator; each prefix must
// be followed by at least one more character.
constexpr const char* SLICE_PREFIXES[] = {
    "@cram=pmsf:", "@eram=pmsf:", "@cram_hipi=pmsf:", "@cram=writeback:", "@eram=writeback:", "@regscan=writeback:",
};
constexpr const char* DR_MASK_NAMES[] = {"FULLCHIP_CRAM_DR0_SET", "FULLCHIP_CRAM_DR1_SET"};

bool has_prefix_and_more(const std::string& text, const std::string& prefix) {
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool is_accepted_operation(const std::string& text) {
    for (const char* prefix : SLICE_PREFIXES)
        if (has_prefix_and_more(text, prefix)) return true;
    if (ruroze_is_sof_combination(text)) return true;
    for (const char* name : DR_MASK_NAMES)
        if (text == name || has_prefix_and_more(text, std::string(name) + ":")) return true;
    return text.find_first_of(OPERATOR_CHARACTERS) != std::string::npos;
}

}  // namespace

// The combination form: "@base=", one "+", and a kind of data after it.
bool ruroze_is_sof_combination(const std::string& text) {
    if (text.compare(0, 6, "@base=") != 0) return false;
    const size_t plus = text.find('+');
    if (plus == std::string::npos || text.find('+', plus + 1) != std::string::npos) return false;
    for (const char* kind : {"@eram=", "@cram=", "@cram_hipi="})
        if (text.find(kind, plus + 1) != std::string::npos) return true;
    return false;
}

// --- Entries ---------------------------------------------------------------------------------------

RUROZE_SOF_INFO::RUROZE_SOF_INFO(std::string label_, std::string value_, bool is_operation_, bool swizzle_,
                                 RUROZE_SOF_READER* reader_, bool delete_after_used_, std::string output_,
                                 RUROZE_SOF_READER* external_reader_)
    : label(std::move(label_)),
      value(std::move(value_)),
      is_operation(is_operation_),
      swizzle(swizzle_),
      reader(reader_),
      delete_after_used(delete_after_used_),
      output(std::move(output_)),
      external_reader(external_reader_) {}

RUROZE_SOF_INFO::~RUROZE_SOF_INFO() {
    if (reader == nullptr || reader == external_reader) return;
    ruroze_untrack_object_if_known(reader);
    delete reader;
}

// --- The manager -----------------------------------------------------------------------------------

RUROZE_SOF_MANAGER::RUROZE_SOF_MANAGER(const std::string& xml_input, const std::string& device_pcf, bool swizzle,
                                       uint32_t /*count*/)
    : m_device_pcf(device_pcf), m_swizzle(swizzle) {
    RUROZE_CHECK(!m_device_pcf.empty(), "!m_device_pcf.empty()");
    RUROZE_CHECK(gen_strcmp(PGM_COMMON::get_extension(xml_input).c_str(), XML_EXTENSION) == 0,
                 "gen_strcmp(PGM_COMMON::get_extension(xml_input.c_str()), \".xml\") == 0");
}

RUROZE_SOF_MANAGER::~RUROZE_SOF_MANAGER() {
    while (!m_info.empty()) m_info.pop_back();
}

void RUROZE_SOF_MANAGER::set_sof_info(const std::string& label, const std::string& value, bool is_operation,
                                      RUROZE_SOF_READER* external_reader, bool delete_after_used,
                                      const std::string& output) {
    RUROZE_CHECKF(!label.empty() && !value.empty(), "Label: %s, Value: %s", label.c_str(), value.c_str());
    if (is_operation) {
        RUROZE_CHECK(label != RUROZE_SOF_PMSF_LABEL, "label != \"I AM PMSF\"");
        RUROZE_CHECKF(is_accepted_operation(value), "Missing operator '~', '|', '&' and/or '^' in sof operation \"%s\"",
                      value.c_str());
    } else {
        const std::string extension = PGM_COMMON::get_extension(value);
        if (extension == PMSF_EXTENSION || extension == DMSF_EXTENSION) {
            RUROZE_CHECK(label != RUROZE_SOF_WRITEBACK_LABEL, "label != \"I AM WRITEBACK\"");
        } else if (extension == SOF_EXTENSION) {
            RUROZE_CHECK(label != RUROZE_SOF_PMSF_LABEL && label != RUROZE_SOF_WRITEBACK_LABEL,
                         "label != \"I AM PMSF\" && label != \"I AM WRITEBACK\"");
        } else {
            RUROZE_FAILF("File %s must have extension \".sof\"", value.c_str());
        }
    }
    for (const auto& info : m_info) RUROZE_CHECKF(info->label != label, "Found duplicated SOF label %s", label.c_str());
    m_info.push_back(RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>::track(new RUROZE_SOF_INFO(
        label, value, is_operation, m_swizzle, nullptr, delete_after_used, output, external_reader)));
}

void RUROZE_SOF_MANAGER::set_writeback_info(const std::string& device_pcf, const std::string& writeback_file,
                                            PGM_DEV_INFO* device_info) {
    RUROZE_WRITEBACK_SOF writeback;
    writeback.read(device_pcf, writeback_file, device_info);
    auto reader = std::make_unique<RUROZE_SOF_READER>();
    reader->set_part_name(writeback.part_name);
    // The records move over: the reader owns them from here.
    for (RUROZE_SOF_DATA*& record : writeback.datas) reader->add_data(std::exchange(record, nullptr));
    writeback.datas.clear();
    for (const auto& info : m_info)
        RUROZE_CHECKF(info->label != RUROZE_SOF_WRITEBACK_LABEL, "Found duplicated SOF label \"%s\"",
                      RUROZE_SOF_WRITEBACK_LABEL);
    auto info = RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>::track(
        new RUROZE_SOF_INFO(RUROZE_SOF_WRITEBACK_LABEL, writeback_file, false, false, nullptr, false, "", nullptr));
    info->reader = ruroze_hand_over(reader);
    m_info.push_back(std::move(info));
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::get_writeback() {
    for (const auto& info : m_info) {
        if (info->label != RUROZE_SOF_WRITEBACK_LABEL) continue;
        RUROZE_CHECK(info->reader != nullptr, "info->reader != NULL");
        return info->reader;
    }
    RUROZE_FAILF("Label %s cannot be found to complete the SOF operation", RUROZE_SOF_WRITEBACK_LABEL);
}

RUROZE_SOF_INFO* RUROZE_SOF_MANAGER::search_sof(const std::string& label, bool allow_empty) {
    if (label.empty()) {
        RUROZE_CHECK(allow_empty, "label.size() || allow_empty");
        sof_warning("%s", "SOF label is not specified, use the first defined SOF file");
    } else {
        for (const auto& info : m_info)
            if (info->label == label) return info.get();
        RUROZE_CHECKF(allow_empty, "Label %s cannot be found to complete the SOF operation", label.c_str());
        sof_warning("Cannot match SOF label %s in database, use the first defined SOF file", label.c_str());
    }
    RUROZE_CHECK(!m_info.empty(), "m_info.size()");
    return m_info.front().get();
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::get_sof(const std::string& label, bool allow_null_sof) {
    // A manager without entries has no reader to give.
    RUROZE_SOF_READER* sof = nullptr;
    if (!m_info.empty()) {
        RUROZE_CHECK(!label.empty(), "label.size()");
        RUROZE_SOF_INFO* info = search_sof(label, true);
        RUROZE_CHECK(info != nullptr, "info != NULL");
        process_sof(info);
        sof = info->reader;
        if (RUROZE_SETTING_MGR::is_debug_enable(2))
            sof_detail(sof_nested_level(2), "SOF Label: %s", info->label.c_str());
    }
    RUROZE_CHECK(sof != nullptr || allow_null_sof, "sof != NULL || allow_null_sof");
    return sof;
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::get_pmsf(const std::string& label) {
    RUROZE_SOF_INFO* info = search_sof(label, false);
    process_sof(info);
    RUROZE_CHECK(info->reader != nullptr, "info->reader != NULL");
    return info->reader;
}

void RUROZE_SOF_MANAGER::process_sof(RUROZE_SOF_INFO* info) {
    RUROZE_CHECK(info != nullptr, "info != NULL");
    if (info->external_reader != nullptr) {
        RUROZE_CHECK(!info->processing, "!info->processing");
        if (info->reader == nullptr) info->reader = info->external_reader;
        return;
    }
    // A resolved entry is kept; one that is being resolved depends on itself.
    RUROZE_CHECK(!info->processing, "!info->processing");
    if (info->reader != nullptr) return;
    info->processing = true;
    if (info->is_operation) {
        process_operation(info);
    } else {
        info->reader = read_sof(info->value);
        RUROZE_CHECK(info->reader != nullptr, "info->reader != NULL");
    }
    info->processing = false;
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::read_sof(const std::string& file) {
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(file), "SOF file %s does not exist", file.c_str());
    auto reader = std::make_unique<RUROZE_SOF_READER>(file, m_device_pcf, "", m_swizzle, false, READER_SPARE_COUNT,
                                                      false, RUROZE_SOF_ERROR_HANDLE_FATAL, nullptr);
    const RUROZE_SOF_BASIC_INFO& basic = reader->get_device_info()->basic_info;
    const std::string part_name = reader->get_device_info()->metadata_info.device_name;
    const bool dmsf = PGM_COMMON::get_extension(file) == DMSF_EXTENSION;
    if (dmsf || m_device_name_from_dmsf) {
        RUROZE_CHECKF(basic.device_pcf == m_device_pcf, "Previous device PCF is \"%s\", current device PCF is \"%s\"",
                      m_device_pcf.c_str(), basic.device_pcf.c_str());
    }
    if (dmsf) {
        if (m_sof_device_name.empty()) {
            m_device_name_from_dmsf = true;
            m_sof_device_name = part_name;
        }
    } else if (m_device_name_from_dmsf) {
        m_device_name_from_dmsf = false;
        m_sof_device_name = part_name;
    } else if (!m_sof_device_name.empty()) {
        RUROZE_CHECKF(m_sof_device_name == part_name, "Previous device name is \"%s\", current device name is \"%s\"",
                      m_sof_device_name.c_str(), part_name.c_str());
    } else {
        m_sof_device_name = part_name;
    }
    RUROZE_CHECK(!m_sof_device_name.empty(), "!m_sof_device_name.empty()");
    if (!basic.device_pcf.empty()) {
        RUROZE_CHECKF(PGM_COMMON::compare_string(m_device_pcf, basic.device_pcf, IGNORE_CASE),
                      "Device you specify \"%s\" does not match the SOF (%s) device PCF \"%s\"", m_device_pcf.c_str(),
                      file.c_str(), basic.device_pcf.c_str());
        RUROZE_CHECKF(RUROZE_COMMON_DEV::natural_supported_family(basic.family_pcf),
                      "SOF (%s) family PCF \"%s\" is not supported", file.c_str(), basic.family_pcf.c_str());
    } else {
        sof_warning(
            "Cannot figure PCFs for part \"%s\", skip the PCF checking and use \"%s\" as PCF. Consult "
            "Bitstream Assembler owner to figure which device to use",
            m_sof_device_name.c_str(), m_device_pcf.c_str());
    }
    if (dmsf)
        RUROZE_CHECKF(PGM_COMMON::compare_string(part_name, m_device_pcf, IGNORE_CASE),
                      "DMSF (%s) should have part naming same as device PCF \"%s\", but found \"%s\"", file.c_str(),
                      m_device_pcf.c_str(), part_name.c_str());
    return ruroze_hand_over(reader);
}

void RUROZE_SOF_MANAGER::write_outputs() {
    for (const auto& info : m_info) {
        if (info->reader != nullptr || info->output.empty()) continue;
        sof_warning("Evaluate SOF Label %s because SOF need to be outputted", info->label.c_str());
        process_sof(info.get());
    }
    // The last entry first, as the entries go.
    for (auto info = m_info.rbegin(); info != m_info.rend(); ++info) {
        const RUROZE_SOF_INFO& entry = **info;
        if (entry.output.empty()) continue;
        if (entry.reader != nullptr)
            write_output(entry);
        else
            sof_warning("Skip writing SOF %s because equation is not evaluated", entry.output.c_str());
    }
}

void RUROZE_SOF_MANAGER::delete_data() {
    // However the outputs fare, the entries go: the last first.
    struct CLEAR {
        std::vector<RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>>& list;
        ~CLEAR() {
            while (!list.empty()) list.pop_back();
        }
    } clear{m_info};
    write_outputs();
    for (auto info = m_info.rbegin(); info != m_info.rend(); ++info) {
        const RUROZE_SOF_INFO& entry = **info;
        if (entry.external_reader != nullptr && entry.reader != nullptr)
            RUROZE_CHECK(entry.external_reader == entry.reader, "external_reader == reader");
    }
}

void RUROZE_SOF_MANAGER::write_output(const RUROZE_SOF_INFO& info) const {
    const RUROZE_SOF_DEVICE_INFO& device = *info.reader->get_device_info();
    // The writer does its whole job while it is made.
    const RUROZE_SOF_WRITER writer(device.metadata_info.device_name, device.basic_info.device_pcf,
                                   device.basic_info.family_pcf, info.reader->get_datas(), nullptr, info.output,
                                   m_swizzle);
}

void ruroze_release_sof_manager(RUROZE_SOF_MANAGER*& manager, void*& sof_reader, bool has_sof_reader) {
    // The default reader may be one of the manager's; it must not outlive it.
    if (!has_sof_reader) sof_reader = nullptr;
    if (manager == nullptr) return;
    ruroze_untrack_object_if_known(manager);
    delete std::exchange(manager, nullptr);
}
