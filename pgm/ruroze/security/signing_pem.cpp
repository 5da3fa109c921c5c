// New key pairs and the PEM files that hold them. The key files are written through a memory BIO and
// the library's file writer, so that a failure loses no older file and a private key is never
// readable by others, not even while it is being written.

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "host/fio/fio_file_system.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

// EC_KEY is what the key classes are built on (see keys/signing_key.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr const char* PEM_CIPHER = "aes256";

struct BIO_FREE {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct EC_GROUP_FREE {
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct EC_KEY_FREE {
    void operator()(EC_KEY* key) const { EC_KEY_free(key); }
};
using RUROZE_BIO = std::unique_ptr<BIO, BIO_FREE>;

// What the memory BIO holds, written to path; false when the file could not be written.
bool write_bio(BIO* bio, const std::string& path, RUROZE_WRITE_MODE mode) {
    char* text = nullptr;
    const long size = BIO_get_mem_data(bio, &text);
    return size >= 0 && write_whole_file(path, text, static_cast<size_t>(size), mode).empty();
}

}  // namespace

EC_GROUP* RUROZE_BITSTREAM_SIGNING::generate_group(uint32_t nid) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(static_cast<int>(nid));
    if (group == nullptr) return nullptr;
    EC_GROUP_set_asn1_flag(group, OPENSSL_EC_NAMED_CURVE);
    EC_GROUP_set_point_conversion_form(group, POINT_CONVERSION_UNCOMPRESSED);
    return group;
}

EC_KEY* RUROZE_BITSTREAM_SIGNING::generate_key(EC_GROUP* ec_group) {
    RUROZE_CHECK(ec_group != nullptr, "ec_group");
    std::unique_ptr<EC_KEY, EC_KEY_FREE> key(EC_KEY_new());
    RUROZE_CHECK(key != nullptr, "ec_key != NULL");
    RUROZE_CHECK(EC_KEY_set_group(key.get(), ec_group) != 0, "EC_KEY_set_group(ec_key, ec_group) != 0");
    RUROZE_CHECK(EC_KEY_generate_key(key.get()) != 0, "EC_KEY_generate_key(ec_key) != 0");
    return key.release();
}

void RUROZE_BITSTREAM_SIGNING::make_private_pem(const std::string& curve) {
    refuse_output_over({});
    uint32_t nid = 0;
    RUROZE_SIGNING_KEY::get_curve_info_from_name(curve, &nid, nullptr, nullptr, nullptr, nullptr);
    // A pass phrase that was asked for but could not be read must not give a key in the clear.
    RUROZE_CHECKF(m_unreadable_pass_phrase_file.empty(), "Fail to read %s", m_unreadable_pass_phrase_file.c_str());
    const std::unique_ptr<EC_GROUP, EC_GROUP_FREE> group(generate_group(nid));
    RUROZE_CHECK(group != nullptr, "ec_group != NULL");
    const std::unique_ptr<EC_KEY, EC_KEY_FREE> key(generate_key(group.get()));

    const RUROZE_BIO bio(BIO_new(BIO_s_mem()));
    RUROZE_CHECKF(bio != nullptr, "Fail to open file %s for BIO write", m_output_file.c_str());
    RUROZE_CHECK(PEM_write_bio_ECPKParameters(bio.get(), group.get()) != 0, "Fail to write EC Param to PEM BIO");
    const EVP_CIPHER* cipher = pass_phrase() != nullptr ? EVP_get_cipherbyname(PEM_CIPHER) : nullptr;
    const int written =
        PEM_write_bio_ECPrivateKey(bio.get(), key.get(), cipher, nullptr, 0, nullptr, const_cast<char*>(pass_phrase()));
    RUROZE_CHECK(written != 0 && (cipher != nullptr || pass_phrase() == nullptr),
                 "Fail to write EC Private Key to PEM BIO");

    RUROZE_CHECKF(write_bio(bio.get(), m_output_file, RUROZE_WRITE_MODE::SECRET), "Fail to open file %s for BIO write",
                  m_output_file.c_str());
}

void RUROZE_BITSTREAM_SIGNING::make_public_pem(const std::string& private_pem) {
    refuse_output_over({{"private key file", private_pem}});
    signing_detail::info(0, "%s", "");
    const RUROZE_PRIVATE_SIGNING_KEY key(private_pem, pass_phrase(), 1);
    const RUROZE_BIO bio(BIO_new(BIO_s_mem()));
    RUROZE_CHECKF(bio != nullptr, "Fail to open file %s for BIO write", m_output_file.c_str());
    RUROZE_CHECK(PEM_write_bio_EC_PUBKEY(bio.get(), key.get_ec_key()) != 0, "Fail to write EC Publick Key to PEM BIO");
    RUROZE_CHECKF(write_bio(bio.get(), m_output_file, RUROZE_WRITE_MODE::REPLACE), "Fail to open file %s for BIO write",
                  m_output_file.c_str());
}

#pragma GCC diagnostic pop
