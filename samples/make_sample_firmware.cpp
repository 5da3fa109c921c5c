// Makes the firmware archive of each sample device in the programmer folder's firmware/ folder: for
// both digest kinds a CMF image ("main.cmf") and every official ".fw" firmware, under
// "<device>/<digest kind>/". A second archive of each device, "<family>_<device>_next.zip", is a later
// release: another CMF version and build words and other firmware contents, with the same identity,
// data-structure hashes and digest kinds, as a firmware update brings them. Each image is made the way the suite makes
// it, so that it passes the analyser: the CMF's descriptor block and signature descriptor carry their sums, CRC and
// digests, and each firmware is a FIXED unit (with the name comment), DC0 and DC1 data units and the manifest.
//
//   make_sample_firmware PROGRAMMER_DIR device=FILE...

#include <google/protobuf/text_format.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "sample_device.pb.h"

namespace {

using ruroze_samples::DEVICE;
using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;

// The CMF image: descriptor block, signature descriptor, one block of body.
constexpr uint32_t CMF_BLOCKS = 3;
constexpr uint32_t DESCRIPTOR_VERSION = 1;
constexpr uint32_t LITE_FORMAT = 0x00;
constexpr uint32_t FULL_FORMAT = 0x10;
constexpr uint32_t RIVERSTONE_FORMAT = 0x20;
// Facts that the firmware tools copy from one CMF to another: distinct per field and per device.
constexpr uint32_t COPIED_FACTS[] = {0x42C, 0x430, 0x560};

// What differs between the two releases of a device's firmware.
struct RELEASE {
    const char* suffix;  // of the archive's name
    uint32_t cmf_version;
    uint32_t build_shift;      // added to the build words at 0x42C and 0x430
    unsigned char body_fill;   // of the CMF's body
    unsigned char data_shift;  // added to the bytes of the firmware's data units
};
constexpr RELEASE RELEASES[] = {{"", 0x13030000, 0, 0xC3, 0}, {"_next", 0x13040000, 0x100, 0x3C, 0x80}};
constexpr uint32_t BUILD_WORDS[] = {0x42C, 0x430};

// A firmware: its FIXED action and the two data units after the FIXED unit.
constexpr uint32_t FIXED_ACTION_SIZE = 24;
constexpr uint32_t FIXED_ID = 8;
constexpr const char* NAME_HASH = "NameHash:";

[[noreturn]] void fail(const std::string& text) {
    throw std::runtime_error(text);
}

DEVICE read_device(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    DEVICE device;
    if (!in || !google::protobuf::TextFormat::ParseFromString(text.str(), &device)) fail("cannot read " + path);
    return device;
}

uint32_t cmf_format(const DEVICE& device) {
    if (device.family() == "riverstone") return RIVERSTONE_FORMAT;
    return device.sdm_feature() == "LITE" ? LITE_FORMAT : FULL_FORMAT;
}

uint32_t byte_sum(const unsigned char* data, uint32_t size) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) sum += data[i];
    return sum;
}

void put_digest(unsigned char* to, const unsigned char* data, uint32_t size, uint32_t width) {
    unsigned char* sha = PGM_COMMON::get_block_sha(data, size, width);
    if (sha == nullptr) fail("no digest");
    std::copy(sha, sha + width, to);
    delete[] sha;
}

// The newest data-structure hash that the assembler serves for the device.
uint32_t newest_datastructure_hash(const DEVICE& device) {
    const auto* rows = RUROZE_COMMON_FIRMWARE::get_firmware_compatible_check_list(device.name(), device.family());
    if (rows == nullptr || rows->empty()) fail("no compatibility list for " + device.name());
    return static_cast<uint32_t>(rows->back().hashes.front());
}

BYTES make_cmf(const DEVICE& device, PGM_COMMON_XML_ENUM hash, const RELEASE& release) {
    BYTES image(CMF_BLOCKS * BLOCK, 0);
    unsigned char* cmf = image.data();
    const uint32_t format = cmf_format(device);
    put_dword(cmf, section_magic::CMF);
    put_dword(cmf + cmf_descriptor::FORMAT, format);
    put_dword(cmf + cmf_descriptor::JTAG_ID, device.jtag_id());
    put_dword(cmf + cmf_descriptor::JTAG_MASK, device.jtag_mask());
    unsigned char* descriptor = cmf + section_descriptor::CMF_DESCRIPTOR;
    put_dword(descriptor + section_descriptor::MAGIC, section_magic::DESCRIPTOR);
    put_dword(descriptor + section_descriptor::VERSION, DESCRIPTOR_VERSION);
    put_dword(descriptor + section_descriptor::SIZE, uint32_t(image.size()));
    std::copy_n("CMF", 3, descriptor + section_descriptor::TYPE);
    put_dword(cmf + cmf_descriptor::VERSION, release.cmf_version);
    put_dword(cmf + cmf_descriptor::HASH, newest_datastructure_hash(device));
    put_dword(cmf + cmf_descriptor::DIGEST_KIND, hash == PGM_COMMON_XML_ENUM_SHA_384 ? 1 : 0);
    for (const uint32_t offset : COPIED_FACTS) put_dword(cmf + offset, (offset << 16) | device.device_number());
    for (const uint32_t offset : BUILD_WORDS) put_dword(cmf + offset, get_dword(cmf + offset) + release.build_shift);
    std::fill(cmf + 2 * BLOCK, cmf + 3 * BLOCK, release.body_fill);

    put_dword(cmf + cmf_descriptor::FIRST_SUM, byte_sum(cmf, cmf_descriptor::FIRST_SUM));
    put_dword(cmf + cmf_descriptor::CRC,
              ~PGM_COMMON::msb_calculate_crc32(cmf, 0, cmf_descriptor::CRC_BYTES * 8, block_4k::CRC_INITIAL,
                                               block_4k::CRC_POLYNOMIAL, true));
    put_dword(cmf + cmf_descriptor::SECOND_SUM, byte_sum(cmf, cmf_descriptor::SECOND_SUM));
    put_digest(cmf + cmf_descriptor::DIGEST, cmf, cmf_descriptor::DIGEST, format == LITE_FORMAT ? 48 : 64);
    // An unsigned signature descriptor: the digest of block 0, no chains, sealed.
    RUROZE_COMMON::update_signature_block(cmf, cmf + BLOCK, 0, {});
    return image;
}

void add_record(std::vector<RUROZE_BITSTREAM_BLOCK>& records, RUROZE_BISTREAM_BLOCK_TYPE type, const BYTES& bytes) {
    records.emplace_back(type, bytes.data(), uint32_t(bytes.size()));
}

// A COMMENT action whose text names the firmware by the digest of its file name.
BYTES name_comment(const std::string& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const std::string text = NAME_HASH + RUROZE_COMMON::get_block_sha256_string(bytes, uint32_t(name.size()), true);
    const uint32_t size = 8 + ((uint32_t(text.size()) + 1 + 3) & ~3U);
    BYTES action(size, 0);
    put_dword(action.data(), get_enum_from_string("ACTION", "COMMENT_ACTION"));
    put_dword(action.data() + 4, size);
    std::copy(text.begin(), text.end(), action.begin() + 8);
    return action;
}

// The units of a firmware track, without the manifest.
BYTES make_firmware_units(const std::string& name, uint32_t id, PGM_COMMON_XML_ENUM hash, const RELEASE& release) {
    std::vector<RUROZE_BITSTREAM_BLOCK> records;
    RUROZE_BLOCK_LIST_GUARD guard(records);
    BYTES fixed(FIXED_ACTION_SIZE, 0);
    put_dword(fixed.data(), get_enum_from_string("ACTION", "FIXED_ACTION"));
    put_dword(fixed.data() + 4, FIXED_ACTION_SIZE);
    put_dword(fixed.data() + FIXED_ID, id);
    add_record(records, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, fixed);
    add_record(records, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, name_comment(name));
    add_record(records, RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK,
               BYTES(BLOCK, static_cast<unsigned char>(id + release.data_shift)));
    add_record(records, RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
               BYTES(BLOCK, static_cast<unsigned char>(~id + release.data_shift)));
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(records, 0, hash, false);
    RUROZE_BITSTREAM_FORMAT::firmware_resize_and_repack_data(records, BLOCK);
    BYTES units;
    for (const auto& record : records) units.insert(units.end(), record.data, record.data + record.size);
    return units;
}

std::string manifest(const std::string& stem, uint32_t id, const DEVICE& device) {
    std::string text;
    stl_sprintf(text, "[%s]\nFirmwareId=%d\nJTAGID=0x%08X\nPCFNAME=%s\nDataRouting=2 0 1\nBlocksToHash=1\n",
                stem.c_str(), int(id), device.jtag_id(), device.name().c_str());
    return text;
}

BYTES read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A ".fw" file: the units, then the manifest block that the firmware output appends.
BYTES make_firmware(const std::string& folder, const std::string& stem, uint32_t id, const DEVICE& device,
                    PGM_COMMON_XML_ENUM hash, const RELEASE& release) {
    const std::string path = folder + "/" + stem + ".fw";
    const BYTES units = make_firmware_units(stem + ".fw", id, hash, release);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(units.data()), std::streamsize(units.size()));
    RUROZE_COMMON_FIRMWARE::write_out_mfest(path, manifest(stem, id, device));
    BYTES image = read_bytes(path);
    std::remove(path.c_str());
    std::remove(PGM_COMMON::change_extension(path, ".fw", ".mfest").c_str());
    return image;
}

void add_member(std::vector<PGM_COMMON_ZIP_FILE*>& members, const std::string& name, const BYTES& bytes) {
    auto* member = new PGM_COMMON_ZIP_FILE;
    member->name = name;
    member->size = uint32_t(bytes.size());
    member->data = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), member->data);
    members.push_back(member);
}

void make_archive(const std::string& folder, const DEVICE& device, const RELEASE& release) {
    std::vector<PGM_COMMON_ZIP_FILE*> members;
    for (const auto hash : {PGM_COMMON_XML_ENUM_SHA_256, PGM_COMMON_XML_ENUM_SHA_384}) {
        uint32_t id = 0;
        for (const std::string& name : RUROZE_COMMON_FIRMWARE::official_firmware_names()) {
            const size_t dot = name.rfind('.');
            const std::string stem = name.substr(0, dot);
            const std::string extension = name.substr(dot);
            const std::string member =
                RUROZE_COMMON_FIRMWARE::get_firmware_member_path(device.name(), hash, stem, extension);
            if (extension == ".cmf")
                add_member(members, member, make_cmf(device, hash, release));
            else
                add_member(members, member, make_firmware(folder, stem, ++id, device, hash, release));
        }
    }
    const std::string zip = folder + "/" + device.family() + "_" + device.name() + release.suffix + ".zip";
    const std::string error = PGM_COMMON_ZIP::add_files(members, zip, true, true);
    if (!error.empty()) fail(error);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 2) fail("usage: make_sample_firmware PROGRAMMER_DIR device=FILE...");
        const std::string folder = std::string(argv[1]) + "/firmware";
        PGM_COMMON::create_folder(folder + "/");
        for (int i = 2; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg.rfind("device=", 0) != 0) fail("unknown argument " + arg);
            const DEVICE device = read_device(arg.substr(7));
            for (const RELEASE& release : RELEASES) make_archive(folder, device, release);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sample_firmware: %s\n", error.what());
        return 1;
    }
    return 0;
}
