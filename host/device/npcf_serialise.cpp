#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "host/device/npcf.h"
#include "host/device/npcf_text.h"
#include "npcf.pb.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"

// The byte forms of the SOF device and error records. Each field of the records has its own field in
// the message, so a record read back equals the record written; a read starts from an empty record.

namespace {

using FEATURES = google::protobuf::RepeatedPtrField<npcf::SOF_FEATURE>;

void check_code(uint32_t code) {
    NPCF_CHECK(code <= PGM_RUROZE_GENERIC_ENUM_UNKNOWN, "SOF device information holds an unknown code");
}

void write_error(const RUROZE_SOF_ERROR_INFO& info, npcf::SOF_ERROR_INFO& out) {
    out.set_error_flag(info.incomplete_power_management);
    out.set_reason_type(info.reason_type);
    out.set_reason(info.reason);
    out.set_msg(info.msg);
}

RUROZE_SOF_ERROR_INFO read_error(const npcf::SOF_ERROR_INFO& in) {
    check_code(in.reason_type());
    RUROZE_SOF_ERROR_INFO info;
    info.incomplete_power_management = in.error_flag();
    info.reason_type = PGM_RUROZE_GENERIC_ENUM_TYPE(in.reason_type());
    info.reason = in.reason();
    info.msg = in.msg();
    return info;
}

// One writer and one reader for all five maps: the setter and getter pick the value's field.
template <class MAP, class SET>
void write_map(const MAP& map, FEATURES& out, SET set) {
    for (const auto& [name, value] : map.m_map) {
        auto* feature = out.Add();
        feature->set_name(name);
        set(*feature, value);
    }
}

template <class MAP, class GET>
void read_map(const FEATURES& in, npcf::SOF_FEATURE::ValueCase kind, MAP& map, GET get) {
    for (const auto& feature : in) {
        NPCF_CHECK(feature.value_case() == kind, "SOF device information holds a feature of the wrong kind");
        NPCF_CHECK(map.m_map.emplace(feature.name(), get(feature)).second,
                   "SOF device information holds a feature twice");
    }
}

template <class MESSAGE>
void serialise(const MESSAGE& message, std::vector<unsigned char>& bytes) {
    const size_t size = message.ByteSizeLong();
    bytes.assign(size, 0);
    NPCF_CHECK(message.SerializeToArray(bytes.data(), int(size)), "Cannot serialise SOF device information");
}

template <class MESSAGE>
MESSAGE parse(const unsigned char* data, uint32_t size) {
    MESSAGE message;
    NPCF_CHECK(data != nullptr || size == 0, "SOF device information has no data");
    NPCF_CHECK(size <= uint32_t(INT32_MAX) && message.ParseFromArray(data, int(size)),
               "SOF device information is damaged");
    return message;
}

}  // namespace

void NPCF_DATA_SERVER::write_ruroze_error_info(const RUROZE_SOF_ERROR_INFO& info, std::vector<unsigned char>& bytes) {
    npcf::SOF_ERROR_INFO message;
    write_error(info, message);
    serialise(message, bytes);
}

void NPCF_DATA_SERVER::read_ruroze_error_info(RUROZE_SOF_ERROR_INFO& info, const std::vector<unsigned char>& bytes) {
    info = read_error(parse<npcf::SOF_ERROR_INFO>(bytes.data(), uint32_t(bytes.size())));
}

void NPCF_DATA_SERVER::write_ruroze_device_info(const RUROZE_SOF_DEVICE_INFO& info, std::vector<unsigned char>& bytes) {
    npcf::SOF_DEVICE_INFO m;
    const auto& basic = info.basic_info;
    m.set_device_pcf(basic.device_pcf);
    m.set_family_pcf(basic.family_pcf);
    m.set_support_ruroze(basic.support_ruroze);
    m.set_spare_word_1(basic.spare_word_1);
    m.set_spare_word_2(basic.spare_word_2);
    for (const auto& v : basic.family_variant) m.add_family_variant(v);
    const auto& meta = info.metadata_info;
    m.set_device_name(meta.device_name);
    m.set_creator(meta.creator);
    m.set_metadata_text_3(meta.icd_device);
    m.set_metadata_text_4(meta.metadata_text4);
    m.set_comment(meta.comment);
    const auto& f = info.feature_info;
    write_map(f.bool_map, *m.mutable_bool_map(), [](auto& o, bool v) { o.set_flag(v); });
    write_map(f.dword_map, *m.mutable_dword_map(), [](auto& o, uint32_t v) { o.set_number(v); });
    write_map(f.string_map, *m.mutable_string_map(), [](auto& o, const std::string& v) { o.set_text(v); });
    write_map(f.enum_map, *m.mutable_enum_map(), [](auto& o, PGM_RUROZE_GENERIC_ENUM_TYPE v) { o.set_code(v); });
    write_map(f.bytes_map, *m.mutable_bytes_map(),
              [](auto& o, const std::vector<unsigned char>& v) { o.set_data(std::string(v.begin(), v.end())); });
    write_error(info.error_info, *m.mutable_error_info());
    m.set_max_firmware_label_length(info.max_firmware_label_length);
    for (const auto& h : info.firmware_hash_list) {
        m.add_firmware_label(h.label);
        m.add_firmware_digest(h.digest);
    }
    serialise(m, bytes);
}

void NPCF_DATA_SERVER::read_ruroze_device_info(RUROZE_SOF_DEVICE_INFO& info, const unsigned char* data, uint32_t size) {
    const auto m = parse<npcf::SOF_DEVICE_INFO>(data, size);
    NPCF_CHECK(m.firmware_label_size() == m.firmware_digest_size(),
               "SOF device information has a firmware label without its digest");
    RUROZE_SOF_DEVICE_INFO result;
    auto& basic = result.basic_info;
    basic.device_pcf = m.device_pcf();
    basic.family_pcf = m.family_pcf();
    basic.support_ruroze = m.support_ruroze();
    basic.spare_word_1 = m.spare_word_1();
    basic.spare_word_2 = m.spare_word_2();
    basic.family_variant.assign(m.family_variant().begin(), m.family_variant().end());
    auto& meta = result.metadata_info;
    meta.device_name = m.device_name();
    meta.creator = m.creator();
    meta.icd_device = m.metadata_text_3();
    meta.metadata_text4 = m.metadata_text_4();
    meta.comment = m.comment();
    auto& f = result.feature_info;
    using KIND = npcf::SOF_FEATURE;
    read_map(m.bool_map(), KIND::kFlag, f.bool_map, [](const KIND& o) { return o.flag(); });
    read_map(m.dword_map(), KIND::kNumber, f.dword_map, [](const KIND& o) { return o.number(); });
    read_map(m.string_map(), KIND::kText, f.string_map, [](const KIND& o) { return o.text(); });
    read_map(m.enum_map(), KIND::kCode, f.enum_map, [](const KIND& o) {
        check_code(o.code());
        return PGM_RUROZE_GENERIC_ENUM_TYPE(o.code());
    });
    read_map(m.bytes_map(), KIND::kData, f.bytes_map,
             [](const KIND& o) { return std::vector<unsigned char>(o.data().begin(), o.data().end()); });
    result.error_info = read_error(m.error_info());
    result.max_firmware_label_length = m.max_firmware_label_length();
    for (int i = 0; i < m.firmware_label_size(); ++i)
        result.firmware_hash_list.push_back({m.firmware_label(i), m.firmware_digest(i)});
    info = std::move(result);
}

void NPCF_DATA_SERVER::read_ruroze_bootloader(std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders,
                                              const unsigned char* data, uint32_t size) {
    npcf::BOOTLOADER_LIST list;
    NPCF_CHECK(data != nullptr && list.ParseFromArray(data, int(size)), "Cannot read the boot-loader list");
    for (const auto& segment : list.segment()) {
        NPCF_CHECK(segment.data().size() <= UINT32_MAX, "A boot-loader segment is too large");
        auto record = std::make_unique<PGM_RUROZE_BOOTLOADER>();
        record->address = segment.address();
        record->size = uint32_t(segment.data().size());
        record->data = new uint8_t[record->size];
        std::copy(segment.data().begin(), segment.data().end(), record->data);
        bootloaders.push_back(record.release());
    }
}

void NPCF_DATA_SERVER::write_ruroze_bootloader(const std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders,
                                               std::vector<unsigned char>& bytes) {
    npcf::BOOTLOADER_LIST list;
    for (const PGM_RUROZE_BOOTLOADER* record : bootloaders) {
        NPCF_CHECK(record != nullptr && (record->size == 0 || record->data != nullptr),
                   "A boot-loader record has no data");
        auto* segment = list.add_segment();
        segment->set_address(record->address);
        segment->set_data(reinterpret_cast<const char*>(record->data), record->size);
    }
    serialise(list, bytes);
}
