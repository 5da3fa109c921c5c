#include "host/device/npcf.h"

#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/common/pgm_common_file.h"
#include "host/device/npcf_numbers.h"
#include "host/device/npcf_text.h"
#include "host/msg/msg_internal_error.h"
#include "host/stl/stl_string.h"
#include "npcf.pb.h"

namespace {

class ERROR_COLLECTOR : public google::protobuf::io::ErrorCollector {
public:
    explicit ERROR_COLLECTOR(std::string path) : m_path(std::move(path)) {}
    void AddError(int line, int column, const std::string& message) override {
        if (m_text.empty())
            m_text = "Cannot read " + m_path + " at line " + std::to_string(line + 1) + ", column " +
                     std::to_string(column + 1) + ": " + message;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_path;
    std::string m_text;
};

std::mutex g_folder_lock;
std::string g_folder;

NPCF_INFO* make_info(const npcf::DESCRIPTION& d) {
    auto info = std::make_unique<NPCF_INFO>(d.name(), d.family());
    for (const auto& p : d.parameter()) {
        std::vector<uint32_t> offsets(p.offset().begin(), p.offset().end());
        if (offsets.empty())
            for (uint32_t i = 0; i < uint32_t(p.value_size()); ++i) offsets.push_back(i);
        NPCF_CHECK(offsets.size() == size_t(p.value_size()), "Description " + d.name() +
                                                                 " has a parameter whose "
                                                                 "offsets and values differ in number");
        info->get_device_info()->get_parameters().emplace_back(
            p.group(), p.number(), std::move(offsets), std::vector<uint32_t>(p.value().begin(), p.value().end()));
    }
    for (const auto& a : d.argument()) {
        std::vector<std::vector<uint32_t>> lists;
        for (const auto& l : a.list()) lists.emplace_back(l.value().begin(), l.value().end());
        info->get_device_info()->get_arguments().emplace_back(a.group(), a.number(), std::move(lists));
    }
    return info.release();
}

}  // namespace

void npcf_fail(const std::string& text, const char* file, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), "NPCF", file, line);
}

bool npcf_read_text_file(const std::string& path, google::protobuf::Message& message) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    google::protobuf::TextFormat::Parser parser;
    ERROR_COLLECTOR errors(path);
    parser.RecordErrorsTo(&errors);
    if (!parser.ParseFromString(text.str(), &message))
        NPCF_FAIL(errors.text().empty() ? "Cannot read " + path : errors.text());
    return true;
}

NPCF_PARAMETER::NPCF_PARAMETER(uint32_t group, uint32_t number, std::vector<uint32_t> offsets,
                               std::vector<uint32_t> values)
    : m_group(group), m_number(number), m_offsets(std::move(offsets)), m_values(std::move(values)) {}

uint32_t NPCF_PARAMETER::get_const_offset(uint32_t index) const {
    NPCF_CHECK(index < m_values.size(), "index < m_length");
    return m_offsets[index];
}

uint32_t NPCF_PARAMETER::get_const_value(uint32_t index) const {
    NPCF_CHECK(index < m_values.size(), "index < m_length");
    return m_values[index];
}

NPCF_ARGUMENT::NPCF_ARGUMENT(uint32_t group, uint32_t number, std::vector<std::vector<uint32_t>> lists)
    : m_group(group), m_number(number), m_lists(std::move(lists)) {}

NPCF_INFO::NPCF_INFO(std::string name, std::string family) : m_name(std::move(name)), m_family(std::move(family)) {}

const NPCF_PARAMETER* NPCF_MANAGER::search_parameter_from_list(uint32_t number, const NPCF_PARAMETER_LIST& list,
                                                               uint32_t group) {
    const auto i = std::find_if(list.begin(), list.end(), [&](const NPCF_PARAMETER& p) {
        return p.get_number() == number && p.get_group() == group;
    });
    return i == list.end() ? nullptr : &*i;
}

const NPCF_ARGUMENT* NPCF_MANAGER::search_argument_from_list(uint32_t number, const NPCF_ARGUMENT_LIST& list,
                                                             uint32_t group) {
    const auto i = std::find_if(list.begin(), list.end(), [&](const NPCF_ARGUMENT& a) {
        return a.get_number() == number && a.get_group() == group;
    });
    return i == list.end() ? nullptr : &*i;
}

std::vector<std::vector<uint32_t>> NPCF_MANAGER::get_uint_arg_list(const NPCF_ARGUMENT* argument, uint32_t& count) {
    NPCF_CHECK(argument != nullptr, "argument != NULL");
    count = 0;
    for (const auto& list : argument->get_lists()) count += uint32_t(list.size());
    return argument->get_lists();
}

void NPCF_DATA_SERVER::set_programmer_folder(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(g_folder_lock);
    g_folder = folder;
}

std::string NPCF_DATA_SERVER::get_programmer_folder() {
    const std::lock_guard<std::mutex> lock(g_folder_lock);
    return g_folder.empty() ? PGM_COMMON::pgm_get_common_programmer() : g_folder;
}

NPCF_INFO* NPCF_DATA_SERVER::zorvane_get_npcf_info(const std::string& pcf_name, bool /*reserved*/, bool /*device*/,
                                                   bool /*family*/) {
    if (pcf_name.empty()) return nullptr;
    std::string name = pcf_name;
    stl_tolower(name);
    return get_npcf_info(get_programmer_folder() + "/" + name + npcf_file::DESCRIPTION_EXTENSION, false);
}

NPCF_INFO* NPCF_DATA_SERVER::get_npcf_info(const std::string& file_name, bool /*required*/) {
    npcf::DESCRIPTION d;
    if (!npcf_read_text_file(file_name, d)) return nullptr;
    return make_info(d);
}
