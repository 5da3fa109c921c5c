#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/fbgen/fbgen.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/owned.h"

enum RUROZE_DIRECTION : uint32_t {
    RUROZE_DIRECTION_WEST = 0,
    RUROZE_DIRECTION_EAST = 1,
    RUROZE_DIRECTION_TEST_WEST = 2,
    RUROZE_DIRECTION_TEST_EAST = 3,
    RUROZE_DIRECTION_SDM = 4,
    RUROZE_DIRECTION_NONE = 5,
};

struct RUROZE_CNT_SECTOR_INFO;

struct RUROZE_SECTOR_INFO {
    RUROZE_CNT_SECTOR_INFO* parent = nullptr;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t cnoc_x = 0;
    uint16_t cnoc_y = 0;
    uint8_t sector_type = 0;
    RUROZE_DIRECTION dir = RUROZE_DIRECTION_NONE;
    RUROZE_DIRECTION test_dir = RUROZE_DIRECTION_NONE;
    uint32_t cnoc_delay = 0;
    uint16_t tile_type = 0;
    uint32_t tile_variant = 0;
    std::string type_name;
    uint32_t history = 0;
    uint32_t linear_index = 0;
};

// One layout: max_x x max_y consecutive sectors of the database's list, row after row.
struct RUROZE_CNT_SECTOR_INFO {
    RUROZE_CNT_SECTOR_INFO(const RUROZE_CNT_INFO* cnt_info, uint16_t max_x, uint16_t max_y,
                           RUROZE_SECTOR_INFO* sectors);
    const RUROZE_CNT_INFO* cnt_info;
    uint16_t max_x;
    uint16_t max_y;
    RUROZE_SECTOR_INFO* sectors;
};

// The sector and command-network database of one device, built from the generator's layout blocks.
// Queries select a layout and a sector, and the plain accessors read the selection.
class RUROZE_DATABASE {
public:
    RUROZE_DATABASE(FBGEN_IGEN* generator, std::string family, std::string device);
    // A database of names only, for the type-name query.
    RUROZE_DATABASE(std::string family, std::string device, const std::string& cnt_name);
    ~RUROZE_DATABASE();
    RUROZE_DATABASE(const RUROZE_DATABASE&) = delete;
    RUROZE_DATABASE& operator=(const RUROZE_DATABASE&) = delete;

    void find_max_lsm_seu_sectors_count();
    uint32_t get_max_lsm_seu_sectors_count() const { return m_max_lsm_seu_sectors_count; }
    uint32_t get_lsm_seu_time() const { return m_lsm_seu_time; }
    void get_sector_test_direction(unsigned short cnoc_x, unsigned short cnoc_test, RUROZE_DIRECTION& dir,
                                   RUROZE_DIRECTION& test_dir);
    uint32_t get_device_cnoc_x_dir(unsigned int x);
    uint32_t get_sector_info_size() const { return m_sector_info_size; }

    // --- Layout selection and the CNT loop -------------------------------------------------------
    void reset_cnt_loop();
    bool get_possible_cnt_in_loop(const std::string& cnt_name);
    RUROZE_CNT_SECTOR_INFO* get_cnt_sector_info(const std::string& cnt_name);
    RUROZE_CNT_SECTOR_INFO* get_cnt_sector_info();
    RUROZE_CNT_SECTOR_INFO* get_data_cnt_sector_info(const std::string& data_name);
    void set_active_cnt_info_index(const std::string& cnt_name);
    std::string get_cnt_name(const std::string& name);

    // --- Sector selection ------------------------------------------------------------------------
    RUROZE_SECTOR_INFO* get_sector_info(unsigned short x, unsigned short y);
    RUROZE_SECTOR_INFO* get_sector_info();
    RUROZE_SECTOR_INFO* get_sector_info(const std::string& cnt_name, unsigned short x, unsigned short y);
    // Constant time: the network addresses are indexed when the database is built.
    RUROZE_SECTOR_INFO* get_sector_info_from_cnoc(unsigned short cnoc_x, unsigned short cnoc_y);
    RUROZE_SECTOR_INFO* get_linear_sector_info(unsigned int linear_index);

    // --- Names and kinds -------------------------------------------------------------------------
    std::string get_sector_type_name(const std::string& cnt_name, unsigned int type);
    std::string get_sector_type_name(const std::string& cnt_name, unsigned short x, unsigned short y);
    void get_firmware_info(const std::string& name, FBGEN_KX_FW_TYPE& type, unsigned int& size);

    // --- Die model and tiles ---------------------------------------------------------------------
    RUROZE_DIE_INFO* get_tolven_die_info();
    std::vector<uint32_t> get_tolven_die_list(unsigned char condition);
    void reset_salto_info();
    void set_salto_info(unsigned short x, unsigned short y, unsigned short type, unsigned short variant);
    // A vector of the device description: columns X, rows Y, then X * Y values row by row; empty when
    // the description has no such vector.
    static std::vector<uint32_t> get_cnt_info(const std::string& pcf_name, unsigned int id);

    // --- History ---------------------------------------------------------------------------------
    void reset_history_info();
    bool set_history_info(const std::string& data_name);
    bool set_history_info(const std::string& cnt_name, unsigned short x, unsigned short y,
                          const std::string& data_name);
    bool set_history_info(unsigned short x, unsigned short y, const std::string& data_name);

    // --- XY addresses, directions and SOF data names ---------------------------------------------
    std::string get_xy_address_info(bool by_xy, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address,
                                    const std::string& cnt_name);
    void copy_sector_info_to_address(PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address);
    PGM_COMMON_XML_ENUM get_sector_direction_enum(RUROZE_DIRECTION dir, RUROZE_DIRECTION test_dir, bool force_west,
                                                  bool use_test);
    uint32_t get_sector_direction_value(RUROZE_DIRECTION dir, RUROZE_DIRECTION test_dir, bool force_west,
                                        bool use_test);
    uint32_t get_sector_possible_direction(const std::string& cnt_name, bool force_west, bool use_test);
    // The four arrays of type_count lists are registered; the caller unregisters and frees them.
    void get_data_direction_list(const std::string& data_name, std::vector<uint32_t>*& west_data,
                                 std::vector<uint32_t>*& test_west_data, std::vector<uint32_t>*& east_data,
                                 std::vector<uint32_t>*& test_east_data, uint32_t& type_count, bool need_delay,
                                 bool need_tile, bool use_test, const std::vector<uint32_t>& filter);
    static std::string get_sof_data_name_from_cnt_info(const std::string& family, const std::string& cnt_name,
                                                       const std::string& data_name,
                                                       PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address);
    static std::string get_sof_data_fullname(const std::string& cnt, const std::string& data, unsigned int x,
                                             unsigned int y);

private:
    using LAYOUT_LIST = std::list<RUROZE_CNT_SECTOR_INFO*>;

    void select_family();
    void count_sectors(FBGEN_IGEN* generator);
    void fill_layout(FBGEN_IBLOCK* block, const RUROZE_CNT_INFO& kind, uint32_t& index);
    void free_layouts();

    const std::vector<RUROZE_CNT_INFO>* M_MAP = nullptr;
    uint16_t M_SDM_X_ADDRESS = 63;
    uint16_t M_SDM_Y_ADDRESS = 63;
    uint32_t m_sector_info_size = 0;
    uint32_t m_max_lsm_seu_sectors_count = 0;
    uint32_t m_lsm_seu_time = 0;
    RUROZE_TRACKED_ARRAY<RUROZE_SECTOR_INFO> m_sector_list;
    RUROZE_SECTOR_INFO* m_sector = nullptr;
    LAYOUT_LIST m_cnt_sector_info_list;
    // Whether each layout, in list order, was registered when it was made: one made while tracking was
    // off is not unregistered, so that switching tracking on later cannot fail the destructor.
    std::vector<bool> m_layout_registered;
    std::string M_FAMILY;
    std::string m_device;
    RUROZE_CNT_SECTOR_INFO* m_current_cnt_sector_info = nullptr;
    LAYOUT_LIST::iterator m_cnt_loop_position;
    std::string m_current_data_name;
    RUROZE_TOLVEN_DIE_INFO m_tolven_die_info;
    uint32_t m_active_cnt_info_index = 0;
    // The first sector of every network address, (cnoc_y << 6 | cnoc_x); -1 where there is none.
    std::vector<int32_t> m_cnoc_index;
};
