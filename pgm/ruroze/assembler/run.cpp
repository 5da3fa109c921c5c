#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/pgm_common.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_manager.h"

namespace {

// The settings text of a writeback run begins with the design file.
constexpr const char* DESIGN_FILE_KEY = "RUROZE_XML_DESIGN_FILE=";
constexpr size_t DESIGN_FILE_KEY_SIZE = 23;
static_assert(std::char_traits<char>::length(DESIGN_FILE_KEY) == DESIGN_FILE_KEY_SIZE, "key size");

// The hash-and-route values of a description without a DEVELOPER element: the chain's own limits.
constexpr uint32_t DEFAULT_PREROUTES = hash_chain::PRE_ROUTES;
constexpr bool DEFAULT_OPTIMIZE_BITSTREAM_ACTION = false;
constexpr uint32_t DEFAULT_ROUTE_BUFFER_COUNT = hash_chain::ROUTE_STORE;

// A DEVELOPER element that leaves preroutes or route_buffer_count out takes the defaults of its
// declaration, text that the host's parser reads. They are the chain's limits too, or a description
// with the element would build a chain that the analyser refuses; so a change of one alone does not build.
struct ATTRIBUTE_DEFAULT {
    std::string_view name;
    std::string_view text;
};
#define RUROZE_ATTRIBUTE_DEFAULT(name, type, exist, default_value, choices) {#name, default_value},
#define RUROZE_NO_RECORD(record, field)
constexpr ATTRIBUTE_DEFAULT DEVELOPER_DEFAULTS[] = {
    PGM_XML_ATTRIBUTES_DEVELOPER(RUROZE_ATTRIBUTE_DEFAULT, RUROZE_NO_RECORD)};
#undef RUROZE_NO_RECORD
#undef RUROZE_ATTRIBUTE_DEFAULT

consteval uint32_t developer_default(std::string_view name) {
    for (const ATTRIBUTE_DEFAULT& attribute : DEVELOPER_DEFAULTS) {
        if (attribute.name != name) continue;
        uint32_t value = 0;
        for (const char digit : attribute.text) {
            if (digit < '0' || digit > '9') throw "a DEVELOPER default that is not a decimal number";
            value = value * 10 + uint32_t(digit - '0');
        }
        return value;
    }
    throw "no DEVELOPER attribute of that name";
}
static_assert(developer_default("preroutes") == hash_chain::PRE_ROUTES,
              "the default preroutes of h/pgm_common_xml_fbgen_assembler.def must be hash_chain::PRE_ROUTES");
static_assert(developer_default("route_buffer_count") == hash_chain::ROUTE_STORE,
              "the default route_buffer_count of h/pgm_common_xml_fbgen_assembler.def must be hash_chain::ROUTE_STORE");

// The hash-and-route values of one generation, from the description's first DEVELOPER element. The
// element may give the chain a smaller route store, but not one larger than the device keeps, and no
// other pre-route count than the main descriptor's route word holds: the device, and so the
// integrity check, would refuse the bitstream.
struct HASH_CHAIN_VALUES {
    uint32_t preroutes = DEFAULT_PREROUTES;
    bool optimize = DEFAULT_OPTIMIZE_BITSTREAM_ACTION;
    uint32_t route_buffer_count = DEFAULT_ROUTE_BUFFER_COUNT;
};

HASH_CHAIN_VALUES hash_chain_values_of(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN& description) {
    if (description.developer.empty()) return {};
    const auto& attribute = description.developer.front()->attribute;
    RUROZE_CHECKF(attribute.preroutes == hash_chain::PRE_ROUTES,
                  "<developer>: attribute \"preroutes\" must be %u, the routes that a main descriptor carries, not %u",
                  unsigned(hash_chain::PRE_ROUTES), unsigned(attribute.preroutes));
    RUROZE_CHECKF(attribute.route_buffer_count <= hash_chain::ROUTE_STORE,
                  "<developer>: attribute \"route_buffer_count\" must be at most %u, the routes that the device "
                  "keeps waiting, not %u",
                  unsigned(hash_chain::ROUTE_STORE), unsigned(attribute.route_buffer_count));
    return {attribute.preroutes, attribute.optimize_bitstream_action, attribute.route_buffer_count};
}

// The output that puts a run in firmware-file mode.
constexpr const char* FIRMWARE_FILE_EXTENSION = ".fw";

struct FACTORY_RELEASE {
    void operator()(FBGEN_IGEN_FACTORY* factory) const { factory->release(); }
};

}  // namespace

void RUROZE_FAMILY_VAR1::run(std::vector<RUROZE_DATA>* records, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description,
                             bool entire_data) {
    // The description passes to the generation, also when the run stops before it.
    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> handed(description);
    print_external_info(nullptr, 0, 0, "Creating Flexible Bitstream Generator using Programmer database ...");
    const std::unique_ptr<FBGEN_IGEN_FACTORY, FACTORY_RELEASE> factory(fbgen_get_factory());
    RUROZE_CHECK(factory != nullptr, "fbgen_get_factory() returns NULL");
    check_and_expand_continue_skip_string();
    if (!RUROZE_SETTING_MGR::is_unit_test()) {
        std::error_code error;
        const std::string folder = std::filesystem::current_path(error).string();
        print_external_info(nullptr, 0, 0, "Current directory: %s", folder.c_str());
    }
    generate_bitstream(factory.get(), records, handed.release(), entire_data);
}

// The writeback handle's operation hands both names over by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::partial_run(std::string input_file, std::string output_file, std::vector<RUROZE_DATA>* records,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data) {
    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> handed(description);
    RUROZE_CHECK(input_file.size(), "input_file.size()");
    if (records == nullptr) {
        RUROZE_CHECK(output_file.size(), "output_file.size()");
        m_argument->output = std::move(output_file);
    }
    std::string& settings_text = m_argument->default_value_replacement;
    RUROZE_CHECK(settings_text.find(DESIGN_FILE_KEY) == 0,
                 "m_argument->default_value_replacement.find(\"RUROZE_XML_DESIGN_FILE=\") == 0");
    const size_t end = settings_text.find('|', DESIGN_FILE_KEY_SIZE);
    const size_t old_size = (end == std::string::npos ? settings_text.size() : end) - DESIGN_FILE_KEY_SIZE;
    RUROZE_CHECK(static_cast<uint32_t>(old_size) > 0, "file_size > 0");
    settings_text.replace(DESIGN_FILE_KEY_SIZE, old_size, input_file);
    // The bitstream condition of the first run stays.
    generate_bitstream(nullptr, records, handed.release(), entire_data);
}

void RUROZE_FAMILY_VAR1::generate_bitstream(FBGEN_IGEN_FACTORY* factory, std::vector<RUROZE_DATA>* records,
                                            PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data) {
    // Deleted when the generation ends, whether it was parsed here or handed in, and whatever stops it.
    std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> tree(description);
    restart_process();
    // Records that a failed batch left still point into the generator.
    ruroze_clear_block_records();
    // A name without an extension gives an empty text, which the input precheck refuses like any
    // other extension.
    const std::string extension = records != nullptr ? ".rbf" : PGM_COMMON::get_extension(m_argument->output);
    // A firmware file is only ever written, never handed back as records.
    const bool is_fw = extension == FIRMWARE_FILE_EXTENSION;

    if (!tree) {
        print_external_info(nullptr, 0, 0, "Read XML %s ... ", m_argument->xml_file.c_str());
        // An empty schema parses the description without validating it.
        const std::string schema = m_argument->skip_xsd_check ? std::string() : get_xsd_file();
        PGM_COMMON_XML_ELEMENT* root = PGM_COMMON_XML::parse_xml(
            0, m_argument->xml_file, schema, !m_argument->customized_xml, m_argument->if_continue_condition,
            m_argument->if_skip_condition, m_argument->default_value_replacement);
        tree.reset(dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(root));
        if (!tree) delete root;
        RUROZE_CHECK(tree != nullptr, "PGM_COMMON_XML::parse_xml() returns NULL");
    }
    // What points into the tree or into the sections must not outlive this generation.
    struct GENERATION_END {
        RUROZE_FAMILY_VAR1& assembler;
        ~GENERATION_END() {
            assembler.m_input_file = nullptr;
            assembler.m_tracker = nullptr;
            assembler.m_section_bitstream = nullptr;
        }
    } generation_end{*this};

    precheck_input_file(tree.get(), is_fw, extension.c_str());
    // Before the inputs are set up and the sections built, so that a refused value costs nothing.
    const HASH_CHAIN_VALUES chain = hash_chain_values_of(*tree);
    setup_input_file(tree.get());
    // A problem of an input stays in m_sof_pmsf_error for the host; nothing is generated.
    if (!m_sof_pmsf_error.msg.empty()) return;

    if (factory != nullptr) {
        get_sdm_feature(tree->settings.empty() ? nullptr : tree->settings.front());
        RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                     "m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
        precheck_data_type(tree.get(), is_fw);
        initialize_and_process_device_layout(factory, m_argument->rif);
    }

    RUROZE_SECTION_LISTS sections;
    create_bitstreams(tree.get(), sections.bitstreams, sections.trackers, is_fw);

    merge_bitstream_data(sections.bitstreams, sections.trackers, chain.optimize, chain.preroutes,
                         chain.route_buffer_count, is_fw);
    const std::vector<uint32_t> addresses = get_section_address(sections.bitstreams, sections.trackers, is_fw);
    write_out_bitstream_data(tree.get(), sections.bitstreams, sections.trackers, addresses, records, entire_data);
    // Labelled designs are written once the bitstream is made: a failure reaches the caller, and a
    // failed generation writes none.
    if (m_sof_manager != nullptr) m_sof_manager->write_outputs();
}
