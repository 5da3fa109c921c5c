// Signing whole files: bitstreams, CMF sections, certificates and archives of CMF sections.

#include <cstring>
#include <memory>

#include "host/common/pgm_common.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

namespace {

using block_4k::_4K_SIZE_;

// Extension codes of match_extension over SIGNED_EXTENSIONS, and the file kinds they stand for.
const std::vector<std::string> SIGNED_EXTENSIONS = {".rbf", ".cmf", ".zip", ".cert"};
constexpr uint32_t RBF_EXTENSION = 1;
constexpr uint32_t CMF_EXTENSION = 2;
constexpr uint32_t ZIP_EXTENSION = 4;
constexpr uint32_t CERT_EXTENSION = 8;
constexpr uint8_t BITSTREAM_FILE = 0;
constexpr uint8_t CMF_FILE = 1;
constexpr uint8_t CERT_FILE = 2;

// File types that the analyser reports.
constexpr unsigned char ANALYSED_CMF = 1;
constexpr unsigned char ANALYSED_MAIN = 2;
constexpr unsigned char ANALYSED_CMF_AND_MAIN = 3;
constexpr unsigned char ANALYSED_CERT = 8;

// The analysis threads: signing reads the hash chains once.
constexpr unsigned int ANALYSIS_THREADS = 1;
constexpr const char* CMF_MEMBER_EXTENSION = ".cmf";

std::string family_of(const RUROZE_ZKY_READER& reader) {
    return reader.get_info()->multi_root ? "riverstone" : "tolven";
}

bool block_size_fits(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.size == _4K_SIZE_ ||
           (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK && block.size > 2 * _4K_SIZE_ && block.size % _4K_SIZE_ == 0) ||
           (block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK && block.size == 2 * _4K_SIZE_);
}

// The section type of a main descriptor, up to its first zero byte.
std::string section_name(const unsigned char* main_descriptor) {
    const char* name = reinterpret_cast<const char*>(main_descriptor + section_descriptor::TYPE);
    return {name, strnlen(name, section_descriptor::TYPE_SIZE)};
}

// Frees the members of an archive that nobody has taken over.
struct ZIP_MEMBERS {
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    ~ZIP_MEMBERS() { PGM_COMMON_ZIP::delete_files(files); }
};

// Unregisters and deletes the signing key.
struct SIGNING_KEY_OWNER {
    RUROZE_PRIVATE_SIGNING_KEY* key;
    ~SIGNING_KEY_OWNER() {
        ruroze_untrack_object_if_known(key);
        delete key;
    }
};

void check_file_type(uint8_t job_type, unsigned char file_type) {
    if (job_type == CMF_FILE)
        RUROZE_CHECK(file_type == ANALYSED_CMF, "file_type == 1");
    else if (job_type == CERT_FILE)
        RUROZE_CHECK(file_type == ANALYSED_CERT, "file_type == 8");
    else
        RUROZE_CHECK(file_type == ANALYSED_MAIN || file_type == ANALYSED_CMF_AND_MAIN,
                     "file_type == 2 || file_type == 3");
}

}  // namespace

void RUROZE_BITSTREAM_SIGNING::sign(const std::string& input, const std::string& zky, const std::string& private_pem) {
    RUROZE_CHECK(!zky.empty() && !private_pem.empty(), "!zky.empty() && !private_pem.empty()");
    refuse_output_over({{"ZKY file", zky}, {"private key file", private_pem}});
    const uint32_t extension = PGM_COMMON::match_extension(input, SIGNED_EXTENSIONS);
    RUROZE_CHECK(extension != 0 && extension == PGM_COMMON::match_extension(m_output_file, SIGNED_EXTENSIONS),
                 "extenstion_index != 0 && extenstion_index == PGM_COMMON::match_extension(m_output_file, "
                 "{\".rbf\", \".cmf\", \".zip\", \".cert\"})");
    switch (extension) {
        case RBF_EXTENSION: m_file_type = BITSTREAM_FILE; break;
        case CMF_EXTENSION: m_file_type = CMF_FILE; break;
        case CERT_EXTENSION: m_file_type = CERT_FILE; break;
        default:
            RUROZE_CHECK(extension == ZIP_EXTENSION, "extenstion_index == 4");
            m_file_type = BITSTREAM_FILE;
            sign_archive(input, zky, private_pem);
            return;
    }
    sign_bitstream(input, zky, private_pem);
}

void RUROZE_BITSTREAM_SIGNING::sign_archive(const std::string& input, const std::string& zky,
                                            const std::string& private_pem) {
    const RUROZE_ZKY_READER reader(zky, true, 0);
    const SIGNING_KEY_OWNER key{read_private_key_and_match_zky(reader, private_pem, 1)};
    ZIP_MEMBERS members;
    const std::string error = PGM_COMMON_ZIP::get_files(input, members.files);
    RUROZE_CHECK(error.empty(), error.c_str());
    // The archive service has no text for an archive that holds nothing, and every failure needs one.
    RUROZE_CHECKF(!members.files.empty(), "Zip %s holds no file", input.c_str());
    const size_t extension = std::strlen(CMF_MEMBER_EXTENSION);
    for (PGM_COMMON_ZIP_FILE* file : members.files) {
        const std::string& name = file->name;
        if (name.size() <= extension || name.compare(name.size() - extension, extension, CMF_MEMBER_EXTENSION) != 0)
            continue;
        signing_detail::info(0, "Signing %s", name.c_str());
        RUROZE_CHECK(file->data != nullptr && file->size > 2 * _4K_SIZE_ && file->size % _4K_SIZE_ == 0,
                     "file->data != NULL && (file->size > (_4K_SIZE_ * 2)) && ((file->size % _4K_SIZE_) == 0)");
        RUROZE_CMF_INFO cmf_info;
        RUROZE_BITSTREAM_ANALYZER::analyze_cmf(file->data, file->size, family_of(reader), cmf_info, true);
        unsigned char* block0 = file->data;
        unsigned char* descriptor = file->data + _4K_SIZE_;
        RUROZE_CHECKF(sign_descriptor(descriptor, "CMF", block0, reader, *key.key, "", false),
                      "Fail to sign %s due to the specified permission in PEM does not match with CMF main section",
                      m_output_file.c_str());
        RUROZE_COMMON::update_signature_block(block0, descriptor, 0, {});
    }
    const std::string written = PGM_COMMON_ZIP::add_files(members.files, m_output_file, true, true);
    RUROZE_CHECK(written.empty(), written.c_str());
}

void RUROZE_BITSTREAM_SIGNING::sign_bitstream(const std::string& input, const std::string& zky,
                                              const std::string& private_pem) {
    signing_detail::info(0, "%s", "");
    signing_detail::info(0, "Signing input: %s", input.c_str());
    signing_detail::info(0, "Signing output: %s", m_output_file.c_str());
    const RUROZE_ZKY_READER reader(zky, true, 1);
    SIGNING_KEY_OWNER key{read_private_key_and_match_zky(reader, private_pem, 2)};

    std::vector<RUROZE_BITSTREAM_BLOCK> bitstream;
    const RUROZE_BLOCK_LIST_GUARD guard(bitstream);
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM_SHA_256;
    unsigned char file_type = 0;
    RUROZE_CERT_INFO cert_info;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(input, family_of(reader), ANALYSIS_THREADS, bitstream, hash, true,
                                                 true, &file_type, &cert_info);
    check_file_type(m_file_type, file_type);
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    RUROZE_CHECK(
        hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384 || file_type == ANALYSED_CERT,
        "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384 || file_type == 8");

    bool in_main = false;
    bool in_signature = false;
    std::string name;
    bool signed_any = false;
    for (size_t i = 0; i < bitstream.size(); ++i) {
        RUROZE_BITSTREAM_BLOCK& block = bitstream[i];
        RUROZE_CHECK(block_size_fits(block),
                     "bitstream.front().size == _4K_SIZE_ || (bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK "
                     "&& bitstream.front().size > (2 * _4K_SIZE_) && (bitstream.front().size % _4K_SIZE_) == 0) || "
                     "(bitstream.front().type == RUROZE_CPU_BISTREAM_CERT_BLOCK && bitstream.front().size == (2 * "
                     "_4K_SIZE_))");
        const bool cmf = block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK;
        const bool cert = block.type == RUROZE_CPU_BISTREAM_CERT_BLOCK;
        if (cmf || cert) {
            RUROZE_CHECK(i == 0, "new_bitstream.size() == 0");
            if (cert)
                RUROZE_CHECK(m_file_type == CERT_FILE,
                             "bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK || m_file_type == 2");
            if (cmf && m_file_type == BITSTREAM_FILE) continue;
            RUROZE_CHECK(bitstream.size() == 1, "bitstream.size() == 1");
            unsigned char* block0 = block.data;
            unsigned char* descriptor = block.data + _4K_SIZE_;
            signed_any |= sign_descriptor(descriptor, cmf ? "CMF" : "CERT", block0, reader, *key.key,
                                          cert ? cert_info.cert_name : "", cert && cert_info.has_root_hash);
            RUROZE_COMMON::update_signature_block(block0, descriptor, 0, {});
        } else if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(in_main == in_signature, "is_section_main_descriptor == is_section_signature_descriptor");
            name = section_name(block.data);
            in_main = true;
            in_signature = false;
        } else if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(in_main && !in_signature, "is_section_main_descriptor && !is_section_signature_descriptor");
            RUROZE_CHECK(i > 0, "new_bitstream.size()");
            unsigned char* block0 = bitstream[i - 1].data;
            signed_any |= sign_descriptor(block.data, name, block0, reader, *key.key, "", false);
            RUROZE_COMMON::update_signature_block(nullptr, block.data, 0, {});
            in_signature = true;
        } else {
            RUROZE_CHECK(in_main && in_signature, "is_section_main_descriptor && is_section_signature_descriptor");
        }
    }
    RUROZE_CHECK(signed_any,
                 "No main section is signed due to the specified permission in PEM does not match with any main "
                 "section in the input data");

    std::vector<RUROZE_FILE_PIECE> pieces;
    pieces.reserve(bitstream.size());
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream) pieces.push_back({block.data, block.size});
    // The output may be the input: it is replaced only once the whole file is written.
    const std::string error = write_file_pieces(m_output_file, pieces, RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(error.empty(), "Output file %s is not good", m_output_file.c_str());
}
