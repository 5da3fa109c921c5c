#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_data_lists.h"
#include "pgm/ruroze/sof/sof_messages.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// An ERAM mask is examined in blocks of this many frames by this many bits.
constexpr uint32_t ERAM_BLOCK_FRAMES = 512;
constexpr uint32_t ERAM_BLOCK_BITS = 40;
// The family whose first ERAM block row is reported too.
constexpr const char* NO_SKIP_FAMILY = "riverstone";
constexpr const char* KRMM = "krmm";
constexpr const char* HSSI = "hssi";
constexpr const char* NO_TILE = "N/A";

// Combines a word at a time; the bytes past the last whole word one at a time.
template <class OPERATION>
void combine_words(unsigned char* own, const unsigned char* other, size_t size, bool invert_other,
                   OPERATION operation) {
    const uint64_t flip = invert_other ? ~uint64_t{0} : 0;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t a, b;
        std::memcpy(&a, own + i, sizeof a);
        std::memcpy(&b, other + i, sizeof b);
        a = operation(a, b ^ flip);
        std::memcpy(own + i, &a, sizeof a);
    }
    for (; i < size; ++i) own[i] = static_cast<unsigned char>(operation(uint64_t{own[i]}, uint64_t{other[i]} ^ flip));
}

void combine(uint32_t operation, unsigned char* own, const unsigned char* other, size_t size, bool invert_other) {
    switch (operation) {
        case RUROZE_SOF_OPERATION_OR:
            return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return a | b; });
        case RUROZE_SOF_OPERATION_AND:
            return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return a & b; });
        case RUROZE_SOF_OPERATION_XOR:
            return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return a ^ b; });
        case RUROZE_SOF_OPERATION_NOR:
            return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return ~(a | b); });
        case RUROZE_SOF_OPERATION_NAND:
            return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return ~(a & b); });
        default: return combine_words(own, other, size, invert_other, [](uint64_t a, uint64_t b) { return ~(a ^ b); });
    }
}

// Appends a run [first, last] to the list, merging it with a run that ends just before it.
void add_active(std::vector<RUROZE_ACTIVE_FRAME>& list, uint32_t index) {
    if (!list.empty() && list.back().last + 1 == index) {
        list.back().last = index;
        return;
    }
    list.push_back({index, index});
}

void analyze_cram_mask(RUROZE_SOF_DATA& data) {
    RUROZE_CHECK(data.col > 0 && (data.col % 8) == 0, "data->col > 0 && (data->col % 8) == 0");
    const uint32_t frame_bytes = data.col / 8;
    for (uint32_t r = 0; r < data.row; ++r) {
        const uint64_t start = uint64_t{r} * frame_bytes;
        // A frame must lie inside the record, as the ERAM blocks must.
        RUROZE_CHECK(start < data.size && start + frame_bytes <= data.size,
                     "BYTE0 < SIZE && ((BYTE0 + COL_BYTE_PER_FRAME) <= SIZE)");
        if (!is_zero_byte_array(data.data.data() + start, frame_bytes)) add_active(data.active_frames, r);
    }
}

void analyze_eram_mask(RUROZE_SOF_DATA& data, bool skip_first_row) {
    RUROZE_CHECKF(data.row % ERAM_BLOCK_FRAMES == 0 && data.col % ERAM_BLOCK_BITS == 0,
                  "eram data row (%d) must be dividable by %d, col (%d) must be dividable by %d", data.row,
                  ERAM_BLOCK_FRAMES, data.col, ERAM_BLOCK_BITS);
    const uint32_t per_row = data.col / ERAM_BLOCK_BITS;
    const uint32_t blocks = data.row / ERAM_BLOCK_FRAMES * per_row;
    const uint32_t SKIP_FRAME = skip_first_row ? per_row : 0;
    for (uint32_t i = SKIP_FRAME; i < blocks; ++i) {
        // The block is examined from its last frame back to its first.
        const uint64_t r1 = (uint64_t{i / per_row} * ERAM_BLOCK_FRAMES + ERAM_BLOCK_FRAMES - 1) * data.col +
                            uint64_t{i % per_row} * ERAM_BLOCK_BITS;
        RUROZE_CHECK((r1 % 8) == 0, "(r1 % 8) == 0");
        RUROZE_CHECK(r1 / 8 <= UINT32_MAX, "(r1 / 8) <= UINT32_MAX");
        if (is_zero_eram_block(data.data.data(), uint32_t(r1 / 8), ERAM_BLOCK_BITS / 8, data.col / 8, ERAM_BLOCK_FRAMES,
                               data.size))
            continue;
        RUROZE_CHECK(i >= SKIP_FRAME, "frame >= SKIP_FRAME");
        add_active(data.active_frames, i - SKIP_FRAME);
    }
}

}  // namespace

// --- Other readers ---------------------------------------------------------------------------------

RUROZE_SOF_READER::RUROZE_SOF_READER() = default;

RUROZE_SOF_READER::RUROZE_SOF_READER(const RUROZE_SOF_DEVICE_INFO* device_info) {
    RUROZE_CHECK(device_info != nullptr, "device_info != NULL");
    RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(*device_info, m_device_info);
}

RUROZE_SOF_READER::RUROZE_SOF_READER(const RUROZE_SOF_READER* sof_data) {
    RUROZE_CHECK(sof_data != nullptr, "sof_data != NULL");
    m_sof_input = sof_data->m_sof_input;
    m_smsf_input = sof_data->m_smsf_input;
    m_device_from_layout = sof_data->m_device_from_layout;
    RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(sof_data->m_device_info, m_device_info);
    copy_records(*sof_data);
    copy_messages(*sof_data);
    check_handoff_data();
}

void RUROZE_SOF_READER::copy_records(const RUROZE_SOF_READER& source) {
    for (const RUROZE_SOF_DATA* record : source.m_records.datas) {
        auto copy = std::make_unique<RUROZE_SOF_DATA>();
        copy->cnt_name = record->cnt_name;
        copy->data_name = record->data_name;
        copy->full_name = record->full_name;
        copy->salto_type = record->salto_type;
        copy->x = record->x;
        copy->y = record->y;
        copy->col = record->col;
        copy->row = record->row;
        copy->set_data(record->size, record->data.data());
        ruroze_track_object(copy.get());
        m_records.datas.push_back(copy.release());
    }
    for (const RUROZE_SOF_VDATA* record : source.m_records.vdatas) {
        auto copy = std::make_unique<RUROZE_SOF_VDATA>();
        copy->name = record->name;
        copy->type = record->type;
        copy->subtype = record->subtype;
        copy->set_data(record->size, record->data.data());
        ruroze_track_object(copy.get());
        m_records.vdatas.push_back(copy.release());
    }
    // Kept, so that a copied HPS design can still be assembled.
    for (const PGM_RUROZE_BOOTLOADER* loader : source.m_records.bootloaders) {
        auto copy = std::make_unique<PGM_RUROZE_BOOTLOADER>(*loader);
        copy->data = new uint8_t[loader->size];
        std::copy(loader->data, loader->data + loader->size, copy->data);
        m_records.bootloaders.push_back(copy.release());
    }
}

namespace {
template <class MESSAGE>
RUROZE_TRACKED_OBJECT<MESSAGE> copy_message(const MESSAGE* source) {
    if (source == nullptr) return {};
    auto copy = RUROZE_TRACKED_OBJECT<MESSAGE>::track(new MESSAGE());
    copy->CopyFrom(*source);
    return copy;
}
}  // namespace

void RUROZE_SOF_READER::copy_messages(const RUROZE_SOF_READER& source) {
    m_option_data = copy_message(source.m_option_data.get());
    m_pr_option_data = copy_message(source.m_pr_option_data.get());
    m_hps_handoff_data = copy_message(source.m_hps_handoff_data.get());
}

// --- Sector-data operations ------------------------------------------------------------------------

void RUROZE_SOF_READER::perform_operation(uint32_t operation, const RUROZE_SOF_READER* sof, bool require_krmm,
                                          bool missing_fatal, bool invert_operand) {
    RUROZE_CHECK(operation < RUROZE_SOF_OPERATION_COUNT, "operation < 6");
    RUROZE_CHECK(sof != nullptr, "sof != NULL");
    RUROZE_CHECK(m_device_info.basic_info.device_pcf == sof->get_device_info()->basic_info.device_pcf,
                 "m_device_info.basic_info.device_pcf == sof->get_device_info()->basic_info.device_pcf");
    RUROZE_CHECK(m_device_info.basic_info.family_pcf == sof->get_device_info()->basic_info.family_pcf,
                 "m_device_info.basic_info.family_pcf == sof->get_device_info()->basic_info.family_pcf");
    for (const RUROZE_SOF_DATA* tdata : sof->m_records.datas) {
        RUROZE_CHECK(tdata != nullptr, "tdata != NULL");
        RUROZE_SOF_DATA* own = search_data(tdata->full_name, tdata->data_name);
        const bool krmm = tdata->data_name == KRMM;
        if (own == nullptr) {
            RUROZE_CHECKF(!(krmm ? require_krmm : missing_fatal), "Cannot locate data %s in SOF %s",
                          tdata->full_name.c_str(), m_sof_input.c_str());
            continue;
        }
        if (krmm) continue;
        RUROZE_CHECKF(own->size == tdata->size, "%s data size mismatch (%d vs %d) while performing operation",
                      tdata->full_name.c_str(), own->size, tdata->size);
        combine(operation, own->data.data(), tdata->data.data(), own->size, invert_operand);
    }
}

void RUROZE_SOF_READER::analyze_sof_mask(bool /*spare_flag*/) {
    const bool skip_first_row =
        RUROZE_COMMON_DEV::simplify_family_name(m_device_info.basic_info.family_pcf) != NO_SKIP_FAMILY;
    for (RUROZE_SOF_DATA* data : m_records.datas) {
        if (!data->active_frames.empty()) continue;
        const std::string* kind = ruroze_sof_data_kind(ruroze_pr_sof_data_list(), data->data_name);
        if (kind == nullptr) continue;
        if (*kind == "cram")
            analyze_cram_mask(*data);
        else
            analyze_eram_mask(*data, skip_first_row);
    }
}

std::string RUROZE_SOF_READER::get_salto_die_info(uint32_t x, uint32_t y) const {
    std::string type, from;
    for (const RUROZE_SOF_DATA* data : m_records.datas) {
        if (data->cnt_name != HSSI || data->x != x || data->y != y) continue;
        RUROZE_CHECKF(type.empty() || type == data->salto_type,
                      "RUROZE_SOF_READER::get_salto_die_info(): %s [%s] vs %s [%s]", type.c_str(), from.c_str(),
                      data->salto_type.c_str(), data->data_name.c_str());
        type = data->salto_type;
        from = data->data_name;
    }
    return type == NO_TILE ? std::string() : type;
}

void RUROZE_SOF_READER::analyze_zero_data(bool include_krmm) const {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    size_t longest = 0;
    for (const RUROZE_SOF_DATA* data : m_records.datas) {
        if (data->data_name == KRMM && !include_krmm) continue;
        if (data->size == 0 || is_zero_byte_array(data->data.data(), data->size)) continue;
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == data->data_name; });
        if (group == groups.end()) group = groups.insert(groups.end(), {data->data_name, {}});
        group->second.push_back(data->full_name);
        longest = std::max(longest, data->full_name.size());
    }
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        sof_info(sof_nested_level(2), "Data %s", group->first.c_str());
        for (auto name = group->second.rbegin(); name != group->second.rend(); ++name)
            sof_info(sof_nested_level(3), "%-*s is not NULL", int(longest), name->c_str());
        sof_info(0, "%s", "");
    }
}
