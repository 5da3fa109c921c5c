#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_helper.h"

namespace PB {
class OPTIONS;
class HANDOFF_HPS;
}  // namespace PB

// Codes of the operations that combine two readers byte by byte.
enum RUROZE_SOF_OPERATION : uint32_t {
    RUROZE_SOF_OPERATION_OR = 0,
    RUROZE_SOF_OPERATION_AND = 1,
    RUROZE_SOF_OPERATION_XOR = 2,
    RUROZE_SOF_OPERATION_NOR = 3,
    RUROZE_SOF_OPERATION_NAND = 4,
    RUROZE_SOF_OPERATION_XNOR = 5,
    RUROZE_SOF_OPERATION_COUNT = 6,
};

// The records that a reader owns, released with it; the data records are indexed by full name.
class RUROZE_SOF_RECORDS {
public:
    RUROZE_SOF_RECORDS() = default;
    RUROZE_SOF_RECORDS(const RUROZE_SOF_RECORDS&) = delete;
    RUROZE_SOF_RECORDS& operator=(const RUROZE_SOF_RECORDS&) = delete;
    ~RUROZE_SOF_RECORDS() { release(); }
    void release();
    // The data and vsection records alone, the last first.
    void release_data();
    void release_bootloaders();

    // The first record in list order of that full name and, unless data_name is empty, data name.
    // The index follows records that callers append to the list.
    RUROZE_SOF_DATA* find(const std::string& full_name, const std::string& data_name);
    // Drops the index after a record has left the list.
    void forget_index();

    std::vector<RUROZE_SOF_DATA*> datas;
    std::vector<RUROZE_SOF_VDATA*> vdatas;
    std::vector<PGM_RUROZE_BOOTLOADER*> bootloaders;

private:
    void index_new_records();
    std::unordered_map<std::string, std::vector<RUROZE_SOF_DATA*>> m_index;
    size_t m_indexed = 0;
};

// One compiled design (SOF, PMSF or DMSF) read for assembly: its device information, sector data,
// other vsections, option and hand-off messages and boot loaders.
class RUROZE_SOF_READER {
public:
    // --- Opening (sof_reader_open.cpp) ---------------------------------------------------------------
    // messages is the caller's RUROZE_MSG list (may be null) for the option-overwrite warnings;
    // spare_count is not used.
    RUROZE_SOF_READER(const std::string& sof_file, const std::string& device_pcf, const std::string& smsf_file,
                      bool swizzle_data, bool unswizzle_data, uint32_t spare_count, bool print_info,
                      RUROZE_SOF_ERROR_HANDLE error_handle, void* messages);
    // --- Other readers (sof_reader_copy.cpp) ---------------------------------------------------------
    RUROZE_SOF_READER();
    explicit RUROZE_SOF_READER(const RUROZE_SOF_DEVICE_INFO* device_info);
    // A deep copy, boot loaders included; active frames are not copied.
    explicit RUROZE_SOF_READER(const RUROZE_SOF_READER* sof_data);
    RUROZE_SOF_READER(const RUROZE_SOF_READER&) = delete;
    RUROZE_SOF_READER& operator=(const RUROZE_SOF_READER&) = delete;
    ~RUROZE_SOF_READER();

    void set_part_name(const std::string& name) { m_device_info.metadata_info.device_name = name; }
    RUROZE_SOF_DEVICE_INFO* get_device_info() { return &m_device_info; }
    const RUROZE_SOF_DEVICE_INFO* get_device_info() const { return &m_device_info; }
    std::string get_filename() const { return m_sof_input; }
    std::string get_smsf_filename() const { return m_smsf_input; }
    // Whether the design carried no device name of its own, so that its device is the one its sector
    // layout was made for.
    bool device_from_layout() const { return m_device_from_layout; }
    PB::OPTIONS* get_option_data() const { return m_option_data.get(); }
    PB::OPTIONS* get_pr_option_data() const { return m_pr_option_data.get(); }
    PB::HANDOFF_HPS* get_hps_handoff_data() const { return m_hps_handoff_data.get(); }
    const unsigned char* get_hps_handoff_data(uint32_t& size) const {
        size = m_hps_handoff_raw_data_size;
        return m_hps_handoff_raw_data.data();
    }
    std::vector<PGM_RUROZE_BOOTLOADER*>* get_bootloader() { return &m_records.bootloaders; }

    // Fills the boot loaders from the file's boot-loader packet.
    void read_bootloader(const std::string& file);
    // Takes the raw hand-off bytes from the hand-off message.
    void check_handoff_data();

    // --- Data lists (sof_reader_data.cpp) ------------------------------------------------------------
    // Adds a copy of the bytes under names that no record has yet.
    void add_data(const std::string& cnt_name, const std::string& data_name, const std::string& full_name,
                  const std::string& tile_type, uint32_t x, uint32_t y, uint32_t col, uint32_t row, uint32_t size,
                  const unsigned char* data);
    // Takes a registered record without any check of its names.
    void add_data(RUROZE_SOF_DATA* data);
    RUROZE_SOF_DATA* search_data(const std::string& full_name, const std::string& data_name);
    RUROZE_SOF_DATA* get_data(const std::string& full_name, const std::string& data_name);
    // Removes the first record of that data name and hands it over; null when none.
    RUROZE_SOF_DATA* get_data_with_data_name(const std::string& data_name);
    // Removes every record of that data name in one pass and hands them over in list order.
    std::vector<RUROZE_SOF_DATA*> take_datas_with_data_name(const std::string& data_name);
    RUROZE_SOF_VDATA* get_vdata(const std::string& name) const;
    RUROZE_SOF_VDATA* search_vdata(const std::string& name) const;
    std::vector<RUROZE_SOF_DATA*>* get_datas() { return &m_records.datas; }
    std::vector<RUROZE_SOF_VDATA*>* get_vdatas() { return &m_records.vdatas; }
    const std::vector<RUROZE_SOF_DATA*>& datas() const { return m_records.datas; }
    void invert_data();
    // Releases the data and vsection records, the three messages and the raw hand-off bytes.
    void delete_data();

    // --- Option overwrite (sof_reader_options.cpp) ---------------------------------------------------
    void overwrite_option_data(void* messages);
    static void get_option_overwrite_string(const std::string& path, std::vector<std::string>& statements,
                                            const std::string& keyword);

    // --- Sector-data operations (sof_reader_copy.cpp) ------------------------------------------------
    // Combines each record with the same record of sof; with invert_operand sof's bytes count
    // complemented, so that an inverted operand needs no copy of its own.
    void perform_operation(uint32_t operation, const RUROZE_SOF_READER* sof, bool require_krmm, bool missing_fatal,
                           bool invert_operand = false);
    void analyze_sof_mask(bool spare_flag);
    std::string get_salto_die_info(uint32_t x, uint32_t y) const;
    void analyze_zero_data(bool include_krmm) const;

private:
    void open(const std::string& device_pcf, bool swizzle_data, bool unswizzle_data, bool print_info,
              RUROZE_SOF_ERROR_HANDLE error_handle, void* messages);
    void read_options_and_checks(POF_ISECTORS* sectors, bool print_info, RUROZE_SOF_ERROR_HANDLE error_handle,
                                 void* messages);
    void check_pr_options(RUROZE_SOF_ERROR_HANDLE error_handle);
    void verify_pmsf(const POF_ISECTORS* sectors, RUROZE_SOF_ERROR_HANDLE error_handle);
    void check_hps(RUROZE_SOF_ERROR_HANDLE error_handle);
    bool may_go_on(RUROZE_SOF_ERROR_HANDLE error_handle) const;
    void copy_records(const RUROZE_SOF_READER& source);
    void copy_messages(const RUROZE_SOF_READER& source);
    std::vector<std::string> collect_overwrites() const;

    std::string m_sof_input;
    std::string m_smsf_input;
    bool m_device_from_layout = false;
    RUROZE_SOF_DEVICE_INFO m_device_info;
    RUROZE_SOF_RECORDS m_records;
    RUROZE_TRACKED_OBJECT<PB::OPTIONS> m_option_data;
    RUROZE_TRACKED_OBJECT<PB::OPTIONS> m_pr_option_data;
    RUROZE_TRACKED_OBJECT<PB::HANDOFF_HPS> m_hps_handoff_data;
    uint32_t m_hps_handoff_raw_data_size = 0;
    RUROZE_BUFFER m_hps_handoff_raw_data;
};
