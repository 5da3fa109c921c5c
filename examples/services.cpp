// The library's classes beside RUROZE_MGR, as a host uses them: the settings, the analyser object on a
// bitstream, ECDSA signing and verification with PEM key files, and AES through the encryption
// routines. Prints what it found; any failure ends with status 1.
//
//   services BITSTREAM.rbf FAMILY PRIVATE.pem PUBLIC.pem DIGEST SIGNATURE.der
//
// DIGEST holds the SHA-384 of the bitstream, made by another tool; SIGNATURE.der receives the
// signature of that digest in the DER form that other tools verify. What a user may get wrong (an
// input that is not there, a file that is no bitstream, an unknown family, a digest file that holds
// no digest, a signature file that is one of the inputs) is answered first, in the user's words.
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "ruroze/bitstream_analyzer.h"
#include "ruroze/common_dev.h"
#include "ruroze/common_encryption.h"
#include "ruroze/settings.h"
#include "ruroze/signing_key.h"

namespace {

using BYTES = std::vector<unsigned char>;

constexpr uintmax_t BLOCK_SIZE = 4096;

// The inputs by their place among the arguments, with what each is.
const struct {
    int argument;
    const char* what;
} INPUTS[] = {{1, "the bitstream"}, {3, "the private key"}, {4, "the public key"}, {5, "the digest"}};
constexpr int SIGNATURE_ARGUMENT = 6;

// Why a named input cannot be read, in a user's words; empty when it can.
std::string input_fault(const std::string& path) {
    std::error_code error;
    const auto kind = std::filesystem::status(path, error);
    if (!std::filesystem::exists(kind)) return path + ": no such file";
    if (!std::filesystem::is_regular_file(kind)) return path + ": not a file";
    return "";
}

// An RBF file is a whole number of 4 KB blocks.
std::string bitstream_fault(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    if (strcasecmp(extension.c_str(), ".rbf") != 0) return path + ": not a bitstream (an .rbf file)";
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (size == 0 || size % BLOCK_SIZE != 0)
        return path + ": not a bitstream: its " + std::to_string(size) + " bytes are no whole number of 4 KB blocks";
    return "";
}

// The analyser takes a family of the library by its short name.
std::string family_fault(const std::string& family) {
    if (family.empty() || !RUROZE_COMMON_DEV::family_is_tolven_base_flow(family))
        return "unknown family \"" + family + "\"";
    const std::string short_name = RUROZE_COMMON_DEV::simplify_family_name(family);
    if (short_name != family) return "family \"" + family + "\" is named " + short_name + " here";
    return "";
}

// The digest of the signature: SHA-256, SHA-384 or SHA-512.
std::string digest_fault(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (size == 32 || size == 48 || size == 64) return "";
    return path + ": holds " + std::to_string(size) +
           " bytes, not a digest (32, 48 or 64 bytes: SHA-256, SHA-384 or SHA-512)";
}

// Written last, the signature file would destroy the input that it names, under any name (the same
// device and inode).
std::string signature_file_fault(char** argv) {
    std::error_code error;
    for (const auto& input : INPUTS)
        if (std::filesystem::equivalent(argv[input.argument], argv[SIGNATURE_ARGUMENT], error))
            return std::string(argv[SIGNATURE_ARGUMENT]) + ": is " + input.what +
                   " itself; name another signature file";
    return "";
}

// What keeps the arguments from being used, in a user's words; empty when nothing does. The inputs are
// named first, so that a missing one is not met as the check that fails on it.
std::string arguments_fault(char** argv) {
    for (const auto& input : INPUTS)
        if (const std::string fault = input_fault(argv[input.argument]); !fault.empty()) return fault;
    if (const std::string fault = bitstream_fault(argv[1]); !fault.empty()) return fault;
    if (const std::string fault = family_fault(argv[2]); !fault.empty()) return fault;
    if (const std::string fault = digest_fault(argv[5]); !fault.empty()) return fault;
    return signature_file_fault(argv);
}

BYTES read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return BYTES(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const BYTES& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

// An array that the library handed out registered with its memory tracker: unregistered, then freed.
template <class T>
void release(T* array) {
    RUROZE_SETTING_MGR::delete_mem_ptr(array, true, __FILE__, __LINE__);
    delete[] array;
}

// One DER INTEGER of a big-endian number: no leading zero bytes, but one where the top bit is set.
BYTES der_integer(const unsigned char* number, size_t size) {
    while (size > 1 && number[0] == 0) ++number, --size;
    BYTES out{0x02};
    const bool pad = (number[0] & 0x80) != 0;
    out.push_back(static_cast<unsigned char>(size + (pad ? 1 : 0)));
    if (pad) out.push_back(0);
    out.insert(out.end(), number, number + size);
    return out;
}

// r then s as the DER sequence of two integers; short enough for one length byte on these curves.
BYTES der_signature(const BYTES& rs) {
    const size_t half = rs.size() / 2;
    const BYTES r = der_integer(rs.data(), half);
    const BYTES s = der_integer(rs.data() + half, half);
    BYTES out{0x30, static_cast<unsigned char>(r.size() + s.size())};
    out.insert(out.end(), r.begin(), r.end());
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// A setting read, changed and read back, then restored.
void use_settings() {
    const uint32_t offset = RUROZE_SETTING_MGR::get_info_offset();
    RUROZE_SETTING_MGR::set_info_offset(offset + 2);
    require(RUROZE_SETTING_MGR::get_info_offset() == offset + 2, "the message offset did not change");
    RUROZE_SETTING_MGR::set_info_offset(offset);
    std::printf("settings: message offset %u, assertion mode %s\n", offset,
                RUROZE_SETTING_MGR::get_assertion() ? "on" : "off");
}

// The analyser object on the file, then the integrity check that reads it as the device would. A file
// that the analyser cannot read is named, with the check that it failed.
void analyse(const std::string& rbf, const std::string& family) {
    RUROZE_BITSTREAM_INFO info;
    try {
        RUROZE_BITSTREAM_ANALYZER analyzer(rbf, family, 2, false, false, true);
        analyzer.get_bitstream_info(info);
        require((analyzer.get_file_type() & 2) != 0, "the analyser found no main section");
    } catch (const std::exception& error) {
        throw std::runtime_error(rbf + ": not a " + family + " bitstream that the analyser reads (" + error.what() +
                                 ")");
    }
    require(info.valid, "the analyser read no main descriptor");
    const std::string fault = RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(rbf, 0);
    require(fault.empty(), fault.c_str());
    std::printf("analysis: usercode 0x%08X, checksum 0x%08X, integrity OK\n", info.usercode, info.checksum);
}

// Signs the digest with the private key, verifies the signature against the data with the public key
// (which hashes the data itself), and leaves the signature for another verifier.
void sign(const BYTES& data, const std::string& private_pem, const std::string& public_pem, const BYTES& digest,
          const std::string& signature_file) {
    const RUROZE_PRIVATE_SIGNING_KEY private_key(private_pem, nullptr, 0);
    const RUROZE_PUBLIC_SIGNING_KEY public_key(public_pem, 0);
    private_key.match_key(public_key, 0, "");
    BYTES rs(2 * private_key.get_byte_size());
    private_key.sign(digest.data(), uint32_t(digest.size()), rs.data());
    public_key.verify(data.data(), uint32_t(data.size()), uint32_t(digest.size()), rs.data(), uint32_t(rs.size()), 0);
    write_file(signature_file, der_signature(rs));
    std::printf("signing: %u-byte signature verified with the public key\n", unsigned(rs.size()));
}

// One 4 KB block through AES-256 in counter mode and back.
void encrypt_block() {
    BYTES block(4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
    RUROZE_KEY key;
    for (uint32_t i = 0; i < key.key_size; ++i) key.key[i] = static_cast<unsigned char>(0xA0 + i);
    for (uint32_t i = 0; i < key.iv_size; ++i) key.iv[i] = static_cast<unsigned char>(i);
    uint32_t cipher_size = 0;
    unsigned char* cipher = RUROZE_COMMON_ENCRYPTION::encrypt(RUROZE_COMMON_AES_CTR_MODE, block.data(), 4096, &key,
                                                              cipher_size, 0, false, 0, 0, nullptr, 0);
    const bool changed = cipher_size == block.size() && std::memcmp(cipher, block.data(), block.size()) != 0;
    uint32_t plain_size = 0;
    unsigned char* plain =
        RUROZE_COMMON_ENCRYPTION::decrypt(RUROZE_COMMON_AES_CTR_MODE, cipher, cipher_size, key.key, key.key_size * 8,
                                          key.iv, key.iv_size, plain_size, 0, false, 0, 0);
    const bool back = plain_size == block.size() && std::memcmp(plain, block.data(), block.size()) == 0;
    release(cipher);
    release(plain);
    require(changed, "encryption left the block as it was");
    require(back, "decryption did not give the block back");
    std::printf("encryption: a %u-byte block encrypted and decrypted\n", unsigned(block.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: services BITSTREAM.rbf FAMILY PRIVATE.pem PUBLIC.pem DIGEST SIGNATURE.der\n");
        return 2;
    }
    // A failed check comes back as an exception with its text rather than ending in the host's report.
    RUROZE_SETTING_MGR::set_assertion(false);
    try {
        if (const std::string fault = arguments_fault(argv); !fault.empty()) throw std::runtime_error(fault);
        use_settings();
        analyse(argv[1], argv[2]);
        sign(read_file(argv[1]), argv[3], argv[4], read_file(argv[5]), argv[SIGNATURE_ARGUMENT]);
        encrypt_block();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "services: %s\n", error.what());
        return 1;
    }
    return 0;
}
