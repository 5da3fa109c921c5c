#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "ruroze/argument_set.h"
#include "ruroze/bitstream_block.h"
#include "ruroze/export.h"

class RUROZE_DATABASE;

// One compiled bracket-free part of an IF condition: its label ("#0", "#1", ... or "#root") and code.
struct RUROZE_IF_CONDITION {
    std::string label;
    std::vector<uint8_t> data;
};

// The action encoders: each turns one element of the description into one action record appended to
// the caller's block vector, whose records and buffers are the caller's (see RUROZE_BITSTREAM_BLOCK);
// the elements stay the caller's too. Codes are looked up by the element kind's name at run time. A
// failure ends in assertion (ruroze/frame.h): with assertion mode off a std::runtime_error whose text
// says why, else the host's internal-error report.
class RUROZE_EXPORT RUROZE_COMMON_ACTION {
public:
    // --- Action records (actions_records.cpp) ----------------------------------------------------
    // A zero-filled record of size bytes, appended; the caller writes every byte, header included.
    static unsigned char* create_bitstream_action_block(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, uint32_t size,
                                                        RUROZE_BISTREAM_BLOCK_TYPE type);
    // The same with code and size written; returns the first payload byte.
    static unsigned char* create_bitstream_action_block(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, uint32_t code,
                                                        uint32_t size, RUROZE_BISTREAM_BLOCK_TYPE type);
    // The code of the element kind's name in the ACTION category; the library's own, not exported.
    RUROZE_HIDDEN static uint32_t get_action_code(const PGM_COMMON_XML_ELEMENT* action);

    // --- Simple actions (actions_simple.cpp) -----------------------------------------------------
    static void create_no_child_no_attribute_action(const PGM_COMMON_XML_ELEMENT* action,
                                                    std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_interrupt_wait_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION* action,
                                             std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_cnoc_delay_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION* action,
                                         std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_send_redundancy_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_SEND_REDUNDANCY_ACTION* action,
                                              std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_operation_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_OPERATION_ACTION* action,
                                        std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_config_pin_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_PIN_ACTION* action,
                                         std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_comment_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION* action,
                                      std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_fuse_filter_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FUSE_FILTER_ACTION* action,
                                          std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_test_jtag_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION* action,
                                        std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_config_tnm_esram_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION* action,
                                               std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    static void create_generic_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION* action,
                                      std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    // A block of block_size bytes: a comment action followed by padding, or padding alone.
    static void create_dummy_padding_block(const std::string& comment, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                           uint32_t block_size);

    // --- Fixed and index-size actions (actions_fixed.cpp) ----------------------------------------
    // firmware_id receives the identity written; pause_point must be false and becomes true when the
    // flags ask for a pause. digests (32 bytes each) may be null.
    static void create_fixed_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION* action,
                                    std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, uint32_t& firmware_id,
                                    bool& pause_point, const std::vector<unsigned char*>* digests, RUROZE_CMD_ARG* arg);
    static void create_indexsize_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_INDEXSIZE_ACTION* action,
                                        std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_CMD_ARG* arg);

    // --- Configuration-network send (actions_cnoc_send.cpp) --------------------------------------
    // force_west and use_test go unchanged to the database's direction queries.
    static void create_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action,
                                        std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_DATABASE* database,
                                        PGM_COMMON_XML_ENUM kind, bool force_west, bool use_test);
    // True when the element addresses by x and y, false when by cnoc_x and cnoc_y; file and line name
    // the caller for the message.
    static bool check_address_xy(const PGM_COMMON_XML_ELEMENT* element, const std::string& file, uint32_t line);

    // --- Casting actions (casting.cpp) ------------------------------------------------------------
    using ADDRESS_LIST = std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>;
    // Encodes a MULTICAST_ACTION, MCAST_FILTER_ACTION or SECTOR_LIST_ACTION from the addresses, each
    // word written multiply times; addresses without a direction take their sector's. With
    // delete_addresses the elements are destroyed and the list emptied afterwards.
    static void create_casting_action(const std::string& casting_type, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                      RUROZE_DATABASE* database, ADDRESS_LIST& addresses, bool empty_address,
                                      bool force_west, bool use_test, bool delete_addresses, uint32_t multiply);
    // The element form: the ADDRESS children, or every node of the selected kinds less the excepted
    // ones. firmware_type is the kind of the firmware in scope, or _INVALID__; file and line name the
    // caller for the messages.
    static void create_casting_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION* action,
                                      std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_DATABASE* database,
                                      bool force_west, bool use_test, PGM_COMMON_XML_ENUM firmware_type,
                                      const std::string& file, uint32_t line);
    // The mask of CNT kinds: 1 SECTOR, 2 AIB, 4 IO, 8 UIB, 0x10 DIB.
    static uint32_t get_casting_cnt_type_value(PGM_COMMON_XML_ENUM firmware_type, const std::string& cnt_type,
                                               const std::string& file, uint32_t line);
    // The one CNT kind that the type names.
    static std::string get_casting_cnt_type_string(PGM_COMMON_XML_ENUM firmware_type, const std::string& cnt_type,
                                                   const std::string& file, uint32_t line);
    // New, registered ADDRESS elements for every node of the kind, column by column; the caller owns them.
    static ADDRESS_LIST get_cnt_casting_action_address(RUROZE_DATABASE* database, const std::string& cnt_name);

    // --- Sector lists (sector_list.cpp) ----------------------------------------------------------
    // Announces the sectors whose data follows: in element order with their sectors' directions, or,
    // when the elements carry sequence numbers, in that order with their own directions.
    static void create_sector_list_action(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*>& info,
                                          std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_DATABASE* database,
                                          bool force_west, bool use_test, uint32_t multiply);

    // --- HPS download (actions_hps.cpp) ----------------------------------------------------------
    using HANDOFF_PROVIDER = unsigned char* (*)(uint32_t& size, void* context);
    using BOOTLOADER_PROVIDER = std::vector<PGM_RUROZE_BOOTLOADER*> (*)(void* context);
    // Returns the compressed size; chunks (empty on entry) receive chunk_size-byte buffers, made with
    // array new and registered, that the caller then owns.
    static uint32_t create_hps_download_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION* action,
                                               std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                               std::vector<unsigned char*>& chunks, HANDOFF_PROVIDER get_handoff_data,
                                               BOOTLOADER_PROVIDER get_bootloader_list, void* context,
                                               uint32_t chunk_size, uint32_t ocram_start, uint32_t ocram_end_plus_one);
    // Checks a range against the window [ocram_start, ocram_end_plus_one) and the earlier ranges, then
    // records it with its size (size, else data_size) rounded up to unit.
    static void check_hps_address_range(std::vector<uint32_t>& addrs, std::vector<uint32_t>& sizes, uint32_t address,
                                        uint32_t data_size, uint32_t size, uint32_t ocram_start,
                                        uint32_t ocram_end_plus_one, uint32_t unit);
    // Appends data cut or zero-padded to padded_size bytes.
    static void push_hps_concatenate_data(std::vector<unsigned char>& buffer, const unsigned char* data,
                                          uint32_t data_size, uint32_t padded_size, uint32_t unit);

    // --- QSPI flash and power tables (actions_tables.cpp) ----------------------------------------
    // size receives the table's length in bytes.
    static void get_qspi_table(unsigned char*& qspi_data, const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* qspi_table,
                               uint32_t& size);
    static void get_power_table(unsigned char*& power_data,
                                const PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE* power_table);

    // --- IF conditions (if_condition.cpp) ---------------------------------------------------------
    // Appends an IF action with the compiled condition of the element and both counts 0.
    static void create_if_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION* action,
                                 std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    // At an IF_ACTION_END: writes into the last IF action the action records and 4 KB fixed data
    // blocks that follow it.
    static void update_if_action(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks);
    // The prefix byte code of a whole condition.
    static std::vector<uint8_t> get_condition(std::string condition);
    // Checks the text and, on success, replaces it by its form without blanks; returns an error text.
    static std::string get_rid_if_condition_operation_redundancy_char(std::string& condition,
                                                                      const std::string& extra_chars);
    // A character outside the basic set is allowed when it is one of extra_chars between two
    // upper-case letters.
    static bool is_additional_no_space_chars(char c, char previous, char next, const std::string& extra_chars);
    // Compiles one bracket-free part under its label, records it and returns its code.
    static std::vector<uint8_t> get_linear_if_condition(std::vector<RUROZE_IF_CONDITION>& conditions, std::string label,
                                                        const std::string& expression);
    // Appends an operand and, unless operation is 0xFFFFFFFF, puts the operator's tag in front.
    static void perform_if_condition(std::vector<RUROZE_IF_CONDITION>& conditions, const std::string& label,
                                     bool inverted, std::vector<uint8_t>& code, uint32_t operation);
    static void push_back_label_or_data(std::vector<RUROZE_IF_CONDITION>& conditions, std::vector<uint8_t>& code,
                                        const std::string& label, bool inverted);
    static void push_back_label(std::vector<uint8_t>& code, const std::string& label, bool inverted);

    // --- Boot loaders (bootloader.cpp) -----------------------------------------------------------
    // Reads a .hex or .nhex boot loader into range-checked segment records (made with new; the caller
    // owns them). Returns an error text when the file cannot be read, else an empty text.
    static std::string get_bootloader(const std::string& file, std::vector<PGM_RUROZE_BOOTLOADER*>& bootloader,
                                      uint32_t start_address, uint32_t end_address);
};
