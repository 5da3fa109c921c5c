// HPS boot loaders given as hex object files become range-checked segment records.

#include <cstring>
#include <memory>

#include "host/common/pgm_common.h"
#include "host/pgmio/pgmio_hex_reader.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Boot-loader segments are placed in units of this many bytes (HPS downloads use their own unit).
constexpr uint32_t BOOTLOADER_UNIT = 8;

}  // namespace

std::string RUROZE_COMMON_ACTION::get_bootloader(const std::string& file,
                                                 std::vector<PGM_RUROZE_BOOTLOADER*>& bootloader,
                                                 uint32_t start_address, uint32_t end_address) {
    RUROZE_CHECK(PGM_COMMON::match_extension(file, {".hex", ".nhex"}) != 0, "Bootloader hex must have hex extension");
    RUROZE_CHECK(bootloader.empty(), "bootloader.size() == 0");
    PGMIO_HEX_READER reader;
    reader.set_path(FIO_PATH(file));
    if (!reader.read_hex_file(false, false)) {
        std::string error;
        stl_sprintf(error, "Fail to read hex file %s", file.c_str());
        return error;
    }
    const std::vector<PGMIO_HEX_SEGMENT>* hex_vec = reader.get_segments();
    RUROZE_CHECK(hex_vec != nullptr, "hex_vec != NULL");
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> sizes;
    for (const PGMIO_HEX_SEGMENT& segment : *hex_vec) {
        const uint32_t address = segment.start + segment.base;
        const uint32_t size = segment.end + 1 - segment.start;
        check_hps_address_range(addresses, sizes, address, size, 0, start_address, end_address, BOOTLOADER_UNIT);
        std::unique_ptr<uint8_t[]> data(new uint8_t[size]());
        std::memcpy(data.get(), segment.bytes.data(), size);
        auto record = std::make_unique<PGM_RUROZE_BOOTLOADER>();
        record->address = address;
        record->size = size;
        record->data = data.release();
        bootloader.push_back(record.release());
    }
    return {};
}
