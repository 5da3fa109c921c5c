#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "host/common/pgm_common_system.h"
#include "keys/crypto_fixture.h"
#include "pgm/ruroze/frame/bytes.h"
#include "support/support.h"

namespace {

using namespace ruroze_test;

using KeyDerivation = CryptoTest;

struct INPUT_DISPOSER {
    void operator()(RUROZE_BYTE* input) const {
        ruroze_untrack_object(input);
        delete input;
    }
};
using INPUT = std::unique_ptr<RUROZE_BYTE, INPUT_DISPOSER>;

INPUT input_of(const std::string& type, const std::string& section, const std::string& type_context,
               const std::string& extra, uint32_t bits = 256) {
    return INPUT(RUROZE_COMMON_ENCRYPTION::get_kd_input(type, section, 0x01020304, type_context, extra, bits, true));
}

TEST_F(KeyDerivation, InputLayoutAndCounter) {
    const INPUT input = input_of(std::string(31, 't'), "CORE", "", std::string(32, 'x'));
    ASSERT_EQ(input->size, 116u);
    const CRYPTO_BYTES bytes(input->data, input->data + 116);
    EXPECT_EQ(CRYPTO_BYTES(bytes.begin(), bytes.begin() + 32), CRYPTO_BYTES(32));
    EXPECT_EQ(bytes[0x20], 't');
    EXPECT_EQ(bytes[0x3F], 0);
    EXPECT_EQ(std::string(bytes.begin() + 0x40, bytes.begin() + 0x44), "CORE");
    EXPECT_EQ(to_hex(CRYPTO_BYTES(bytes.begin() + 0x44, bytes.begin() + 0x50)), "040302010000000000000000");
    EXPECT_EQ(std::string(bytes.begin() + 0x50, bytes.begin() + 0x70), std::string(32, 'x'));
    EXPECT_EQ(to_hex(CRYPTO_BYTES(bytes.begin() + 0x70, bytes.end())), "01000000");

    RUROZE_COMMON_ENCRYPTION::update_kd_input_counter(*input);
    RUROZE_COMMON_ENCRYPTION::update_kd_input_counter(*input);
    EXPECT_EQ(input->data[0], 2);
    std::memset(input->data, 0xFF, 32);
    RUROZE_COMMON_ENCRYPTION::update_kd_input_counter(*input);
    EXPECT_EQ(CRYPTO_BYTES(input->data, input->data + 32), CRYPTO_BYTES(32));

    const struct {
        std::string type, section, type_context, extra;
        uint32_t bits;
        const char* text;
    } refused[] = {
        {std::string(32, 't'), "IO", "", "", 256, "type.size() > 0 && type.size() < 32"},
        {"", "IO", "", "", 256, "type.size() > 0 && type.size() < 32"},
        {"KEY", "", "", "", 256, "section_context.size() > 0 && section_context.size() <= 4"},
        {"KEY", "HPSIO", "", "", 256, "section_context.size() > 0 && section_context.size() <= 4"},
        {"KEY", "IO", std::string(8, 'c'), "", 256, "type_context.size() < 8"},
        {"KEY", "IO", "", std::string(33, 'e'), 256, "extra_context.size() <= 32"},
        {"KEY", "IO", "", "", 128, "output_bit_size == 256"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(error_of([&] { input_of(r.type, r.section, r.type_context, r.extra, r.bits); }), r.text);
    RUROZE_BYTE short_input(115, 0, false);
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ENCRYPTION::update_kd_input_counter(short_input); }),
              "kd_input.is_valid() && kd_input.size == 116");
}

// Expected keys from python's hmac and hashlib over the same bytes.
TEST_F(KeyDerivation, KeysAreTheHmacAndPbkdf2OfTheirInputs) {
    const CRYPTO_BYTES base(32, 3);
    const struct {
        const char* type_context;
        const char* extra;
        const char* type_context_field;
        const char* key;
    } inputs[] = {
        {"", "", "0000000000000000", "F131A9153646E44FFD13B1FD400B0F1F21CDA346297661BA9F4C27CD614CD59F"},
        {"context", "more", "636F6E7465787400", "7F1F12CA65BD365A0E4C4A73B118D4D28A5F50F6F787D9554A419E55F1D176EF"},
    };
    for (const auto& i : inputs) {
        const INPUT input = input_of("KEY", "IO", i.type_context, i.extra);
        EXPECT_EQ(to_hex(CRYPTO_BYTES(input->data + 0x48, input->data + 0x50)), i.type_context_field);
        EXPECT_EQ(to_hex(take_tracked(RUROZE_COMMON_ENCRYPTION::get_key(false, input.get(), base.data(), 32), 32)),
                  i.key)
            << i.type_context;
    }

    const std::string password = "thirteen char";
    const CRYPTO_BYTES salt(16, 9);
    const struct {
        uint32_t iterations;
        const char* key;
    } pass_phrases[] = {
        {10, "2BBB7462DFDE9D53DA4C3A0CC1056AC1CB7A6F21B1376A75BF3C039EAC2B0500"},
        {11, "96CAB25B8F0738229B341CCD83405F6DC4A1B0EF62A1F1DDD4151739952FA19A"},
    };
    for (const auto& p : pass_phrases)
        EXPECT_EQ(to_hex(take_tracked(
                      RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(reinterpret_cast<const unsigned char*>(password.data()),
                                                               13, p.iterations, salt.data(), 16, false),
                      32)),
                  p.key);
}

uint64_t frozen_time = 0;
uint64_t frozen_clock() {
    return frozen_time;
}

// A clock that stands still still gives times that rise by one, and so IVs that differ.
TEST_F(KeyDerivation, UniqueTimesOnAClockThatStandsStill) {
    frozen_time = RUROZE_COMMON_ENCRYPTION::get_unique_nano_time() + 1000;
    const PGM_COMMON::NANO_CLOCK previous = PGM_COMMON::set_nano_clock(&frozen_clock);
    const uint64_t first = RUROZE_COMMON_ENCRYPTION::get_unique_nano_time();
    const uint64_t second = RUROZE_COMMON_ENCRYPTION::get_unique_nano_time();
    const CRYPTO_BYTES iv = take_tracked(RUROZE_COMMON_ENCRYPTION::get_iv(false), 16);
    PGM_COMMON::set_nano_clock(previous);
    EXPECT_EQ(first, frozen_time);
    EXPECT_EQ(second, frozen_time + 1);
    EXPECT_EQ(get_qword(iv.data() + 8), frozen_time + 2);
}

TEST_F(KeyDerivation, KeysPassPhrasesAndIvs) {
    const INPUT input = input_of("KEY", "IO", "", "");
    const CRYPTO_BYTES base(32, 3);
    const auto key = [&](const unsigned char* base_key, uint32_t size) {
        return take_tracked(RUROZE_COMMON_ENCRYPTION::get_key(false, input.get(), base_key, size), 32);
    };
    EXPECT_EQ(key(base.data(), 32), key(base.data(), 32));
    EXPECT_NE(key(nullptr, 0), key(nullptr, 0));
    EXPECT_EQ(error_of([&] { key(nullptr, 16); }), "base_key_size == 0");
    EXPECT_EQ(error_of([&] { key(base.data(), 0); }), "base_key_size > 0");

    const CRYPTO_BYTES salt(16, 9);
    const auto pbkdf2 = [&](const std::string& password) {
        return take_tracked(RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(
                                reinterpret_cast<const unsigned char*>(password.data()),
                                static_cast<uint32_t>(password.size()), 10, salt.data(), 16, false),
                            32);
    };
    EXPECT_EQ(pbkdf2("thirteen char").size(), 32u);
    EXPECT_EQ(error_of([&] { pbkdf2("twelve chars"); }),
              "Password size must be at least 13 characters for PKCS5_PBKDF2_HMAC(), but found 12 characters");
    const auto password = reinterpret_cast<const unsigned char*>("thirteen char");
    const struct {
        const unsigned char* password;
        uint32_t size, iterations;
        const unsigned char* salt;
        uint32_t salt_size;
        const char* text;
    } refused[] = {
        {nullptr, 13, 10, salt.data(), 16, "password != NULL && password_size > 0"},
        {password, 0, 10, salt.data(), 16, "password != NULL && password_size > 0"},
        {password, 13, 10, nullptr, 16, "salt != NULL && salt_size > 0"},
        {password, 13, 10, salt.data(), 0, "salt != NULL && salt_size > 0"},
        {password, 13, 0, salt.data(), 16, "iteration > 0"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(error_of([&] {
                      take_tracked(RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(r.password, r.size, r.iterations, r.salt,
                                                                            r.salt_size, false),
                                   32);
                  }),
                  r.text);

    // An input that has handed its buffer on derives nothing.
    RUROZE_BYTE spent(116, 0, false);
    delete[] std::exchange(spent.data, nullptr);
    spent.size = 0;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ENCRYPTION::get_key(true, &spent, base.data(), 32); }),
              "kd_input->is_valid()");

    // An IV is the machine's information, then a unique time, little-endian, between the times
    // taken before and after it.
    const uint64_t before = RUROZE_COMMON_ENCRYPTION::get_unique_nano_time();
    const CRYPTO_BYTES first = take_tracked(RUROZE_COMMON_ENCRYPTION::get_iv(false), 16);
    const CRYPTO_BYTES second = take_tracked(RUROZE_COMMON_ENCRYPTION::get_iv(false), 16);
    const uint64_t after = RUROZE_COMMON_ENCRYPTION::get_unique_nano_time();
    EXPECT_EQ(CRYPTO_BYTES(first.begin(), first.begin() + 8), CRYPTO_BYTES(second.begin(), second.begin() + 8));
    const uint64_t machine = RUROZE_COMMON_ENCRYPTION::get_machine_info(false);
    EXPECT_EQ(0, std::memcmp(first.data(), &machine, 8));
    EXPECT_LT(before, get_qword(first.data() + 8));
    EXPECT_LT(get_qword(first.data() + 8), get_qword(second.data() + 8));
    EXPECT_LT(get_qword(second.data() + 8), after);
}

}  // namespace
