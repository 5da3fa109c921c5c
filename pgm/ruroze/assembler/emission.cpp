// Block emission: one batch of a section's elements, in description order, becomes the section's
// blocks. Actions go through the encoders, data elements through their sector groups.

#include <memory>

#include "host/settings/pgm_common_ini.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 4096;
constexpr uint32_t MAIN_DESCRIPTOR_SIZE = 4096;
constexpr uint32_t HPS_OCRAM_START = 0xFFE00000;
constexpr uint32_t HPS_OCRAM_END_PLUS_ONE = 0xFFE40000;
// The ERAM abort: a request, a delay, then a flush of the ERAM's write buffer.
constexpr uint32_t ERAM_ABORT_REQUEST = 0x1004;
constexpr uint32_t ERAM_ABORT_FLUSH = 0xF0;
constexpr uint32_t ERAM_ABORT_FLUSH_ADDR_REG = 4;
constexpr uint32_t ERAM_ABORT_FLUSH_ADDRESS = 0x2000;

const char* name_of(const PGM_COMMON_XML_ELEMENT* element) {
    return PGM_COMMON_XML_ENUM_STRING.at(element->info.sub_class_type);
}

template <class ELEMENT>
ELEMENT* as(PGM_COMMON_XML_ELEMENT* element) {
    auto* typed = dynamic_cast<ELEMENT*>(element);
    RUROZE_CHECKF(typed != nullptr, "Unsupported child element %s", name_of(element));
    return typed;
}

template <class ELEMENT>
std::unique_ptr<ELEMENT> made_element(PGM_COMMON_XML_ENUM kind) {
    auto element = std::make_unique<ELEMENT>(kind);
    element->init_check();
    return element;
}

// The encoder's callbacks for the design's HPS data; the context is the assembler.
unsigned char* handoff_source(uint32_t& size, void* context) {
    return const_cast<unsigned char*>(get_handoff_binary_from_sof(size, context));
}
std::vector<PGM_RUROZE_BOOTLOADER*> bootloader_source(void* context) {
    return *get_bootloader_from_sof(context);
}

class BATCH_EMITTER {
public:
    BATCH_EMITTER(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                  RUROZE_EMISSION_BATCH& batch, bool firmware_file)
        : a(assembler), m_fbgen(fbgen), m_batch(batch), m_firmware_file(firmware_file) {}

    void emit(PGM_COMMON_XML_ELEMENT* element) {
        RUROZE_CHECK(element != nullptr, "child != NULL");
        const PGM_COMMON_XML_ENUM kind = element->info.sub_class_type;
        if (emit_action(element, kind)) return;
        if (a.is_data(kind)) {
            emit_data_group(a, element, m_batch);
            return;
        }
        if (kind == PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE || kind == PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE ||
            kind == PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE) {
            emit_param_table(element);
            return;
        }
        emit_other(element, kind);
    }

private:
    bool kx_cnoc_test_mode() const { return a.m_generator->get_mgr_param()->kx_cnoc_test_mode != 0; }
    RUROZE_BLOCK_LIST& blocks() const { return *a.m_section_bitstream; }
    PGM_COMMON_XML_ENUM firmware_file_value() const {
        return m_fbgen->fw_file.empty() ? PGM_COMMON_XML_ENUM__INVALID__ : m_fbgen->fw_file.front()->attribute.type;
    }
    static void announce(const PGM_COMMON_XML_ELEMENT* element) { emission_info(1, "Action %s", name_of(element)); }

    // The kinds from MAIN_DESCRIPTOR to INDEXSIZE_ACTION; false for any other.
    bool emit_action(PGM_COMMON_XML_ELEMENT* element, PGM_COMMON_XML_ENUM kind) {
        using ACTION = RUROZE_COMMON_ACTION;
        switch (kind) {
            case PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR:
                emit_main_descriptor(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(element));
                return true;
            case PGM_COMMON_XML_ENUM_FIRMWARE: {
                auto* firmware = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE>(element);
                const auto& f = firmware->attribute;
                a.create_firmware_data(f.source, f.filepath, f.source_if_fail, f.filepath_if_fail, 0);
                return true;
            }
            case PGM_COMMON_XML_ENUM_FIXED_ACTION:
                announce(element);
                emit_fixed_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION>(element));
                return true;
            case PGM_COMMON_XML_ENUM_MULTICAST_ACTION:
            case PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION:
                announce(element);
                ACTION::create_casting_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION>(element), blocks(),
                                              a.m_database, a.m_one_cnoc_mode, kx_cnoc_test_mode(),
                                              firmware_file_value(), __FILE__, __LINE__);
                return true;
            case PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION:
                announce(element);
                a.add_cnoc_send_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(element));
                return true;
            case PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION:
                announce(element);
                ACTION::create_cnoc_delay_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(element),
                                                 blocks());
                return true;
            case PGM_COMMON_XML_ENUM_CHECK_CNT_STATUS_ACTION:
            case PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION:
                announce(element);
                ACTION::create_no_child_no_attribute_action(element, blocks());
                return true;
            case PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION:
                announce(element);
                ACTION::create_interrupt_wait_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(element),
                                                     blocks());
                return true;
            case PGM_COMMON_XML_ENUM_CONFIG_PIN_ACTION:
                announce(element);
                ACTION::create_config_pin_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_PIN_ACTION>(element),
                                                 blocks());
                return true;
            case PGM_COMMON_XML_ENUM_SEND_REDUNDANCY_ACTION:
                announce(element);
                ACTION::create_send_redundancy_action(
                    as<PGM_COMMON_XML_FBGEN_ASSEMBLER_SEND_REDUNDANCY_ACTION>(element), blocks());
                return true;
            case PGM_COMMON_XML_ENUM_OPERATION_ACTION:
                announce(element);
                ACTION::create_operation_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPERATION_ACTION>(element), blocks());
                return true;
            case PGM_COMMON_XML_ENUM_COMMENT_ACTION:
                announce(element);
                ACTION::create_comment_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(element), blocks());
                return true;
            case PGM_COMMON_XML_ENUM_FUSE_FILTER_ACTION:
                announce(element);
                ACTION::create_fuse_filter_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_FUSE_FILTER_ACTION>(element),
                                                  blocks());
                return true;
            case PGM_COMMON_XML_ENUM_HPS_DOWNLOAD_ACTION:
                announce(element);
                emit_hps_download(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION>(element));
                return true;
            case PGM_COMMON_XML_ENUM_TEST_JTAG_ACTION:
                announce(element);
                ACTION::create_test_jtag_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION>(element), blocks());
                return true;
            case PGM_COMMON_XML_ENUM_GENERIC_ACTION:
                announce(element);
                ACTION::create_generic_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION>(element), blocks());
                return true;
            case PGM_COMMON_XML_ENUM_NOP: return true;
            case PGM_COMMON_XML_ENUM_ERAM_ABORT:
                emit_eram_abort(dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_ERAM_ABORT*>(element));
                return true;
            case PGM_COMMON_XML_ENUM_INDEXSIZE_ACTION:
                announce(element);
                ACTION::create_indexsize_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_INDEXSIZE_ACTION>(element), blocks(),
                                                &a.m_argument->cmd_args);
                return true;
            default: return false;
        }
    }

    void emit_other(PGM_COMMON_XML_ELEMENT* element, PGM_COMMON_XML_ENUM kind) {
        switch (kind) {
            case PGM_COMMON_XML_ENUM_HEX_FIRMWARE: emit_hex_firmware(); return;
            case PGM_COMMON_XML_ENUM_DUMMY_PADDING_BLOCK:
                emit_padding(dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DUMMY_PADDING_BLOCK*>(element));
                return;
            case PGM_COMMON_XML_ENUM_IF_ACTION:
                announce(element);
                RUROZE_COMMON_ACTION::create_if_action(as<PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION>(element), blocks());
                return;
            case PGM_COMMON_XML_ENUM_IF_ACTION_END: RUROZE_COMMON_ACTION::update_if_action(blocks()); return;
            case PGM_COMMON_XML_ENUM_FLUSH: return;
            case PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION:
                RUROZE_COMMON_ACTION::create_config_tnm_esram_action(
                    as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION>(element), blocks());
                return;
            default: RUROZE_FAILF("Unsupported child element %s", name_of(element));
        }
    }

    void emit_main_descriptor(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR* descriptor) {
        RUROZE_TRACKER& tracker = *a.m_tracker;
        RUROZE_CHECK(tracker.main_descriptor == nullptr, "m_tracker->main_descriptor == NULL");
        tracker.main_descriptor = descriptor;
        emission_info(1, "Main descriptor ...");
        RUROZE_CHECK(!tracker.found_main_descriptor, "!m_tracker->found_main_descriptor");
        FBGEN_IBLOCK* block = a.m_generator->get_block("KX_MAIN_DESCR", 0);
        RUROZE_CHECK(block != nullptr, "main_desc_block != NULL");
        RUROZE_CHECK(block->get_size() == MAIN_DESCRIPTOR_SIZE, "main_descr_size == _4K_SIZE_");
        unsigned char* data = emission_new_data(MAIN_DESCRIPTOR_SIZE);
        block->copy_block_data(data);
        a.add_bitstream(MAIN_DESCRIPTOR_SIZE, data, RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, false, "");
        if (!descriptor->attribute.signature) return;
        emission_info(2, "Auto insert signature descriptor ...");
        RUROZE_CHECK(!tracker.found_signature_descriptor, "!m_tracker->found_signature_descriptor");
        a.add_bitstream(BLOCK_SIZE, emission_new_data(BLOCK_SIZE), RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
                        false, "");
        tracker.found_signature_descriptor = true;
        // The data-info block goes right behind the descriptors, and only where there is a hash chain.
        if (PGM_COMMON_INI::get_boolean(PGM_COMMON_INI_BOOLEAN_ENCRYPTION_COMMENT, false) &&
            tracker.hash != PGM_COMMON_XML_ENUM_SHA_NONE && tracker.hash != PGM_COMMON_XML_ENUM_OFF)
            a.create_encryption_comment_block();
    }

    void emit_hps_download(PGM_COMMON_XML_FBGEN_ASSEMBLER_HPS_DOWNLOAD_ACTION* action) {
        std::vector<unsigned char*> hps_data;
        const uint32_t size = RUROZE_COMMON_ACTION::create_hps_download_action(
            action, blocks(), hps_data, handoff_source, bootloader_source, &a, BLOCK_SIZE, HPS_OCRAM_START,
            HPS_OCRAM_END_PLUS_ONE);
        RUROZE_CHECK(hps_data.size(), "hps_data.size()");
        try {
            a.update_encryption_comment_block(RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, size);
        } catch (...) {
            for (unsigned char*& chunk : hps_data) emission_free_data(chunk);
            throw;
        }
        for (unsigned char* chunk : hps_data)
            a.add_bitstream(BLOCK_SIZE, chunk, RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, false, "");
    }

    void emit_eram_abort(PGM_COMMON_XML_FBGEN_ASSEMBLER_ERAM_ABORT* eram_abort) {
        RUROZE_CHECK(eram_abort != nullptr, "eram_abort != NULL");
        emission_info(1,
                      "%s consists of CNOC_SEND's ERAM_ABORT_REQUEST action, CNOC_DELAY action and CNOC_SEND's "
                      "ERAM_ABORT_FLUSH action",
                      name_of(eram_abort));
        if (m_firmware_file) {
            RUROZE_CHECK(eram_abort->is_attribute_empty("x") && eram_abort->is_attribute_empty("y"),
                         "eram_abort->is_attribute_empty(\"x\") && eram_abort->is_attribute_empty(\"y\")");
        } else {
            RUROZE_CHECK(!eram_abort->is_attribute_empty("x") && !eram_abort->is_attribute_empty("y"),
                         "!eram_abort->is_attribute_empty(\"x\") && !eram_abort->is_attribute_empty(\"y\")");
        }
        const auto& e = eram_abort->attribute;

        auto send = made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION);
        send->write_attribute_enum("type", PGM_COMMON_XML_ENUM_SECTOR);
        auto* header =
            made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(PGM_COMMON_XML_ENUM_COMMAND_HEADER).release();
        send->add_child(header);
        header->write_attribute_value("x", e.x);
        header->write_attribute_value("y", e.y);
        header->write_attribute_enum("format", PGM_COMMON_XML_ENUM_WRINCINT);
        header->write_attribute_enum("message",
                                     m_firmware_file ? PGM_COMMON_XML_ENUM_MULTICAST : PGM_COMMON_XML_ENUM_UNICAST);
        auto* word = made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(PGM_COMMON_XML_ENUM_IPC_DATA).release();
        send->add_child(word);
        word->write_value(ERAM_ABORT_REQUEST);
        a.add_cnoc_send_action(send.get());

        auto delay =
            made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
        auto* cycles =
            made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(PGM_COMMON_XML_ENUM_DELAY_CYCLES).release();
        delay->add_child(cycles);
        cycles->write_value(e.delay_cycles);
        RUROZE_COMMON_ACTION::create_cnoc_delay_action(delay.get(), blocks());

        header->write_attribute_value("addr_reg", ERAM_ABORT_FLUSH_ADDR_REG);
        header->write_attribute_enum("format", PGM_COMMON_XML_ENUM_WRINC);
        header->write_attribute_value("address", ERAM_ABORT_FLUSH_ADDRESS);
        word->write_value(ERAM_ABORT_FLUSH);
        for (uint32_t i = 0; i < e.flush_count; ++i) {
            auto* zero = made_element<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(PGM_COMMON_XML_ENUM_IPC_DATA).release();
            send->add_child(zero);
            zero->write_value(0);
        }
        a.add_cnoc_send_action(send.get());
    }

    void emit_param_table(PGM_COMMON_XML_ELEMENT* element) {
        auto* table = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE*>(element);
        RUROZE_CHECK(table != nullptr, "param_table != NULL");
        RUROZE_CHECK(!table->is_attribute_empty("filepath"), "!param_table->is_attribute_empty(\"filepath\")");
        emission_info(1, "%s", name_of(element));
        const RUROZE_PARAM_TABLE_INFO info = a.get_param_table_info(element->info.sub_class_type);
        auto& t = table->attribute;
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(table, __FILE__, __LINE__);
        a.m_database->get_xy_address_info(by_xy, t.xy_address, info.name);
        a.create_param_table(t.xy_address.x, t.xy_address.y, t.source, t.filepath, t.interrupt_wait_time,
                             t.package_size, info.sector_type);
    }

    void emit_padding(PGM_COMMON_XML_FBGEN_ASSEMBLER_DUMMY_PADDING_BLOCK* padding) {
        RUROZE_CHECK(padding != nullptr, "dummy_padding_block != NULL");
        emission_info(1, "Debug %s", name_of(padding));
        const auto& p = padding->attribute;
        RUROZE_CHECK(p.count > 0, "dummy_padding_block->attribute.count > 0");
        for (uint32_t i = 0; i < p.count; ++i) {
            const std::string text =
                !p.comment.empty() && p.numbered ? p.comment + " #" + std::to_string(i) : p.comment;
            RUROZE_COMMON_ACTION::create_dummy_padding_block(text, blocks(), BLOCK_SIZE);
        }
    }

    void emit_fixed_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION* action) {
        RUROZE_CHECK(m_fbgen->fw_file.size() == 1, "fbgen->fw_file.size() == 1");
        // The firmware digests of the firmware-file form are not handed over by the section build.
        RUROZE_COMMON_ACTION::create_fixed_action(action, blocks(), a.m_firmware_id, a.m_pause_point, nullptr,
                                                  &a.m_argument->cmd_args);
        ++a.m_fixed_action_count;
        if (a.m_argument->cmd_args.is_cmd_arg_defined("firmware_comment"))
            a.create_comment_action(a.m_argument->cmd_args.get_cmd_arg("firmware_comment"));
    }

    void emit_hex_firmware() {
        // One group a HEX_FIRMWARE of the track; a group list that ran out is refused, not read past.
        RUROZE_CHECK(m_batch.group_iter != m_batch.groups.end(), "group_iter != fbgen_data_groups.end()");
        FBGEN_IMBLOCK_GROUP* group = *m_batch.group_iter;
        emission_info(1, "Hex firmware descriptor...");
        const uint32_t desc_size = group->get_descriptor_size();
        RUROZE_CHECK(desc_size != 0, "desc_size != 0 && desc_data != NULL");
        unsigned char* desc = emission_new_data(desc_size);
        group->copy_descriptor(desc, desc_size);
        a.add_bitstream(desc_size, desc, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "");
        emission_info(1, "Hex firmware data...");
        std::vector<uint8_t*> data;
        std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
        a.get_group_data(group, data, routing, true, false);
        a.add_group_to_bitstream(data, routing, "HEX_FIRMWARE");
        group->release_data();
        ++m_batch.group_iter;
    }

    RUROZE_FAMILY_VAR1& a;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* m_fbgen;
    RUROZE_EMISSION_BATCH& m_batch;
    bool m_firmware_file;
};

}  // namespace

void RUROZE_FAMILY_VAR1::fillup_bitstream(RUROZE_ELEMENT_ITERATOR& it, RUROZE_ELEMENT_ITERATOR end,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                          std::vector<FBGEN_IMBLOCK_GROUP*>& fbgen_data_groups,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                                          std::vector<PGM_RUROZE_FIRMWARE_HASH>& firmware_hashes,
                                          std::vector<RUROZE_DATA>& cram_startup) {
    RUROZE_CHECK(fbgen != nullptr && m_tracker != nullptr && m_section_bitstream != nullptr && m_generator != nullptr,
                 "fbgen != NULL && m_tracker != NULL && m_section_bitstream != NULL && m_generator != NULL");
    const bool firmware_file = fbgen->bitstream.empty();
    if (!firmware_file) {
        emission_info(0, "Create bitstream ...");
        // Firmware digests belong to the firmware-file form only.
        RUROZE_CHECK(firmware_hashes.empty(), "firmware_hashes == NULL");
    } else {
        emission_info(0, "Pre-create fw_file ...");
        RUROZE_CHECK(!fbgen->fw_file.empty(), "fbgen->fw_file.size() > 0");
        RUROZE_CHECK(fbgen_data_groups.size() == fbgen->fw_file.at(0)->hex_firmware.size(),
                     "fbgen_data_groups.size() == fbgen->fw_file.at(0)->hex_firmware.size()");
        RUROZE_CHECK(cram_startup.empty(), "cram_startup == NULL");
    }
    // The batch's first data element sets up its codebook again.
    m_setup_decomp_first.clear();
    m_setup_decomp_second.clear();

    RUROZE_EMISSION_BATCH batch{fbgen_data_groups, fbgen_data_groups.begin(), settings,
                                firmware_file ? nullptr : &cram_startup};
    BATCH_EMITTER emitter(*this, fbgen, batch, firmware_file);
    for (; it != end; ++it) emitter.emit(*it);

    RUROZE_CHECK(batch.group_iter == fbgen_data_groups.end(), "group_iter == fbgen_data_groups.end()");
    RUROZE_CHECK(batch.next_startup == cram_startup.size(), "cram_startup->size() == 0");
    // Every record was taken over by its block.
    cram_startup.clear();
}

void RUROZE_FAMILY_VAR1::add_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action) {
    RUROZE_CHECK(action != nullptr, "action != NULL");
    RUROZE_COMMON_ACTION::create_cnoc_send_action(action, *m_section_bitstream, m_database, m_fw_file_type,
                                                  m_one_cnoc_mode,
                                                  m_generator->get_mgr_param()->kx_cnoc_test_mode != 0);
}

// The settled signature takes the text by value.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::create_comment_action(std::string comment) {
    // NOLINTEND(performance-unnecessary-value-param)
    RUROZE_CHECK(!comment.empty() && comment.size() <= (BLOCK_SIZE - 8),
                 "!comment.empty() && comment.size() <= (_4K_SIZE_ - 8)");
    emission_info(1, "Action COMMENT_ACTION");
    PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION element(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    element.init_check();
    element.write_string(comment);
    RUROZE_COMMON_ACTION::create_comment_action(&element, *m_section_bitstream);
}
