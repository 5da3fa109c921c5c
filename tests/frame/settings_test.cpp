#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using MGR = RUROZE_SETTING_MGR;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SettingsDefaults = FreshSettings;

TEST_F(SettingsDefaults, FreshObjectHoldsTheDefaults) {
    const struct {
        const char* what;
        std::function<bool()> holds;
    } cases[] = {
        {"debug level at least 0", [] { return MGR::is_debug_enable(0); }},
        {"debug level not 1", [] { return !MGR::is_debug_enable(1); }},
        {"print level not above 0", [] { return !MGR::is_print_enabled(0); }},
        {"signed debug comparison", [] { return MGR::is_debug_enable(-1); }},
        {"signed print comparison", [] { return MGR::is_print_enabled(-1); }},
        {"assertion mode on", [] { return MGR::get_assertion(); }},
        {"not unit test", [] { return !MGR::is_unit_test(); }},
        {"not stand-alone", [] { return !MGR::is_standalone_exe(); }},
        {"no test assertion", [] { return !MGR::get_test_assertion(); }},
        {"no memory tracking", [] { return !MGR::get_memory_track(false); }},
        {"message offset 0", [] { return MGR::get_info_offset() == 0; }},
        {"no assertion error", [] { return MGR::get_assertion_error().empty(); }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds()) << c.what;
}

TEST_F(SettingsDefaults, LevelsCompareAtLeastAndMoreThan) {
    MGR::set_debug_level(2);
    EXPECT_TRUE(MGR::is_debug_enable(2));
    EXPECT_FALSE(MGR::is_debug_enable(3));
    EXPECT_EQ(MGR::set_print_level(2), 0);
    EXPECT_FALSE(MGR::is_print_enabled(2));
    EXPECT_TRUE(MGR::is_print_enabled(1));
    EXPECT_EQ(MGR::set_print_level(0), 2);
}

TEST_F(SettingsDefaults, MessageOffsetWrapsModulo32Bits) {
    MGR::modify_info_offset(-1);
    EXPECT_EQ(MGR::get_info_offset(), 4294967295u);
    MGR::modify_info_offset(1);
    EXPECT_EQ(MGR::get_info_offset(), 0u);
}

TEST_F(SettingsDefaults, DeleteTwiceThenANewObjectWithDefaults) {
    MGR::set_info_offset(7);
    MGR::set_assertion_error("old");
    MGR::delete_mgr();
    MGR::delete_mgr();
    EXPECT_EQ(MGR::m_setting_mgr, nullptr);
    EXPECT_EQ(MGR::get_info_offset(), 0u);
    EXPECT_EQ(MGR::get_assertion_error(), "");
    EXPECT_NE(MGR::m_setting_mgr, nullptr);
}

TEST_F(SettingsDefaults, PrintsItsAddressOnlyWhenAsked) {
    testing::internal::CaptureStdout();
    MGR::get_memory_track(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    MGR::get_memory_track(true);
    char expected[64];
    std::snprintf(expected, sizeof expected, "MGR: %p\n", static_cast<void*>(MGR::get_mgr()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

using UnitTestSettings = FreshSettings;

TEST_F(UnitTestSettings, FeaturesAreUpperCasedPieces) {
    MGR::set_unit_test_feature("abc|Def");
    EXPECT_TRUE(MGR::is_unit_test_feature("def"));
    EXPECT_FALSE(MGR::is_unit_test_feature("xyz"));
    MGR::set_unit_test_feature("");
    EXPECT_FALSE(MGR::is_unit_test_feature("ABC"));
    EXPECT_EQ(ruroze_test::error_of([] { MGR::is_unit_test_feature(""); }), "debug_feature.size()");
}

TEST_F(UnitTestSettings, FamiliesKeepOnlySupportedPiecesAsWritten) {
    const std::vector<std::string> supported = {"tolven", "riverstone"};
    EXPECT_EQ(MGR::get_unit_test_families("", supported), supported);
    EXPECT_THAT(MGR::get_unit_test_families("riverstone,Tolven,nope,riverstone", supported),
                ElementsAre("riverstone", "riverstone"));
    EXPECT_TRUE(MGR::is_family_support_unit_test("riverstone", {}));
    EXPECT_FALSE(MGR::is_family_support_unit_test("tolven", {}));
    EXPECT_TRUE(MGR::is_family_support_unit_test("tolven", {"tolven"}));
    EXPECT_FALSE(MGR::is_family_support_unit_test("riverstone", {"tolven"}));

    EXPECT_THAT(MGR::get_unit_test_families("nope", supported), IsEmpty());
    EXPECT_FALSE(MGR::is_family_support_unit_test("tolven", {}));

    EXPECT_EQ(ruroze_test::error_of([] { MGR::get_unit_test_families("tolven", {}); }), "SUPPORTED_FAMILIES.size()");
    EXPECT_THAT(MGR::get_unit_test_families("tolven", supported), ElementsAre("tolven"));
}

namespace {

std::string hex_of_counting_bytes(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(i + 1));
        text += digits;
    }
    return text;
}

}  // namespace

TEST_F(UnitTestSettings, KeyAndIvPassOnlyWithBothModesOn) {
    const std::string key_text = hex_of_counting_bytes(64);
    const std::string iv_text = hex_of_counting_bytes(16);
    std::vector<unsigned char> buffer(100, 0xEE);
    unsigned char* out = buffer.data();

    MGR::set_user_base_key(key_text);
    EXPECT_FALSE(MGR::get_user_base_key_if_any(out, 100)) << "stored outside unit-test mode";

    MGR::set_unit_test(true);
    MGR::set_standalone_exe(true);
    MGR::set_user_base_key(key_text);
    MGR::set_user_iv(iv_text);
    ASSERT_TRUE(MGR::get_user_base_key_if_any(out, 16));
    EXPECT_EQ(out, buffer.data());
    EXPECT_EQ(buffer[15], 16);
    EXPECT_EQ(buffer[16], 0xEE);
    ASSERT_TRUE(MGR::get_user_base_key_if_any(out, 100));
    EXPECT_EQ(buffer[63], 64);
    EXPECT_EQ(buffer[64], 0xEE);

    std::vector<unsigned char> iv(16);
    unsigned char* iv_out = iv.data();
    ASSERT_TRUE(MGR::get_user_iv_if_any(iv_out));
    EXPECT_EQ(iv[0], 1);
    EXPECT_EQ(iv[15], 16);

    MGR::set_standalone_exe(false);
    EXPECT_FALSE(MGR::get_user_base_key_if_any(out, 64));
    EXPECT_FALSE(MGR::get_user_iv_if_any(iv_out));
    MGR::set_standalone_exe(true);
    EXPECT_TRUE(MGR::get_user_base_key_if_any(out, 64));

    MGR::set_user_base_key("");
    EXPECT_FALSE(MGR::get_user_base_key_if_any(out, 64));
}

TEST_F(UnitTestSettings, BadKeyTextDropsTheHeldKey) {
    MGR::set_unit_test(true);
    MGR::set_standalone_exe(true);
    MGR::set_test_assertion(true);
    MGR::set_user_iv(hex_of_counting_bytes(16));
    EXPECT_EQ(ruroze_test::error_of([] { MGR::set_user_iv("0102"); }), "temp != NULL");
    std::vector<unsigned char> iv(16);
    unsigned char* out = iv.data();
    EXPECT_FALSE(MGR::get_user_iv_if_any(out));
}
