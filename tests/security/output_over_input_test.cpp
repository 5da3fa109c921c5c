// A job whose output is of another kind than one of its inputs refuses that input as its output,
// under any name, and leaves it as it was; a job that rewrites a file of its own kind may still do so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "security/signing_fixture.h"

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::key_files;
using ruroze_test::read_file;

namespace {

class OutputOverInput : public ruroze_test::SigningTest {
protected:
    // A copy of a file in the test's folder, so that a job that destroys it harms no other test.
    std::string copy(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, file(name));
        return file(name);
    }
};

constexpr const char* ZEK_PASSWORD = "correct horse battery";

std::string refusal(const std::string& output, const std::string& kind, const std::string& input) {
    return "Output file " + output + " is the " + kind + " " + input +
           " itself, which writing it would destroy; name another output";
}

TEST_F(OutputOverInput, EachJobRefusesAnInputOfAnotherKindAsItsOutput) {
    const std::string curve = "secp384r1";
    const std::string private_pem = copy(key_files(curve).private_pem, "private.pem");
    const std::string public_pem = copy(key_files(curve).public_pem, "public.pem");
    const std::string pass_phrase = pass_phrase_file("Pass phrase: kettle-42\n");
    const std::string zky = chain(curve, signing_permission::SIGN_CORE, "chain");
    const std::string zek = file("keys.zek");
    RUROZE_ENCRYPTION_KEY(zek, "", ZEK_PASSWORD, 2, 4, 1);
    const std::string base_key = file("base.zek");
    ruroze_test::write_file(base_key, BYTES(64, 0x5A));
    const std::string boot_loader = file("boot.hex");
    ruroze_test::write_file(boot_loader, BYTES{':', '0', '0'});
    const std::string archive = file("firmware.zip");
    ruroze_test::write_file(archive, BYTES{'P', 'K'});
    const std::string design = file("design.sof");

    const struct {
        const char* what;
        std::string input;
        const char* kind;
        const char* extension;  // of the output, as the job asks
        // The job, writing to output.
        std::function<void(const std::string& output)> job;
    } cases[] = {
        {"a public key made over its private key", private_pem, "private key file", ".pem",
         [&](const std::string& out) { RUROZE_BITSTREAM_SIGNING(out, "", 0).make_public_pem(private_pem); }},
        {"a private key made over its pass phrase", pass_phrase, "pass phrase file", ".txt",
         [&](const std::string& out) { RUROZE_BITSTREAM_SIGNING(out, pass_phrase, 0).make_private_pem(curve); }},
        {"a root chain made over its public key", public_pem, "public key file", ".pem",
         [&](const std::string& out) { RUROZE_BITSTREAM_SIGNING(out, "", 0).make_root("tolven", public_pem, 0); }},
        {"a chain extended over the new key", public_pem, "public key file", ".pem",
         [&](const std::string& out) {
             RUROZE_BITSTREAM_SIGNING(out, "", 0)
                 .append_key(zky, private_pem, public_pem, signing_permission::SIGN_CORE, 0xFFFFFFFF);
         }},
        {"fuse data written over its chain", zky, "ZKY file", ".zky",
         [&](const std::string& out) { RUROZE_BITSTREAM_SIGNING(out, "", 0).fuse_info(zky, nullptr, nullptr); }},
        {"a file signed over its chain", zky, "ZKY file", ".rbf",
         [&](const std::string& out) { RUROZE_BITSTREAM_SIGNING(out, "", 0).sign(file("in.rbf"), zky, private_pem); }},
        {"a bitstream encrypted over its ZEK file", zek, "key file", ".zek",
         [&](const std::string& out) {
             RUROZE_BITSTREAM_ENCRYPTION(file("in.rbf"), out, zek, ZEK_PASSWORD, "tolven", 1, 0, 1, 0, 1);
         }},
        {"a ZEK file made over its base key", base_key, "base key file", ".zek",
         [&](const std::string& out) { RUROZE_ENCRYPTION_KEY(out, base_key, ZEK_PASSWORD, 2, 4, 1); }},
        {"a boot loader embedded over itself", boot_loader, "boot loader file", ".sof",
         [&](const std::string& out) { RUROZE_MGR::embedded_bootloader_into_sof(design, out, boot_loader); }},
        {"a bitstream embedded over its firmware source", archive, "firmware source", ".sof",
         [&](const std::string& out) {
             std::vector<RUROZE_MSG> msgs;
             RUROZE_MGR::embedded_rbf_into_sof(design, out, archive, false, false, 1, msgs);
         }},
    };
    for (const auto& c : cases) {
        const BYTES before = read_file(c.input);
        // The output is the input's own path where the job takes its extension, a link to it, or a
        // second name of the same file.
        const std::string link = file(std::string("link") + c.extension);
        const std::string hard = file(std::string("hard") + c.extension);
        std::filesystem::create_symlink(c.input, link);
        std::filesystem::create_hard_link(c.input, hard);
        std::vector<std::string> outputs = {link, hard};
        if (c.input.ends_with(c.extension)) outputs.push_back(c.input);
        for (const std::string& output : outputs) {
            EXPECT_EQ(error_of([&] { c.job(output); }), refusal(output, c.kind, c.input)) << c.what;
            EXPECT_EQ(read_file(c.input), before) << c.what;
        }
        std::filesystem::remove(link);
        std::filesystem::remove(hard);
    }
}

// A chain gains an entry where it stands: the output may be the chain it extends.
TEST_F(OutputOverInput, AChainIsStillExtendedInPlace) {
    const std::string zky = chain("secp384r1", signing_permission::SIGN_CORE, "chain");
    const size_t before = read_file(zky).size();
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_SIGNING(zky, "", 0)
                      .append_key(zky, key_files("secp384r1", 1).private_pem, key_files("secp384r1", 2).public_pem,
                                  signing_permission::SIGN_CORE, 0xFFFFFFFF);
              }),
              "");
    EXPECT_GT(read_file(zky).size(), before);
}

}  // namespace
