// The CRAM start-up of a batch: a unicast command to every sector of every CRAM DATA element and a
// delay, built as action elements and encoded as the description's own actions would be. The
// element's start-up mode decides how the actions are gathered into records.

#include <cstring>
#include <memory>

#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using BYTES = std::vector<unsigned char>;

// The sectors wait this many cycles after their start-up commands.
constexpr uint32_t STARTUP_DELAY_CYCLES = 0x4000;

// The send action of one sector: a CNOC_SEND_ACTION to a sector with a command header and one data
// word 0. The header's address, format and message are set for each sector.
struct SEND_TEMPLATE {
    SEND_TEMPLATE()
        : action(
              std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION)) {
        action->init_check();
        action->write_attribute_enum("type", PGM_COMMON_XML_ENUM_SECTOR);
        auto made_header =
            std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(PGM_COMMON_XML_ENUM_COMMAND_HEADER);
        made_header->init_check();
        header = made_header.get();
        action->add_child(made_header.release());
        auto data = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(PGM_COMMON_XML_ENUM_IPC_DATA);
        data->init_check();
        data->write_value(0);
        action->add_child(data.release());
    }

    void address(uint32_t x, uint32_t y) {
        header->write_attribute_value("x", x);
        header->write_attribute_value("y", y);
        header->write_attribute_enum("format", PGM_COMMON_XML_ENUM_WRINCINT);
        header->write_attribute_enum("message", PGM_COMMON_XML_ENUM_UNICAST);
    }

    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION> action;  // owns the children
    PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER* header;
};

// The encoded delay action of the start-up.
BYTES encode_delay() {
    PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION delay(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
    delay.init_check();
    auto cycles = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(PGM_COMMON_XML_ENUM_DELAY_CYCLES);
    cycles->init_check();
    cycles->write_value(STARTUP_DELAY_CYCLES);
    delay.add_child(cycles.release());
    RUROZE_BLOCK_LIST blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_COMMON_ACTION::create_cnoc_delay_action(&delay, blocks);
    BYTES bytes;
    for (const auto& block : blocks) bytes.insert(bytes.end(), block.data, block.data + block.size);
    return bytes;
}

void add_record(std::vector<RUROZE_DATA>& records, const BYTES& bytes) {
    RUROZE_CHECK(!bytes.empty(), "action_data != NULL && action_size > 0");
    RUROZE_DATA record;
    record.size = static_cast<uint32_t>(bytes.size());
    record.data = emission_new_data(record.size);
    std::memcpy(record.data, bytes.data(), bytes.size());
    record.type = 1;
    records.push_back(record);
}

}  // namespace

unsigned char* RUROZE_FAMILY_VAR1::create_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action,
                                                           unsigned int& size) {
    size = 0;
    RUROZE_BLOCK_LIST blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    RUROZE_COMMON_ACTION::create_cnoc_send_action(action, blocks, m_database, m_fw_file_type, m_one_cnoc_mode,
                                                  m_generator->get_mgr_param()->kx_cnoc_test_mode != 0);
    if (blocks.empty()) return nullptr;
    // The first block gives its bytes up; any other is freed with the list.
    unsigned char* data = blocks.front().data;
    size = blocks.front().size;
    blocks.front().data = nullptr;
    blocks.front().size = 0;
    return data;
}

std::vector<RUROZE_DATA> RUROZE_FAMILY_VAR1::create_cram_startup(RUROZE_ELEMENT_ITERATOR first,
                                                                 RUROZE_ELEMENT_ITERATOR end, bool group_descriptor) {
    std::vector<RUROZE_DATA> records;
    RUROZE_CHECK(m_generator != nullptr, "m_generator != NULL");
    if (m_generator->get_mgr_param()->pr_mode != 0 || !group_descriptor) return records;

    // Records made before a failure are freed with it.
    struct RECORDS_GUARD {
        std::vector<RUROZE_DATA>& records;
        bool released = false;
        ~RECORDS_GUARD() {
            if (released) return;
            for (auto& record : records) emission_free_data(record.data);
        }
    } records_guard{records};

    SEND_TEMPLATE send;
    BYTES delay;
    BYTES all_groups;
    for (auto it = first; it != end; ++it) {
        if (*it == nullptr || (*it)->info.sub_class_type != PGM_COMMON_XML_ENUM_CRAM) continue;
        auto* data = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(*it);
        RUROZE_CHECK(data != nullptr, "data != NULL");
        RUROZE_CHECK(m_cram_startup == data->attribute.startup || m_cram_startup == PGM_COMMON_XML_ENUM__INVALID__,
                     "m_cram_startup == data->attribute.startup || m_cram_startup == PGM_COMMON_XML_ENUM__INVALID__");
        m_cram_startup = data->attribute.startup;
        if (m_cram_startup == PGM_COMMON_XML_ENUM_OFF) continue;
        RUROZE_CHECK(m_cram_startup == PGM_COMMON_XML_ENUM_AGGRESSIVE_ON ||
                         m_cram_startup == PGM_COMMON_XML_ENUM_ALL_GROUP_ON ||
                         m_cram_startup == PGM_COMMON_XML_ENUM_PER_GROUP_ON,
                     "m_cram_startup == PGM_COMMON_XML_ENUM_OFF");
        if (delay.empty()) {
            delay = encode_delay();
            RUROZE_CHECK(!delay.empty(), "delay != NULL && delay_action_size > 0");
        }

        BYTES sends;
        for (const auto* info : data->info) {
            send.address(info->attribute.xy_address.x, info->attribute.xy_address.y);
            unsigned int action_size = 0;
            unsigned char* action = create_cnoc_send_action(send.action.get(), action_size);
            const bool encoded = action != nullptr && action_size > 0;
            if (encoded) sends.insert(sends.end(), action, action + action_size);
            emission_free_data(action);
            RUROZE_CHECK(encoded, "action_data != NULL && action_size > 0");
        }
        // An element without sectors has no start-up.
        if (sends.empty()) continue;

        if (m_cram_startup == PGM_COMMON_XML_ENUM_ALL_GROUP_ON) {
            all_groups.insert(all_groups.end(), sends.begin(), sends.end());
            all_groups.insert(all_groups.end(), delay.begin(), delay.end());
            continue;
        }
        // Aggressively, only the first record of the call waits for the sectors.
        if (m_cram_startup == PGM_COMMON_XML_ENUM_PER_GROUP_ON || records.empty())
            sends.insert(sends.end(), delay.begin(), delay.end());
        add_record(records, sends);
    }

    if (m_cram_startup == PGM_COMMON_XML_ENUM_ALL_GROUP_ON) {
        RUROZE_CHECK(!all_groups.empty(), "all_group_data_size > 0 && all_group_startup_data != NULL");
        RUROZE_CHECK(records.empty(), "cram_startup.size() == 0");
        add_record(records, all_groups);
    }
    records_guard.released = true;
    return records;
}
