#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "keys/key_fixture.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/signing_key.h"
#include "support/support.h"

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::key_files;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

const char* const CURVES[] = {"prime256v1", "secp384r1", "brainpoolP384r1"};

std::string write_text(const std::string& name, const std::string& text) {
    const std::string path = ruroze_test::key_folder_file(name);
    ruroze_test::write_file(path, BYTES(text.begin(), text.end()));
    return path;
}

// X then Y of a fresh key made by OpenSSL itself, one whose X begins with a zero byte when asked.
BYTES fresh_point(const char* group, size_t n, bool leading_zero_x) {
    for (;;) {
        EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group);
        unsigned char point[1 + 2 * 48];
        size_t length = 0;
        EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length);
        EVP_PKEY_free(pkey);
        if (length != 1 + 2 * n) return {};
        if (!leading_zero_x || point[1] == 0) return BYTES(point + 1, point + length);
    }
}

// r||s as the DER form that the openssl tool reads and writes.
BYTES der_of(const BYTES& rs) {
    const size_t n = rs.size() / 2;
    ECDSA_SIG* signature = ECDSA_SIG_new();
    ECDSA_SIG_set0(signature, BN_bin2bn(rs.data(), int(n), nullptr), BN_bin2bn(rs.data() + n, int(n), nullptr));
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature, &der);
    BYTES bytes(der, der + length);
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    return bytes;
}

BYTES rs_of(const BYTES& der, size_t n) {
    const unsigned char* cursor = der.data();
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, long(der.size()));
    BYTES rs(2 * n);
    if (signature == nullptr) return rs;
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), rs.data(), int(n));
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), rs.data() + n, int(n));
    ECDSA_SIG_free(signature);
    return rs;
}

const char* digest_option(const RUROZE_SIGNING_KEY& key) {
    return key.get_hash_magic_num() == hash_magic::SHA256 ? "-sha256" : "-sha384";
}

class SigningKey : public FreshSettings {};

TEST_F(SigningKey, LooksCurvesUpByNameMagicAndNid) {
    uint32_t nid = 0, size = 0, magic = 0, hash = 0;
    std::vector<std::string> families;
    RUROZE_SIGNING_KEY::get_curve_info_from_name("secp384r1", &nid, &size, &magic, &hash, &families);
    EXPECT_EQ(nid, 715U);
    EXPECT_EQ(size, 48U);
    EXPECT_EQ(magic, 0x54326648U);
    EXPECT_EQ(hash, 0x30548820U);
    EXPECT_THAT(families, ElementsAre("tolven", "riverstone"));

    std::string name;
    RUROZE_SIGNING_KEY::get_curve_info_from_magic_num(0x38183011, &name, &nid, nullptr, nullptr, &families);
    EXPECT_EQ(name, "brainpoolP384r1");
    EXPECT_EQ(nid, 931U);
    EXPECT_THAT(families, ElementsAre("riverstone"));
    RUROZE_SIGNING_KEY::get_curve_info_from_nid(415, &name, &size, &magic, &hash, nullptr);
    EXPECT_EQ(name, "prime256v1");
    EXPECT_EQ(magic, 0x21339360U);
    EXPECT_EQ(hash, 0x00113305U);

    const struct {
        void (*lookup)();
        const char* text;
    } misses[] = {
        {[] { RUROZE_SIGNING_KEY::get_curve_info_from_name("Secp384r1", nullptr, nullptr, nullptr, nullptr, nullptr); },
         "Curve Secp384r1 is not supported"},
        {[] { RUROZE_SIGNING_KEY::get_curve_info_from_name("secp256k1", nullptr, nullptr, nullptr, nullptr, nullptr); },
         "Curve secp256k1 is not supported"},
        {[] {
             RUROZE_SIGNING_KEY::get_curve_info_from_magic_num(0x94912983, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "Curve magic number 0x94912983 is not supported"},
        {[] { RUROZE_SIGNING_KEY::get_curve_info_from_nid(714, nullptr, nullptr, nullptr, nullptr, nullptr); },
         "Curve NID 714 (secp256k1) is not supported"},
        // A NID that OpenSSL has no name for shows an empty one.
        {[] { RUROZE_SIGNING_KEY::get_curve_info_from_nid(999999, nullptr, nullptr, nullptr, nullptr, nullptr); },
         "Curve NID 999999 () is not supported"},
    };
    for (const auto& miss : misses) EXPECT_EQ(error_of(miss.lookup), miss.text);
}

TEST_F(SigningKey, MakesPublicKeysFromCoordinates) {
    const BYTES xy = fresh_point("P-256", 32, true);
    ASSERT_EQ(xy.size(), 64U);
    const RUROZE_PUBLIC_SIGNING_KEY key("chain", xy.data(), 32, 415, false, 0);
    EXPECT_EQ(key.get_filename(), "chain");
    EXPECT_EQ(key.get_byte_size(), 32U);
    EXPECT_EQ(key.get_magic_num(), 0x21339360U);
    EXPECT_EQ(BYTES(key.get_x(), key.get_x() + 64), xy);
    EXPECT_EQ(key.get_y(), key.get_x() + 32);

    const BYTES p384 = fresh_point("P-384", 48, false);
    BYTES off_curve = p384;
    off_curve[95] ^= 1;
    BYTES widened(96, 0);  // a 256-bit point, each coordinate left-filled to 48 bytes
    std::copy(xy.begin(), xy.begin() + 32, widened.begin() + 16);
    std::copy(xy.begin() + 32, xy.end(), widened.begin() + 64);
    const struct {
        const char* what;
        const BYTES* data;
        uint32_t size, nid;
        const char* text;
    } refusals[] = {
        {"NID", &p384, 48, 0,
         "m_nid == NID_X9_62_prime256v1 || m_nid == NID_secp384r1 || m_nid == NID_brainpoolP384r1"},
        {"size", &p384, 64, 715, "size == 32 || size == 48"},
        {"no size", &p384, 0, 715, "size == 32 || size == 48"},
        {"off the curve", &off_curve, 48, 715, "Invalid key"},
        {"384-bit values on the 256-bit curve", &p384, 48, 415, "Invalid key"},
        {"widened 256-bit point", &widened, 48, 415, "m_byte_size == size"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(error_of([&] { RUROZE_PUBLIC_SIGNING_KEY("k", r.data->data(), r.size, r.nid, false, 0); }), r.text)
            << r.what;
}

TEST_F(SigningKey, BareKeyHoldsNothing) {
    const RUROZE_SIGNING_KEY bare("bare", 715);
    EXPECT_EQ(bare.get_x(), nullptr);
    EXPECT_EQ(bare.get_y(), nullptr);
    EXPECT_EQ(bare.get_byte_size(), 0U);
    EXPECT_EQ(error_of([&] { bare.get_ec_key(); }), "m_ec_key_ptr != NULL");
    const unsigned char rs[1] = {};
    EXPECT_EQ(error_of([&] { bare.verify(rs, 1, 32, rs, 0, 0); }), "ec_key != NULL");
}

TEST_F(SigningKey, PrintsCoordinatesOnlyWhenAsked) {
    const BYTES xy = fresh_point("P-256", 32, false);
    ruroze_test::MessageSink sink;
    RUROZE_PUBLIC_SIGNING_KEY("quiet", xy.data(), 32, 415, true, 0);
    RUROZE_PUBLIC_SIGNING_KEY("unasked", xy.data(), 32, 415, false, 0);
    EXPECT_THAT(sink.lines(), IsEmpty());

    RUROZE_SETTING_MGR::set_print_level(1);
    RUROZE_SETTING_MGR::set_info_offset(2);
    RUROZE_PUBLIC_SIGNING_KEY("shown", xy.data(), 32, 415, true, 3);
    ASSERT_EQ(sink.lines().size(), 4U);
    EXPECT_EQ(sink.lines()[0].text, "Generate key ...");
    EXPECT_EQ(sink.lines()[0].level, 5U);
    // The curve by the name that OpenSSL has no long form of.
    EXPECT_EQ(sink.lines()[1].text, "Curve : prime256v1");
    EXPECT_EQ(sink.lines()[1].level, 6U);
    for (const int k : {0, 1}) {
        BIGNUM* coordinate = BN_bin2bn(xy.data() + 32 * k, 32, nullptr);
        char* hex = BN_bn2hex(coordinate);
        EXPECT_EQ(sink.lines()[2 + k].text, std::string(k == 0 ? "X" : "Y") + "     : " + hex);
        EXPECT_EQ(sink.lines()[2 + k].level, 6U);
        OPENSSL_free(hex);
        BN_free(coordinate);
    }
}

TEST_F(SigningKey, TestsPemMarkersBeforeReading) {
    const std::string B_EC = "-----BEGIN EC PRIVATE KEY-----", E_EC = "-----END EC PRIVATE KEY-----";
    const std::string B_ENC = "-----BEGIN ENCRYPTED PRIVATE KEY-----", E_ENC = "-----END ENCRYPTED PRIVATE KEY-----";
    const std::string B_PUB = "-----BEGIN PUBLIC KEY-----", E_PUB = "-----END PUBLIC KEY-----";
    const std::string body = "\nAAAA\n";
    const struct {
        const char* what;
        std::string text;
        const char* result;  // "public", "private" or the failure after the path
    } cases[] = {
        {"public block", B_PUB + body + E_PUB + "\n", "public"},
        {"no line end after the last marker", B_PUB + body + E_PUB, "public"},
        {"EC private block", B_EC + body + E_EC + "\n", "private"},
        {"encrypted block", B_ENC + body + E_ENC + "\n", "private"},
        {"text around, parameters in front",
         "note\n-----BEGIN EC PARAMETERS-----\nBggq\n-----END EC PARAMETERS-----\n" + B_EC + body + E_EC + "\nend\n",
         "private"},
        {"a marker with a trailing blank is no marker", B_PUB + body + E_PUB + " \n",
         " failed. Problem in detected EC Private, Encrypted Private, or Public Key"},
        {"END without BEGIN", E_PUB + "\n",
         " failed. Keyword \"-----BEGIN PUBLIC KEY-----\" is not detected before keyword \"-----END PUBLIC KEY-----\""},
        {"BEGIN twice", B_EC + "\n" + B_EC + "\n",
         " failed. Keyword \"-----BEGIN EC PRIVATE KEY-----\" is detected twice"},
        {"second block of a kind", B_ENC + body + E_ENC + "\n" + B_ENC + "\n",
         " failed. Keyword \"-----BEGIN ENCRYPTED PRIVATE KEY-----\" is detected twice"},
        {"END twice", B_PUB + body + E_PUB + "\n" + E_PUB + "\n",
         " failed. Keyword \"-----END PUBLIC KEY-----\" is detected twice"},
        {"public after private", B_EC + body + E_EC + "\n" + B_PUB + "\n",
         " failed. EC Private Key is already detected"},
        {"EC after encrypted", B_ENC + body + E_ENC + "\n" + B_EC + "\n",
         " failed. Encrypted Private Key is already detected"},
        {"private end inside public", B_PUB + "\n" + E_EC + "\n", " failed. Public Key is already detected"},
        {"only BEGIN", B_PUB + "\n", " failed. Problem in detected EC Private, Encrypted Private, or Public Key"},
        {"empty", "", " failed. Problem in detected EC Private, Encrypted Private, or Public Key"},
        {"plain PKCS #8 is refused", "-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----\n",
         " failed. Problem in detected EC Private, Encrypted Private, or Public Key"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string path = write_text("markers_" + std::to_string(number++) + ".pem", c.text);
        bool is_public = false;
        const std::string error = error_of([&] { is_public = RUROZE_SIGNING_KEY::check_pem_file(path); });
        if (std::string(c.result) == "public" || std::string(c.result) == "private") {
            EXPECT_EQ(error, "") << c.what;
            EXPECT_EQ(is_public, std::string(c.result) == "public") << c.what;
        } else {
            EXPECT_EQ(error, "Basic checking on " + path + c.result) << c.what;
        }
    }
    EXPECT_EQ(error_of([] { RUROZE_SIGNING_KEY::check_pem_file("/no/such/key.pem"); }),
              "FIO_FILE_SYSTEM::exists(pem.c_str())");
    const ruroze_test::TempDir folder;  // there, but no file to read
    EXPECT_EQ(error_of([&] { RUROZE_SIGNING_KEY::check_pem_file(folder.path().string()); }),
              "PGM_COMMON::pgm_open_input_file(pem, lines, 0, false, true)");
}

TEST_F(SigningKey, ReadsPemKeysOfEveryForm) {
    const auto& files = key_files("secp384r1");
    const RUROZE_PRIVATE_SIGNING_KEY plain(files.private_pem, nullptr, 0);
    const RUROZE_PRIVATE_SIGNING_KEY encrypted(files.encrypted_pem, ruroze_test::ENCRYPTED_PASS_PHRASE, 0);
    const RUROZE_PUBLIC_SIGNING_KEY from_public(files.public_pem, 0);
    const RUROZE_PUBLIC_SIGNING_KEY from_private(files.private_pem, 0);
    EXPECT_EQ(plain.get_nid(), 715U);
    EXPECT_EQ(plain.get_filename(), files.private_pem);
    for (const RUROZE_SIGNING_KEY* key :
         {static_cast<const RUROZE_SIGNING_KEY*>(&encrypted), static_cast<const RUROZE_SIGNING_KEY*>(&from_public),
          static_cast<const RUROZE_SIGNING_KEY*>(&from_private)})
        EXPECT_EQ(error_of([&] { plain.match_key(*key, 0, ""); }), "");

    EXPECT_EQ(error_of([&] { RUROZE_PRIVATE_SIGNING_KEY(files.public_pem, nullptr, 0); }),
              "Expect PEM file " + files.public_pem + " to be private key, but found public key");
    EXPECT_EQ(error_of([&] { RUROZE_PRIVATE_SIGNING_KEY(files.encrypted_pem, "wrong-phrase", 0); }),
              "Fail to read EC Key from PEM file " + files.encrypted_pem);
    const auto& k1 = key_files("secp256k1");
    EXPECT_EQ(error_of([&] { RUROZE_PUBLIC_SIGNING_KEY(k1.public_pem, 0); }),
              "Curve secp256k1 of PEM file " + k1.public_pem + " is not supported");
    const std::string damaged =
        write_text("damaged.pem", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(error_of([&] { RUROZE_PUBLIC_SIGNING_KEY(damaged, 0); }),
              "Fail to read Public Key from PEM file " + damaged);
}

TEST_F(SigningKey, MatchesKeysFieldByField) {
    const auto key = ruroze_test::private_key("secp384r1");
    const auto other = ruroze_test::private_key("secp384r1", 1);
    const auto brainpool = ruroze_test::private_key("brainpoolP384r1");
    const RUROZE_PUBLIC_SIGNING_KEY own("own point", key->get_x(), 48, 715, false, 0);
    const std::string name = key->get_filename();
    EXPECT_EQ(error_of([&] { key->match_key(own, 0, ""); }), "");
    EXPECT_EQ(error_of([&] { key->match_key(*other, 0, ""); }),
              "File " + name + " XY does not match with file " + other->get_filename() + " XY");
    EXPECT_EQ(error_of([&] { key->match_key(*other, 0, "chain.zky"); }),
              "File " + name + " XY does not match with file chain.zky XY");
    EXPECT_EQ(error_of([&] { key->match_key(*brainpool, 0, "bp"); }),
              "File " + name + " with curve secp384r1 does not match with file bp with curve brainpoolP384r1");
    // A bare key on the same curve has no size yet; a key without a name needs one from the caller.
    const RUROZE_SIGNING_KEY bare("bare", 715);
    EXPECT_EQ(error_of([&] { key->match_key(bare, 0, ""); }),
              "File " + name + " with byte size 48 does not match with file bare with byte size 0");
    const RUROZE_PUBLIC_SIGNING_KEY nameless("", key->get_x(), 48, 715, false, 0);
    EXPECT_EQ(error_of([&] { key->match_key(nameless, 0, ""); }), "filename.size()");
    EXPECT_EQ(error_of([&] { key->match_key(nameless, 0, "named"); }), "");
}

// Reading, matching and verifying each say so in stand-alone mode, at the caller's level.
TEST_F(SigningKey, TellsWhatItDoesInStandAloneMode) {
    const ruroze_test::KEY_FILES& files = ruroze_test::key_files("secp384r1");
    const auto key = ruroze_test::private_key("secp384r1");
    const BYTES data = ruroze_test::patterned_block(8);
    const BYTES digest = ruroze_test::digest_of(data, key->get_hash_magic_num());
    BYTES rs(96);
    key->sign(digest.data(), uint32_t(digest.size()), rs.data());
    RUROZE_SETTING_MGR::set_info_offset(2);
    ruroze_test::MessageSink sink;
    const auto steps = [&] {
        const RUROZE_PUBLIC_SIGNING_KEY public_key(files.public_pem, 1);
        key->match_key(public_key, 3, "");
        public_key.verify(data.data(), uint32_t(data.size()), 48, rs.data(), 96, 0);
    };
    steps();
    EXPECT_THAT(sink.lines(), IsEmpty());
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    steps();
    std::vector<std::string> lines;
    for (const auto& line : sink.lines()) lines.push_back(std::to_string(line.level) + " " + line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{"3 Read PEM file: " + files.public_pem, "5 Match two keys",
                                               "2 Digest with sha384"}));
}

TEST_F(SigningKey, SignsAndVerifiesDigests) {
    for (const char* curve : CURVES) {
        const auto key = ruroze_test::private_key(curve);
        const uint32_t n = key->get_byte_size();
        BYTES data = ruroze_test::patterned_block(7);
        const BYTES digest = ruroze_test::digest_of(data, key->get_hash_magic_num());
        BYTES rs(2 * n + 8, 0xAA);
        key->sign(digest.data(), uint32_t(digest.size()), rs.data());
        EXPECT_EQ(rs[2 * n], 0xAA) << curve << ": nothing written past r||s";
        rs.resize(2 * n);
        const uint32_t sha = uint32_t(digest.size());
        EXPECT_EQ(error_of([&] { key->verify(data.data(), uint32_t(data.size()), sha, rs.data(), 2 * n, 0); }), "")
            << curve;

        BYTES bad_rs = rs;
        bad_rs[n + 3] ^= 0x10;
        BYTES bad_data = data;
        bad_data[4095] ^= 1;
        const struct {
            const BYTES* data;
            const BYTES* rs;
            uint32_t sha_size, rs_size;
            std::string text;
        } refusals[] = {
            {&data, &bad_rs, sha, 2 * n, "Failed to verify signature"},
            {&bad_data, &rs, sha, 2 * n, "Failed to verify signature"},
            {&data, &rs, 64, 2 * n, "Failed to verify signature"},
            {&data, &rs, sha, 2 * n - 1, "rs_size == (2 * m_byte_size)"},
            {&data, &rs, 20, 2 * n, "sha_size == 32 || sha_size == 48 || sha_size == 64"},
        };
        for (const auto& r : refusals)
            EXPECT_EQ(error_of([&] {
                          key->verify(r.data->data(), uint32_t(r.data->size()), r.sha_size, r.rs->data(), r.rs_size, 0);
                      }),
                      r.text)
                << curve;
    }
}

// The openssl tool checks what we sign, a signature with a leading zero byte among them, and we check
// what it signs.
TEST_F(SigningKey, AgreesWithTheOpensslTool) {
    const ruroze_test::TempDir folder;
    const std::string data_path = folder.file("data.bin");
    const std::string signature_path = folder.file("signature.der");
    const BYTES data = ruroze_test::patterned_block(11);
    ruroze_test::write_file(data_path, data);
    for (const char* curve : CURVES) {
        const auto& files = key_files(curve);
        const RUROZE_PRIVATE_SIGNING_KEY key(files.private_pem, nullptr, 0);
        const uint32_t n = key.get_byte_size();
        const BYTES digest = ruroze_test::digest_of(data, key.get_hash_magic_num());
        BYTES rs(2 * n);
        for (int attempt = 0; attempt < 20000; attempt++) {
            key.sign(digest.data(), uint32_t(digest.size()), rs.data());
            if (rs[0] == 0 || rs[n] == 0) break;
        }
        ASSERT_TRUE(rs[0] == 0 || rs[n] == 0) << curve;
        ruroze_test::write_file(signature_path, der_of(rs));
        EXPECT_TRUE(ruroze_test::run_openssl(std::string("dgst ") + digest_option(key) + " -verify '" +
                                             files.public_pem + "' -signature '" + signature_path + "' '" + data_path +
                                             "'"))
            << curve;
        ruroze_test::write_file(signature_path, der_of(BYTES(rs.size(), 1)));
        EXPECT_FALSE(ruroze_test::run_openssl(std::string("dgst ") + digest_option(key) + " -verify '" +
                                              files.public_pem + "' -signature '" + signature_path + "' '" + data_path +
                                              "'"))
            << curve << ": the tool refuses a wrong signature";

        ASSERT_TRUE(ruroze_test::run_openssl(std::string("dgst ") + digest_option(key) + " -sign '" +
                                             files.private_pem + "' -out '" + signature_path + "' '" + data_path +
                                             "'"));
        const BYTES theirs = rs_of(ruroze_test::read_file(signature_path), n);
        const RUROZE_PUBLIC_SIGNING_KEY public_key(files.public_pem, 0);
        EXPECT_EQ(error_of([&] {
                      public_key.verify(data.data(), uint32_t(data.size()), uint32_t(digest.size()), theirs.data(),
                                        2 * n, 0);
                  }),
                  "")
            << curve;
    }
}

}  // namespace
