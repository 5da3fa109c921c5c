#include "samples/sample_design.h"

#include <google/protobuf/text_format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "host/device/npcf.h"
#include "host/zrl/zrl_stream.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/h/ruroze_options.pb.h"
#include "sample_device.pb.h"
#include "samples/sample_rules.h"

namespace ruroze_samples {
namespace {

constexpr const char* CREATOR = "Zorvane Forge Version 23.1.0 Build 100 01/01/2025 SJ Pro Edition";
constexpr const char* NO_TILE = "N/A";
constexpr int SDM_PIN_COUNT = 17;
constexpr uint32_t CORE_ENTRY = 0, TILE_ENTRY = 1;
constexpr size_t DESIGN_HASH_SIZE = 32;
// Key rolling every 2^k blocks needs a ratio of 2^k - 1.
constexpr uint32_t ENCRYPTION_UPDATE_RATIO = 31;
constexpr uint32_t CRAM_SECTION = 1;
constexpr uint32_t ERAM_SECTION = 2;
constexpr uint32_t HIPI_SECTION = 3;
constexpr uint32_t CSR_SECTION = 1;
constexpr uint32_t HANDOFF_SIZE = 256;
constexpr uint32_t SEU_MIN_INTERVAL_MS = 10;
constexpr uint32_t BOOTLOADER_ADDRESS = 0xFFE00000;
constexpr uint32_t BOOTLOADER_SIZE = 1024;
// What the seed of a design's digests is offset by, so that no two of them are alike.
constexpr uint32_t IO_HASH_SEED = 100;
constexpr uint32_t HPS_IO_HASH_SEED = 200;

// The SOF names of the sectors of each CNT layout other than the core's; a family given names the
// only family that uses the row. An AIB place holds the AIB's own registers and, beside them, those
// of the transceiver tile ("hssi").
struct CNT_SECTION {
    const char* layout;
    const char* cnt;
    const char* data;
    const char* family;
};
constexpr CNT_SECTION OTHER_CNTS[] = {
    {"AIB", "hssi", "cff", ""},         {"AIB", "aib", "cff", ""}, {"IO", "io", "cff", "tolven"},
    {"IO", "pio", "cff", "riverstone"}, {"UIB", "uib", "cff", ""}, {"DIB", "dib", "beadbus", ""},
    {"ESRAM", "esram", "beadbus", ""},
};

template <class MESSAGE>
MESSAGE read_text(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("No sample file " + path);
    std::stringstream text;
    text << file.rdbuf();
    MESSAGE message;
    if (!google::protobuf::TextFormat::ParseFromString(text.str(), &message))
        throw std::runtime_error("Cannot read the sample file " + path);
    return message;
}

struct SAMPLE {
    DEVICE device;
    FAMILY family;
    DEVICE grid;  // the device whose layouts and tiles this one has
};

SAMPLE load(const std::string& dir, const std::string& name) {
    SAMPLE sample;
    sample.device = read_text<DEVICE>(dir + "/" + name + ".txtpb");
    sample.family = read_text<FAMILY>(dir + "/" + sample.device.family() + ".txtpb");
    sample.grid = sample.device.grid_from().empty()
                      ? sample.device
                      : read_text<DEVICE>(dir + "/" + sample.device.grid_from() + ".txtpb");
    return sample;
}

// The type names of a layout by position (row by row).
std::vector<std::string> layout_types(const LAYOUT& layout) {
    std::vector<std::string> types;
    for (const std::string& row : layout.row_types()) {
        std::istringstream words(row);
        for (std::string word; words >> word;) types.push_back(word);
    }
    for (uint32_t i = 0; types.size() < size_t(layout.columns()) * layout.rows() && layout.type_cycle_size() > 0; ++i)
        types.push_back(layout.type_cycle(int(i % uint32_t(layout.type_cycle_size()))));
    return types;
}

const SECTOR_TYPE* sector_type(const FAMILY& family, const std::string& name) {
    for (const SECTOR_TYPE& type : family.sector_type())
        if (type.name() == name) return &type;
    return nullptr;
}

// A PR design's mask has an ERAM record for every routed sector: one zero block where the sector has
// no embedded RAM (a record cannot be empty).
std::vector<POF_SECTION_SHAPE> core_sections(const SECTOR_TYPE& type, bool every_eram) {
    std::vector<POF_SECTION_SHAPE> shapes = {{CRAM_SECTION, "cram", type.cram_frames(), type.cram_frame_bits(),
                                              type.cram_frames() * type.cram_frame_bits() / 8}};
    if (type.eram_rows() > 0)
        shapes.push_back(
            {ERAM_SECTION, "eram", type.eram_rows(), type.eram_cols(), type.eram_rows() * type.eram_cols() / 8});
    else if (every_eram)
        shapes.push_back(
            {ERAM_SECTION, "eram", ERAM_BLOCK_ROWS, ERAM_BLOCK_BITS, ERAM_BLOCK_ROWS * ERAM_BLOCK_BITS / 8});
    // The high-performance interconnect's configuration: framed as the generator frames the CRAM.
    if (type.hipi_frames() > 0)
        shapes.push_back({HIPI_SECTION, "hipi", type.cram_frames(), type.cram_frame_bits(),
                          type.cram_frames() * type.cram_frame_bits() / 8});
    return shapes;
}

std::map<std::pair<uint32_t, uint32_t>, std::string> tile_codes(const DEVICE& grid) {
    std::map<std::pair<uint32_t, uint32_t>, std::string> codes;
    for (const TILE& tile : grid.tile()) codes[{tile.x(), tile.y()}] = tile.code();
    return codes;
}

// The register section of a sector outside the core: one row of the family's register ranges, each
// from a byte boundary.
POF_SECTION_SHAPE csr_section(const FAMILY& family, const char* name) {
    uint32_t bits = 0;
    for (const uint32_t range : family.csr_offsets()) bits += (range + 7) / 8 * 8;
    return {CSR_SECTION, name, 1, bits, bits / 8};
}

void add_layouts(POF_SECTORS& design, const SAMPLE& sample, bool every_eram) {
    const auto tiles = tile_codes(sample.grid);
    for (const LAYOUT& layout : sample.grid.layout()) {
        const std::vector<std::string> types = layout_types(layout);
        for (uint32_t y = 0; y < layout.rows(); ++y) {
            for (uint32_t x = 0; x < layout.columns(); ++x) {
                const std::string& type = types.at(size_t(y) * layout.columns() + x);
                if (layout.cnt() == "SECTOR") {
                    const SECTOR_TYPE* shape = sector_type(sample.family, type);
                    if (shape == nullptr || type == NO_DATA_TYPE) continue;
                    design.add_sector("core", y, x, NO_TILE, core_sections(*shape, every_eram));
                    continue;
                }
                for (const CNT_SECTION& cnt : OTHER_CNTS) {
                    if (layout.cnt() != cnt.layout || (*cnt.family != 0 && sample.family.name() != cnt.family))
                        continue;
                    const auto tile = tiles.find({x, y});
                    const bool hssi = std::string(cnt.cnt) == "hssi";
                    const std::string salto =
                        hssi && tile != tiles.end() && !tile->second.empty() ? tile->second : NO_TILE;
                    design.add_sector(cnt.cnt, y, x, salto, {csr_section(sample.family, cnt.data)});
                }
            }
        }
    }
}

void fill_sectors(POF_SECTORS& design, const DESIGN_REQUEST& request) {
    std::mt19937 random(request.seed);
    for (uint32_t i = 0; i < uint32_t(design.get_n_sectors()); ++i) {
        for (const auto& [type, section] : design.get_sector(i).get_sections()) {
            unsigned char* data = section->get_data();
            const uint32_t size = section->get_type_section().get_num_bytes();
            for (uint32_t b = 0; b < 4 && b < size; ++b) data[b] = static_cast<unsigned char>((i + 1) >> (8 * b));
            const uint32_t count = request.sparsity == 0 ? 0 : size / request.sparsity;
            for (uint32_t k = 0; k < count; ++k) data[random() % size] = static_cast<unsigned char>(random() | 1);
        }
    }
}

std::string seeded_hex(uint32_t seed, size_t digits) {
    std::mt19937 random(seed ^ 0xC0DE);
    std::string text;
    for (size_t i = 0; i < digits; ++i) text += "0123456789ABCDEF"[random() % 16];
    return text;
}

// The options of every_option, each away from its default.
void set_every_option(PB::OPTIONS_DEVICE& device, const DESIGN_REQUEST& request) {
    device.set_configuration_scheme(3);
    device.set_io_hash(seeded_hex(request.seed + IO_HASH_SEED, 64));
    if (request.hps) device.set_hps_io_hash(seeded_hex(request.seed + HPS_IO_HASH_SEED, 64));
    device.set_scrambler_ratio(8);
    device.set_fuse_cancellation_permit(5);
    PB::OPTIONS_SDM& sdm = *device.mutable_sdm();
    sdm.set_seu_enable(true);
    sdm.set_seu_auto_correction_enable(true);
    sdm.set_fault_injection(true);
    sdm.set_remote_update_max_retry(3);
    // The fuse settings in their order, each another value than its neighbours.
    PB::OPTIONS_FUSE& fuse = *device.mutable_fuse();
    fuse.set_jtag_disable(PB::OPTIONS_FUSE::ON);
    fuse.set_secure_clock(PB::OPTIONS_FUSE::ON_STICKY);
    fuse.set_aes_key_update(PB::OPTIONS_FUSE::ON_CHECK);
    fuse.set_virtual_efuse_disable(PB::OPTIONS_FUSE::OFF);
    fuse.set_security_efuse_crc_enable(PB::OPTIONS_FUSE::ON);
    fuse.set_hps_fpga_debug_disable(PB::OPTIONS_FUSE::ON_CHECK);
    fuse.set_efuse_key_disable(PB::OPTIONS_FUSE::ON_STICKY);
    fuse.set_bbram_key_disable(PB::OPTIONS_FUSE::ON);
    PB::OPTIONS_ANTI_TAMPER& tamper = *device.mutable_anti_tamper();
    tamper.set_freq_tamper_detect_enable(true);
    tamper.set_temp_tamper_detect_enable(true);
    tamper.set_volt_tamper_detect_enable(true);
    tamper.set_vccl_tamper_detect_enable(true);
    tamper.set_response_level(PB::OPTIONS_ANTI_TAMPER::TYPEIV);
    tamper.set_freq_diff_trigger_threshold(77);
    tamper.set_temp_upper_bound(85);
    tamper.set_temp_lower_bound(-40);
    tamper.set_vccl_sdm_tamper_detect_enable(true);
    tamper.set_volt_diff_trigger_threshold(33);
}

// The options' code of a memory interface width: one bit a width, from 16 bits up.
uint32_t ddr_width_code(uint32_t bits) {
    const uint32_t widths[] = {16, 24, 32, 40, 64, 72};
    for (uint32_t i = 0; i < std::size(widths); ++i)
        if (widths[i] == bits) return 1U << i;
    throw std::runtime_error("No HPS memory interface of " + std::to_string(bits) + " bits");
}

void add_gpo_outputs(PB::OPTIONS_SECTOR& sector) {
    sector.set_type(CORE_ENTRY);
    sector.set_x0(0);
    sector.set_x1(0);
    const struct {
        bool enable;
        const char* timingseq;  // microseconds
    } outputs[] = {{true, "10;250;400"}, {false, "5"}, {true, "250"}};
    for (const auto& output : outputs) {
        PB::OPTIONS_LSM_OUT& out = *sector.mutable_lsm()->add_outs();
        out.set_enable(output.enable);
        out.set_kind("postuser");
        out.set_timingseq(output.timingseq);
    }
}

PB::OPTIONS design_options(const SAMPLE& sample, const DESIGN_REQUEST& request) {
    const bool hps = request.hps;
    PB::OPTIONS options;
    // The one feature that every build of the design tool supports.
    PB::OPTIONS_FEATURE& feature = *options.add_features();
    feature.set_id(0);
    feature.set_name("base");
    PB::OPTIONS_DEVICE& device = *options.mutable_device();
    device.set_configuration_scheme(0);
    device.set_cvp_capable(request.cvp);
    // The digest of the core that a CvP-capable periphery image expects, as 64 hexadecimal digits.
    if (request.cvp) device.set_cvp_hash(seeded_hex(request.seed, 64));
    device.set_device_init_clock_hz(25000000);
    device.set_active_serial_clock_hz(100000000);
    PB::OPTIONS_SDM& sdm = *device.mutable_sdm();
    sdm.set_seu_enable(false);
    sdm.set_seu_auto_correction_enable(false);
    sdm.set_seu_min_interval(SEU_MIN_INTERVAL_MS);
    if (request.encryption) {
        sdm.set_encryption(true);
        sdm.set_encryption_key_select(0);
        sdm.set_encryption_update_ratio(ENCRYPTION_UPDATE_RATIO);
    }
    // A quad flash on the first six pins and the done signal on the last; the others unused.
    const char* const pins[SDM_PIN_COUNT] = {"AS_DATA0", "AS_DATA1", "AS_DATA2", "AS_DATA3", "AS_CLK",   "AS_nCSO0",
                                             "NA",       "NA",       "NA",       "NA",       "NA",       "NA",
                                             "NA",       "NA",       "NA",       "NA",       "CONF_DONE"};
    for (const char* pin : pins) sdm.add_pinmux()->set_function(pin);
    PB::OPTIONS_POWER_MANAGEMENT& power = *sdm.mutable_power_management();
    power.set_vid_mode(PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE);
    power.set_version(1);
    power.set_mode(PB::OPTIONS_POWER_MANAGEMENT_MODE_PMBUS_MASTER);
    power.set_voltage_stable_delay_millis(10);
    power.set_fpga_release_delay_millis(20);
    power.set_initial_delay_millis(5);
    power.set_bus_speed_mode_khz(0);
    power.set_slave_device_type(3);
    power.set_vid_enable(false);
    for (uint32_t i = 0; i < 8; ++i) power.add_slave_address()->set_slave_address(0x40 + i);
    power.mutable_direct_format()->set_m(1);
    power.mutable_direct_format()->set_b(0);
    power.mutable_direct_format()->set_r(2);
    power.set_vout_format(1);
    power.set_linear_format_n(-12);
    power.set_voltage_unit(1);
    power.set_page_command_enable(true);
    for (const auto& [place, code] : tile_codes(sample.grid)) {
        PB::OPTIONS_SECTOR& entry = *options.add_sectors();
        entry.set_type(TILE_ENTRY);
        entry.set_x0(place.second);
        entry.set_x1(place.first);
        entry.set_is_tile(!code.empty());
        if (!code.empty()) entry.set_tile_type(code);
        entry.set_state(0);
        entry.set_compatibility(0);
    }
    if (request.gpo) add_gpo_outputs(*options.add_sectors());
    if (request.every_option) set_every_option(device, request);
    if (hps) {
        PB::OPTIONS_HPS& settings = *device.mutable_hps();
        settings.set_hps_present(true);
        settings.set_hps_ddr_present(request.hps_ddr_bits != 0);
        if (request.hps_ddr_bits != 0) settings.set_ddr_width(ddr_width_code(request.hps_ddr_bits));
        settings.set_config_order(PB::OPTIONS_HPS_CONFIG_ORDER_HPS_FIRST);
        settings.set_hps_dap_split_mode(PB::OPTIONS_HPS_HPS_DAP_DISABLED);
        if (request.every_option) {
            settings.set_hps_dap_split_mode(PB::OPTIONS_HPS_HPS_DAP_USE_HPS_PINS);
            settings.set_hps_jtag_mode(1);
            settings.set_hps_cold_reset_enable(false);
        }
    }
    return options;
}

// The seeded bytes of an HPS design's hand-off and boot-loader packet.
std::string seeded_bytes(std::mt19937& random, uint32_t size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

std::string bootloader_packet(std::mt19937& random) {
    const std::string image = seeded_bytes(random, BOOTLOADER_SIZE);
    PGM_RUROZE_BOOTLOADER segment{BOOTLOADER_ADDRESS, BOOTLOADER_SIZE,
                                  reinterpret_cast<uint8_t*>(const_cast<char*>(image.data()))};
    std::vector<unsigned char> bytes;
    NPCF_DATA_SERVER::write_ruroze_bootloader({&segment}, bytes);
    return {bytes.begin(), bytes.end()};
}

void add_vsections(POF_SECTORS& design, const SAMPLE& sample, const DESIGN_REQUEST& request) {
    std::mt19937 random(request.seed ^ 0x5EED);
    const std::string options = design_options(sample, request).SerializeAsString();
    POF_VSECTIONS list;
    if (!request.no_options)
        list.add(POF_VSECTION("OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, options));
    std::string handoff, loader;
    if (request.hps) {
        PB::HANDOFF_HPS message;
        message.mutable_device()->set_handoff_binary(seeded_bytes(random, HANDOFF_SIZE));
        handoff = message.SerializeAsString();
        loader = bootloader_packet(random);
        list.add(POF_VSECTION("HANDOFF", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, handoff));
        list.add(POF_VSECTION("BITSTREAM_BOOTLOADER", POF_IVSECTION::T_BOOTLOADER, POF_IVSECTION::NONE, loader));
    }
    design.add_vsections(list);
    design.set_design_hash(seeded_bytes(random, DESIGN_HASH_SIZE));
    design.set_jtag_user_code(uint32_t(random()));
}

// Keeps the region's bits of one core sector and clears the rest, with a set bit in every frame and
// block of the region so that the design marks exactly its region.
void keep_pr_region(POF_ISECTION& cram, POF_ISECTION* eram, bool in_region) {
    const auto clear_outside = [](POF_ISECTION& section, const std::vector<bool>& keep, uint32_t unit_bytes) {
        unsigned char* data = section.get_data();
        const uint32_t size = section.get_type_section().get_num_bytes();
        for (uint32_t b = 0; b < size; ++b)
            if (!keep[b / unit_bytes]) data[b] = 0;
    };
    const POF_ITYPE_SECTION& shape = cram.get_type_section();
    const uint32_t frame_bytes = shape.get_width1() / 8;
    std::vector<bool> frames(shape.get_width0(), false);
    for (const FRAME_RANGE& range : PR_CRAM_FRAMES)
        for (uint32_t f = range.first; in_region && f <= range.last && f < frames.size(); ++f) frames[f] = true;
    clear_outside(cram, frames, frame_bytes);
    for (uint32_t f = 0; f < frames.size(); ++f)
        if (frames[f]) cram.get_data()[size_t(f) * frame_bytes] |= 0x80;
    if (eram == nullptr) return;

    // A byte of ERAM lies in one block, since a block is 40 bits wide.
    const POF_ITYPE_SECTION& eram_shape = eram->get_type_section();
    const uint32_t row_bytes = eram_shape.get_width1() / 8;
    const uint32_t block_bytes = ERAM_BLOCK_BITS / 8;
    unsigned char* data = eram->get_data();
    for (uint32_t row = 0; row < eram_shape.get_width0(); ++row) {
        const bool kept = in_region && row / ERAM_BLOCK_ROWS == PR_ERAM_BLOCK_ROW;
        for (uint32_t b = 0; b < row_bytes; ++b) {
            unsigned char& byte = data[size_t(row) * row_bytes + b];
            if (!kept) byte = 0;
            if (kept && row % ERAM_BLOCK_ROWS == 0 && b % block_bytes == 0) byte |= 0x80;
        }
    }
}

std::unique_ptr<POF_SECTORS> build_design(const std::string& samples_dir, const DESIGN_REQUEST& request,
                                          bool every_eram) {
    const SAMPLE sample = load(samples_dir, request.device);
    auto design = std::make_unique<POF_SECTORS>();
    std::string part = request.part;
    if (part.empty() && sample.device.part_size() > 0) part = sample.device.part(0).name();
    design->set_device_name(part);
    design->set_creator(CREATOR);
    design->set_comment("sample design of " + request.device + ", seed " + std::to_string(request.seed));
    design->set_layout_device(request.device);
    add_layouts(*design, sample, every_eram);
    fill_sectors(*design, request);
    add_vsections(*design, sample, request);
    return design;
}

}  // namespace

std::unique_ptr<POF_SECTORS> build_sample_design(const std::string& samples_dir, const DESIGN_REQUEST& request) {
    return build_design(samples_dir, request, false);
}

std::unique_ptr<POF_SECTORS> build_sample_pr_design(const std::string& samples_dir, const DESIGN_REQUEST& request,
                                                    std::vector<SECTOR_PLACE>* region) {
    auto design = build_design(samples_dir, request, true);
    design->set_comment("sample PR design of " + request.device + ", seed " + std::to_string(request.seed));
    uint32_t core = 0;
    for (uint32_t i = 0; i < uint32_t(design->get_n_sectors()); ++i) {
        const POF_ITYPE_SECTOR_ID& id = design->get_type_sectors().get_type_sector(i).get_sector_id();
        const POF_ISECTOR& sector = design->get_sector(i);
        POF_ISECTION* cram = sector.get_section_of_type(CRAM_SECTION);
        if (id.get_type_name() != "core" || cram == nullptr) {
            for (const auto& [type, section] : sector.get_sections())
                std::fill_n(section->get_data(), section->get_type_section().get_num_bytes(), 0);
            continue;
        }
        const bool in_region = core++ % 2 == 0;
        if (in_region && region != nullptr) region->push_back({id.get_x1(), id.get_x0()});
        keep_pr_region(*cram, sector.get_section_of_type(ERAM_SECTION), in_region);
    }
    return design;
}

std::string sample_device_family(const std::string& samples_dir, const std::string& device) {
    return read_text<DEVICE>(samples_dir + "/" + device + ".txtpb").family();
}

std::string write_sample_design(POF_SECTORS& design, const std::string& path) {
    ZRL_ZOFSTREAM stream;
    stream.open(path, std::ios::out | std::ios::binary, true, nullptr, 16, -1, true);
    std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
    POF_IO_FACTORY* io = pof_get_io_factory();
    if (!io->write_sof(transport.get(), &design, 0, 0, 0xFFFFFFFF)) return io->get_error_message();
    return {};
}

}  // namespace ruroze_samples
