#include <cstring>
#include <memory>
#include <string>

#include "host/device/npcf.h"
#include "host/device/npcf_text.h"
#include "npcf.pb.h"
#include "pgm/h/pgm_ruroze_bitstream.h"
#include "pgm/h/pgm_ruroze_bootloader.h"

// The byte forms of the records that SOF packets 60 to 62 hold.

namespace {

std::string bytes_of(const PGM_RUROZE_BITSTEAM_DATA& block) {
    return block.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(block.data), block.size);
}

void serialise(const google::protobuf::MessageLite& message, std::vector<unsigned char>& bytes) {
    const std::string wire = message.SerializeAsString();
    bytes.assign(wire.begin(), wire.end());
}

}  // namespace

void NPCF_DATA_SERVER::write_ruroze_bitstream_version(const PGM_RUROZE_BITSTEAM_VERSION& record,
                                                      std::vector<unsigned char>& bytes) {
    npcf::RUROZE_BITSTREAM_VERSION m;
    m.set_format_version(record.format_version);
    m.set_build(record.build);
    m.set_text(record.text);
    for (const auto& e : record.entries) m.add_entry(e.text);
    serialise(m, bytes);
}

void NPCF_DATA_SERVER::write_ruroze_bitstream(const PGM_RUROZE_BITSTEAM& record, std::vector<unsigned char>& bytes) {
    npcf::RUROZE_BITSTREAM m;
    m.set_device_info(bytes_of(record.device_info));
    m.set_data1(bytes_of(record.data1));
    m.set_data2(bytes_of(record.data2));
    m.set_data3(bytes_of(record.data3));
    m.set_data4(bytes_of(record.data4));
    m.set_data5(bytes_of(record.data5));
    serialise(m, bytes);
}
