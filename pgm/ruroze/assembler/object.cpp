#include <map>
#include <memory>
#include <string>

#include "host/device/npcf.h"
#include "host/device/pgm_dev_info.h"
#include "host/stl/stl_string.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// The official firmware archives by kind, in the order of m_firmware_zip_file_lists.
struct FIRMWARE_ARCHIVE_KIND {
    const char* key;
    const char* debug_name;
};
constexpr FIRMWARE_ARCHIVE_KIND FIRMWARE_ARCHIVE_KINDS[] = {
    {"PROD", "Production"},
    {"TEST", "Test"},
    {"SECURE", "Secure Test"},
    {"DEBUG", "Production Debug"},
};
static_assert(std::size(FIRMWARE_ARCHIVE_KINDS) == 4, "one list a kind");

const std::map<PGM_COMMON_XML_ENUM, RUROZE_PARAM_TABLE_INFO> M_RUROZE_PARAM_TABLE_INFO_MAP = {
    {PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE, {"IO", PGM_COMMON_XML_ENUM_IO, PGM_COMMON_XML_ENUM_IO_CSR}},
    {PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE, {"UIB", PGM_COMMON_XML_ENUM_UIB, PGM_COMMON_XML_ENUM_UIB_CSR}},
    {PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE, {"DIB", PGM_COMMON_XML_ENUM_DIB, PGM_COMMON_XML_ENUM_DIB_BBUS}},
};

// Frees tracked arrays from the last to the first, emptying the list.
template <class T>
void release_tracked_arrays(std::vector<T*>& arrays) {
    while (!arrays.empty()) {
        T* array = arrays.back();
        ruroze_untrack_if_known(array, true, RUROZE_WHERE::current());
        delete[] array;
        arrays.pop_back();
    }
}

template <class T>
void release_tracked_object(T*& object) {
    if (object == nullptr) return;
    ruroze_untrack_object_if_known(object);
    delete object;
    object = nullptr;
}

}  // namespace

RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1(RUROZE_TOLVEN_ARG* argument, bool owns_argument, bool read_device_info)
    : m_argument(argument), m_owns_argument(owns_argument) {
    RUROZE_CHECK(m_argument != nullptr, "m_argument != NULL");
    // An argument set handed over is this object's from here on, also when the construction fails.
    auto release_argument = [this] {
        if (m_owns_argument) release_tracked_object(m_argument);
    };
    try {
        RUROZE_CHECK(!m_argument->device_pcf.empty(), "Missing device PCF input");
        RUROZE_CHECKF(RUROZE_COMMON_DEV::device_is_tolven_base_flow(m_argument->device_pcf),
                      "Device PCF %s is not supported", m_argument->device_pcf.c_str());
        std::string& family_pcf = m_argument->family_pcf;
        family_pcf = family_pcf.empty() ? RUROZE_COMMON_DEV::get_pcf_family_pcf(m_argument->device_pcf, true)
                                        : RUROZE_COMMON_DEV::simplify_family_name(family_pcf);
        RUROZE_CHECKF(RUROZE_COMMON_DEV::family_is_tolven_base_flow(family_pcf), "Family PCF %s is not supported",
                      family_pcf.c_str());
        stl_tolower(m_argument->device_pcf);

        for (size_t kind = 0; kind < std::size(FIRMWARE_ARCHIVE_KINDS); ++kind) {
            m_firmware_zip_files.emplace(
                FIRMWARE_ARCHIVE_KINDS[kind].key,
                RUROZE_FW_FILES_MAP(FIRMWARE_ARCHIVE_KINDS[kind].debug_name, &m_firmware_zip_file_lists[kind]));
        }

        if (read_device_info) {
            m_pgm_device_info = new PGM_DEV_INFO();
            ruroze_track_object(m_pgm_device_info);
            NPCF_DATA_SERVER::read_pgm_device_info(*m_pgm_device_info, m_argument->device_pcf);
        }
    } catch (...) {
        release_tracked_object(m_pgm_device_info);
        release_argument();
        throw;
    }
}

RUROZE_FAMILY_VAR1::~RUROZE_FAMILY_VAR1() {
    // Whoever deletes it, it is no longer a handle; delete_asic_writeback took it back already.
    ruroze_forget_handle(this);
    release_tracked_arrays(m_sub_block_data);
    release_tracked_object(m_database);
    release_tracked_arrays(m_frame_size_arrays);
    ruroze_release_sof_manager(m_sof_manager, m_sof_reader, m_has_sof_reader);
    release_tracked_object(m_die_info);
    release_tracked_object(m_die_info_for_compatiable_id);
    for (auto& [key, archive] : m_firmware_zip_files) PGM_COMMON_ZIP::delete_files(*archive.files);
    if (m_generator != nullptr) {
        // A failed batch leaves its records pointing into this generator.
        ruroze_clear_block_records();
        m_generator->release();
        m_generator = nullptr;
    }
    if (m_owns_argument) release_tracked_object(m_argument);
    release_tracked_object(m_pgm_device_info);
}

void RUROZE_FAMILY_VAR1::set_gzip_vexlar_mode(bool& gzip_mode, bool /*compression*/, uint8_t /*gzip_vexlar_mode*/) {
    gzip_mode = false;
}

RUROZE_SECTOR_GROUPS RUROZE_FAMILY_VAR1::get_sector_group(PGM_COMMON_XML_ENUM /*kind*/, bool /*pr*/,
                                                          bool /*cnoc_flag_only*/, bool /*salto_only*/, bool /*cnoc4*/,
                                                          RUROZE_GROUP_STYLE /*style*/,
                                                          // Every family's hook takes the filter by value.
                                                          // NOLINTNEXTLINE(performance-unnecessary-value-param)
                                                          std::vector<uint32_t> /*sector_filter*/,
                                                          uint32_t /*max_sector_per_direction*/,
                                                          bool /*mix_sector_group*/) {
    RUROZE_FAILF("Undefined sector group for Family %s", m_argument->family_pcf.c_str());
}

RUROZE_GROUP_STYLE RUROZE_FAMILY_VAR1::get_sector_grouping_style(PGM_COMMON_XML_ENUM /*kind*/, bool /*pr*/,
                                                                 RUROZE_GROUP_STYLE style, bool /*mix_sector_group*/) {
    RUROZE_CHECKF(style != RUROZE_GROUP_STYLE_NOT_GIVEN, "Undefined sector grouping style for Family %s",
                  m_argument->family_pcf.c_str());
    return style;
}

void RUROZE_FAMILY_VAR1::check_pr_group_direction(uint32_t* /*counts*/) {}

void RUROZE_FAMILY_VAR1::check_data_group(const RUROZE_CNT_SECTOR_INFO* /*cnt_sector_info*/,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* /*data*/,
                                          FBGEN_IBLOCK* /*top_param_block*/,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* /*settings*/,
                                          FBGEN_IMBLOCK_GROUP* /*group*/, RUROZE_ELEMENT_ITERATOR& /*child*/) {}

void RUROZE_FAMILY_VAR1::reorder_data_info(PGM_COMMON_XML_ELEMENT*& /*data*/, bool /*pr*/) {}

bool RUROZE_FAMILY_VAR1::get_addition_mcast_filter(PGM_COMMON_XML_ENUM /*kind*/,
                                                   std::vector<uint32_t>& /*sector_filter*/) {
    return true;
}

void RUROZE_FAMILY_VAR1::setup_sof_reader(void* reader) {
    m_sof_reader = reader;
    m_has_sof_reader = reader != nullptr;
}

void* RUROZE_FAMILY_VAR1::get_sof_reader() const {
    return m_sof_reader;
}

void RUROZE_FAMILY_VAR1::set_msgs(std::vector<RUROZE_MSG>* msgs) {
    m_msgs = msgs;
}

RUROZE_TOLVEN_ARG* RUROZE_FAMILY_VAR1::get_argument() const {
    return m_argument;
}

void RUROZE_FAMILY_VAR1::copy_sof_reader_info(RUROZE_SOF_DEVICE_INFO*& info) {
    RUROZE_CHECK(info != nullptr, "info != NULL");
    // An error of the caller's reader wins over one of the inputs opened here; an empty error
    // record never overwrites anything.
    if (m_sof_reader != nullptr) {
        const RUROZE_SOF_DEVICE_INFO& reader_info = *static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_device_info();
        RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(reader_info, *info);
        if (!reader_info.error_info.msg.empty()) {
            RUROZE_SOF_HELPER::copy_ruroze_sof_error_info(reader_info.error_info, info->error_info);
            return;
        }
    }
    if (!m_sof_pmsf_error.msg.empty())
        RUROZE_SOF_HELPER::copy_ruroze_sof_error_info(m_sof_pmsf_error, info->error_info);
}

void RUROZE_FAMILY_VAR1::restart_process() {
    // Nothing reads the previous run's sector data any more: the generator's blocks drop it after
    // every batch, and what a failed batch left is detached before the generator runs again. Kept, a
    // writeback handle would gather a design's worth of it with every run.
    release_tracked_arrays(m_sub_block_data);
    release_tracked_arrays(m_frame_size_arrays);
    // The encryption hand-off reads the records of this run's sections only.
    m_encryption_data_info.clear();
    // A reader that the input set-up took from the manager goes with it.
    ruroze_release_sof_manager(m_sof_manager, m_sof_reader, m_has_sof_reader);
}

RUROZE_PARAM_TABLE_INFO RUROZE_FAMILY_VAR1::get_param_table_info(PGM_COMMON_XML_ENUM type) const {
    const auto found = M_RUROZE_PARAM_TABLE_INFO_MAP.find(type);
    RUROZE_CHECKF(found != M_RUROZE_PARAM_TABLE_INFO_MAP.end(), "Unknown param table %s", xml_word(type));
    return found->second;
}
