// The annotated dump of finished sections: every block of a generation goes, as the block format's
// dump writes it, into one text file beside the output, numbered across all sections.

#include <sstream>
#include <string>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr const char* DEBUG_DUMP_SUFFIX = ".debug.dat";

}  // namespace

void RUROZE_FAMILY_VAR1::debug_bitstream(uint32_t digest_size, bool append) {
    // The running block number of the dump file; it lives for the process, and a new file starts it anew.
    static uint32_t block_index = 0;
    const std::string& hex_file = m_argument->output;
    RUROZE_CHECK(!hex_file.empty() && m_section_bitstream != nullptr && !m_section_bitstream->empty(),
                 "hex_file.size() && m_section_bitstream->size()");
    const std::string path = hex_file + DEBUG_DUMP_SUFFIX;
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        print_external_info(nullptr, 0, 0, "Writing debug bitstream %s ...", path.c_str());
    std::string reason;
    const auto output =
        RUROZE_FILE_WRITER::try_create(path, append ? RUROZE_WRITE_MODE::APPEND : RUROZE_WRITE_MODE::DIRECT, reason);
    RUROZE_CHECK(output != nullptr, "output != NULL");
    if (!append) block_index = 0;
    for (RUROZE_BITSTREAM_BLOCK& block : *m_section_bitstream) {
        // A block's text is written as soon as it is made, so that a failed block leaves the ones before it.
        std::ostringstream text;
        RUROZE_BITSTREAM_FORMAT::debug_bitstream(&text, block, block_index, digest_size, m_argument->family_pcf,
                                                 get_xy_address_debug_msg, m_database);
        const std::string written = text.str();
        output->write(written.data(), written.size());
    }
    output->finish();
}

std::string get_xy_address_debug_msg(uint16_t cnoc_x, uint16_t cnoc_y, void* database) {
    auto* sectors = static_cast<RUROZE_DATABASE*>(database);
    RUROZE_CHECKF(sectors != nullptr, "Could not find cnoc_x %d, cnoc_y %d", cnoc_x, cnoc_y);
    const RUROZE_SECTOR_INFO* sector = sectors->get_sector_info_from_cnoc(cnoc_x, cnoc_y);
    RUROZE_CHECKF(sector != nullptr && sector->cnoc_x == cnoc_x && sector->cnoc_y == cnoc_y,
                  "Could not find cnoc_x %d, cnoc_y %d", cnoc_x, cnoc_y);
    const std::string node =
        sector->parent != nullptr && sector->parent->cnt_info != nullptr ? sector->parent->cnt_info->key : "";
    return stl_format("y: %d, x: %d, cnoc_y: %d, cnoc_x: %d, sector: %s, type: %s", sector->y, sector->x,
                      sector->cnoc_y, sector->cnoc_x, node.c_str(), sector->type_name.c_str());
}
