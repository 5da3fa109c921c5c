#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/frame/sof_expression.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "pgm/ruroze/sof/sof_manager_parts.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr const char* CORE = "core";
constexpr const char* HIPI = "hipi";
constexpr const char* DR_MASK_PART_NAME = "I_AM_AUTO_GEN_FOR_DR_MASK";
constexpr const char* DR0_SET = "FULLCHIP_CRAM_DR0_SET";
constexpr const char* DR1_SET = "FULLCHIP_CRAM_DR1_SET";
constexpr const char* BASE_PREFIX = "@base=";
constexpr const char* REGSCAN_WRITEBACK = "@regscan=writeback:";
constexpr uint32_t NO_SECTOR = 0xFFFFFFFF;
constexpr uint32_t FIRST_LABEL = 0xFFFFFFFF;
// The one-character operators of the normalised form.
constexpr const char* OPERATORS = "|&^!%*";

struct FORM_PREFIX {
    const char* prefix;
    const char* kind;
};
constexpr FORM_PREFIX PMSF_SLICES[] = {{"@cram=pmsf:", "cram"}, {"@eram=pmsf:", "eram"}, {"@cram_hipi=pmsf:", HIPI}};
constexpr FORM_PREFIX WRITEBACK_SLICES[] = {
    {"@cram=writeback:", "cram"}, {"@eram=writeback:", "eram"}, {REGSCAN_WRITEBACK, "regscan"}};
// Tested in this order, so that "@cram_hipi=" is not taken for "@cram=".
constexpr FORM_PREFIX COMBINED_KINDS[] = {{"@eram=", "eram"}, {"@cram=", "cram"}, {"@cram_hipi=", HIPI}};

bool has_prefix_and_more(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() > length && text.compare(0, length, prefix) == 0;
}

template <size_t N>
bool has_form(const std::string& text, const FORM_PREFIX (&forms)[N]) {
    for (const FORM_PREFIX& form : forms)
        if (has_prefix_and_more(text, form.prefix)) return true;
    return false;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_dr_mask(const std::string& text) {
    for (const char* name : {DR0_SET, DR1_SET})
        if (text == name || has_prefix_and_more(text, (std::string(name) + ":").c_str())) return true;
    return false;
}

// The word of a one-character operator for the traces.
std::string operator_name(char c) {
    std::string name;
    const std::string text(1, c);
    RUROZE_CHECK(get_sof_operation_string(get_enum_from_string("SOF_OPERATION", text), name).empty(),
                 "get_sof_operation_string(get_enum_from_string(\"SOF_OPERATION\", operation_string), "
                 "operation).empty()");
    return name;
}

// Gives a sliced record its kind: the data name, and the full name that follows from it.
void rename_record(RUROZE_SOF_DATA& record, const std::string& kind) {
    RUROZE_CHECK(record.cnt_name == CORE, "data->cnt_name == \"core\"");
    record.data_name = kind;
    record.full_name = RUROZE_DATABASE::get_sof_data_fullname(record.cnt_name, kind, record.x, record.y);
}

// Takes the records of a data name out of the source entry's reader into target, as the kind. An
// external reader is the caller's and serves other assemblies too: its records are copied, and the
// names taken are remembered, so that a data name is sliced once per manager as it is from a reader
// of our own.
void slice_records(RUROZE_SOF_INFO& source, const std::string& data_name, const std::string& kind,
                   RUROZE_SOF_READER& target) {
    if (!source.sliced_data_names.insert(data_name).second) return;
    if (source.reader == source.external_reader) {
        for (const RUROZE_SOF_DATA* record : source.reader->datas()) {
            if (record->data_name != data_name) continue;
            RUROZE_CHECK(record->cnt_name == CORE, "data->cnt_name == \"core\"");
            target.add_data(record->cnt_name, kind,
                            RUROZE_DATABASE::get_sof_data_fullname(record->cnt_name, kind, record->x, record->y),
                            record->salto_type, record->x, record->y, record->col, record->row, record->size,
                            record->data.data());
        }
        return;
    }
    std::vector<RUROZE_SOF_DATA*> taken = source.reader->take_datas_with_data_name(data_name);
    // Whatever is not handed on yet is freed if a check fails.
    struct REST {
        std::vector<RUROZE_SOF_DATA*>& list;
        size_t next = 0;
        ~REST() {
            for (size_t i = next; i < list.size(); ++i) {
                ruroze_untrack_object(list[i]);
                delete list[i];
            }
        }
    } rest{taken};
    for (; rest.next < taken.size(); ++rest.next) {
        RUROZE_SOF_DATA* record = taken[rest.next];
        rename_record(*record, kind);
        target.add_data(record);
    }
}

// The mask of one sector type: the bits of the selected data register set in every frame.
RUROZE_BUFFER dr_mask(uint32_t frame_count, uint32_t frame_bit, uint32_t dr0, const uint32_t* map, bool dr1) {
    const uint64_t data_size = uint64_t{frame_count} * frame_bit;
    RUROZE_CHECK(data_size / 8 <= UINT32_MAX, "data_size <= 0xFFFFFFFF");
    RUROZE_BUFFER mask = RUROZE_BUFFER::zeroed(data_size / 8);
    const uint32_t first = dr1 ? dr0 : 0;
    const uint32_t last = dr1 ? frame_bit : dr0;
    for (uint32_t j = first; j < last; ++j) RUROZE_CHECK(map[j] < frame_bit, "map[j] < frame_bit");
    for (uint32_t f = 0; f < frame_count; ++f)
        for (uint32_t j = first; j < last; ++j) {
            const uint64_t sof_bit = uint64_t{f} * frame_bit + map[j];
            RUROZE_CHECK(sof_bit < data_size, "sof_bit < data_size");
            mask[sof_bit / 8] |= static_cast<unsigned char>(1u << (sof_bit % 8));
        }
    return mask;
}

}  // namespace

void RUROZE_SOF_MANAGER::process_operation(RUROZE_SOF_INFO* info) {
    const std::string& text = info->value;
    if (has_form(text, PMSF_SLICES))
        process_pmsf_slice(info);
    else if (has_form(text, WRITEBACK_SLICES))
        process_writeback_slice(info);
    else if (text.compare(0, std::strlen(BASE_PREFIX), BASE_PREFIX) == 0 && ruroze_is_sof_combination(text))
        process_combination(info);
    else if (is_dr_mask(text))
        process_dr_mask(info);
    else
        process_equation(info);
}

void RUROZE_SOF_MANAGER::process_pmsf_slice(RUROZE_SOF_INFO* info) {
    const std::vector<std::string> strings = PGM_COMMON::split_string(info->value, ":");
    RUROZE_CHECK(strings.size() == 2 || strings.size() == 3, "strings.size() == 2 || strings.size() == 3");
    const std::string& data_name = strings.back();
    const std::string pmsf_label = strings.size() == 3 ? strings[1] : RUROZE_SOF_PMSF_LABEL;
    const std::string data_string = strings.front().substr(1);
    RUROZE_CHECK(PGM_COMMON::compare_strings(data_string, {"cram=pmsf", "eram=pmsf", "cram_hipi=pmsf"}),
                 "PGM_COMMON::compare_strings(data_string, { \"cram=pmsf\", \"eram=pmsf\", \"cram_hipi=pmsf\" })");
    std::string kind = data_string.substr(0, data_string.size() - 5);
    if (kind == "cram_hipi") kind = HIPI;
    RUROZE_SOF_READER* pmsf = get_pmsf(pmsf_label);
    RUROZE_CHECK(pmsf != nullptr, "pmsf != NULL");
    // Only the caller's own reader can carry a problem; the entry then waits for a later request.
    if (!pmsf->get_device_info()->error_info.msg.empty()) return;
    auto reader = std::make_unique<RUROZE_SOF_READER>(pmsf->get_device_info());
    slice_records(*search_sof(pmsf_label, false), data_name, kind, *reader);
    info->reader = ruroze_hand_over(reader);
}

void RUROZE_SOF_MANAGER::process_writeback_slice(RUROZE_SOF_INFO* info) {
    RUROZE_SOF_READER* writeback = get_writeback();
    RUROZE_CHECK(writeback != nullptr, "writeback != NULL");
    const std::string& text = info->value;
    std::string data_string, data_name;
    if (text.compare(0, std::strlen(REGSCAN_WRITEBACK), REGSCAN_WRITEBACK) == 0) {
        data_string = "regscan";
        data_name = text.substr(std::strlen(REGSCAN_WRITEBACK));
    } else {
        data_string = text.substr(1, 4);
        data_name = text.substr(std::strlen("@cram=writeback:"));
    }
    RUROZE_CHECK(data_string == "cram" || data_string == "eram" || data_string == "regscan",
                 "data_string == \"cram\" || data_string == \"eram\" || data_string == \"regscan\"");
    auto reader = std::make_unique<RUROZE_SOF_READER>();
    reader->set_part_name(writeback->get_device_info()->metadata_info.device_name);
    // The mask analysis skips the first ERAM block row by family; the device PCF stays empty.
    reader->get_device_info()->basic_info.family_pcf = RUROZE_COMMON_DEV::get_pcf_family_pcf(m_device_pcf, true);
    RUROZE_SOF_INFO* source = nullptr;
    for (const auto& entry : m_info)
        if (entry->label == RUROZE_SOF_WRITEBACK_LABEL && source == nullptr) source = entry.get();
    RUROZE_CHECK(source != nullptr, "info != NULL");
    slice_records(*source, data_name, data_string, *reader);
    info->reader = ruroze_hand_over(reader);
}

void RUROZE_SOF_MANAGER::process_combination(RUROZE_SOF_INFO* info) {
    const std::string& text = info->value;
    const size_t plus = text.find('+');
    const std::string base_label = trimmed(text.substr(std::strlen(BASE_PREFIX), plus - std::strlen(BASE_PREFIX)));
    RUROZE_CHECKF(!base_label.empty(), "Based SOF cannot be empty, \"%s\"", text.c_str());
    const std::string rest = trimmed(text.substr(plus + 1));
    const FORM_PREFIX* form = nullptr;
    for (const FORM_PREFIX& candidate : COMBINED_KINDS)
        if (form == nullptr && rest.compare(0, std::strlen(candidate.prefix), candidate.prefix) == 0) form = &candidate;
    RUROZE_CHECKF(form != nullptr,
                  "Combined SOF must start with \"@cram=\" or \"@eram=\" or \"@cram_hipi=\", but found \"%s\"",
                  text.c_str());
    const std::string data_name = form->kind;
    const std::string combined_label = trimmed(rest.substr(std::strlen(form->prefix)));
    RUROZE_CHECKF(!combined_label.empty(), "Combined SOF cannot be empty, \"%s\"", text.c_str());

    RUROZE_SOF_INFO* base_info = search_sof(base_label, false);
    RUROZE_CHECK(base_info != nullptr, "base_info != NULL");
    process_sof(base_info);
    RUROZE_CHECK(base_info->reader != nullptr, "base_info->reader != NULL");
    auto reader = std::make_unique<RUROZE_SOF_READER>(base_info->reader);
    RUROZE_SOF_INFO* combined_info = search_sof(combined_label, false);
    RUROZE_CHECK(combined_info != nullptr, "combined_info != NULL");
    process_sof(combined_info);
    RUROZE_CHECK(combined_info->reader != nullptr, "combined_info->reader != NULL");
    const std::vector<RUROZE_SOF_DATA*>* combined_sof_data = combined_info->reader->get_datas();
    RUROZE_CHECK(combined_sof_data != nullptr, "combined_sof_data != NULL");
    for (const RUROZE_SOF_DATA* combined_data : *combined_sof_data) {
        if (combined_data->data_name != data_name) continue;
        RUROZE_CHECK(combined_data->cnt_name == CORE, "combined_data->cnt_name == \"core\"");
        RUROZE_SOF_DATA* data = reader->get_data(combined_data->full_name, combined_data->data_name);
        if (data == nullptr) {
            reader->add_data(combined_data->cnt_name, combined_data->data_name, combined_data->full_name,
                             combined_data->salto_type, combined_data->x, combined_data->y, combined_data->col,
                             combined_data->row, combined_data->size, combined_data->data.data());
            continue;
        }
        RUROZE_CHECK(data->cnt_name == CORE, "data->cnt_name == \"core\"");
        RUROZE_CHECK(data->data_name == data_name, "data->data_name == data_name");
        RUROZE_CHECK(combined_data->size == data->size, "combined_data->size == data->size");
        std::memcpy(data->data.data(), combined_data->data.data(), data->size);
    }
    info->reader = ruroze_hand_over(reader);
}

void RUROZE_SOF_MANAGER::process_dr_mask(RUROZE_SOF_INFO* info) {
    const std::string& text = info->value;
    std::vector<std::string> data_names{"cram"};
    bool dr1 = text == DR1_SET;
    if (text != DR0_SET && text != DR1_SET) {
        data_names = PGM_COMMON::split_string(text, ":");
        RUROZE_CHECK(data_names.size() >= 2, "data_names.size() >= 2");
        RUROZE_CHECK(data_names.front() == DR0_SET || data_names.front() == DR1_SET,
                     "data_names.front() == \"FULLCHIP_CRAM_DR0_SET\" || data_names.front() == "
                     "\"FULLCHIP_CRAM_DR1_SET\"");
        dr1 = data_names.front() == DR1_SET;
        data_names.erase(data_names.begin());
    }
    const std::string family_pcf = RUROZE_COMMON_DEV::get_pcf_family_pcf(m_device_pcf, true);
    RUROZE_DATABASE database(family_pcf, m_device_pcf, "sector");
    auto reader = std::make_unique<RUROZE_SOF_READER>();
    reader->set_part_name(DR_MASK_PART_NAME);
    reader->get_device_info()->basic_info.device_pcf = m_device_pcf;
    reader->get_device_info()->basic_info.family_pcf = family_pcf;
    uint32_t xcount = 0, ycount = 0;
    const std::vector<uint32_t> types = get_device_sector_cnt_info(xcount, ycount);
    // The first record of each sector type, whose bytes every further sector of the type copies.
    std::map<std::string, const RUROZE_SOF_DATA*> first_of_type;
    for (const std::string& data_name : data_names)
        for (uint32_t y = 0; y < ycount; ++y)
            for (uint32_t x = 0; x < xcount; ++x) {
                const uint32_t type = types[size_t{y} * xcount + x];
                if (type == NO_SECTOR) continue;
                const std::string type_name = database.get_sector_type_name("", type);
                const auto known = first_of_type.find(type_name);
                if (known != first_of_type.end()) {
                    const RUROZE_SOF_DATA& model = *known->second;
                    reader->add_data(model.cnt_name, data_name,
                                     RUROZE_DATABASE::get_sof_data_fullname(model.cnt_name, data_name, x, y), type_name,
                                     x, y, model.col, model.row, model.size, model.data.data());
                    continue;
                }
                uint32_t frame_count = 0, frame_bit = 0, dr0 = 0, dr1_bits = 0;
                uint32_t* map = get_sector_cnt_info(family_pcf, type_name, frame_count, frame_bit, dr0, dr1_bits);
                // The map comes registered; the owner registers it afresh.
                ruroze_untrack_block(map, true, RUROZE_WHERE::current());
                const auto owned_map = RUROZE_TRACKED_ARRAY<uint32_t>::adopt(map, frame_bit);
                const RUROZE_BUFFER mask = dr_mask(frame_count, frame_bit, dr0, owned_map.data(), dr1);
                reader->add_data(CORE, data_name, RUROZE_DATABASE::get_sof_data_fullname(CORE, data_name, x, y),
                                 type_name, x, y, frame_bit, frame_count, uint32_t(mask.size()), mask.data());
                first_of_type.emplace(type_name, reader->datas().back());
            }
    info->reader = ruroze_hand_over(reader);
}

void RUROZE_SOF_MANAGER::process_equation(RUROZE_SOF_INFO* info) {
    std::string text = info->value;
    const std::string error = get_rid_sof_operation_redundancy_char(text);
    if (!error.empty()) RUROZE_FAIL(error.c_str());
    std::string trace = "Label " + info->label + " equation => ";
    for (const char c : text)
        trace += std::strchr(OPERATORS, c) != nullptr ? " " + operator_name(c) + " " : std::string(1, c);
    if (RUROZE_SETTING_MGR::is_debug_enable(1)) sof_detail(sof_nested_level(0), "%s", trace.c_str());

    std::vector<std::string> original, replacement;
    const std::string split_error = get_linear_operations(text, original, replacement);
    if (!split_error.empty()) RUROZE_FAIL(split_error.c_str());
    std::vector<RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>> temporaries;
    LOCAL_SOFS local_sofs;
    for (size_t i = 0; i < original.size(); ++i) {
        for (const RUROZE_SOF_INFO* earlier : local_sofs)
            RUROZE_CHECK(original[i] != earlier->label, "*o != (*l)->label");
        trace = "Temp SOF label " + info->label + " " + replacement[i] + " : ";
        RUROZE_SOF_READER* sof = get_linear_sof(local_sofs, original[i], trace);
        RUROZE_CHECK(sof != nullptr, "sof != NULL");
        if (RUROZE_SETTING_MGR::is_debug_enable(0)) sof_detail(sof_nested_level(3), "%s", trace.c_str());
        temporaries.push_back(RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>::track(
            new RUROZE_SOF_INFO(replacement[i], original[i], true, m_swizzle, sof, false, "", nullptr)));
        local_sofs.push_back(temporaries.back().get());
    }
    trace = "SOF label " + info->label + " : ";
    info->reader = get_linear_sof(local_sofs, text, trace);
    if (RUROZE_SETTING_MGR::is_debug_enable(0)) sof_detail(sof_nested_level(1), "%s", trace.c_str());
    RUROZE_CHECK(info->reader != nullptr, "info->reader != NULL");
    while (!temporaries.empty()) temporaries.pop_back();
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::get_linear_sof(const LOCAL_SOFS& local_sofs, const std::string& equation,
                                                      std::string& trace) {
    RUROZE_CHECK(!m_info.empty() && !equation.empty(), "m_info.size() && equation.size()");
    std::string label;
    uint32_t label_count = 0, opeation_count = 0, operation = FIRST_LABEL;
    bool inverted = false, must_be_label = false, must_not_be_operation = false;
    RUROZE_SOF_READER* sof = nullptr;
    // The result is the caller's once it is returned; a failed check frees it.
    struct RESULT {
        RUROZE_SOF_READER*& sof;
        bool returned = false;
        ~RESULT() {
            if (returned || sof == nullptr) return;
            ruroze_untrack_object(sof);
            delete sof;
        }
    } result{sof};
    for (const char c : equation) {
        if (must_be_label) {
            RUROZE_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#',
                         "((*i) >= 'a' && (*i) <= 'z') || ((*i) >= 'A' && (*i) <= 'Z') || (*i) == '#'");
            RUROZE_CHECK(!must_not_be_operation && label.empty(), "!must_not_be_operation && label.empty()");
            ++label_count;
            label = std::string(1, c);
            must_be_label = false;
        } else if (c == '~') {
            RUROZE_CHECK(!inverted, "!inverted");
            RUROZE_CHECK(label.empty(), "label.empty()");
            inverted = must_be_label = true;
            must_not_be_operation = false;
        } else if (std::strchr(OPERATORS, c) != nullptr) {
            ++opeation_count;
            RUROZE_CHECK(label_count == opeation_count, "label_count == opeation_count");
            RUROZE_CHECK(!must_be_label && !must_not_be_operation && !label.empty(),
                         "!must_be_label && !must_not_be_operation && !label.empty()");
            perform_sof_operation(local_sofs, label, inverted, &sof, operation, trace);
            operation = get_enum_from_string("SOF_OPERATION", std::string(1, c));
            label.clear();
            inverted = false;
            must_not_be_operation = true;
        } else {
            if (label.empty()) ++label_count;
            label += c;
            must_not_be_operation = false;
        }
    }
    RUROZE_CHECK(label_count == opeation_count + 1, "label_count == (opeation_count + 1)");
    RUROZE_CHECK(!must_be_label && !must_not_be_operation && !label.empty(),
                 "!must_be_label && !must_not_be_operation && !label.empty()");
    perform_sof_operation(local_sofs, label, inverted, &sof, operation, trace);
    result.returned = true;
    return sof;
}

void RUROZE_SOF_MANAGER::perform_sof_operation(const LOCAL_SOFS& local_sofs, const std::string& label, bool invert,
                                               RUROZE_SOF_READER** sof, uint32_t operation, std::string& trace) {
    RUROZE_CHECK(!m_info.empty() && !label.empty(), "m_info.size() && !label.empty()");
    if (operation == FIRST_LABEL) {
        RUROZE_CHECK(*sof == nullptr, "*sof == NULL");
        trace += (invert ? "~" : "") + label;
        *sof = get_single_label(local_sofs, label, invert);
        return;
    }
    RUROZE_CHECK(operation < RUROZE_SOF_OPERATION_COUNT && *sof != nullptr, "operation < 6 && *sof != NULL");
    std::string operation_string;
    RUROZE_CHECK(get_sof_operation_string(operation, operation_string).empty(),
                 "get_sof_operation_string(operation, operation_string).empty()");
    trace += " " + operation_string + " " + (invert ? "~" : "") + label;
    // The operand is combined as it stands, complemented on the fly: it is never copied.
    const RUROZE_SOF_READER* operand = resolve_label(local_sofs, label);
    RUROZE_CHECK(operand != nullptr, "temp_sof != NULL");
    (*sof)->perform_operation(operation, operand, false, false, invert);
}

const RUROZE_SOF_READER* RUROZE_SOF_MANAGER::resolve_label(const LOCAL_SOFS& local_sofs, const std::string& label) {
    RUROZE_CHECK(!m_info.empty() && !label.empty(), "m_info.size() && !label.empty()");
    if (label.front() == '#') {
        const auto i = std::find_if(local_sofs.begin(), local_sofs.end(),
                                    [&](const RUROZE_SOF_INFO* entry) { return entry->label == label; });
        RUROZE_CHECK(i != local_sofs.end(), "i != local_sofs.end()");
        RUROZE_CHECK((*i)->reader != nullptr, "(*i)->reader != NULL");
        return (*i)->reader;
    }
    RUROZE_SOF_INFO* info = search_sof(label, false);
    RUROZE_CHECK(info != nullptr, "info != NULL");
    process_sof(info);
    RUROZE_CHECK(info->reader != nullptr, "info->reader != NULL");
    return info->reader;
}

RUROZE_SOF_READER* RUROZE_SOF_MANAGER::get_single_label(const LOCAL_SOFS& local_sofs, const std::string& label,
                                                        bool invert) {
    auto copy = std::make_unique<RUROZE_SOF_READER>(resolve_label(local_sofs, label));
    if (invert) copy->invert_data();
    return ruroze_hand_over(copy);
}
