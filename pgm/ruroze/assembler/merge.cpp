// Finishing the sections: packing each main section into 4 KB blocks and chaining its digests, the
// byte address of every section, and the output records of a finished section.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/msg/pgm_common_msg.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr const char* CMF_SECTION = "CMF";

// The block types that a packed main section may hold, and those of a firmware file.
constexpr RUROZE_BISTREAM_BLOCK_TYPE SECTION_BLOCK_TYPES[] = {
    RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
    RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
    RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,
    RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK,
    RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK,
    RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK,
    RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK,
    RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK,
};
constexpr const char* SECTION_BLOCK_TYPES_TEXT =
    "bitstream.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK || bitstream.type == "
    "RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK || bitstream.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || "
    "bitstream.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || bitstream.type == "
    "RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK || bitstream.type == RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK || "
    "bitstream.type == RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK || bitstream.type == "
    "RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK || bitstream.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK || "
    "bitstream.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || bitstream.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK "
    "|| bitstream.type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || bitstream.type == "
    "RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || bitstream.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK || bitstream.type == "
    "RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || bitstream.type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK";
constexpr RUROZE_BISTREAM_BLOCK_TYPE FIRMWARE_BLOCK_TYPES[] = {
    RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,   RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK,
};
constexpr const char* FIRMWARE_BLOCK_TYPES_TEXT =
    "bitstream.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || bitstream.type == "
    "RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || bitstream.type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || "
    "bitstream.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK || bitstream.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK";

template <size_t N>
bool is_one_of(RUROZE_BISTREAM_BLOCK_TYPE type, const RUROZE_BISTREAM_BLOCK_TYPE (&types)[N]) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

void warn(const char* text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

void check_parallel_lists(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                          const std::vector<RUROZE_TRACKER*>& trackers) {
    RUROZE_CHECK(trackers.size() > 0 && trackers.size() == bitstreams.size(),
                 "trackers.size() > 0 && trackers.size() == bitstreams.size()");
}

}  // namespace

void RUROZE_FAMILY_VAR1::merge_bitstream_data(std::vector<RUROZE_BLOCK_LIST*>& sections,
                                              std::vector<RUROZE_TRACKER*>& trackers, bool optimize_bitstream_action,
                                              uint32_t preroutes, uint32_t route_buffer_count, bool is_fw) {
    check_parallel_lists(sections, trackers);
    const bool standalone = RUROZE_SETTING_MGR::is_standalone_exe();
    if (standalone) ruroze_print_info_line(0, "Merging section(s) ...");
    for (size_t i = 0; i < sections.size(); ++i) {
        m_tracker = trackers[i];
        m_section_bitstream = sections[i];
        if (standalone) ruroze_print_info_line(1, "Section %s", m_tracker->bitstream_type_name.c_str());
        if (m_tracker->bitstream_type_name == CMF_SECTION) continue;
        RUROZE_CHECK(!m_section_bitstream->empty(), "m_section_bitstream is empty");

        const size_t blocks = m_section_bitstream->size();
        pack_and_track_bitstream(optimize_bitstream_action, is_fw);
        const size_t packed = m_section_bitstream->size();
        if (standalone) ruroze_print_info_line(2, "Packing %zu block(s) to become %zu 4K-Block(s)", blocks, packed);

        // The signature descriptor, when there is one, follows the main descriptor.
        const uint32_t descriptors = (m_tracker->found_main_descriptor ? m_tracker->main_descriptor_index + 1 : 0) +
                                     (m_tracker->found_signature_descriptor ? 1 : 0);
        if (is_fw) continue;
        if (m_tracker->hash == PGM_COMMON_XML_ENUM_OFF || m_tracker->hash == PGM_COMMON_XML_ENUM_SHA_NONE) {
            warn("Data is not hashed/routed (Hash Block is not inserted) because the option had been disabled");
            continue;
        }
        if (descriptors >= packed) {
            warn("No data to be hashed/routed");
            continue;
        }
        // The chain's digest goes into the main descriptor: without one it would land in another block.
        RUROZE_CHECK(m_tracker->found_main_descriptor, "m_tracker->found_main_descriptor");
        const std::vector<FBGEN_KX_BLOCK_ROUTING> routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(
            *m_section_bitstream, m_tracker->hash, m_argument->thread_count, descriptors, preroutes, _4K_SIZE_,
            hash_chain::MAX_ROUTES_PER_BLOCK, route_buffer_count, hash_chain::ROUTE_GRANULE, false);
        RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
            *m_section_bitstream, m_tracker->hash, routes, m_tracker->main_descriptor_index, descriptors,
            main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST, main_descriptor_chain::ROUTE_WORD);
        if (standalone) {
            ruroze_print_info_line(2, "Hashing and routing %zu 4K-Block(s) to become %zu 4K-Block(s)", packed,
                                   m_section_bitstream->size());
        }
    }
}

void RUROZE_FAMILY_VAR1::pack_and_track_bitstream(bool optimize_bitstream_action, bool is_fw) {
    RUROZE_CHECK(m_section_bitstream != nullptr && m_tracker != nullptr,
                 "m_section_bitstream != NULL && m_tracker != NULL");
    if (is_fw) {
        RUROZE_BITSTREAM_FORMAT::firmware_resize_and_repack_data(*m_section_bitstream, _4K_SIZE_);
    } else {
        RUROZE_BITSTREAM_FORMAT::bitstream_resize_and_repack_data(*m_section_bitstream, optimize_bitstream_action,
                                                                  _4K_SIZE_, false);
    }
    for (size_t i = 0; i < m_section_bitstream->size(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& bitstream = (*m_section_bitstream)[i];
        RUROZE_CHECK(bitstream.size == _4K_SIZE_, "bitstream.size == _4K_SIZE_");
        if (is_fw) {
            RUROZE_CHECK(is_one_of(bitstream.type, FIRMWARE_BLOCK_TYPES), FIRMWARE_BLOCK_TYPES_TEXT);
        } else {
            RUROZE_CHECK(is_one_of(bitstream.type, SECTION_BLOCK_TYPES), SECTION_BLOCK_TYPES_TEXT);
        }
        if (bitstream.type != RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) continue;
        RUROZE_CHECK(!m_tracker->found_main_descriptor, "!m_tracker->found_main_descriptor");
        m_tracker->found_main_descriptor = true;
        m_tracker->main_descriptor_index = static_cast<uint32_t>(i);
    }
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_section_address(std::vector<RUROZE_BLOCK_LIST*>& sections,
                                                              std::vector<RUROZE_TRACKER*>& trackers, bool is_fw) {
    check_parallel_lists(sections, trackers);
    std::vector<uint32_t> addresses;
    if (is_fw) return addresses;
    // Summed in 64 bits: an address that does not fit the descriptors' 32-bit words is refused.
    uint64_t address = 0;
    for (size_t i = 0; i < sections.size(); ++i) {
        m_tracker = trackers[i];
        m_section_bitstream = sections[i];
        if (m_tracker->bitstream_type_name == CMF_SECTION) {
            RUROZE_CHECK(m_section_bitstream->size() == 1, "m_section_bitstream->size() == 1");
            const uint32_t size = m_section_bitstream->front().size;
            address += size;
            RUROZE_CHECK(address > (2 * _4K_SIZE_) && ((address % _4K_SIZE_) == 0),
                         "address > (2 * _4K_SIZE_) && ((address % _4K_SIZE_) == 0)");
            // A CMF section after another section passes the test above with any whole number of
            // 4 KB units; its own size must pass it too.
            RUROZE_CHECK(size > (2 * _4K_SIZE_) && ((size % _4K_SIZE_) == 0),
                         "size > (2 * _4K_SIZE_) && ((size % _4K_SIZE_) == 0)");
        } else {
            RUROZE_CHECK(m_section_bitstream->size(), "m_section_bitstream->size()");
            address += uint64_t(_4K_SIZE_) * m_section_bitstream->size();
        }
        RUROZE_CHECK(address <= UINT32_MAX, "address <= 0xFFFFFFFF");
        if (i + 1 < sections.size()) addresses.push_back(static_cast<uint32_t>(address));
    }
    return addresses;
}

void RUROZE_FAMILY_VAR1::pgmio_copy_bitstream_data(std::vector<RUROZE_DATA>*& records) {
    RUROZE_CHECK(records != nullptr, "records != NULL");
    RUROZE_CHECK(m_section_bitstream != nullptr && m_tracker != nullptr,
                 "m_section_bitstream != NULL && m_tracker != NULL");
    // The section is freed once its records are out, so its blocks hand their bytes over; only the
    // debug dump, which reads the section afterwards, needs copies.
    const bool hand_over = !m_argument->write_debug_bitstream;
    records->reserve(records->size() + m_section_bitstream->size());
    for (uint32_t i = 0; i < m_section_bitstream->size(); ++i) {
        RUROZE_BITSTREAM_BLOCK& block = (*m_section_bitstream)[i];
        const uint32_t data_size = block.size;
        RUROZE_CHECK(data_size > 0, "data_size > 0");
        RUROZE_CHECK(block.data != nullptr, "block.data != NULL");
        const uint32_t type =
            RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map(m_tracker->bitstream_type_name, i);
        // The record's buffer is the host's from the moment it is in the list (room is reserved, so
        // the push cannot fail once the block has let go).
        if (hand_over) {
            records->push_back({data_size, ruroze_hand_over_block_data(block), type});
            continue;
        }
        // Filled whole by the copy, so not zeroed first.
        std::unique_ptr<unsigned char[]> data(new unsigned char[data_size]);
        std::memcpy(data.get(), block.data, data_size);
        records->push_back({data_size, data.get(), type});
        data.release();
    }
}
