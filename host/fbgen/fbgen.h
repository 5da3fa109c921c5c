#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

// The flexible bitstream generator: it reads the family and device descriptions, models the device's
// layouts and sectors as blocks, and turns sector data into the streams and descriptors of sector
// groups. The library reaches it only through these interfaces.

enum FBGEN_ERROR : uint32_t { FBGEN_NO_ERROR = 0, FBGEN_ERROR_DESCRIPTION = 1, FBGEN_ERROR_STATE = 2 };

enum FBGEN_KX_FAMILY_FORMAT : uint32_t { FBGEN_KX_FAMILY_TOLVEN = 0, FBGEN_KX_FAMILY_RIVERSTONE = 1 };

enum FBGEN_KX_FW_TYPE : uint32_t {
    FBGEN_KX_LSM_FW_TYPE = 0,
    FBGEN_KX_AIB_FW_TYPE = 1,
    FBGEN_KX_IO_FW_TYPE = 2,
    FBGEN_KX_SALTO_FW_TYPE = 3,
    FBGEN_KX_SALTO_CAL_FW_TYPE = 4,
    FBGEN_KX_UIB_FW_TYPE = 5,
    FBGEN_KX_SALTO3_SPICO_FW_TYPE = 6,
    FBGEN_KX_SALTO3_SERDES_FW_TYPE = 7,
    FBGEN_KX_DIB_FW_TYPE = 8,
    FBGEN_KX_UNKNOWN_FW_TYPE = 0xFFFFFFFF,
};

// How the SDM hands an incoming block on. A route is two bits wide.
enum FBGEN_KX_BLOCK_ROUTING : uint32_t {
    FBGEN_BLOCK_ROUTING_FIFO0 = 0,  // data channel DC0
    FBGEN_BLOCK_ROUTING_FIFO1 = 1,  // data channel DC1
    FBGEN_BLOCK_ROUTING_TYPE1 = 2,  // the SDM's CPU
    FBGEN_BLOCK_ROUTING_TYPE2 = 3,  // the key channel
    FBGEN_BLOCK_ROUTING_UNKNOWN = 4,
};

enum FBGEN_KX_PR_MODE : uint32_t {
    FBGEN_KX_PR_NONE = 0,
    FBGEN_KX_PR_DENSE = 1,
    FBGEN_KX_PR_SPARSE = 2,
    FBGEN_KX_PR_CHECK = 3,
};

// The generator's writable parameter record, the same object on every call; it is read when the
// generator processes its blocks.
struct FBGEN_MGR_PARAM {
    uint32_t pr_mode = FBGEN_KX_PR_NONE;
    uint32_t kx_2d_compression = 0;
    uint32_t kx_cnoc_test_mode = 0;
    uint32_t kx_fw_size = 0;
    uint32_t kx_fw_type = FBGEN_KX_UNKNOWN_FW_TYPE;
    bool compression = true;
    uint32_t s4_mode = 0;
    bool dummy_s4 = false;
    uint32_t gzip_store_mode = 0;
    uint32_t gzip_vexlar_mode = 0;
    bool sdm_full_feature = false;
    uint32_t fbgen_family = FBGEN_KX_FAMILY_TOLVEN;
    bool cram_high_voltage = false;
    bool asic_mode = false;
    bool one_cnoc = false;
    uint32_t sdm_format = 0;
    uint32_t cram_first_frame = 0xFFFFFFFF;
    uint32_t cram_last_frame = 0xFFFFFFFF;
    uint32_t eram_first_frame = 0xFFFFFFFF;
    uint32_t eram_last_frame = 0xFFFFFFFF;
};

class FBGEN_IGEN;

// A named block: a layout's "<CNT>_ARRAY" parameter block, a data-kind block or a descriptor block.
class HOST_EXPORT FBGEN_IBLOCK {
public:
    virtual ~FBGEN_IBLOCK() = default;
    virtual FBGEN_IGEN* get_generator() = 0;
    virtual const std::string& get_name() const = 0;

    // Parameters: non-zero when the block has one of that name; element values of a list; field
    // values of a table; the list's length (0 when absent).
    virtual uint32_t has_parameter(const std::string& name) = 0;
    virtual uint32_t get_parameter(const std::string& name, uint32_t index) = 0;
    virtual uint32_t get_parameter_field(const std::string& name, uint32_t index, uint32_t field) = 0;
    virtual uint32_t get_parameter_length(const std::string& name) = 0;

    // Descriptor fields: width in bits (0 for a name the block lacks) and position.
    virtual uint32_t get_option_size(uint32_t option, const std::string& block_name) = 0;
    virtual uint32_t get_option_position(uint32_t field, const std::string& block_name, uint32_t& part1,
                                         uint32_t& part2, uint32_t& count) = 0;
    virtual uint32_t get_arg_size(const std::string& name) = 0;
    virtual uint32_t get_arg_width(const std::string& name) = 0;

    // User data, undone with (type, null, 0, null).
    virtual void set_data(uint32_t type, const unsigned char* data, uint32_t bit_count,
                          const unsigned char* second_data) = 0;
    virtual void set_frame_size(const uint32_t* sizes, uint32_t count) = 0;
    virtual void set_delay(uint32_t delay) = 0;
    virtual void set_block_file(uint32_t kind, const std::string& path) = 0;
    virtual uint32_t get_size() = 0;
    virtual void copy_block_data(unsigned char* buffer) = 0;
    virtual bool process(bool threaded) = 0;
};

// A sector block: one sector of a layout's array block.
class HOST_EXPORT FBGEN_IMBLOCK : public FBGEN_IBLOCK {};

// The blocks of one DATA element, emitted as one sector group.
class HOST_EXPORT FBGEN_IMBLOCK_GROUP {
public:
    virtual ~FBGEN_IMBLOCK_GROUP() = default;
    virtual void initialize(const std::string& data_name, const std::string& second_name) = 0;
    virtual unsigned char* get_param() = 0;  // first byte: the multicast flag
    virtual void set_interleave(bool on) = 0;
    virtual void add_group_block(FBGEN_IBLOCK* block, uint32_t side) = 0;  // side 0 west (DC0), 1 east (DC1)
    virtual void set_group_name(const std::string& name, uint32_t kind) = 0;
    virtual void set_group_mode(uint32_t mode) = 0;
    virtual void add_pr_frame_range(uint32_t first, uint32_t last, uint32_t thread, uint32_t place,
                                    uint32_t bitline_code, const std::string& data_name, bool flag) = 0;
    virtual uint32_t get_descriptor_size() = 0;
    virtual uint32_t get_stream_size(uint32_t stream) = 0;
    // size bytes of a stream from byte `from` on, within the stream.
    virtual void copy_stream_data(unsigned char* buffer, uint32_t from, uint32_t size, uint32_t stream) = 0;
    virtual void copy_descriptor(unsigned char* buffer, uint32_t size) = 0;
    virtual void collect_data(bool threaded) = 0;
    // Frees the streams and the records of the group's blocks once the caller has taken the streams;
    // the sizes and the descriptor stay.
    virtual void release_data() = 0;
    virtual uint32_t get_2d_setup_data_size(uint32_t side) = 0;
    virtual uint32_t get_2d_setup_data(unsigned char* buffer, uint32_t side) = 0;
};

class HOST_EXPORT FBGEN_IGEN {
public:
    // Frees the generator; the pointer is dead afterwards.
    virtual void release() = 0;

    // The descriptions to process: family PCF + "_family" and the device PCF.
    virtual void set_family_npcf(const std::string& family) = 0;
    virtual void set_device_npcf(const std::string& device) = 0;
    // A tile's generator type in a layout's array, set before processing.
    virtual void set_array_element_type(const std::string& array, uint32_t x, uint32_t y, uint32_t type) = 0;
    // Reads the descriptions and builds the blocks; FBGEN_NO_ERROR on success.
    virtual uint32_t process_pcfs(bool layout, bool with_rif, uint32_t mode = 1, uint32_t reserved = 0,
                                  uint32_t features = 0x43) = 0;

    // A named block, owned by the generator (the same object for one name), or null.
    virtual FBGEN_IBLOCK* get_block(const std::string& name, uint32_t reserved) = 0;
    // The sector block at (x, y) of the layout whose array block is cnt + "_ARRAY"; never null.
    virtual FBGEN_IMBLOCK* get_block(const std::string& cnt, uint32_t x, uint32_t y) = 0;

    virtual void process_all_blocks() = 0;
    virtual void end_batch() = 0;
    virtual void complete_threaded_blocks() = 0;
    // A new group owned by the caller.
    virtual FBGEN_IMBLOCK_GROUP* create_block_group() = 0;
    virtual FBGEN_MGR_PARAM* get_mgr_param() = 0;
    virtual void dump_golden_data(const std::string& folder) = 0;
    virtual void finish_block_reset() = 0;

    virtual uint32_t get_2d_lib_size() = 0;
    virtual void copy_2d_lib(unsigned char* buffer, uint32_t size) = 0;
    virtual uint32_t get_lib_count() = 0;  // at most 5
    virtual uint32_t get_lib_value(uint32_t index) = 0;
    virtual uint32_t get_full_lib_value(uint32_t index) = 0;
    virtual uint32_t get_s4_setup_size() = 0;
    virtual void copy_s4_setup_data(unsigned char* buffer, uint32_t size) = 0;
    virtual uint32_t get_codebook_size(uint32_t block_type) = 0;  // 0: none
    virtual uint32_t copy_vexlar_codebook(unsigned char* buffer, uint32_t size, uint32_t type, bool flag) = 0;

protected:
    virtual ~FBGEN_IGEN() = default;
};

class HOST_EXPORT FBGEN_IGEN_FACTORY {
public:
    virtual void release() = 0;
    // A new generator, or null.
    virtual FBGEN_IGEN* create_generator() = 0;

protected:
    virtual ~FBGEN_IGEN_FACTORY() = default;
};

// The host's factory, or null when the host has none.
HOST_EXPORT FBGEN_IGEN_FACTORY* fbgen_get_factory();
