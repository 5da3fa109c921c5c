#include <google/protobuf/text_format.h>

#include <cstring>
#include <memory>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/protobuf/pgm_protobuf.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/cfg.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/patch_description.h"
#include "pgm/ruroze/sof/sof_reader.h"

// The option database of a family: "ruroze_db/<family PCF>_option.db" in the programmer's common
// folder, encoded; decoded, a line is "#" and a comment, or a keyword, a blank and a statement,
// optionally followed by "::INI::<switch>=<ON|OFF>" to apply it only when that switch (on by default
// exactly for ON) is on.
namespace {

constexpr const char* DATABASE_FOLDER = "ruroze_db/";
constexpr const char* DATABASE_SUFFIX = "_option.db";
constexpr const char* INI_MARK = "::INI::";
constexpr const char* XML_EXTENSION = ".xml";
constexpr int DECODE_VERSION = 2;
constexpr unsigned char WARNING = 1;

// The base name of the patch description that the patch log names, or empty.
std::string patch_keyword() {
    const RUROZE_PATCH_DESCRIPTION patch = ruroze_patch_description();
    if (patch.path.empty()) return {};
    RUROZE_CHECK(PGM_COMMON::match_extension(patch.path, {XML_EXTENSION}),
                 "PGM_COMMON::match_extension(xml.c_str(), {\".xml\"})");
    return patch.name.substr(0, patch.name.size() - std::strlen(XML_EXTENSION));
}

// The statement of a database line whose switch allows it; empty when the switch is off.
std::string switched_statement(const std::string& statement) {
    if (statement.find(INI_MARK) == std::string::npos) return statement;
    const auto pairs = PGM_COMMON::split_string(statement, INI_MARK);
    RUROZE_CHECK(pairs.size() == 2 && pairs.at(0).size() > 0 && pairs.at(1).size() > 0,
                 "pairs.size() == 2 && pairs.at(0).size() > 0 && pairs.at(1).size() > 0");
    const auto inis = PGM_COMMON::split_string(pairs.at(1), "=");
    RUROZE_CHECK(inis.size() == 2, "inis.size() == 2");
    return cfg_is_on(inis.at(0), PGM_COMMON::compare_string(inis.at(1), "ON", false)) ? pairs.at(0) : std::string();
}

}  // namespace

std::vector<std::string> RUROZE_SOF_READER::collect_overwrites() const {
    const RUROZE_SOF_BASIC_INFO& basic = m_device_info.basic_info;
    const std::string path =
        PGM_COMMON::pgm_get_common_programmer() + DATABASE_FOLDER + basic.family_pcf + DATABASE_SUFFIX;
    std::vector<std::string> statements;
    if (!FIO_FILE_SYSTEM::exists(path)) return statements;
    get_option_overwrite_string(path, statements, basic.family_pcf);
    get_option_overwrite_string(path, statements, basic.device_pcf);
    const std::string patch = patch_keyword();
    if (!patch.empty()) get_option_overwrite_string(path, statements, patch);
    return statements;
}

void RUROZE_SOF_READER::overwrite_option_data(void* messages) {
    RUROZE_CHECK(m_option_data, "m_option_data != NULL");
    const RUROZE_SOF_BASIC_INFO& basic = m_device_info.basic_info;
    RUROZE_CHECK(basic.support_ruroze, "m_device_info.basic_info.support_ruroze");
    RUROZE_CHECK(!basic.family_pcf.empty(), "!m_device_info.basic_info.family_pcf.empty()");
    RUROZE_CHECK(!basic.device_pcf.empty(), "!m_device_info.basic_info.device_pcf.empty()");
    const std::vector<std::string> statements = collect_overwrites();
    if (statements.empty()) return;
    const std::unique_ptr<PGM_PROTOBUF> tree(RUROZE_SOF_HELPER::convert_option_to_pgm_protobuf(m_option_data.get()));
    if (tree == nullptr) return;
    bool changed = false;
    for (const std::string& statement : statements) {
        std::string reason, option, value;
        if (PGM_COMMON::overwrite_pgm_protobuf(tree.get(), statement, reason, option, value)) {
            print_external_info(messages, WARNING, 0, "Overwrite option %s to value %s", option.c_str(), value.c_str());
            changed = true;
        } else {
            print_external_info(messages, WARNING, 0, "Fail to overwrite option %s to value %s because %s",
                                option.c_str(), value.c_str(), reason.c_str());
        }
    }
    if (!changed) return;
    std::string new_option;
    const std::string error = PGM_COMMON::convert_pgm_protobuf_to_string(tree.get(), new_option, "");
    RUROZE_CHECKF(error.empty(), "%s", error.c_str());
    RUROZE_CHECK(google::protobuf::TextFormat::ParseFromString(new_option, m_option_data.get()),
                 "google::protobuf::TextFormat::ParseFromString(new_option.c_str(), m_option_data)");
}

void RUROZE_SOF_READER::get_option_overwrite_string(const std::string& path, std::vector<std::string>& statements,
                                                    const std::string& keyword) {
    RUROZE_CHECK(keyword.size(), "keyword.size()");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(path), "FIO_FILE_SYSTEM::exists(path)");
    std::string filestring;
    int fail_reason = 0;
    PGM_COMMON_SECURITY::decode_data_from_file(filestring, path, PGM_COMMON_SECURITY::pass_phrase(), fail_reason,
                                               DECODE_VERSION);
    RUROZE_CHECK(!filestring.empty() && fail_reason == 0, "!filestring.empty() && fail_reason == 0");
    for (const std::string& line : PGM_COMMON::split_string(filestring, "\n", true, false)) {
        if (line.front() == '#') continue;
        const size_t blank = line.find(' ');
        RUROZE_CHECK(blank != std::string::npos, "line.find(\" \") != STL_STRING::npos");
        if (!PGM_COMMON::compare_string(line.substr(0, blank), keyword, false)) continue;
        const std::string statement = switched_statement(line.substr(blank + 1));
        if (!statement.empty()) statements.push_back(statement);
    }
}
