#include <string>
#include <vector>

#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

// A text of a design that an item may replace; the device texts are noted in the comment.
struct METADATA_KEY {
    const char* key;
    const char* what;
    const std::string& (POF_IMETADATA::*get)() const;
    void (POF_ISECTORS::*set)(const std::string&);
    bool commented;
};
const METADATA_KEY METADATA_KEYS[] = {
    {"device=", "device", &POF_IMETADATA::get_device_name, &POF_ISECTORS::set_device_name, true},
    {"icd_device=", "icd_device", &POF_IMETADATA::get_icd_device, &POF_ISECTORS::set_icd_device, true},
    {"creator=", "creator", &POF_IMETADATA::get_creator, &POF_ISECTORS::set_creator, false},
};

const METADATA_KEY* key_of(const std::string& item) {
    for (const METADATA_KEY& key : METADATA_KEYS)
        if (item.starts_with(key.key)) return &key;
    return nullptr;
}

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::vector<std::string>& metadatas, const std::string& input_file,
                                     std::string output_file, const std::string& fallback_pcf, bool tolerate)
    : RUROZE_SOF_WRITER("", "", "", std::move(output_file), false) {
    RUROZE_CHECK(metadatas.size() > 0, "metadatas.size() > 0");
    RUROZE_CHECK(!m_output_file.empty(), "!m_output_file.empty()");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input_file), "FIO_FILE_SYSTEM::exists(input_file.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors =
        sof_editing::open_design(input_file, info, fallback_pcf, "m_sectors != NULL && info.basic_info.support_ruroze",
                                 tolerate ? RUROZE_SOF_ERROR_HANDLE_CONTINUE : RUROZE_SOF_ERROR_HANDLE_FATAL);
    for (const std::string& item : metadatas) {
        const METADATA_KEY* key = key_of(item);
        RUROZE_CHECKF(key != nullptr, "Unsupported metadata overwrite %s", item.c_str());
        const std::string metadata = item.substr(std::string(key->key).size());
        RUROZE_CHECK(metadata.size() > 0, "metadata.size() > 0");
        const std::string old_value = (m_sectors->*key->get)();
        (m_sectors->*key->set)(metadata);
        print_external_info(nullptr, 0, 0, "Overwrite %s %s => %s", key->what, old_value.c_str(), metadata.c_str());
        if (key->commented)
            write_comment(stl_format("Overwrite %s %s => %s", key->what, old_value.c_str(), metadata.c_str()));
    }
    output_sof_file(true, true);
}
