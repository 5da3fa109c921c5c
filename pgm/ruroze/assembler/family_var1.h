#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/fbgen/fbgen.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/assembler/fbgen_thread_mgr.h"
#include "pgm/ruroze/assembler/tolven_arg.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/ruroze.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "pgm/ruroze/sof/sof_helper.h"  // the byte booleans of SOF options

// The family assembler: one object turns one assembler description, the design's SOF and PMSF data
// and the generator's device model into a bitstream. Its operations are spread over the files of
// this folder, one topic each (object, run, section walk, expansion, data reading, emission, main
// descriptor, merging, output); the two family classes override the virtual hooks.

class PGM_COMMON_XML_ELEMENT;
class RUROZE_SOF_MANAGER;
class RUROZE_SOF_READER;
class RUROZE_DIE_INFO;
struct PGM_COMMON_ZIP_FILE;
struct PGM_DEV_INFO;
struct PGM_RUROZE_BOOTLOADER;
namespace PB {
class OPTIONS;
class OPTIONS_HPS;
}  // namespace PB

using RUROZE_BLOCK_LIST = std::vector<RUROZE_BITSTREAM_BLOCK>;
using RUROZE_ELEMENT_LIST = std::vector<PGM_COMMON_XML_ELEMENT*>;
using RUROZE_ELEMENT_ITERATOR = RUROZE_ELEMENT_LIST::iterator;
using RUROZE_SECTOR_GROUPS = std::vector<std::vector<uint32_t>>;

// The record of one section of a generation.
struct RUROZE_TRACKER {
    bool found_main_descriptor = false;
    bool found_signature_descriptor = false;
    uint8_t data_flags = 0;  // RUROZE_TRACKER_HAS_CRAM, RUROZE_TRACKER_HAS_ERAM
    uint32_t main_descriptor_index = 0;
    std::string bitstream_type_name;  // "CMF", "IO", "CORE", "PR", "ASIC", "HPIO", "DCIO", "HPS", "TEST"
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR* main_descriptor = nullptr;  // borrowed from the description
};
constexpr uint8_t RUROZE_TRACKER_HAS_CRAM = 0x01;
constexpr uint8_t RUROZE_TRACKER_HAS_ERAM = 0x02;

// How the sectors of one data kind are split into groups. 0 leaves the choice to the family.
enum RUROZE_GROUP_STYLE : uint32_t {
    RUROZE_GROUP_STYLE_NOT_GIVEN = 0,
    RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE = 1,
    RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE = 2,
    RUROZE_GROUP_PER_DIRECTION_STYLE = 3,      // tolven: at most N sectors per direction in a group
    RUROZE_GROUP_MIX_PER_DIRECTION_STYLE = 4,  // tolven: as 3, directions mixed
    RUROZE_GROUP_COLUMN_STYLE = 5,             // riverstone
    RUROZE_GROUP_COLUMN_PAIR_STYLE = 6,        // riverstone
    RUROZE_GROUP_CNOC_STYLE = 7,               // riverstone
    RUROZE_GROUP_CNOC_PAIR_STYLE = 8,          // riverstone
};

// Where a parameter table of a kind lives.
struct RUROZE_PARAM_TABLE_INFO {
    std::string name;  // "IO", "UIB", "DIB"
    PGM_COMMON_XML_ENUM sector_type;
    PGM_COMMON_XML_ENUM data_type;
};

enum RUROZE_SECTOR_GROUP_RESTRICTION_TYPE : uint32_t {
    RUROZE_SECTOR_GROUP_RESTRICTION_NONE = 0,
};

// A device's or family's rule on which data kinds and sector types may share a group.
struct RUROZE_SECTOR_GROUP_RESTRICTION {
    RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_TYPE type, std::vector<std::string> datas,
                                    std::vector<std::string> sectors);
    RUROZE_SECTOR_GROUP_RESTRICTION_TYPE type;
    std::vector<std::string> datas;
    std::vector<std::string> sectors;
};

class RUROZE_BATCH_BLOCKS;

class RUROZE_FAMILY_VAR1 {
public:
    RUROZE_FAMILY_VAR1(RUROZE_TOLVEN_ARG* argument, bool owns_argument, bool read_device_info);
    RUROZE_FAMILY_VAR1(const RUROZE_FAMILY_VAR1&) = delete;
    RUROZE_FAMILY_VAR1& operator=(const RUROZE_FAMILY_VAR1&) = delete;
    virtual ~RUROZE_FAMILY_VAR1();

    // ---- Family hooks, in the order of their slots (families/ overrides them) ----
    virtual void set_gzip_vexlar_mode(bool& gzip_mode, bool compression, uint8_t gzip_vexlar_mode);
    virtual RUROZE_SECTOR_GROUPS get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only,
                                                  bool salto_only, bool cnoc4, RUROZE_GROUP_STYLE style,
                                                  std::vector<uint32_t> sector_filter,
                                                  uint32_t max_sector_per_direction, bool mix_sector_group);
    virtual RUROZE_GROUP_STYLE get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr, RUROZE_GROUP_STYLE style,
                                                         bool mix_sector_group);
    virtual void check_pr_group_direction(uint32_t* counts);
    virtual void check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                  PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data, FBGEN_IBLOCK* top_param_block,
                                  PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, FBGEN_IMBLOCK_GROUP* group,
                                  RUROZE_ELEMENT_ITERATOR& child);
    virtual void reorder_data_info(PGM_COMMON_XML_ELEMENT*& data, bool pr);
    virtual bool get_addition_mcast_filter(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& sector_filter);

    // ---- Hand-over (object.cpp) ----
    void setup_sof_reader(void* reader);
    void* get_sof_reader() const;
    void set_msgs(std::vector<RUROZE_MSG>* msgs);
    RUROZE_TOLVEN_ARG* get_argument() const;
    void copy_sof_reader_info(RUROZE_SOF_DEVICE_INFO*& info);
    void restart_process();
    RUROZE_PARAM_TABLE_INFO get_param_table_info(PGM_COMMON_XML_ENUM type) const;

    // ---- Run and generation (run.cpp) ----
    void run(std::vector<RUROZE_DATA>* records, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data);
    void partial_run(std::string input_file, std::string output_file, std::vector<RUROZE_DATA>* records,
                     PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data);
    void generate_bitstream(FBGEN_IGEN_FACTORY* factory, std::vector<RUROZE_DATA>* records,
                            PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data);

    // ---- Settings, SDM feature, schema, condition, expanded description (settings.cpp, condition.cpp) ----
    std::string get_xsd_file() const;
    void get_sdm_feature(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings);
    void initialize_and_checking(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS& settings,
                                 PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* description_settings,
                                 std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes);
    void check_and_expand_continue_skip_string();
    // The requested bitstream condition as the caller named it; empty when none was asked for.
    std::string bitstream_condition_name() const;
    uint8_t if_hidden_hit(std::string hidden, std::string feature) const;
    void write_xml_output(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool announce);

    // ---- Device layout (device_layout.cpp) ----
    void precheck_data_type(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool is_fw);
    void accept_missing_options(const RUROZE_SOF_READER& reader, const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN& fbgen);
    // Refuses a sector entry for a place that the device does not have, or one named twice (option_sectors.cpp).
    void check_option_sectors(const PB::OPTIONS& options, const std::string& design) const;
    void initialize_and_process_device_layout(FBGEN_IGEN_FACTORY*& factory, bool rif);
    void process_device_layout(const std::string& family, const std::string& device);
    std::vector<uint32_t> get_device_pcf_salto_info() const;
    std::vector<uint32_t> get_device_pcf_uib_info() const;
    uint32_t get_device_freq() const;

    // ---- Section walk, encryption hand-off and output (section_walk.cpp, section_output.cpp) ----
    // is_fw walks the description's one FW_FILE track instead of its BITSTREAM's sections.
    void create_bitstreams(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                           std::vector<RUROZE_TRACKER*>& trackers, bool is_fw);
    void encrypt_bitstream(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, std::vector<RUROZE_BLOCK_LIST*>& bitstreams);
    void write_out_bitstream_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                  std::vector<RUROZE_BLOCK_LIST*>& bitstreams, std::vector<RUROZE_TRACKER*>& trackers,
                                  std::vector<uint32_t> addresses, std::vector<RUROZE_DATA>*& records,
                                  bool entire_data);

    // ---- Section expansion (expansion*.cpp) ----
    bool get_xml_childs(PGM_COMMON_XML_ELEMENT*& child, RUROZE_ELEMENT_ITERATOR& first, RUROZE_ELEMENT_ITERATOR& last,
                        std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes, bool restart, bool pr_sector_group,
                        bool mix_sector_group);
    void linearize_if_action(PGM_COMMON_XML_ELEMENT*& element);
    void filter_actions(PGM_COMMON_XML_ELEMENT*& element);
    bool set_database_type(std::string filter, std::vector<uint32_t>& sector_filter, std::string& cnt_name);
    void include_customized_xml_comment(std::vector<PGM_COMMON_XML_ELEMENT*>& new_childs,
                                        PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section);
    void reorder_section_data_info(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool pr);
    const std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>* get_sector_group_restriction() const;
    std::string get_sector_type_name(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& west,
                                     std::vector<uint32_t>& east);
    // Templates of a section (data named by kind, tables without address, firmware and set-up requests)
    // replaced by the elements that the device and the design call for.
    void auto_create_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool mix_sector_group);
    void auto_create_test_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section);
    RUROZE_SECTOR_GROUPS get_pr_sector_group(PGM_COMMON_XML_ENUM data_type, RUROZE_SOF_READER* reader,
                                             bool pr_sector_group, bool mix_sector_group, bool allow_sof_data_not_exist,
                                             bool keep_inactive_sectors);
    void assign_pr_frame(FBGEN_IMBLOCK_GROUP*& group, PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*& info,
                         PGM_COMMON_XML_ENUM default_bitline_opcode, unsigned int dc_thread, uint32_t* counts,
                         unsigned int frame_count, std::string data_label, std::string info_label);
    void check_active_frame_overlap(uint32_t start, uint32_t end, bool reset, uint32_t x, uint32_t y, uint32_t cnoc_x,
                                    uint32_t cnoc_y, std::string label);
    void auto_create_pr_firmware_mcast_filter(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section);
    void pr_cram_workaround(std::vector<PGM_COMMON_XML_ELEMENT*>& new_childs,
                            PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_CRAM_WORKAROUND* workaround);
    void auto_create_pr_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool pr_sector_group,
                                  bool mix_sector_group);
    void auto_create_asic_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool pr_sector_group,
                                    bool mix_sector_group);
    // One DATA per sector group of a template that names its mask, then a FLUSH; nothing without a group.
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> expand_pr_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data,
                                                                        PGM_COMMON_XML_ENUM kind, bool pr_sector_group,
                                                                        bool mix_sector_group, bool asic);
    // The same for a REGSCAN template of an ASIC section, from its writeback input.
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> expand_writeback_data(
        PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data);

    // ---- Reading data elements (data_read.cpp, data_settings.cpp, sub_block.cpp, data_source.cpp) ----
    std::vector<FBGEN_IMBLOCK_GROUP*> read_data_xml(RUROZE_ELEMENT_ITERATOR& child, RUROZE_ELEMENT_ITERATOR end,
                                                    const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings, bool& restart);
    bool do_data_setting(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings,
                         std::string& old_setting, std::string& new_setting, bool can_change);
    bool do_cnoc4_checking(unsigned char cnoc4, bool can_change);
    void do_data_checking(FBGEN_IMBLOCK_GROUP*& group, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data,
                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings);
    bool final_2d_compression(bool compression, std::string data_name, PGM_COMMON_XML_ENUM two_d_compression, bool semi,
                              unsigned int* mode);
    bool is_data(PGM_COMMON_XML_ENUM kind) const;
    unsigned int get_sector_thread(unsigned int cnoc_x, RUROZE_DIRECTION test_direction) const;
    FBGEN_IMBLOCK* create_sub_block(FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO::_attribute_& info_attribute,
                                    std::string data_sof_label, std::string data_second_sof_label,
                                    unsigned int& frame_count, bool asic_section, bool frames_by_start_and_end);
    FBGEN_IMBLOCK* create_sub_block(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address);
    void get_fbgen_sector_size(FBGEN_IMBLOCK* block, FBGEN_IBLOCK* top_param_block,
                               PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address, unsigned int max_x,
                               unsigned int& frame, unsigned int& col, unsigned int& pad);
    void assign_start_end_frame(PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*& info, FBGEN_IMBLOCK*& block,
                                unsigned int frame_count);
    void create_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE data_source, unsigned char** data,
                     unsigned int data_dword_aligned_size, unsigned int frame, unsigned int col, unsigned int pad,
                     PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address, std::string data_sof_label,
                     std::string info_sof_label);
    // The design's record of a sector's data, checked against the generator's view of the sector.
    const RUROZE_SOF_DATA* checked_sof_data(unsigned int data_dword_aligned_size, unsigned int frame, unsigned int col,
                                            unsigned int pad, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                            std::string data_sof_label, std::string info_sof_label);
    // Whether SOF data of the kind being read is swizzled on its way in.
    bool swizzles_sof_data() const;
    // A sector's data for the generator, which only reads it: the design's own bytes where they hold
    // the whole sector as it is sent, else a buffer of the object's filled by create_data.
    const unsigned char* sector_data(const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source,
                                     unsigned int data_dword_aligned_size, unsigned int frame, unsigned int col,
                                     unsigned int pad, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                     const std::string& data_sof_label, const std::string& info_sof_label);
    unsigned char* create_data(FBGEN_IMBLOCK* block, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source,
                               PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address, std::string data_sof_label,
                               std::string info_sof_label, unsigned int& data_size, bool asic_section,
                               std::string* frame_size, std::string* delay);
    void get_krmm_data_offset_and_size(FBGEN_IMBLOCK* block, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                       unsigned int data_size, unsigned int& offset, unsigned int& size);
    unsigned char* get_dat_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address, unsigned int& bit_count,
                                std::string* frame_size, std::string* delay);
    void get_frame_size_and_delay_comment(std::string filename, std::string* frame_size, std::string* delay);
    void split_data_into_4k(unsigned char** data, unsigned int size, std::vector<unsigned char*>& blocks);
    void print_data_creation_info(std::string action, unsigned int x, unsigned int y, unsigned int row,
                                  unsigned int col, unsigned int pad);

    // ---- Section building and block emission (section_build.cpp, emission*.cpp) ----
    void create_section_bitstream(bool is_fw, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                  PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, RUROZE_ELEMENT_ITERATOR& cur,
                                  RUROZE_ELEMENT_ITERATOR& end);
    std::vector<RUROZE_DATA> create_cram_startup(RUROZE_ELEMENT_ITERATOR first, RUROZE_ELEMENT_ITERATOR end,
                                                 bool group_descriptor);
    unsigned char* create_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action, unsigned int& size);
    void fillup_bitstream(RUROZE_ELEMENT_ITERATOR& it, RUROZE_ELEMENT_ITERATOR end,
                          PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                          std::vector<FBGEN_IMBLOCK_GROUP*>& fbgen_data_groups,
                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                          std::vector<PGM_RUROZE_FIRMWARE_HASH>& firmware_hashes,
                          std::vector<RUROZE_DATA>& cram_startup);
    void add_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action);
    void create_comment_action(std::string comment);
    void add_bitstream(unsigned int size, uint8_t* data, RUROZE_BISTREAM_BLOCK_TYPE type, bool pause_point,
                       std::string name);
    void get_group_data(FBGEN_IMBLOCK_GROUP* group, std::vector<uint8_t*>& group_data,
                        std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing, bool keep_sizes, bool report_streams);
    void add_group_to_bitstream(std::vector<uint8_t*>& group_data, std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing,
                                std::string name);
    void add_setup_libraries_action();
    void add_s4_setup_action(FBGEN_IGEN* generator);
    void add_setup_decomp_action(FBGEN_IGEN* generator, FBGEN_IMBLOCK_GROUP* group, std::string data_type);
    void add_large_data_to_bitstream(uint8_t*& data, uint32_t size, RUROZE_BISTREAM_BLOCK_TYPE block_type,
                                     std::string name);
    // The firmware-file form's track: FIXED actions met, the firmware identity and pause flag they
    // leave, and the size of every hex firmware stream collected.
    uint32_t m_fixed_action_count = 0;
    uint32_t m_firmware_id = 0;
    bool m_pause_point = false;
    std::vector<uint32_t> m_firmware_data_sizes;
    // The data blocks of the batch being built that its collecting workers cut; null when they cut none.
    RUROZE_BATCH_BLOCKS* m_batch_blocks = nullptr;
    // The firmware-file form's hex firmware groups (hex_firmware.cpp), and its name comment and
    // manifest (firmware_manifest.cpp).
    FBGEN_IMBLOCK_GROUP* create_hex_firmware_block_group(PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE* hex_firmware,
                                                         PGM_COMMON_XML_ENUM kind);
    void get_fw_info(PGM_COMMON_XML_ENUM kind, FBGEN_KX_FW_TYPE& type, unsigned& size, bool salto);
    void include_fw_name(PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE*& fw_file);
    std::string create_mfest_string();
    // A developer's reports of the device model and dump of a design's CRAM frames; each builds the
    // device model on its own (sector_reports.cpp).
    void query_cnoc_map(std::string cnt_kind, std::string xy_list);
    void enter_usermode(std::string cnt_kind, std::string xy_list);
    void query_delay(std::string cnt_kind, std::string xy_list);
    void dump_sof_sector_frame_bin(const std::vector<RUROZE_SOF_DATA*>* sof_data, std::string folder,
                                   std::string xy_list, bool invert);
    // The data-info COMMENT blocks that list the section's data streams for key rolling.
    void create_encryption_comment_block();
    void update_encryption_comment_block(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t size);
    void init_encryption_comment_block(uint32_t sequence);
    // The SEU option bits and the burn-in test as actions appended to out; each takes the element over.
    void create_option_bits(PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS* option_bits,
                            std::vector<PGM_COMMON_XML_ELEMENT*>& out);
    void create_burnin_test_jtag(PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN* test_burnin,
                                 std::vector<PGM_COMMON_XML_ELEMENT*>& out);
    // A parameter table of an SSM (type IO, UIB or DIB) written in packages into the current section,
    // its bytes from the design's vsection (source "SOF") or a DAT file ("USER").
    void create_param_table(uint32_t x, uint32_t y, const std::string& source, const std::string& filepath,
                            uint32_t interrupt_wait_time, uint32_t package_size, PGM_COMMON_XML_ENUM type);
    void create_param_table(uint32_t x, uint32_t y, uint32_t data_size, const uint8_t* data,
                            uint32_t interrupt_wait_time, uint32_t package_size, PGM_COMMON_XML_ENUM type);

    // ---- Merging, addresses, records (merge.cpp) ----
    void merge_bitstream_data(std::vector<RUROZE_BLOCK_LIST*>& sections, std::vector<RUROZE_TRACKER*>& trackers,
                              bool optimize_bitstream_action, uint32_t preroutes, uint32_t route_buffer_count,
                              bool is_fw);
    void pack_and_track_bitstream(bool optimize_bitstream_action, bool is_fw);
    std::vector<uint32_t> get_section_address(std::vector<RUROZE_BLOCK_LIST*>& sections,
                                              std::vector<RUROZE_TRACKER*>& trackers, bool is_fw);
    void pgmio_copy_bitstream_data(std::vector<RUROZE_DATA>*& records);
    void debug_bitstream(uint32_t digest_size, bool append);

    // ---- Input files (input_files.cpp) ----
    void precheck_input_file(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool is_fw,
                             const char* output_file_extension);
    void setup_input_file(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen);
    void setup_input_file(PGM_COMMON_XML_ENUM swizzle);
    RUROZE_SOF_READER* get_sof(std::string label, std::string second_label, bool allow_null, bool ignore_error);

    // ---- Main descriptor (main_descriptor*.cpp) ----
    void update_main_descriptor(PGM_COMMON_XML_ENUM hash, std::vector<uint32_t> addresses,
                                std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks);
    std::vector<uint32_t> search_pause_points() const;
    PB::OPTIONS* get_sof_option();
    // The PR options are a message of the same kind.
    PB::OPTIONS* get_pr_option();
    PB::OPTIONS_HPS* get_sof_option_hps();
    void update_sdm_option(PB::OPTIONS* option, uint8_t* main_data, FBGEN_IBLOCK* block);
    uint32_t get_security_fuse_value(uint32_t value) const;
    uint32_t get_anti_tamper_response_level(uint32_t value) const;
    uint8_t* get_io_hash(PB::OPTIONS* option);
    uint8_t* get_hpio_hash(PB::OPTIONS* option);
    uint8_t* get_cvp_hash(PB::OPTIONS* option, bool& capable);
    void set_hps_flags_and_bitstream_variables(FBGEN_IBLOCK* block, uint8_t* main_data);
    void update_qspi_table(PB::OPTIONS* option, uint8_t*& qspi_data);
    void update_pin_table(PB::OPTIONS* option, uint8_t*& pin_data);
    void update_provided_used_slot_table(uint32_t& slot_number, std::vector<uint8_t>& slot_table, uint8_t shift,
                                         uint32_t id, const uint8_t* hash, std::string slot);
    void update_power_table(PB::OPTIONS* option, uint8_t*& power_data);
    void overwrite_database(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks);
    // One override: a field by name, or a raw bit range.
    void apply_override(uint8_t* main_data, FBGEN_IBLOCK* block, const std::string& sblock_name,
                        const std::string& dyn_name, const std::string& name, const PGM_COMMON_XML_BYTES& data);
    void note_identity_override(const std::string& name, const std::string& hidden);
    // The description's overrides that changed a section's JTAG ID or mask in this generation, each
    // once, as the warning of a bitstream whose sections name different identities tells of them.
    std::vector<std::string> m_identity_overrides;
    // Warns when the finished sections name JTAG identities that the integrity check refuses.
    void warn_of_identity_fault(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                const std::vector<RUROZE_TRACKER*>& trackers);
    // The field writer: value into field of the descriptor, at the place the generator's block gives.
    // field is a kind number of NPCF_OB_FIELDS.
    void update_main_descriptor(uint8_t* main_data, const uint8_t* value, FBGEN_IBLOCK* block, uint32_t field);
    // The same for a value of value_size bytes: the field's bits beyond the value are written as zero.
    void update_main_descriptor(uint8_t* main_data, const uint8_t* value, uint32_t value_size, FBGEN_IBLOCK* block,
                                uint32_t field);
    // The first bit of a field of the block "KX_MAIN_DESCR" and its width (0: the block has no such field).
    uint32_t get_main_descriptor_field(FBGEN_IBLOCK* block, uint32_t field, uint32_t& width) const;
    // What the CMF merge learnt of the firmware, for every main descriptor.
    uint32_t m_cmf_version = 0;
    uint32_t m_cmf_data_structure_hash = 0;
    uint32_t m_cmf_build_number = 0;
    uint32_t m_cmf_firmware_file_hash = 0;
    uint8_t m_cmf_internal_data_structure_hash[32] = {};

    // ---- CMF and firmware (cmf_merge.cpp, firmware_data.cpp) ----
    bool merge_cmf_data(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen);
    unsigned char* get_zip_firmware(std::string source, std::string firmware_path, std::string suffix,
                                    unsigned int& size);
    void update_cmf_section(std::vector<uint32_t> addresses);
    void create_firmware_data(std::string source, std::string filepath, std::string source_if_fail,
                              std::string filepath_if_fail, unsigned int indent);
    void verify_firmware_mfest_info(std::string mfest_name, std::string mfest_pcf_name, unsigned int mfest_jtagid,
                                    std::string expected_name);

    // Members, in the order of their declaration. Owned unless said otherwise.
    RUROZE_TOLVEN_ARG* m_argument;  // owned only with m_owns_argument
    RUROZE_TRACKER* m_tracker = nullptr;
    RUROZE_BLOCK_LIST* m_section_bitstream = nullptr;
    std::vector<uint32_t> m_group_data;
    bool m_one_cnoc_mode = false;
    // The node kind of a firmware file's track (its FW_FILE element's type), which a CNOC_SEND action
    // without a type of its own is sent to; _INVALID__ when the run makes a bitstream.
    PGM_COMMON_XML_ENUM m_fw_file_type = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_SOF_MANAGER* m_sof_manager = nullptr;
    void* m_sof_reader = nullptr;  // the host's RUROZE_SOF_READER, borrowed
    bool m_has_sof_reader = false;
    RUROZE_FW_FILES m_firmware_zip_files;
    std::vector<PGM_COMMON_ZIP_FILE*> m_firmware_zip_file_lists[4];  // PROD, TEST, SECURE, DEBUG
    PGM_COMMON_XML_ENUM m_swizzle_sof = PGM_COMMON_XML_ENUM_ON;
    PGM_COMMON_XML_ENUM m_cram_startup = PGM_COMMON_XML_ENUM__INVALID__;
    bool m_customized_comment_included = false;
    FBGEN_IGEN* m_generator = nullptr;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE* m_input_file = nullptr;  // borrowed from the description
    RUROZE_DATABASE* m_database = nullptr;
    std::string m_cnt_name;
    std::string m_sector_type_name;
    std::string m_uppercase_data_name;
    std::string m_lowercase_data_name;
    std::string m_data_creation_suffix;
    std::string m_family_short_name;  // "kx" or "rq", set by the family manager
    RUROZE_DIE_INFO* m_die_info = nullptr;
    RUROZE_DIE_INFO* m_die_info_for_compatiable_id = nullptr;
    std::string m_device_name;
    PGM_COMMON_XML_ENUM m_sdm_feature = PGM_COMMON_XML_ENUM_AUTO;
    uint8_t m_intosc = RUROZE_BYTE_HAS_NOT_INITIALIZE;
    uint8_t m_asic = RUROZE_BYTE_HAS_NOT_INITIALIZE;
    uint64_t m_bitstream_condition = 0;
    std::vector<RUROZE_MSG>* m_msgs = nullptr;  // borrowed
    std::string m_setup_decomp_first;
    std::string m_setup_decomp_second;
    bool m_owns_argument;
    std::vector<uint8_t*> m_sub_block_data;  // tracked arrays, released by every generation
    std::vector<std::vector<uint32_t>> m_pr_firmware_mcast_filter;
    std::vector<uint32_t*> m_frame_size_arrays;  // tracked arrays, released by every generation
    RUROZE_SOF_ERROR_INFO m_sof_pmsf_error;
    RUROZE_FBGEN_THREAD_MGR m_fbgen_thread_mgr;
    PGM_DEV_INFO* m_pgm_device_info = nullptr;
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> m_encryption_data_info;
    uint8_t* m_encryption_data_info_pointer = nullptr;
    uint32_t m_encryption_data_info_index = 0;
    uint32_t m_encryption_comment_block_index = 0;
    uint32_t m_die_info_source =
        0;  // which source filled m_die_info: 0 options, 1 SOF data, 2 part database, 4 device description
};

// The HPS download sources that the encoder calls back; context is the family assembler, whose SOF
// reader holds the data.
const std::vector<PGM_RUROZE_BOOTLOADER*>* get_bootloader_from_sof(void* context);
const unsigned char* get_handoff_binary_from_sof(unsigned int& size, void* context);
// The firmware loader of the CMF merge; context is the family assembler.
unsigned char* callback_get_zip_firmware(std::string source, std::string firmware_path, std::string suffix,
                                         unsigned int& size, void* context);
// The generator's data-type code of a data name.
uint32_t convert_data_name_to_type(std::string name);
// The worker body that collects one group.
void* ruroze_tolven_collect_data(void* group);
// The block dump's address explanation; database is the assembler's RUROZE_DATABASE.
std::string get_xy_address_debug_msg(uint16_t cnoc_x, uint16_t cnoc_y, void* database);
