#include <memory>

#include "host/common/digest.h"
#include "host/common/pgm_common_number.h"
#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr uint32_t SHA256_SIZE = 32;

void store_descriptor_digest(const unsigned char* main_descriptor, unsigned char* signature_block) {
    const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha384(main_descriptor, block_4k::_4K_SIZE_));
    RUROZE_CHECK(digest != nullptr, "digest != NULL");
    memcpy_s(signature_block + signature_descriptor::DIGEST, signature_descriptor::DIGEST_SIZE, digest.get(),
             signature_descriptor::DIGEST_SIZE);
}

}  // namespace

std::string RUROZE_COMMON::get_block_sha256_string(const unsigned char* data, uint32_t size, bool upper_case) {
    const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha256(data, size));
    RUROZE_CHECK(digest != nullptr, "digest != NULL");
    return PGM_COMMON::convert_byte_array_to_standard_hex_string(digest.get(), SHA256_SIZE, upper_case, false);
}

void RUROZE_COMMON::update_signature_block(unsigned char* main_descriptor, unsigned char* signature_block,
                                           uint32_t index, const std::vector<uint32_t>& addresses) {
    RUROZE_CHECK(signature_block != nullptr, "signature_block != NULL");
    if (main_descriptor != nullptr) {
        if (index != 0 && RUROZE_SETTING_MGR::is_standalone_exe())
            PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, RUROZE_SETTING_MGR::get_info_offset(),
                                      "Inserting hash value of main descriptor to signature descriptor at index %d",
                                      index);
        store_descriptor_digest(main_descriptor, signature_block);
    }
    // The count is all that the descriptor keeps of the addresses.
    if (!addresses.empty())
        put_dword(signature_block + signature_descriptor::ADDRESS_COUNT, static_cast<uint32_t>(addresses.size()));
    block_4k::seal(signature_block);
}

void RUROZE_COMMON::update_block_with_crc(unsigned char*& block, const std::vector<uint32_t>& update_index,
                                          const std::vector<uint32_t>& update_size,
                                          const std::vector<unsigned char*>& update_data) {
    using block_4k::_4K_SIZE_;
    RUROZE_CHECK(update_index.size() == update_size.size() && update_index.size() == update_data.size(),
                 "update_index.size() == update_size.size() && update_index.size() == update_data.size()");
    // Each patch is checked just before it is written, so a bad one leaves the earlier ones in place.
    for (size_t k = 0; k < update_index.size(); ++k) {
        const uint32_t offset = update_index[k];
        const uint32_t size = update_size[k];
        RUROZE_CHECK(offset < _4K_SIZE_, "update_index.front() < _4K_SIZE_");
        RUROZE_CHECK(uint64_t{offset} + size <= _4K_SIZE_, "(update_index.front() + update_size.front()) <= _4K_SIZE_");
        if (size != 0) memcpy_s(block + offset, _4K_SIZE_ - offset, update_data[k], size);
    }
    block_4k::seal(block);
}
