// The rows of the named-code table. Rows are data: order and spelling are part of the table, since
// the first row with a word or a code is the one a lookup finds.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>
#include <array>

#include "pgm/ruroze/frame/enum_map.h"

namespace {

// The states to which a configuration pin is set.
constexpr RUROZE_ENUM_MAP PIN_STATE_ROWS[] = {
    {"DEASSERT", 0},
    {"ASSERT", 1},
};

// Roles of the SDM pins; one byte in the pin table. Signal roles are 0x80 + 2 x function number,
// plus 1 for the active-low "n" form.
constexpr RUROZE_ENUM_MAP PIN_ROLE_ROWS[] = {
    {"NA", 0x00},
    {"KRST", 0x01},
    {"QSPI", 0x02},
    {"SDMMC", 0x03},
    {"NAND", 0x04},
    {"PWRMGT_SCL", 0x10},
    {"PWRMGT_SDA", 0x11},
    {"PWRMGT_ALERT", 0x12},
    {"PWRMGT_PWM", 0x13},
    {"CONF_DONE", 0x80},
    {"nCONF_DONE", 0x81},
    {"INIT_DONE", 0x82},
    {"nINIT_DONE", 0x83},
    {"CVP_DONE", 0x84},
    {"nCVP_DONE", 0x85},
    {"SEU_ERROR", 0x86},
    {"nSEU_ERROR", 0x87},
    {"ZERO_FAIL", 0x88},
    {"nZERO_FAIL", 0x89},
    {"CATTRIP", 0x8A},
    {"nCATTRIP", 0x8B},
    {"PCIE_CALIB_START", 0x8C},
    {"nPCIE_CALIB_START", 0x8D},
    {"DATA_UNLOCK", 0x8E},
    {"nDATA_UNLOCK", 0x8F},
    {"TAMPERDETECTION", 0x90},
    {"nTAMPERDETECTION", 0x91},
    {"TAMPERZEROIZATIONSTATUS", 0x92},
    {"nTAMPERZEROIZATIONSTATUS", 0x93},
    {"FUNC28", 0xB8},
    {"FUNC29", 0xBA},
    {"FUNC30", 0xBC},
    {"FUNC31", 0xBE},
    {"HPS_COLD_RESET", 0xC0},
    {"nHPS_COLD_RESET", 0xC1},
    {"HPS_WARM_RESET", 0xC2},
    {"nHPS_WARM_RESET", 0xC3},
    {"LOADFACTORY", 0xC4},
    {"nLOADFACTORY", 0xC5},
};

// The code that starts each action of an action block, in ascending order.
constexpr RUROZE_ENUM_MAP ACTION_ROWS[] = {
    {"PADDING_ACTION", 0},
    {"HASHES_ACTION", 1},
    {"KEYS_ACTION", 2},
    {"COMMENT_ACTION", 15},
    {"UPGRADE_ACTION", 16},
    {"FIXED_ACTION", 17},
    {"SEQUENCE_ACTION", 18},
    {"MULTICAST_ACTION", 19},
    {"MCAST_FILTER_ACTION", 20},
    {"SETUP_DECOMP_ACTION", 21},
    {"CNOC_SEND_ACTION", 22},
    {"SECTOR_GROUP_ACTION", 23},
    {"CNOC_DELAY_ACTION", 24},
    {"WAIT_LSM_GPI_ACTION", 25},
    {"SEND_REDUNDANCY_ACTION", 26},
    {"TIMING_SYNC_ACTION", 27},
    {"SECTOR_LIST_ACTION", 28},
    {"INTERRUPT_WAIT_ACTION", 29},
    {"CONFIG_PIN_ACTION", 30},
    {"SETUP_LIBRARIES_ACTION", 31},
    {"KEY_CHALLENGE_ACTION", 32},
    {"OPERATION_ACTION", 33},
    {"CHECK_CNT_STATUS_ACTION", 34},
    {"SDM_OVERLAY_ACTION", 35},
    {"FUSE_FILTER_ACTION", 36},
    {"IF_ACTION", 37},
    {"SETUP_S4_ACTION", 38},
    {"INDEXSIZE_ACTION", 39},
    {"HPS_DOWNLOAD_ACTION", 43},
    {"TEST_JTAG_ACTION", 44},
    {"CONFIG_TNM_ESRAM_ACTION", 47},
};

// Message kind of a command-network header.
constexpr RUROZE_ENUM_MAP IPC_MESSAGE_ROWS[] = {
    {"UNICAST", 0},     {"BROADCAST", 1},    {"MULTICAST", 2},       {"JTAG", 3},
    {"COMBI_MODE", 5},  {"CNT2CNT", 6},      {"CJTAG", 7},           {"CNT_TEST_EN", 8},
    {"ABORT_CLEAR", 9}, {"ATPG_BYPASS", 10}, {"ROUTER_PORT_EN", 11}, {"SEQ_MODE", 12},
};

// Sender named in a command header.
constexpr RUROZE_ENUM_MAP IPC_SOURCE_ROWS[] = {
    {"SDM", 0},       {"LSM", 1},     {"IO_SSM", 2},  {"AIB_SSM", 3},
    {"SALTO_SSM", 4}, {"UIB_SSM", 5}, {"DIB_SSM", 6}, {"USER", 7},
};

// Transfer format of a command.
constexpr RUROZE_ENUM_MAP IPC_FORMAT_ROWS[] = {
    {"WARMRST", 0}, {"RD", 1}, {"RDINC", 2}, {"WR", 3}, {"WRINC", 4}, {"WRINT", 5}, {"WRINCINT", 6},
};

// Operators of a normalised SOF equation or IF condition: OR, AND, XOR, NOR, NAND, XNOR, EQ.
constexpr RUROZE_ENUM_MAP SOF_OPERATION_ROWS[] = {
    {"|", 0}, {"&", 1}, {"^", 2}, {"!", 3}, {"%", 4}, {"*", 5}, {"=", 6},
};

// Target of a command word (bits 12-15); its word + "_IPC_COMMAND" names its command set.
constexpr RUROZE_ENUM_MAP IPC_TARGET_ROWS[] = {
    {"COMMON", 0}, {"LSM", 1}, {"AIB", 2}, {"SALTO", 3}, {"CVP", 4},
    {"IOSSM", 5},  {"DFT", 6}, {"DV", 7},  {"UIB", 8},   {"DIB", 9},
};

// Commands of every node. The last two rows are not in code order.
constexpr RUROZE_ENUM_MAP COMMON_IPC_COMMAND_ROWS[] = {
    {"STARTUP", 0},
    {"OPTIONS", 2},
    {"STATUS", 3},
    {"IRQ_STATUS_MASK", 4},
    {"SELECT_DELAY_SET", 6},
    {"WARM_RESET_WARNING", 7},
    {"POST_USER_MODE", 10},
    {"ENTER_USER_MODE", 11},
    {"EXIT_USER_MODE", 12},
    {"CNT_FABRIC_IO_FREEZE", 13},
    {"CNT_FABRIC_IO_UNFREEZE", 14},
    {"CVP_CREDIT", 253},
    {"ERAM_ABORT_FLUSH", 240},
};

// Commands of a sector's LSM. Code 38 is spelled with a trailing blank, as the dump prints it.
constexpr RUROZE_ENUM_MAP LSM_IPC_COMMAND_ROWS[] = {
    {"REDUNDANCY_FUSE", 1},
    {"OPTION_BITS", 2},
    {"ERAM_FUSE_LOAD_REQUEST", 3},
    {"ERAM_ABORT_REQUEST", 4},
    {"SKIP_ROW", 5},
    {"SECTOR_CLEAR", 6},
    {"CONFIG_CTRL_RESET", 7},
    {"CRAM_WRITE_REQUEST", 8},
    {"ERAM_WRITE_REQUEST", 9},
    {"HIPI_WRITE_REQUEST", 10},
    {"SWITCH_TO_LV", 11},
    {"EXIT_USER_MODE", 12},
    {"CRAM_READ_REQUEST", 13},
    {"ERAM_READ_REQUEST", 14},
    {"USER_REG_READ_REQUEST", 15},
    {"LUTRAM_READ_REQUEST", 16},
    {"SEU_DETECT_REQUEST", 17},
    {"DEASSERT_FORCE_VCCL", 18},
    {"CRAM_PARTIAL_RECONFIG_REQUEST", 19},
    {"ERAM_PARTIAL_RECONFIG_REQUEST", 20},
    {"SEU_CORRECT_REQUEST", 21},
    {"RECONFIGURATION_REQUEST", 22},
    {"LOGIC_FRZ", 23},
    {"LOGIC_UNFRZ", 24},
    {"REG_FRZ", 25},
    {"REG_UNFRZ", 26},
    {"DRV_FRZ", 27},
    {"ENTER_USER_MODE", 28},
    {"USR_MODE_CLR", 29},
    {"USR_MODE_SET", 30},
    {"NRPI_FRZ", 31},
    {"NRPI_UNFRZ", 32},
    {"BIASGEN_BB_OPT_FUSE", 33},
    {"APPLY_CLOCK_NETWORK_CONFIG", 34},
    {"FREEZE_ROUTING", 35},
    {"UNFREEZE_ROUTING", 36},
    {"POST_USER_MODE ", 38},
    {"GPO_SETUP_UNFREEZE", 40},
    {"HIPI_WRITE_ONE", 41},
    {"CLOCK_NETWORK_FREEZE", 43},
    {"SEU_INIT", 44},
    {"CRAM_BIT_INVERT", 48},
    {"TEST_CRAM_LFSR", 49},
    {"TEST_ENTER_USER_MODE", 50},
    {"TEST_EXIT_USER_MODE", 51},
    {"TEST_CONFIGURE_NFRZDRV", 52},
    {"TEST_OPTIONS", 53},
    {"TEST_CONFIGURE_FRZLOGIC", 54},
    {"TEST_CRAM_HV_WRITE_REQUEST", 55},
    {"REGSCAN_WRITE_REQUEST", 56},
};

// Commands of the IO SSM: HPS IO first, then the other IO.
constexpr RUROZE_ENUM_MAP IOSSM_IPC_COMMAND_ROWS[] = {
    {"HPS_CSR_ENABLE", 0},
    {"HPS_CSR_DISABLE", 1},
    {"HPS_IO_UNFRZ", 2},
    {"HPS_IO_REFRZ", 3},
    {"HPS_IO_TRISTATE_DISABLE", 4},
    {"HPS_IO_TRISTATE_ENABLE", 5},
    {"HPS_ENTER_USER_MODE", 6},
    {"HPS_EXIT_USER_MODE", 7},
    {"CSR_ENABLE", 8},
    {"CSR_DISABLE", 9},
    {"IO_UNFRZ", 10},
    {"IO_REFRZ", 11},
    {"IO_TRISTATE_DISABLE", 12},
    {"IO_TRISTATE_ENABLE", 13},
};

// Commands of the AIB SSM, through which the SDM reaches a SALTO tile.
constexpr RUROZE_ENUM_MAP AIB_IPC_COMMAND_ROWS[] = {
    {"PIO_RELEASE_MAIB", 16},
    {"PIO_UNFREEZE_ROUTING", 17},
    {"PIO_FREEZE_ROUTING", 18},
    {"CNOC_STOP_REQUEST", 19},
    {"ENTER_USER_MODE", 20},
    {"EXIT_USER_MODE", 21},
    {"SALTO_CONNECTED", 22},
    {"IOCSR_CHAIN_UNLOAD", 23},
    {"FORWARD_TO_SALTO", 32},
    {"UBUMP_REDUNDANCY_MUX", 33},
    {"REGISTER_GET", 34},
    {"REGISTER_SET", 35},
    {"SALTO_REGISTER_GET", 36},
    {"PIO_ASSERT_MAIB", 37},
    {"WAIT_FOR_INTR_DEASSERT_FR_SALTO", 38},
    {"WAIT_FOR_SLT_HIP_CFG", 39},
    {"WAIT_FOR_SLT_CAL_COMP", 40},
    {"READ_SLT_TEMP", 41},
    {"IGNORE_SLT_FWD_DATA", 42},
    {"WAIT_FOR_SLT_NOT_BUSY", 43},
    {"CNOC_WIPE_CMD_FILTER", 44},
    {"SLT_CMD_FILTER", 45},
    {"PIO_SLT_IOCSR_RDY_DLY_ASSERTED", 48},
    {"CNOC_STOP_DONE", 49},
    {"READ_RESPONSE_FROM_SALTO", 50},
    {"SALTO_ERROR", 51},
    {"SALTO_INIT", 52},
    {"SALTO_HIP_CFG_ACK", 53},
    {"SALTO_IOCSR_CFG_ACK", 54},
    {"SALTO_CAL_DONE", 55},
    {"SALTO_TEMP_READING", 56},
    {"SALTO_NOT_BUSY_ACK", 57},
    {"ERROR_INQUIRY", 64},
    {"TEST_READ_SALTO_EFUSE", 257},
};

// Commands of the SALTO tile itself.
constexpr RUROZE_ENUM_MAP SALTO_IPC_COMMAND_ROWS[] = {
    {"PIO_RELEASE_SLT_ALL", 16},
    {"PIO_RELEASE_SLT_XCVR", 17},
    {"PIO_RELEASE_SLT_HIP", 18},
    {"PIO_ASSERT_CVP_ENABLE", 19},
    {"PIO_UNFREEZE_3V_IO_TRI_STATE", 20},
    {"PIO_FREEZE_3V_IO_TRI_STATE", 21},
    {"CNOC_STOP_REQUEST", 22},
    {"PIO_CLEAR_CVP_ENABLE", 23},
    {"PIO_ASSERT_SLT_ALL", 24},
    {"CAL_LIB_COMP", 25},
    {"REGISTER_GET", 32},
    {"REGISTER_SET", 33},
    {"UBUMP_REDUNDANCY_MUX", 34},
    {"HIP_CFG_REQ", 35},
    {"CAL_REQ", 36},
    {"ENTER_USER_MODE", 37},
    {"EXIT_USER_MODE", 38},
    {"ENABLE_TEMP_SENSOR", 39},
    {"DISABLE_TEMP_SENSOR", 40},
    {"IOCSR_RDY_TO_RDY_DLY_DEASSERT", 41},
    {"IOCSR_UNLOAD_CHAINS", 48},
    {"NOT_BUSY_REQ", 49},
    {"PIO_ASSERT_CVP_ENABLE_UPDATE", 50},
    {"TEST_VERIFY_HIP_PROGRAMMING", 256},
    {"TEST_READ_EFUSE", 257},
};

// Messages of the CVP exchange between SDM, AIB SSM and SALTO tile.
constexpr RUROZE_ENUM_MAP CVP_IPC_COMMAND_ROWS[] = {
    {"VERSION", 0},          {"SDM_ASSERT_DEASSERT", 1},    {"SLT_CVP_INIT", 2},
    {"SDM_AIB_CREDITS", 3},  {"SDM_SYNC_ADJUST", 4},        {"AIB_SLT_CREDITS", 5},
    {"SDM_CVP_DONE", 6},     {"AIB_SLT_BUF_ORG", 7},        {"SLT_CVP_CREDIT_INIT", 8},
    {"SLT_CVP_DONE_ACK", 9}, {"SDM_CVP_ERROR_TO_HOST", 10},
};

// Commands of the UIB SSM and its HBM interface.
constexpr RUROZE_ENUM_MAP UIB_IPC_COMMAND_ROWS[] = {
    {"START", 0},
    {"HBMC_PREP_DONE", 1},
    {"NFRZDRV_DEASSERTION", 2},
    {"CLOCK_NETWORK_UNFREEZE", 3},
    {"USER_MODE_ENTERING_PREP", 4},
    {"USER_MODE_ENTERING_DONE", 5},
    {"USER_MODE_EXIT_DONE", 6},
    {"CLOCK_NETWORK_FREEZE", 7},
    {"NFRZDRV_ASSERTION", 8},
    {"STATUS", 9},
    {"GET_TEMPERATURE", 10},
    {"TEST_CONFIG_CALBUS", 32},
    {"TEST_AUX_BRINGUP", 33},
    {"TEST_PLL_BRINGUP", 34},
    {"TEST_UIB_RCOMP", 35},
    {"TEST_UIBIO_BRINGUP", 36},
    {"TEST_ESRAM_BRINGUP_REDUNDANCY_SCAN", 37},
    {"TEST_HARDEN_HBMC_BRINGUP", 38},
    {"TEST_CLKNETWORK_DCM_PGM", 39},
    {"TEST_CPA_ENABLE", 40},
    {"TEST_DYNAMIC_MMR_UPDATE", 41},
    {"TEST_UIB_UNFREEZE", 42},
    {"TEST_HBM2_LANE_REPAIR", 43},
    {"TEST_MEM_INTF_CAL", 44},
    {"TEST_HBMC_HANDOVER", 45},
    {"TEST_POST_HANDOVER", 46},
    {"TEST_UIB_FREEZE", 47},
};

// Commands of the DIB SSM.
constexpr RUROZE_ENUM_MAP DIB_IPC_COMMAND_ROWS[] = {
    {"START", 0},
    {"NFRZDRV_DEASSERTION", 1},
    {"NFRZDRV_ASSERTION", 2},
};

// Two-input functions of a data element: bit (2a + b) of the code is the result for inputs a, b.
constexpr RUROZE_ENUM_MAP BITLINE_OPCODE_ROWS[] = {
    {"LUT2_ZERO", 0},    {"LUT2_NOR", 1},     {"LUT2_ANDINVA", 2}, {"LUT2_INVA", 3},
    {"LUT2_ANDINVB", 4}, {"LUT2_INVB", 5},    {"LUT2_XOR", 6},     {"LUT2_NAND", 7},
    {"LUT2_AND", 8},     {"LUT2_XNOR", 9},    {"LUT2_B", 10},      {"LUT2_ORINVA", 11},
    {"LUT2_A", 12},      {"LUT2_ORINVB", 13}, {"LUT2_OR", 14},     {"LUT2_ONE", 15},
};

// Variables of an IF condition, written as 16-bit values. CVP and PROTECT_CVP share a code; the
// first names it.
constexpr RUROZE_ENUM_MAP IF_VARIABLE_ROWS[] = {
    {"COND", 0},        {"CVP", 1},   {"PROTECT_CVP", 1},   {"PROTECT_FPGA", 2}, {"PROTECT_HPIO", 3},
    {"PROTECT_HPS", 4}, {"DDR", 256}, {"HPS_PRESENT", 257}, {"HPS_HOLD", 258},   {"HPS_FIRST", 259},
};

// Partial-reconfiguration mode of a data element.
constexpr RUROZE_ENUM_MAP PR_MODE_ROWS[] = {
    {"NONE", 0},
    {"DENSE", 1},
    {"SPARSE", 2},
    {"CHECK", 3},
};

constexpr std::array<RUROZE_ENUM_CATEGORY, 19> CATEGORIES = {{
    {"PIN_STATE", PIN_STATE_ROWS},
    {"PIN_ROLE", PIN_ROLE_ROWS},
    {"ACTION", ACTION_ROWS},
    {"IPC_MESSAGE", IPC_MESSAGE_ROWS},
    {"IPC_SOURCE", IPC_SOURCE_ROWS},
    {"IPC_FORMAT", IPC_FORMAT_ROWS},
    {"SOF_OPERATION", SOF_OPERATION_ROWS},
    {"IPC_TARGET", IPC_TARGET_ROWS},
    {"COMMON_IPC_COMMAND", COMMON_IPC_COMMAND_ROWS},
    {"LSM_IPC_COMMAND", LSM_IPC_COMMAND_ROWS},
    {"IOSSM_IPC_COMMAND", IOSSM_IPC_COMMAND_ROWS},
    {"AIB_IPC_COMMAND", AIB_IPC_COMMAND_ROWS},
    {"SALTO_IPC_COMMAND", SALTO_IPC_COMMAND_ROWS},
    {"CVP_IPC_COMMAND", CVP_IPC_COMMAND_ROWS},
    {"UIB_IPC_COMMAND", UIB_IPC_COMMAND_ROWS},
    {"DIB_IPC_COMMAND", DIB_IPC_COMMAND_ROWS},
    {"BITLINE_OPCODE", BITLINE_OPCODE_ROWS},
    {"IF_VARIABLE", IF_VARIABLE_ROWS},
    {"PR_MODE", PR_MODE_ROWS},
}};

constexpr auto CATEGORIES_BY_NAME = [] {
    std::array<const RUROZE_ENUM_CATEGORY*, CATEGORIES.size()> sorted{};
    std::ranges::transform(CATEGORIES, sorted.begin(), [](const auto& category) { return &category; });
    std::ranges::sort(sorted, {}, &RUROZE_ENUM_CATEGORY::name);
    return sorted;
}();

}  // namespace

constinit const RUROZE_ENUM_TABLE SUPPORTED_ENUM_MAP(CATEGORIES, CATEGORIES_BY_NAME);
