#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/device/npcf_text.h"
#include "npcf.pb.h"
#include "pgm/h/pgm_ruroze_bitstream.h"

// Reading back the records of an embedded bitstream.

namespace {

template <class MESSAGE>
MESSAGE parse_record(const unsigned char* data, uint32_t size) {
    MESSAGE message;
    NPCF_CHECK(data != nullptr || size == 0, "Embedded bitstream record has no data");
    NPCF_CHECK(size <= uint32_t(INT32_MAX) && message.ParseFromArray(data, int(size)),
               "Embedded bitstream record cannot be read");
    return message;
}

PGM_RUROZE_BITSTEAM_DATA block_of(const std::string& bytes) {
    PGM_RUROZE_BITSTEAM_DATA block;
    block.size = uint32_t(bytes.size());
    block.data = bytes.empty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.data());
    return block;
}

}  // namespace

void NPCF_DATA_SERVER::read_ruroze_bitstream_version(PGM_RUROZE_BITSTEAM_VERSION& record, const unsigned char* data,
                                                     uint32_t size) {
    const auto m = parse_record<npcf::RUROZE_BITSTREAM_VERSION>(data, size);
    record = PGM_RUROZE_BITSTEAM_VERSION{};
    record.format_version = m.format_version();
    record.build = m.build();
    record.text = m.text();
    for (const auto& e : m.entry()) record.entries.push_back({e});
}

void NPCF_DATA_SERVER::read_ruroze_bitstream(PGM_RUROZE_BITSTEAM& record, std::vector<std::string>& blocks,
                                             const unsigned char* data, uint32_t size) {
    auto m = parse_record<npcf::RUROZE_BITSTREAM>(data, size);
    blocks.clear();
    blocks.reserve(6);
    for (std::string* field : {m.mutable_device_info(), m.mutable_data1(), m.mutable_data2(), m.mutable_data3(),
                               m.mutable_data4(), m.mutable_data5()})
        blocks.push_back(std::move(*field));
    record.device_info = block_of(blocks[0]);
    record.data1 = block_of(blocks[1]);
    record.data2 = block_of(blocks[2]);
    record.data3 = block_of(blocks[3]);
    record.data4 = block_of(blocks[4]);
    record.data5 = block_of(blocks[5]);
}
