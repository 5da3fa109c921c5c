#pragma once

#include <cstdint>
#include <string>

#include "analysis/analysis_fixture.h"
#include "pgm/ruroze/security/signing.h"
#include "support/support.h"

namespace ruroze_test {

// Signing tests: files in a folder of their own, chains made by the signing job itself.
class SigningTest : public AnalysisTest {
protected:
    std::string file(const std::string& name) const { return folder.file(name); }

    // A pass-phrase file with the given contents.
    std::string pass_phrase_file(const std::string& text) const {
        const std::string path = file("pass" + std::to_string(text.size()) + ".txt");
        write_file(path, BYTES(text.begin(), text.end()));
        return path;
    }

    // A single-root chain: the root key of curve number `first`, then a public key of number first + 1
    // with the permission, signed by the root. Its last key is key_files(curve, first + 1).
    std::string chain(const std::string& curve, uint32_t permission, const std::string& name, int first = 0,
                      const std::string& family = "tolven") const {
        const std::string zky = file(name + ".zky");
        RUROZE_BITSTREAM_SIGNING root(zky, "", 0);
        root.make_root(family, key_files(curve, first).public_pem, 0);
        RUROZE_BITSTREAM_SIGNING key(zky, "", 0);
        key.append_key(zky, key_files(curve, first).private_pem, key_files(curve, first + 1).public_pem, permission,
                       0xFFFFFFFF);
        return zky;
    }

    TempDir folder;
};

}  // namespace ruroze_test
