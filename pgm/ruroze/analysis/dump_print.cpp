// The annotated dump's frame: comment arrays, the line format, and the dispatch over block kinds.
#include <cstdarg>
#include <ostream>
#include <string>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr uint32_t BITS_PER_BYTE = 8;
constexpr uint32_t WORD_BYTES = 4;
constexpr uint32_t WORDS_PER_UNIT = _4K_SIZE_ / WORD_BYTES;
constexpr const char* TOLVEN = "tolven";

// Names of fields at fixed byte offsets of a descriptor block.
struct FIELD_NAME {
    uint32_t offset;
    const char* name;
};

constexpr FIELD_NAME CMF_DESCRIPTOR_NAMES[] = {
    {cmf_descriptor::MAGIC, "MAGIC_NUMBER"},
    {cmf_descriptor::FORMAT, "FORMAT_VERSION"},
    {cmf_descriptor::FLAGS, "FLAGS"},
    {cmf_descriptor::CREATION_DATE, "CREATION_DATE"},
    {cmf_descriptor::FIRST_SUM, "CHECKSUM"},
    {cmf_descriptor::TOOL_INFO, "TOOL_INFO"},
    {cmf_descriptor::SSBL_CODE_SIZE, "SSBL_CODE_SIZE"},
    {cmf_descriptor::SSBL_CODE_ADDR, "SSBL_CODE_ADDR"},
    {cmf_descriptor::SSBL_CODE_OFFSET, "SSBL_CODE_OFFSET"},
    {cmf_descriptor::SSBL_CODE_KEY_ID, "SSBL_CODE_KEY_ID"},
    {cmf_descriptor::SSBL_CODE_CRC32, "SSBL_CODE_CRC32"},
    {cmf_descriptor::SSBL_SHA_TYPE, "SHA_TYPE"},
    {cmf_descriptor::SSBL_CODE_DIGEST, "SSBL_CODE_SHA_384"},
    {cmf_descriptor::JTAG_ID, "JTAGID_VALUE"},
    {cmf_descriptor::JTAG_MASK, "JTAGID_MASK"},
    {cmf_descriptor::CRC, "CRC32"},
    {cmf_descriptor::SECOND_SUM, "CHECKSUM"},
    {cmf_descriptor::SHA_TYPE, "SHA_TYPE"},
    {cmf_descriptor::DIGEST, "SHA_384"},
};

constexpr FIELD_NAME CERTIFICATE_NAMES[] = {
    {section_descriptor::MAGIC, "MAGIC_NUMBER"},
    {section_descriptor::VERSION, "PUBLIC_VERSION"},
    {section_descriptor::SIZE, "SIZE"},
    {section_descriptor::TYPE, "TYPE"},
    {certificate::VERSION, "VERSION"},
    {certificate::FLAG, "FLAGS"},
    {certificate::IDENTITY_COUNT, "Number of DEVICE_IDENTITY"},
    {certificate::UID, "UID"},
    {certificate::ROOT_KEY_HASH, "ENGINEERING_ROOT_KEY_HASH"},
    {block_4k::CRC, "CRC32"},
};

std::string* named_fields(const FIELD_NAME* begin, const FIELD_NAME* end, bool with_identities) {
    RUROZE_COMMENTS comments(_4K_SIZE_);
    for (const FIELD_NAME* field = begin; field != end; ++field) comments.name(field->offset, field->name, "");
    if (with_identities) {
        for (uint32_t i = 0; i < certificate::MAX_DEVICE_IDENTITIES; ++i) {
            comments.name(certificate::DEVICE_IDENTITIES + i * certificate::DEVICE_IDENTITY_SIZE,
                          stl_format("DEVICE_IDENTITY #%d", int(i + 1)), "");
        }
    }
    return comments.release();
}

// The fixed tables name fields only for families of the tolven flow.
std::string* cmf_descriptor_names(const std::string& family) {
    if (!RUROZE_COMMON_DEV::supported_family_base_flow(family, TOLVEN)) return nullptr;
    return named_fields(std::begin(CMF_DESCRIPTOR_NAMES), std::end(CMF_DESCRIPTOR_NAMES), false);
}

std::string* certificate_names(const std::string& family) {
    if (!RUROZE_COMMON_DEV::supported_family_base_flow(family, TOLVEN)) return nullptr;
    return named_fields(std::begin(CERTIFICATE_NAMES), std::end(CERTIFICATE_NAMES), true);
}

// A comment array that the dispatch prints and frees after one unit.
struct UNIT_COMMENTS {
    std::string* entries = nullptr;
    ~UNIT_COMMENTS() { RUROZE_COMMON::free_comment_array(entries); }
};

void print_unit(std::ostream* output, std::string* comments, const unsigned char* data, const char* kind,
                const char* routing, uint32_t& block_number, bool bit_mode = false, const std::string& suffix = "") {
    UNIT_COMMENTS owned{comments};
    const uint32_t size = bit_mode ? _4K_SIZE_ * BITS_PER_BYTE : _4K_SIZE_;
    RUROZE_COMMON::print_debug_bitstream(
        output, comments, size, data,
        stl_format("Block #%d (%s) - Routing: %s%s", int(block_number), kind, routing, suffix.c_str()), bit_mode);
    ++block_number;
}

// Block kinds whose 4 KB are printed as one unit, with where their names come from.
enum class NAMES { NONE, SIGNATURE, HASH_BLOCK, ACTIONS, MAIN_DESCRIPTOR, DATA_NAME };

struct BLOCK_KIND {
    RUROZE_BISTREAM_BLOCK_TYPE type;
    const char* kind;
    const char* routing;
    NAMES names;
};

constexpr BLOCK_KIND BLOCK_KINDS[] = {
    {RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, "Main Descriptor", "CPU", NAMES::MAIN_DESCRIPTOR},
    {RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, "Signature Descriptor", "CPU", NAMES::SIGNATURE},
    {RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, "Firmware action", "CPU", NAMES::ACTIONS},
    {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, "Firmware action", "CPU", NAMES::ACTIONS},
    {RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, "Signed Upgrader", "CPU", NAMES::ACTIONS},
    {RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK, "Upgrade Signature Descriptor", "CPU", NAMES::NONE},
    {RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, "Hash Block", "CPU", NAMES::HASH_BLOCK},
    {RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, "Hash Block", "CPU", NAMES::HASH_BLOCK},
    {RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, "Bitstream Action", "CPU", NAMES::ACTIONS},
    {RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, "Bitstream Action", "CPU", NAMES::ACTIONS},
    {RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, "Bitstream Action", "CPU", NAMES::ACTIONS},
    {RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, "Firmware", "DC0", NAMES::NONE},
    {RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK, "Key Challenge data", "DC0", NAMES::NONE},
    {RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, "Data", "DC0", NAMES::DATA_NAME},
    {RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, "Setup Data", "DC0", NAMES::NONE},
    {RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, "HPS Data", "DC0", NAMES::NONE},
    {RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, "Firmware", "DC1", NAMES::NONE},
    {RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, "Data", "DC1", NAMES::DATA_NAME},
    {RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK, "Setup Data", "DC1", NAMES::NONE},
    {RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK, "Key Data", "KEY", NAMES::NONE},
};

const BLOCK_KIND* block_kind(RUROZE_BISTREAM_BLOCK_TYPE type) {
    for (const auto& kind : BLOCK_KINDS) {
        if (kind.type == type) return &kind;
    }
    return nullptr;
}

void check_cpu_unhashed(const RUROZE_BITSTREAM_BLOCK& block) {
    RUROZE_CHECK(block.routing == FBGEN_BLOCK_ROUTING_TYPE1 && !block.hashable,
                 "block.routing == FBGEN_BLOCK_ROUTING_TYPE1 && !block.hashable");
}

void debug_cmf(std::ostream* output, const RUROZE_BITSTREAM_BLOCK& block, uint32_t& block_number,
               const std::string& family) {
    check_cpu_unhashed(block);
    RUROZE_CHECK(block.size > 2 * _4K_SIZE_, "block.size > (2 * _4K_SIZE_)");
    const RUROZE_BYTE_VIEW view(block.data, block.size, "CMF block");
    for (uint64_t unit = 0; unit < block.size / _4K_SIZE_; ++unit) {
        const unsigned char* data = view.bytes(unit * _4K_SIZE_, _4K_SIZE_);
        if (unit == 0) {
            print_unit(output, cmf_descriptor_names(family), data, "CMF Descriptor", "CPU", block_number);
        } else if (unit == 1) {
            print_unit(output, RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(data, "CMF", family), data,
                       "CMF Signature Descriptor", "CPU", block_number);
        } else {
            print_unit(output, nullptr, data, "CMF", "CPU", block_number);
        }
    }
}

void debug_certificate(std::ostream* output, const RUROZE_BITSTREAM_BLOCK& block, uint32_t& block_number,
                       const std::string& family) {
    check_cpu_unhashed(block);
    RUROZE_CHECK(block.size == 2 * _4K_SIZE_, "block_size == (2 * _4K_SIZE_)");
    print_unit(output, certificate_names(family), block.data, "CERT Descriptor", "CPU", block_number);
    const unsigned char* signature = block.data + _4K_SIZE_;
    print_unit(output, RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(signature, "CERT", family), signature,
               "CERT Signature Descriptor", "CPU", block_number);
}

std::string* unit_names(const BLOCK_KIND& kind, const RUROZE_BITSTREAM_BLOCK& block, uint32_t hash_byte_size,
                        const std::string& family, RUROZE_CNOC_NAME_CALLBACK callback, void* user);

}  // namespace

const std::string& RUROZE_COMMENTS::at(uint64_t index, const char* check_text) const {
    RUROZE_CHECK(m_entries != nullptr && inside(index), check_text);
    return m_entries[index];
}

void RUROZE_COMMENTS::name(uint64_t index, const std::string& text, const char* check_text) {
    RUROZE_CHECK(m_entries != nullptr && inside(index) && m_entries[index].empty(), check_text);
    m_entries[index] = text;
}

void RUROZE_COMMENTS::rename(uint64_t index, const std::string& text, const char* check_text) {
    RUROZE_CHECK(m_entries != nullptr && inside(index), check_text);
    m_entries[index] = text;
}

std::string* RUROZE_COMMON::create_comment_array(uint32_t n) {
    auto* comments = new std::string[n];
    ruroze_track_array(comments, n);
    return comments;
}

void RUROZE_COMMON::free_comment_array(std::string* comments) {
    if (comments == nullptr) return;
    ruroze_untrack_block(comments, true, RUROZE_WHERE::current());
    delete[] comments;
}

void RUROZE_COMMON::print_debug_bitstream(std::ostream* output, const std::string* comments, uint32_t block_size,
                                          const unsigned char* data, const std::string& block_info, bool bit_mode) {
    if (bit_mode) {
        RUROZE_CHECK(
            output != nullptr && block_size == (_4K_SIZE_ * BITS_PER_BYTE) && data != nullptr && block_info.size(),
            "output != NULL && block_size == (_4K_SIZE_ * 8) && data != NULL && block_info.size()");
    } else {
        RUROZE_CHECK(output != nullptr && block_size == _4K_SIZE_ && data != nullptr && block_info.size(),
                     "output != NULL && block_size == _4K_SIZE_ && data != NULL && block_info.size()");
    }
    const uint32_t units_per_word = bit_mode ? WORD_BYTES * BITS_PER_BYTE : WORD_BYTES;
    for (uint32_t word = 0; word < WORDS_PER_UNIT; ++word) {
        std::string comment;
        for (uint32_t unit = word * units_per_word; comments != nullptr && unit < (word + 1) * units_per_word; ++unit) {
            if (comments[unit].empty()) continue;
            if (!comment.empty()) comment += " + ";
            comment += comments[unit];
        }
        std::string line = stl_format("%08X", get_dword(data + word * WORD_BYTES));
        if (!comment.empty()) line += " // " + comment;
        if (word == 0) line += (comment.empty() ? " // { " : " { ") + block_info + " }";
        *output << line << '\n';
    }
}

uint32_t RUROZE_COMMON::get_hash_block_debug_bitstream(std::string** comments, uint32_t block_size,
                                                       const unsigned char* data, uint32_t hash_byte_size) {
    RUROZE_CHECK(block_size == _4K_SIZE_, "block_size == _4K_SIZE_");
    RUROZE_CHECK(comments != nullptr && *comments == nullptr, "comments != NULL && * comments == NULL");
    const RUROZE_BYTE_VIEW view(data, block_size, "hash block");
    RUROZE_CHECK(view.dword_at(hash_block::CODE) == 1, "type == 1");
    const uint64_t size = view.dword_at(hash_block::ACTION_SIZE);
    RUROZE_CHECK(size > hash_block::DIGESTS && size <= _4K_SIZE_, "size > 16 && size <= _4K_SIZE_");
    const uint64_t count = view.dword_at(hash_block::HASH_COUNT);
    const uint64_t routes = view.dword_at(hash_block::ROUTE_COUNT);
    // A block may carry routes but no digests; only the sizes must agree.
    const uint64_t routing_bytes = (routes + hash_block::ROUTES_PER_WORD - 1) / hash_block::ROUTES_PER_WORD * 4;
    RUROZE_CHECK(hash_byte_size > 0 && size - hash_block::DIGESTS >= routing_bytes &&
                     ((size - hash_block::DIGESTS - routing_bytes) % hash_byte_size) == 0,
                 "((raw_hash_size - routing_data_byte) % hash_byte_size) == 0");
    RUROZE_CHECK(((size - hash_block::DIGESTS - routing_bytes) / hash_byte_size) == count,
                 "((raw_hash_size - routing_data_byte)/ hash_byte_size) == count");
    RUROZE_COMMENTS names(_4K_SIZE_);
    names.name(hash_block::HASH_COUNT, stl_format("Number of hashes %d", int(count)), "");
    names.name(hash_block::ROUTE_COUNT, stl_format("Number of data routing %d", int(uint32_t(routes))), "");
    for (uint64_t j = 0; j < count; ++j)
        names.name(hash_block::DIGESTS + j * hash_byte_size, stl_format("Hash #%d", int(j)), "");
    const uint64_t route_field = hash_block::DIGESTS + count * hash_byte_size;
    if (names.inside(route_field)) names.name(route_field, "Routes", "");
    *comments = names.release();
    return uint32_t(count);
}

void RUROZE_BITSTREAM_FORMAT::debug_bitstream(std::ostream* output, RUROZE_BITSTREAM_BLOCK& block,
                                              uint32_t& block_number, uint32_t hash_byte_size,
                                              const std::string& family, RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback,
                                              void* user) {
    RUROZE_CHECK(block.size > 0 && (block.size % _4K_SIZE_) == 0 && block.data != nullptr,
                 "block.size > 0 && (block.size % _4K_SIZE_) == 0");
    if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) return debug_cmf(output, block, block_number, family);
    if (block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK) return debug_certificate(output, block, block_number, family);
    RUROZE_CHECK(block.size == _4K_SIZE_, "block.size == _4K_SIZE_");
    const BLOCK_KIND* kind = block_kind(block.type);
    RUROZE_CHECKF(kind != nullptr, "Unknown bitstream block %08X", uint32_t(block.type));
    std::string* names = unit_names(*kind, block, hash_byte_size, family, cnoc_name_callback, user);
    const std::string suffix =
        kind->names == NAMES::DATA_NAME && !block.name.empty() ? " (data => " + block.name + ")" : "";
    print_unit(output, names, block.data, kind->kind, kind->routing, block_number,
               kind->names == NAMES::MAIN_DESCRIPTOR, suffix);
}

namespace {

std::string* unit_names(const BLOCK_KIND& kind, const RUROZE_BITSTREAM_BLOCK& block, uint32_t hash_byte_size,
                        const std::string& family, RUROZE_CNOC_NAME_CALLBACK callback, void* user) {
    std::string* names = nullptr;
    switch (kind.names) {
        case NAMES::SIGNATURE:
            return RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(block.data, "Main Descriptor", family);
        case NAMES::HASH_BLOCK:
            RUROZE_COMMON::get_hash_block_debug_bitstream(&names, block.size, block.data, hash_byte_size);
            return names;
        case NAMES::ACTIONS:
            return RUROZE_COMMON::get_action_debug_bitstream(block.data, hash_byte_size / WORD_BYTES, callback, user,
                                                             true);
        case NAMES::MAIN_DESCRIPTOR: return ruroze_main_descriptor_names(block.data, family);
        case NAMES::NONE:
        case NAMES::DATA_NAME: break;
    }
    return nullptr;
}

}  // namespace
