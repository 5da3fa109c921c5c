#include <cstring>

#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr const char* RBF_EXTENSION = ".rbf";
// The name of the default reader in messages.
constexpr const char* DEFAULT_READER_NAME = "PGMIO SOF Reader";
constexpr const char* SWIZZLE_SOF = "swizzle_sof";
constexpr uint32_t SOF_MANAGER_COUNT = 2;

// The SOF swizzle mode of an override text: "OFF" and "BA_ON" by name, anything else ON.
PGM_COMMON_XML_ENUM swizzle_of_text(const std::string& text) {
    if (text == "OFF") return PGM_COMMON_XML_ENUM_OFF;
    if (text == "BA_ON") return PGM_COMMON_XML_ENUM_BA_ON;
    return PGM_COMMON_XML_ENUM_ON;
}

}  // namespace

void RUROZE_FAMILY_VAR1::precheck_input_file(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool is_fw,
                                             const char* output_file_extension) {
    RUROZE_CHECK(fbgen != nullptr, "fbgen != NULL");
    m_one_cnoc_mode = fbgen->settings.size() == 1 && fbgen->settings.front()->attribute.one_cnoc_mode;
    RUROZE_CHECK(fbgen->input_file.size() == 0 || fbgen->input_file.size() == 1,
                 "fbgen->input_file.size() == 0 || fbgen->input_file.size() == 1");
    m_input_file = fbgen->input_file.empty() ? nullptr : fbgen->input_file.front();
    m_fw_file_type = PGM_COMMON_XML_ENUM__INVALID__;
    if (is_fw) {
        RUROZE_CHECK(fbgen->sblock_info.size() == 0 && m_input_file == nullptr && fbgen->bitstream.size() == 0 &&
                         fbgen->ssblock_info.size() == 0 && fbgen->fw_file.size() == 1,
                     "fbgen->sblock_info.size() == 0 && m_input_file == NULL && fbgen->bitstream.size() == 0 && "
                     "fbgen->ssblock_info.size() == 0 && fbgen->fw_file.size() == 1");
        m_fw_file_type = fbgen->fw_file.front()->attribute.type;
        return;
    }
    // An output name without an extension gets the same error as any other that is not ".rbf".
    RUROZE_CHECK(output_file_extension != nullptr && std::strcmp(output_file_extension, RBF_EXTENSION) == 0,
                 "strcmp(output_file_extension, \".rbf\") == 0");
    RUROZE_CHECK(fbgen->fw_file.size() == 0 && fbgen->bitstream.size() == 1,
                 "fbgen->fw_file.size() == 0 && fbgen->bitstream.size() == 1");
}

void RUROZE_FAMILY_VAR1::setup_input_file(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen) {
    RUROZE_CHECK(fbgen != nullptr, "fbgen != NULL");
    m_swizzle_sof = PGM_COMMON_XML_ENUM_ON;
    if (m_input_file == nullptr || m_sof_manager != nullptr) return;
    PGM_COMMON_XML_ENUM swizzle = PGM_COMMON_XML_ENUM_ON;
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings =
        fbgen->settings.empty() ? nullptr : fbgen->settings.front();
    std::string override_text;
    if (m_argument->setting_values != nullptr) {
        // The overrides are indexed by the attribute's place in the SETTINGS element's table.
        const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS table(PGM_COMMON_XML_ENUM_SETTINGS);
        const int32_t index = table.get_attribute_index(SWIZZLE_SOF);
        RUROZE_CHECK(index >= 0, "index >= 0");
        override_text = m_argument->setting_values[index];
    }
    if (!override_text.empty())
        swizzle = swizzle_of_text(override_text);
    else if (settings != nullptr)
        swizzle = settings->attribute.swizzle_sof;
    setup_input_file(swizzle);
}

void RUROZE_FAMILY_VAR1::setup_input_file(PGM_COMMON_XML_ENUM swizzle) {
    RUROZE_CHECK(m_sof_pmsf_error.msg.empty(), "m_sof_pmsf_error.msg.empty()");
    RUROZE_CHECK(m_sof_manager == nullptr, "m_sof_manager == NULL");
    if (m_input_file == nullptr) return;
    m_swizzle_sof = swizzle;
    m_sof_manager = new RUROZE_SOF_MANAGER(m_argument->xml_file, m_argument->device_pcf,
                                           swizzle == PGM_COMMON_XML_ENUM_ON, SOF_MANAGER_COUNT);
    ruroze_track_object(m_sof_manager);
    auto* host_reader = static_cast<RUROZE_SOF_READER*>(m_has_sof_reader ? m_sof_reader : nullptr);

    // Opens a label now: with the host's reader every file is checked at once, else only the first.
    const auto open_now = [this](const std::string& label) {
        RUROZE_SOF_READER* sof = get_sof(label, "", false, true);
        RUROZE_CHECK(sof != nullptr, "sof != NULL");
        RUROZE_SOF_HELPER::copy_ruroze_sof_error_info(sof->get_device_info()->error_info, m_sof_pmsf_error);
        if (m_sof_reader == nullptr && m_sof_pmsf_error.msg.empty()) m_sof_reader = sof;
    };
    std::string pmsf_label = RUROZE_SOF_PMSF_LABEL;
    bool first_file = true;
    for (PGM_COMMON_XML_ELEMENT* child : m_input_file->get_childs()) {
        if (!m_sof_pmsf_error.msg.empty()) break;
        std::string label, file;
        if (child->info.sub_class_type == PGM_COMMON_XML_ENUM_SOF_FILE) {
            const auto* sof_file = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_SOF_FILE*>(child);
            label = sof_file->attribute.label;
            file = sof_file->attribute.filepath;
            RUROZE_CHECK(!label.empty(), "!label.empty()");
            RUROZE_CHECK(!file.empty() && PGM_COMMON::match_extension(file, {".sof"}) != 0,
                         "!file.empty() && PGM_COMMON::match_extension(file, {\".sof\"}) != 0");
        } else if (child->info.sub_class_type == PGM_COMMON_XML_ENUM_PMSF_FILE) {
            const auto* pmsf_file = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_PMSF_FILE*>(child);
            label = pmsf_file->attribute.label;
            file = pmsf_file->attribute.filepath;
            RUROZE_CHECK(!file.empty() && PGM_COMMON::match_extension(file, {".pmsf", ".dmsf"}) != 0,
                         "!file.empty() && PGM_COMMON::match_extension(file, {\".pmsf\", \".dmsf\"}) != 0");
            if (label.empty()) {
                RUROZE_CHECK(!pmsf_label.empty(), "!pmsf_label.empty()");
                label = std::exchange(pmsf_label, std::string());
            }
        } else {
            continue;
        }
        if (m_has_sof_reader && first_file && host_reader != nullptr && host_reader->get_filename() == file) {
            m_sof_manager->set_sof_info(label, file, false, host_reader, false, "");
            first_file = false;
        } else {
            m_sof_manager->set_sof_info(label, file, false, nullptr, false, "");
        }
        if (m_has_sof_reader || m_sof_reader == nullptr) open_now(label);
    }
    if (m_sof_pmsf_error.msg.empty())
        for (const PGM_COMMON_XML_FBGEN_ASSEMBLER_SOF_OPERATION* operation : m_input_file->sof_operation)
            m_sof_manager->set_sof_info(operation->attribute.label, operation->value, true, nullptr,
                                        operation->attribute.delete_after_used, operation->attribute.output);
    RUROZE_CHECK(m_input_file->writeback_file.size() == 0 || m_input_file->writeback_file.size() == 1,
                 "m_input_file->writeback_file.size() == 0 || m_input_file->writeback_file.size() == 1");
    if (m_input_file->writeback_file.size() == 1 && m_sof_pmsf_error.msg.empty()) {
        m_sof_manager->set_writeback_info(m_argument->device_pcf, m_input_file->writeback_file.front()->value,
                                          m_pgm_device_info);
        if (m_sof_reader == nullptr) open_now(RUROZE_SOF_WRITEBACK_LABEL);
    }
}

// The members take their texts and lists by value, as the family assembler's header declares them.
// NOLINTBEGIN(performance-unnecessary-value-param)
RUROZE_SOF_READER* RUROZE_FAMILY_VAR1::get_sof(std::string label, std::string second_label, bool allow_null,
                                               bool ignore_error) {
    RUROZE_CHECK(m_input_file != nullptr, "m_input_file != NULL");
    const std::string& wanted = second_label.empty() ? label : second_label;
    std::string name = wanted;
    RUROZE_SOF_READER* sof = nullptr;
    if (!wanted.empty()) {
        RUROZE_CHECK(m_sof_manager != nullptr, "m_sof_manager != NULL");
        sof = m_sof_manager->get_sof(wanted, allow_null);
    } else {
        name = DEFAULT_READER_NAME;
        sof = static_cast<RUROZE_SOF_READER*>(m_sof_reader);
    }
    if (sof == nullptr) {
        RUROZE_CHECKF(allow_null, "Cannot locate SOF file with label %s", name.c_str());
        return nullptr;
    }
    if (!ignore_error) {
        const RUROZE_SOF_ERROR_INFO& error = sof->get_device_info()->error_info;
        RUROZE_CHECKF(error.msg.empty(), "SOF (%s) file (%s) is %s - %s", name.c_str(), sof->get_filename().c_str(),
                      error.reason.c_str(), error.msg.c_str());
    }
    return sof;
}
// NOLINTEND(performance-unnecessary-value-param)
