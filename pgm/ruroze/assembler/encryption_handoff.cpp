// The encryption of a finished bitstream: whether and how is decided by the description's settings or
// else by the design's options; the encryptor gets the whole bitstream and its result is cut back into
// the same sections. A failure leaves the sections and the data-info list as they were.

#include <cstring>
#include <limits>
#include <string>

#include "host/common/pgm_common_string.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t CNOC_SCRAMBLING_ON = 0xFFFFFFFF;
constexpr uint8_t TO_ENCRYPT = 1;
// The pipeline never holds a key file: every section gets a fresh random key.
constexpr const char* SECTION_KEY = "RANDOM";

struct RUROZE_ENCRYPTION_REQUEST {
    bool encrypt = false;
    uint32_t key_select = 0;
    uint32_t update_ratio = 0;
    uint32_t cnoc_scrambling = 0;
};

// A design's key-select option names the key the device is to use; the encryptor counts from 1.
uint32_t key_select_of_option(uint32_t option) {
    switch (option) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        default: RUROZE_FAILF("Key Select %d is not supported", static_cast<int>(option));
    }
}

RUROZE_ENCRYPTION_REQUEST request_of_options(const PB::OPTIONS* option) {
    RUROZE_ENCRYPTION_REQUEST request;
    if (option == nullptr) return request;
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    RUROZE_CHECK(device.has_sdm(), "device.has_sdm()");
    const PB::OPTIONS_SDM& sdm = device.sdm();
    if (!sdm.has_encryption() || !sdm.encryption()) return request;
    RUROZE_CHECK(sdm.has_encryption_key_select(), "device.sdm().has_encryption_key_select()");
    RUROZE_CHECK(sdm.has_encryption_update_ratio(), "device.sdm().has_encryption_update_ratio()");
    request.encrypt = true;
    request.key_select = key_select_of_option(sdm.encryption_key_select());
    request.update_ratio = sdm.encryption_update_ratio();
    request.cnoc_scrambling = sdm.has_cnoc_scrambling() && sdm.cnoc_scrambling() ? CNOC_SCRAMBLING_ON : 0;
    return request;
}

// The whole bitstream in one buffer, CMF first; cmf_size is the CMF block's size, 0 without one.
RUROZE_BUFFER gather(const std::vector<RUROZE_BLOCK_LIST*>& bitstreams, uint32_t& size, uint32_t& cmf_size) {
    uint64_t total = 0;
    for (const RUROZE_BLOCK_LIST* bitstream : bitstreams) {
        RUROZE_CHECK(bitstream != nullptr, "bitstream != NULL");
        RUROZE_CHECK(!bitstream->empty(), "bitstream->size()");
        for (const RUROZE_BITSTREAM_BLOCK& block : *bitstream) {
            RUROZE_CHECK(block.data != nullptr, "block.data != NULL");
            total += block.size;
        }
    }
    RUROZE_CHECK(total > 0 && total <= std::numeric_limits<uint32_t>::max(), "data_input_size <= 0xFFFFFFFF");
    // Every byte is written below, so the buffer is not zeroed first.
    RUROZE_BUFFER buffer(total);
    uint64_t at = 0;
    cmf_size = 0;
    for (const RUROZE_BLOCK_LIST* bitstream : bitstreams) {
        for (const RUROZE_BITSTREAM_BLOCK& block : *bitstream) {
            if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
                RUROZE_CHECK(cmf_size == 0, "cmf_size == 0");
                cmf_size = block.size;
            }
            std::memcpy(buffer.data() + at, block.data, block.size);
            at += block.size;
        }
    }
    RUROZE_CHECK(at == total, "size == data_input_size");
    size = static_cast<uint32_t>(total);
    return buffer;
}

// Cuts the encryptor's blocks into sections: a CMF block or a main descriptor starts one. Each
// record moves into its section and is emptied where it was, so that a failure frees it once.
void cut_into_sections(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, uint32_t cmf_size,
                       std::vector<RUROZE_BLOCK_LIST*>& sections) {
    bool cmf_taken = false;
    for (RUROZE_BITSTREAM_BLOCK& block : blocks) {
        if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            RUROZE_CHECK(!cmf_taken, "size == 0");
            RUROZE_CHECK(cmf_size > 0 && block.size == cmf_size,
                         "cmf_size > 0 && new_bitstream.front().size == cmf_size");
            cmf_taken = true;
        } else {
            RUROZE_CHECK(block.size == _4K_SIZE_,
                         "new_bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK || "
                         "new_bitstream.front().size == _4K_SIZE_");
        }
        const bool starts_section =
            block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK || block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK;
        if (starts_section) sections.push_back(ruroze_new_section_blocks());
        // A block ahead of every section has no section to join.
        RUROZE_CHECK(!sections.empty(), "bitstreams.size() > 0");
        sections.back()->push_back(block);
        block.data = nullptr;
        block.hash_data = nullptr;
        block.size = 0;
    }
}

void record_encryption(void* sof_reader, bool encrypted) {
    if (sof_reader == nullptr) return;
    static_cast<RUROZE_SOF_READER*>(sof_reader)
        ->get_device_info()
        ->feature_info.bool_map.set_value("bitstream_encryption", encrypted, true);
}

}  // namespace

void RUROZE_FAMILY_VAR1::encrypt_bitstream(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                           std::vector<RUROZE_BLOCK_LIST*>& bitstreams) {
    RUROZE_CHECK(fbgen != nullptr, "fbgen != NULL");
    RUROZE_ENCRYPTION_REQUEST request;
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings = fbgen->settings.empty() ? nullptr : fbgen->settings[0];
    if (settings != nullptr && PGM_COMMON::compare_strings(settings->attribute.encryption, {"ON", "OFF"}, false)) {
        if (PGM_COMMON::compare_string(settings->attribute.encryption, "ON", false)) {
            request.encrypt = true;
            request.key_select = settings->attribute.encryption_key_select;
            request.update_ratio = settings->attribute.encryption_update_ratio;
        }
    } else {
        request = request_of_options(get_sof_option());
    }
    if (!request.encrypt) {
        record_encryption(m_sof_reader, false);
        return;
    }

    uint32_t size = 0;
    uint32_t cmf_size = 0;
    RUROZE_BUFFER input = gather(bitstreams, size, cmf_size);
    // The encryptor takes entries off the list; a failure must leave the run's list whole.
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> data_info = m_encryption_data_info;
    std::vector<RUROZE_BITSTREAM_BLOCK> encrypted;
    RUROZE_BLOCK_LIST_GUARD encrypted_guard(encrypted);
    {
        // Its key material is wiped when it ends, whichever way.
        const RUROZE_BITSTREAM_ENCRYPTION encryptor(input.data(), size, encrypted, m_argument->family_pcf, SECTION_KEY,
                                                    request.key_select, request.update_ratio, m_argument->thread_count,
                                                    request.cnoc_scrambling, TO_ENCRYPT, &data_info);
    }
    input.reset();
    RUROZE_CHECK(!encrypted.empty(), "new_bitstream.size()");
    RUROZE_CHECK(request.update_ratio == 0 || data_info.empty(),
                 "update_ratio == 0 || m_encryption_data_info.size() == 0");

    RUROZE_SECTION_LISTS sections;
    cut_into_sections(encrypted, cmf_size, sections.bitstreams);
    RUROZE_CHECK(sections.bitstreams.size() == bitstreams.size(), "section_size == DWORD(bitstreams.size())");

    // Only now are the old sections given up, the last first.
    for (auto old = bitstreams.rbegin(); old != bitstreams.rend(); ++old) {
        RUROZE_TRACKER* no_tracker = nullptr;
        ruroze_free_section(*old, no_tracker);
    }
    bitstreams.swap(sections.bitstreams);
    sections.bitstreams.clear();
    m_encryption_data_info = std::move(data_info);
    record_encryption(m_sof_reader, true);
}
