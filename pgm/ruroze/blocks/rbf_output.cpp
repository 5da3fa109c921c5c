// Raw binary output of a block vector, and the identifier of a section's content.

#include <openssl/evp.h>

#include <memory>
#include <utility>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

constexpr uint32_t SECTION_SHA_SIZE = 32;

struct EVP_CONTEXT_FREE {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::vector<RUROZE_FILE_PIECE> ruroze_file_pieces(const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream) {
    std::vector<RUROZE_FILE_PIECE> pieces;
    // Room for a trailer, which a writer may add.
    pieces.reserve(bitstream.size() + 1);
    for (const auto& block : bitstream) pieces.push_back({block.data, block.size});
    return pieces;
}

void RUROZE_BITSTREAM_FORMAT::write_rbf(std::string path, std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, bool append) {
    ruroze_write_rbf(std::move(path), bitstream, {}, append ? RUROZE_WRITE_MODE::APPEND : RUROZE_WRITE_MODE::DIRECT);
}

void ruroze_write_rbf(std::string path, const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                      const std::vector<unsigned char>& trailer, RUROZE_WRITE_MODE mode) {
    PGM_COMMON::change_folder_slash(path);
    PGM_COMMON::create_folder(path);
    std::vector<RUROZE_FILE_PIECE> pieces = ruroze_file_pieces(bitstream);
    if (!trailer.empty()) pieces.push_back({trailer.data(), trailer.size()});
    const std::string error = write_file_pieces(path, pieces, mode);
    RUROZE_CHECKF(error.empty(), "RBF file %s is not good to write", path.c_str());
}

uint32_t RUROZE_BITSTREAM_FORMAT::get_section_hash(const std::vector<RUROZE_BITSTREAM_BLOCK>* bitstream,
                                                   uint32_t start) {
    RUROZE_CHECK(bitstream != nullptr, "bitstream != NULL");
    if (start >= bitstream->size()) return 0;
    const std::unique_ptr<EVP_MD_CTX, EVP_CONTEXT_FREE> context(EVP_MD_CTX_new());
    RUROZE_BUFFER section_sha(SECTION_SHA_SIZE);
    bool good = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    for (size_t i = start; good && i < bitstream->size(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& block = (*bitstream)[i];
        good = EVP_DigestUpdate(context.get(), block.data, block.size) == 1;
    }
    good = good && EVP_DigestFinal_ex(context.get(), section_sha.data(), nullptr) == 1;
    RUROZE_CHECK(good, "SHA256_Final(section_sha, &sha256) == 1");
    return get_dword(section_sha.data());
}
