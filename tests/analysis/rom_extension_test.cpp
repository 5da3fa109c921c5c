#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/frame/bytes.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;

constexpr uint32_t BLOCK = 4096;

// A CMF image of three 4 KB blocks whose second-stage loader is the third block, with a ROM extension
// of 32 bytes at 0x20 inside it.
BYTES cmf_with_rom_extension() {
    BYTES image(3 * BLOCK, 0);
    put_dword(image.data(), 0x62294895);
    put_dword(image.data() + 0xF8, 0x20);
    put_dword(image.data() + 0x100, BLOCK);
    put_dword(image.data() + 0x108, 2 * BLOCK);
    unsigned char* extension = image.data() + 2 * BLOCK + 0x20;
    put_dword(extension, 0x70539217);
    put_dword(extension + 4, 32);
    put_dword(extension + 12, 0xABCD0123);
    return image;
}

class RomExtension : public FreshSettings {};

TEST_F(RomExtension, FindsTheExtensionInsideTheSecondStageLoader) {
    const BYTES image = cmf_with_rom_extension();
    RUROZE_ROM_EXT_INFO info;
    RUROZE_BITSTREAM_ANALYZER::analyze_rom_extension(image.data(), static_cast<unsigned int>(image.size()), info);
    EXPECT_EQ(info.ssbl_offset, 2 * BLOCK);
    EXPECT_EQ(info.ssbl_length, BLOCK);
    EXPECT_EQ(info.rom_ext_offset, 0x20u);
    EXPECT_EQ(info.rom_ext, image.data() + 2 * BLOCK + 0x20);
    EXPECT_EQ(info.rom_ext_length, 32u);
    EXPECT_EQ(info.rom_ext_word3, 0xABCD0123u);
}

TEST_F(RomExtension, RefusesImagesWhoseFieldsPointOutside) {
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        const char* text;
    } cases[] = {
        {"two blocks only", [](BYTES& b) { b.resize(2 * BLOCK); }, "size > (2 * _4K_SIZE_)"},
        {"not a CMF", [](BYTES& b) { put_dword(b.data(), 0x12345678); }, "get_dword(data) == 0x62294895"},
        {"loader inside the descriptors", [](BYTES& b) { put_dword(b.data() + 0x108, BLOCK); },
         "info.ssbl_offset >= (2 * _4K_SIZE_)"},
        {"loader of part of a block", [](BYTES& b) { put_dword(b.data() + 0x100, 100); },
         "info.ssbl_length >= _4K_SIZE_"},
        {"loader past the image", [](BYTES& b) { put_dword(b.data() + 0x100, 2 * BLOCK); },
         "(info.ssbl_offset + info.ssbl_length) <= size"},
        {"extension header past the loader", [](BYTES& b) { put_dword(b.data() + 0xF8, BLOCK - 16); },
         "info.rom_ext_offset + 16 < info.ssbl_length"},
        {"no extension magic", [](BYTES& b) { put_dword(b.data() + 2 * BLOCK + 0x20, 0); },
         "get_dword(info.rom_ext) == 0x70539217"},
        {"extension of its header alone", [](BYTES& b) { put_dword(b.data() + 2 * BLOCK + 0x24, 16); },
         "info.rom_ext_length > 16"},
        {"extension past the loader", [](BYTES& b) { put_dword(b.data() + 2 * BLOCK + 0x24, BLOCK); },
         "info.rom_ext_offset + info.rom_ext_length <= info.ssbl_length"},
    };
    for (const auto& c : cases) {
        BYTES image = cmf_with_rom_extension();
        c.damage(image);
        RUROZE_ROM_EXT_INFO info;
        EXPECT_THAT(error_of([&] {
                        RUROZE_BITSTREAM_ANALYZER::analyze_rom_extension(image.data(),
                                                                         static_cast<unsigned int>(image.size()), info);
                    }),
                    HasSubstr(c.text))
            << c.what;
    }
}

}  // namespace
