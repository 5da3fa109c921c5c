#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/digest.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/flash_power_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"

namespace {

// The IO section's name in the type field of its main descriptor.
constexpr std::array<unsigned char, section_descriptor::TYPE_SIZE> IO_NAME = {'I', 'O', 0, 0};

void reseal_pointer_block(unsigned char* cmf) {
    block_4k::seal(cmf + cmf_pointer_block::START);
}

}  // namespace

void RUROZE_MGR::update_cmf_main_image_pointers(unsigned char* data, std::vector<uint64_t> pointers,
                                                std::vector<uint64_t> rsu_pointers) {
    RUROZE_CHECK(data != nullptr, "data != NULL");
    RUROZE_CHECK(pointers.size() <= cmf_pointer_block::MOST_IMAGES, "pointers.size() >= 0 && pointers.size() <= 4");
    RUROZE_CHECK(rsu_pointers.size() <= cmf_pointer_block::MOST_RSU_POINTERS,
                 "rsu_pointers.size() >= 0 && rsu_pointers.size() <= 14");
    RUROZE_CHECK(!pointers.empty() || !rsu_pointers.empty(), "pointers.size() > 0 || rsu_pointers.size() > 0");
    for (size_t i = 0; i < pointers.size(); ++i)
        put_qword(data + cmf_pointer_block::MAIN_IMAGE_POINTERS + cmf_pointer_block::POINTER_SIZE * i, pointers[i]);
    for (size_t j = 0; j < rsu_pointers.size(); ++j)
        put_qword(data + cmf_pointer_block::RSU_POINTERS + cmf_pointer_block::POINTER_SIZE * j, rsu_pointers[j]);
    reseal_pointer_block(data);
}

void RUROZE_MGR::update_cmf_main_image_count(unsigned char* data, uint32_t image_count) {
    RUROZE_CHECK(data != nullptr, "data != NULL");
    RUROZE_CHECK(image_count <= cmf_pointer_block::MOST_IMAGES, "image_count <= 4");
    RUROZE_CHECK((image_count == 0) || (get_dword(data + cmf_pointer_block::ADDRESS_COUNT) + 1 == image_count),
                 "(image_count == 0) || ((image_count > 0) && ((get_dword(&data[0x1F00]) + 1) == image_count))");
    put_dword(data + cmf_pointer_block::ADDRESS_COUNT, image_count);
    reseal_pointer_block(data);
}

void RUROZE_MGR::update_io_main_descriptor_flash_info(unsigned char* main_descriptor_data,
                                                      unsigned char* signature_data,
                                                      const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* qspi_table) {
    RUROZE_CHECK(main_descriptor_data != nullptr && signature_data != nullptr,
                 "main_descriptor_data != NULL && signature_data != NULL");
    RUROZE_CHECK(qspi_table != nullptr, "qspi_table != NULL");
    RUROZE_CHECK(get_dword(main_descriptor_data + section_descriptor::MAGIC) == section_magic::DESCRIPTOR,
                 "main_descriptor_data[0] == 0x93 && main_descriptor_data[1] == 0x65 && main_descriptor_data[2] == "
                 "0x56 && main_descriptor_data[3] == 0x97");
    RUROZE_CHECK(std::equal(IO_NAME.begin(), IO_NAME.end(), main_descriptor_data + section_descriptor::TYPE),
                 "main_descriptor_data[12] == 0x49 && main_descriptor_data[13] == 0x4F && main_descriptor_data[14] "
                 "== 0 && main_descriptor_data[15] == 0");
    // The table is measured before it goes in, so that a refused one leaves the descriptor whole: it may
    // neither cover the magic nor reach the check word.
    std::array<unsigned char, qspi_table::SETTINGS + qspi_table::SETTINGS_SIZE * qspi_table::MOST_SETTINGS> scratch{};
    unsigned char* encoded = scratch.data();
    uint32_t size = 0;
    RUROZE_COMMON_ACTION::get_qspi_table(encoded, qspi_table, size);
    RUROZE_CHECK(size <= qspi_table::MOST_SIZE, "qspi_data_size <= 208");
    const uint32_t offset = get_word(main_descriptor_data + main_descriptor::CONFIGURATION_TABLE_OFFSET);
    RUROZE_CHECKF(offset != 0 && offset + size <= block_4k::CRC,
                  "QSPI table at offset 0x%X with %u bytes does not fit between the magic and the CRC", offset, size);
    std::memcpy(main_descriptor_data + offset, scratch.data(), size);
    block_4k::seal(main_descriptor_data);
    RUROZE_COMMON::update_signature_block(main_descriptor_data, signature_data, 0, {});
}

void RUROZE_MGR::update_cmf_hash_in_signature_block(unsigned char* signature_data, const unsigned char* data,
                                                    bool hash_data) {
    if (hash_data) {
        const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha384(data, block_4k::_4K_SIZE_));
        std::memcpy(signature_data + signature_descriptor::DIGEST, digest.get(), signature_descriptor::DIGEST_SIZE);
    } else {
        std::memmove(signature_data + signature_descriptor::DIGEST, data, signature_descriptor::DIGEST_SIZE);
    }
    block_4k::seal(signature_data);
}

std::string RUROZE_MGR::get_bitstream_hash(const unsigned char* data, bool is_cmf) {
    const uint8_t kind = data[is_cmf ? cmf_descriptor::DIGEST_KIND : main_descriptor::SECTION_MODE_FLAGS_HASH_MODE];
    return (kind & main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_MASK) ==
                   main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_SHA384
               ? "SHA_384"
               : "SHA_256";
}
