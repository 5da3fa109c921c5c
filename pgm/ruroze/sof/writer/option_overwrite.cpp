#include <google/protobuf/text_format.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "host/protobuf/pgm_protobuf.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

constexpr const char* OPTIONS = "OPTIONS";
constexpr const char* PR_OPTIONS = "PR_OPTIONS";

bool is_option_data(const POF_IVSECTION& vsection) {
    return vsection.get_type() == POF_IVSECTION::T_OPTIONS &&
           (vsection.get_name() == OPTIONS || vsection.get_name() == PR_OPTIONS);
}

// The option message after the requests, in wire form. It passes through the host's text-form tree
// even when no request changes it.
std::string overwritten_options(const POF_IVSECTION& vsection, const std::vector<std::string>& requests) {
    if (vsection.get_name() == OPTIONS)
        RUROZE_CHECK(vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC,
                     "vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC");
    else
        RUROZE_CHECK(vsection.get_subtype() == POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG,
                     "vsection.get_subtype() == POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG");
    PB::OPTIONS option;
    // A payload that is no message would be written back as whatever part of it parsed.
    RUROZE_CHECK(option.ParseFromString(vsection.get_data()), "option.ParseFromString(vsection.get_data())");
    const std::unique_ptr<PGM_PROTOBUF> protobuf(RUROZE_SOF_HELPER::convert_option_to_pgm_protobuf(&option));
    RUROZE_CHECK(protobuf != nullptr, "protobuf != NULL");
    std::string error, name, value;
    for (const std::string& request : requests) {
        RUROZE_CHECKF(PGM_COMMON::overwrite_pgm_protobuf(protobuf.get(), request, error, name, value),
                      "Fail to overwrite option %s to value %s because %s", name.c_str(), value.c_str(), error.c_str());
        print_external_info(nullptr, 0, 2, "Overwrite option %s to value %s", name.c_str(), value.c_str());
    }
    std::string ostring;
    const std::string reason = PGM_COMMON::convert_pgm_protobuf_to_string(protobuf.get(), ostring, "");
    RUROZE_CHECK(reason.empty(), reason.c_str());
    RUROZE_CHECK(google::protobuf::TextFormat::ParseFromString(ostring, &option),
                 "google::protobuf::TextFormat::ParseFromString(ostring, &option)");
    return option.SerializeAsString();
}

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input, std::string output,
                                     const std::vector<std::string>& requests, const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", std::move(output), false) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input), "FIO_FILE_SYSTEM::exists(input.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors =
        sof_editing::open_design(input, info, fallback_pcf, "m_sectors != NULL && info.basic_info.support_ruroze");
    const POF_VSECTIONS vsections(m_sectors->get_vsections());
    const uint32_t n_vsections = vsections.get_n_vsections();
    RUROZE_CHECK(n_vsections > 0, "vsections.get_n_vsections() > 0");

    // Every payload is copied before the design's own vsections are cleared.
    std::deque<std::string> backup;
    POF_VSECTIONS list;
    bool found = false;
    for (uint32_t i = 0; i < n_vsections; ++i) {
        const POF_IVSECTION& vsection = vsections.get_vsection(i);
        if (is_option_data(vsection)) {
            print_external_info(nullptr, 0, 1, "Overwriting SOF option data");
            RUROZE_CHECK(!found, "There should be one option data");
            backup.push_back(overwritten_options(vsection, requests));
            found = true;
        } else {
            print_external_info(nullptr, 0, 1, "Backing-up VSection: %s", vsection.get_name().c_str());
            backup.push_back(vsection.get_data());
        }
        list.add(POF_VSECTION(vsection.get_name(), vsection.get_type(), vsection.get_subtype(), backup.back(),
                              vsection.get_tag()));
    }
    RUROZE_CHECK(found, "No option data is detected");
    m_sectors->clear_vsections();
    m_sectors->add_vsections(list);
    output_sof_file(true, true);
}
