// Writes the seed inputs of the fuzz targets that the sample designs and their bitstreams do not
// give: hostile designs, firmware images and a certificate, key files, writeback messages, expressions
// and the shipped descriptions. The bitstream seeds must be there
// already; the first one is also signed.
//
//   make_fuzz_seeds SEED_DIR PROGRAMMER_DIR
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "fuzz/fuzz_support.h"
#include "host/msg/pgm_common_msg.h"
#include "host/settings/host_settings.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/security/signing.h"

namespace fs = std::filesystem;

namespace {

using BYTES = std::vector<unsigned char>;

// The first byte of a keys seed chooses its reader, in the order of the keys target.
enum KEY_READER : uint8_t { ZKY_FILE, ZKY_IN_DESCRIPTOR, ZEK_FILE, KEY_LIST, PEM_FILE };

BYTES read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const BYTES& bytes, int prefix = -1) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (prefix >= 0) out.put(char(prefix));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text, int prefix = -1) {
    write_file(path, BYTES(text.begin(), text.end()), prefix);
}

// Every member of every firmware archive.
void firmware_seeds(const fs::path& out, const fs::path& programmer) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(programmer / "firmware")) {
        if (entry.path().extension() != ".zip") continue;
        std::vector<PGM_COMMON_ZIP_FILE*> files;
        const std::string error = PGM_COMMON_ZIP::get_files(entry.path().string(), files);
        if (!error.empty()) throw std::runtime_error(error);
        for (const auto* file : files)
            if (file->size > 0)
                write_file(out / ("member_" + std::to_string(count++)), BYTES(file->data, file->data + file->size));
        PGM_COMMON_ZIP::delete_files(files);
    }
}

struct KEYS {
    std::string root_private, root_public, signer_private, signer_public, zky;
};

// A root key, a signing key and a chain of the two, made by the library's own signing job.
KEYS make_keys(const fs::path& work) {
    KEYS keys{(work / "root.pem").string(), (work / "root_public.pem").string(), (work / "signer.pem").string(),
              (work / "signer_public.pem").string(), (work / "chain.zky").string()};
    RUROZE_BITSTREAM_SIGNING(keys.root_private, "", 0).make_private_pem("secp384r1");
    RUROZE_BITSTREAM_SIGNING(keys.root_public, "", 0).make_public_pem(keys.root_private);
    RUROZE_BITSTREAM_SIGNING(keys.signer_private, "", 0).make_private_pem("secp384r1");
    RUROZE_BITSTREAM_SIGNING(keys.signer_public, "", 0).make_public_pem(keys.signer_private);
    RUROZE_BITSTREAM_SIGNING(keys.zky, "", 0).make_root("tolven", keys.root_public, 0);
    RUROZE_BITSTREAM_SIGNING(keys.zky, "", 0)
        .append_key(keys.zky, keys.root_private, keys.signer_public, 0x10006, 0xFFFFFFFF);
    return keys;
}

void key_seeds(const fs::path& out, const fs::path& work, const KEYS& keys) {
    write_file(out / "chain", read_file(keys.zky), ZKY_FILE);
    write_file(out / "chain_in_descriptor", read_file(keys.zky), ZKY_IN_DESCRIPTOR);
    const std::string zek = (work / "keys.zek").string();
    RUROZE_ENCRYPTION_KEY(zek, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
                          ruroze_fuzz::KEY_PASSWORD, 3, 16, 1);
    write_file(out / "zek", read_file(zek), ZEK_FILE);
    write_text(out / "key_list",
               "alpha\t00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF\n\n"
               "beta#1\t0F0E0D0C0B0A09080706050403020100F0E0D0C0B0A090807060504030201000\r\n",
               KEY_LIST);
    write_file(out / "pem_private", read_file(keys.root_private), PEM_FILE);
    write_file(out / "pem_public", read_file(keys.root_public), PEM_FILE);
}

// A signed copy of the first bitstream seed, and a signed certificate for the firmware target.
void signed_seeds(const fs::path& seeds, const fs::path& work, const KEYS& keys) {
    for (const auto& entry : fs::directory_iterator(seeds / "bitstream")) {
        if (entry.path().extension() != ".rbf") continue;
        const std::string copy = (work / "design.rbf").string(), signed_copy = (work / "signed.rbf").string();
        fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
        RUROZE_BITSTREAM_SIGNING(signed_copy, "", 0).sign(copy, keys.zky, keys.signer_private);
        write_file(seeds / "bitstream" / "signed.rbf", read_file(signed_copy));
        break;
    }
    const std::string cert = (work / "made.cert").string(), signed_cert = (work / "signed.cert").string();
    const unsigned char uid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const BYTES id(32, 0x31);
    RUROZE_BITSTREAM_SIGNING(cert, "", 0).make_cert(uid, 8, 0x100, nullptr, {id.data()}, 32, false, "");
    write_file(seeds / "firmware" / "certificate", read_file(cert));
    RUROZE_BITSTREAM_SIGNING(signed_cert, "", 0).sign(cert, keys.zky, keys.signer_private);
    write_file(seeds / "firmware" / "signed_certificate", read_file(signed_cert));
}

// Entries on the sectors of the sample device kx5 (4 x 4 sectors).
void writeback_seeds(const fs::path& out) {
    PB::WRITEBACK wb;
    wb.set_part("TV5X040A");
    for (uint32_t i = 0; i < 4; ++i) {
        auto* regscan = wb.add_regscan();
        regscan->set_location((i << 8) | (1 << 4) | 1);
        regscan->set_value(i % 2 == 0);
    }
    auto* m20k = wb.add_m20k();
    m20k->set_location((3 << 4) | 3);
    m20k->set_data(std::string(2560, '\x5A'));
    auto* lutram = wb.add_lutram();
    lutram->set_location((1 << 24) | (2 << 8) | (1 << 4) | 2);
    lutram->set_data(std::string(4, '\x33'));
    const std::string wire = wb.SerializeAsString();
    write_text(out / "message.wbf", wire);
    std::string text;
    google::protobuf::TextFormat::PrintToString(wb, &text);
    write_text(out / "message.wbftxt", text);
}

void expression_seeds(const fs::path& out) {
    const char* const texts[] = {
        "CVP",
        "~CVP",
        "DDR=1",
        "HPS_PRESENT & ~HPS_HOLD",
        "PROTECT_FPGA|PROTECT_HPS&DDR",
        "(CVP|COND)&HPS_FIRST",
        "~(CVP|COND)",
        "((CVP)|(COND))",
        "\tPROTECT_CVP  =  0x10 ",
        "a|b",
        "~a & (b ^ c)",
        "(a ~| b) ~& c",
        "((a|b)&(c~^d))|~e",
        "A|@cram=pmsf:x",
    };
    int count = 0;
    for (const char* text : texts) write_text(out / ("expression_" + std::to_string(count++)), text);
}

// The wire form of the sector directory, written by hand: the writer never makes these.
void put_varint(std::string& out, uint64_t value) {
    for (; value >= 0x80; value >>= 7) out.push_back(char(value | 0x80));
    out.push_back(char(value));
}
void put_field(std::string& out, uint32_t field, uint64_t value) {
    put_varint(out, uint64_t(field) << 3);
    put_varint(out, value);
}
void put_message(std::string& out, uint32_t field, const std::string& bytes) {
    put_varint(out, uint64_t(field) << 3 | 2);
    put_varint(out, bytes.size());
    out += bytes;
}

// A design whose CRC is right, with one core sector of sections of the given sizes and types 0, 1, ...
// (the last one's type repeats the one before when repeat is set), and data_size bytes of sector data.
BYTES declared_design(const std::vector<uint32_t>& sizes, bool repeat, uint32_t data_size) {
    constexpr uint32_t SECTOR_TYPE_NAME = 1, SECTOR_SECTIONS = 6, SECTION_TYPE = 1, SECTION_NUM_BYTES = 5;
    constexpr uint32_t DIRECTORY_SECTORS = 2;
    constexpr uint16_t DEVICE = 2, DIRECTORY = 54, SECTOR_DATA = 58;
    std::string sector;
    put_message(sector, SECTOR_TYPE_NAME, "core");
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string section;
        put_field(section, SECTION_TYPE, repeat && i + 1 == sizes.size() && i > 0 ? i - 1 : i);
        if (sizes[i] != 0) put_field(section, SECTION_NUM_BYTES, sizes[i]);
        put_message(sector, SECTOR_SECTIONS, section);
    }
    std::string directory;
    put_message(directory, DIRECTORY_SECTORS, sector);
    const uint8_t header[] = {'S', 'O', 'F', 0, 0, 0, 1, 0};
    std::vector<ruroze_fuzz::PACKET> packets = {{DEVICE, {'F', 'U', 'Z', 'Z'}},
                                                {DIRECTORY, BYTES(directory.begin(), directory.end())}};
    if (data_size != 0) packets.push_back({SECTOR_DATA, BYTES(data_size, 0x5A)});
    return ruroze_fuzz::design_container(header, packets);
}

// Designs that a reader must refuse in memory about their size and time linear in it: a directory that
// declares far more than the sector data hold, and a sector of so many sections that comparing every
// pair of them would take minutes. Each stays below the fuzzer's largest input.
void hostile_design_seeds(const fs::path& out) {
    constexpr uint32_t LARGEST = 0xFFFFFFFF;
    write_file(out / "huge_section.sof", declared_design({0x60000000}, false, 16));
    write_file(out / "huge_sections.sof", declared_design({LARGEST, LARGEST, LARGEST, LARGEST}, false, 16));
    constexpr size_t MANY = 170000;
    write_file(out / "many_sections.sof", declared_design(std::vector<uint32_t>(MANY, 0), true, 0));
}

void description_seeds(const fs::path& out, const fs::path& programmer) {
    for (const auto& entry : fs::directory_iterator(programmer / "xml"))
        if (entry.path().extension() == ".xml")
            fs::copy_file(entry.path(), out / entry.path().filename(), fs::copy_options::overwrite_existing);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds SEED_DIR PROGRAMMER_DIR\n");
        return 2;
    }
    try {
        const fs::path seeds = argv[1], programmer = argv[2];
        PGM_COMMON_MSG::set_sink([](int, unsigned int, const std::string&) {});
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, programmer.string() + "/");
        HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", std::to_string(ruroze_fuzz::KEY_ITERATIONS));
        const fs::path work = seeds / "work";
        for (const char* folder : {"firmware", "keys", "writeback", "expression", "description", "work"})
            fs::create_directories(seeds / folder);
        hostile_design_seeds(seeds / "sof");
        firmware_seeds(seeds / "firmware", programmer);
        const KEYS keys = make_keys(work);
        key_seeds(seeds / "keys", work, keys);
        signed_seeds(seeds, work, keys);
        writeback_seeds(seeds / "writeback");
        expression_seeds(seeds / "expression");
        description_seeds(seeds / "description", programmer);
        fs::remove_all(work);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
