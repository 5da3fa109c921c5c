#include "pgm/ruroze/assembler/section_output.h"

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/section_identity.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

// The data type of the one record that holds the whole bitstream.
constexpr unsigned int ENTIRE_DATA_TYPE = 1;

void complete_sections(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                       std::vector<RUROZE_BLOCK_LIST*>& bitstreams, std::vector<RUROZE_TRACKER*>& trackers,
                       const std::vector<uint32_t>& addresses) {
    // Each section works with the start addresses of the sections that follow it.
    size_t next_address = 0;
    for (size_t i = 0; i < bitstreams.size(); ++i) {
        RUROZE_CHECK(bitstreams[i] != nullptr, "bitstream != NULL");
        RUROZE_CHECK(trackers[i] != nullptr, "tracker != NULL");
        assembler.m_section_bitstream = bitstreams[i];
        assembler.m_tracker = trackers[i];
        const std::string& type = assembler.m_tracker->bitstream_type_name;
        print_external_info(nullptr, 0, 0, "Update %s section", type.c_str());
        const RUROZE_MESSAGE_INDENT indented;
        const std::vector<uint32_t> following(addresses.begin() + static_cast<std::ptrdiff_t>(next_address),
                                              addresses.end());
        if (type == "CMF") {
            RUROZE_CHECK(!following.empty(), "addresses.size()");
            RUROZE_CHECK(!bitstreams[i]->empty(), "bitstream->size()");
            // The count of the addresses goes into the CMF pointer block, whose check covers it.
            assembler.update_cmf_section(following);
        } else {
            assembler.update_main_descriptor(assembler.m_tracker->hash, following, fbgen->sblock_info);
        }
        // After the last section there is no address left to drop.
        if (next_address < addresses.size()) ++next_address;
    }
}

void deliver_entire_data(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams, std::vector<RUROZE_DATA>& records) {
    print_external_info(nullptr, 0, 0, "Output entire data");
    uint64_t total = 0;
    for (const RUROZE_BLOCK_LIST* blocks : bitstreams) {
        for (const RUROZE_BITSTREAM_BLOCK& block : *blocks) {
            RUROZE_CHECK(block.size, "block.size");
            total += block.size;
        }
    }
    RUROZE_CHECK(total <= std::numeric_limits<uint32_t>::max(), "total <= 0xFFFFFFFF");
    // Handed to the record's holder, who frees it with array delete; never registered. Filled whole by
    // the copies, so not zeroed first.
    std::unique_ptr<unsigned char[]> data(new unsigned char[total]);
    uint64_t at = 0;
    for (const RUROZE_BLOCK_LIST* blocks : bitstreams) {
        for (const RUROZE_BITSTREAM_BLOCK& block : *blocks) {
            std::memcpy(data.get() + at, block.data, block.size);
            at += block.size;
        }
    }
    records.push_back({static_cast<unsigned int>(total), data.get(), ENTIRE_DATA_TYPE});
    data.release();
}

// The identities that the finished sections name, read where the integrity check reads them: in the
// CMF section's first block, and in each main section's main descriptor, which leads the section.
struct NAMED_IDENTITIES {
    std::optional<RUROZE_SECTION_IDENTITY> cmf;
    std::vector<RUROZE_SECTION_IDENTITY> mains;
};

NAMED_IDENTITIES identities_of(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                               const std::vector<RUROZE_TRACKER*>& trackers) {
    NAMED_IDENTITIES named;
    uint64_t offset = 0;
    for (size_t i = 0; i < bitstreams.size() && i < trackers.size(); ++i) {
        const auto at = static_cast<uint32_t>(offset / block_4k::_4K_SIZE_);
        for (const RUROZE_BITSTREAM_BLOCK& block : *bitstreams[i]) offset += block.size;
        if (bitstreams[i]->empty() || bitstreams[i]->front().size < block_4k::_4K_SIZE_) continue;
        const unsigned char* first = bitstreams[i]->front().data;
        const std::string& name = trackers[i]->bitstream_type_name;
        const uint32_t magic = get_dword(first);
        if (magic == section_magic::CMF && !named.cmf)
            named.cmf = RUROZE_SECTION_IDENTITY{name, at, get_dword(first + cmf_descriptor::JTAG_ID),
                                                get_dword(first + cmf_descriptor::JTAG_MASK)};
        if (magic == section_magic::DESCRIPTOR && trackers[i]->found_main_descriptor)
            named.mains.push_back({name, at, get_dword(first + main_descriptor::JTAGID_VALUE),
                                   get_dword(first + main_descriptor::JTAGID_MASK)});
    }
    return named;
}

}  // namespace

void RUROZE_FAMILY_VAR1::warn_of_identity_fault(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                                const std::vector<RUROZE_TRACKER*>& trackers) {
    const NAMED_IDENTITIES named = identities_of(bitstreams, trackers);
    const std::string fault = ruroze_identity_fault(named.cmf ? &*named.cmf : nullptr, named.mains);
    if (fault.empty()) return;
    std::string source;
    for (const std::string& text : m_identity_overrides) source += (source.empty() ? "" : ", ") + text;
    const RUROZE_CMD_ARG& args = m_argument->cmd_args;
    if (source.empty() && (args.is_cmd_arg_defined("jtagid") || args.is_cmd_arg_defined("jtagmask")))
        source = "the host's JTAG ID and mask";
    const std::string origin = source.empty() ? "" : " (set by " + source + ")";
    print_external_info(m_msgs, 1, 0,
                        "The sections name different JTAG identities, which the integrity check refuses: %s%s",
                        fault.c_str(), origin.c_str());
}

RUROZE_SECTION_LISTS::~RUROZE_SECTION_LISTS() noexcept(false) {
    for (size_t i = 0; i < bitstreams.size() || i < trackers.size(); ++i) {
        RUROZE_BLOCK_LIST* blocks = i < bitstreams.size() ? bitstreams[i] : nullptr;
        RUROZE_TRACKER* tracker = i < trackers.size() ? trackers[i] : nullptr;
        ruroze_free_section(blocks, tracker);
    }
}

RUROZE_BLOCK_LIST* ruroze_new_section_blocks() {
    auto* blocks = new RUROZE_BLOCK_LIST();
    ruroze_track_object(blocks);
    return blocks;
}

RUROZE_TRACKER* ruroze_new_section_tracker() {
    auto* tracker = new RUROZE_TRACKER();
    ruroze_track_object(tracker);
    return tracker;
}

void ruroze_free_section(RUROZE_BLOCK_LIST*& blocks, RUROZE_TRACKER*& tracker) {
    if (blocks != nullptr) {
        for (auto block = blocks->rbegin(); block != blocks->rend(); ++block) ruroze_free_block_data(*block);
        ruroze_untrack_object_if_known(blocks);
        delete blocks;
        blocks = nullptr;
    }
    if (tracker != nullptr) {
        ruroze_untrack_object_if_known(tracker);
        delete tracker;
        tracker = nullptr;
    }
}

// The settled signature takes the address list by value.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::write_out_bitstream_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                  std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                                  std::vector<RUROZE_TRACKER*>& trackers,
                                                  std::vector<uint32_t> addresses, std::vector<RUROZE_DATA>*& records,
                                                  bool entire_data) {
    // NOLINTEND(performance-unnecessary-value-param)
    RUROZE_CHECK(trackers.size() > 0 && trackers.size() == bitstreams.size(),
                 "trackers.size() > 0 && trackers.size() == bitstreams.size()");
    RUROZE_CHECK(fbgen != nullptr, "fbgen != NULL");
    // Nothing is delivered before every section is complete, so a failure here leaves the record
    // list and the output file untouched.
    complete_sections(*this, fbgen, bitstreams, trackers, addresses);
    encrypt_bitstream(fbgen, bitstreams);
    const bool firmware_file = fbgen->bitstream.empty();
    // As the file will stand: after encryption, whose blocks the block numbers count.
    if (!firmware_file) warn_of_identity_fault(bitstreams, trackers);
    m_identity_overrides.clear();

    const bool whole = entire_data && records != nullptr;
    if (whole) deliver_entire_data(bitstreams, *records);
    for (size_t i = 0; i < bitstreams.size(); ++i) {
        m_section_bitstream = bitstreams[i];
        m_tracker = trackers[i];
        if (!whole) {
            print_external_info(nullptr, 0, 0, "Output %s section", m_tracker->bitstream_type_name.c_str());
            const RUROZE_MESSAGE_INDENT indented;
            print_external_info(nullptr, 0, 0, "Writing %d data block(s) ...",
                                static_cast<int>(m_section_bitstream->size()));
            if (records != nullptr) {
                pgmio_copy_bitstream_data(records);
            } else if (firmware_file) {
                // The mode's one track, closed by its manifest, which is also written beside it.
                ruroze_write_firmware_file(m_argument->output, ruroze_file_pieces(*m_section_bitstream),
                                           create_mfest_string());
            } else {
                // The first section replaces any file of that name; the others follow it.
                RUROZE_BITSTREAM_FORMAT::write_rbf(m_argument->output, *m_section_bitstream, i > 0);
            }
        }
        // One dump file for the generation: the first section starts it, the others follow.
        if (m_argument->write_debug_bitstream)
            debug_bitstream(m_tracker->hash == PGM_COMMON_XML_ENUM_SHA_256 ? 32 : 48, i > 0);
        ruroze_free_section(bitstreams[i], trackers[i]);
        m_section_bitstream = nullptr;
        m_tracker = nullptr;
    }
    bitstreams.clear();
    trackers.clear();
    write_xml_output(fbgen, true);
}
