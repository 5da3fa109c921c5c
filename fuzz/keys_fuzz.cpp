// Keys: signing-key chains (as files and inside signature descriptors), encryption key files, key
// lists and PEM files. The first byte of an input chooses the reader; the rest is the file.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/keys/common_encryption.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/keys/signing_key.h"
#include "pgm/ruroze/keys/zky_reader.h"

namespace {

// The order is part of the input format, since the seed maker writes these values as the first
// byte. READERS must stay last, as it is the count used for the modulo.
enum KEY_READER : uint8_t { ZKY_FILE, ZKY_IN_DESCRIPTOR, ZEK_FILE, KEY_LIST, PEM_FILE, READERS };

void read_keys(uint8_t reader, const uint8_t* data, size_t size) {
    using ruroze_fuzz::scratch_file;
    switch (reader) {
        case ZKY_FILE: {
            const std::string path = scratch_file("chain.zky", data, size);
            ruroze_fuzz::attempt([&] { RUROZE_ZKY_READER chain(path, false, 0); });
            ruroze_fuzz::attempt([&] {
                unsigned fuse_size = 0;
                // The caller owns the returned array. If the call throws, there is nothing to
                // delete.
                delete[] RUROZE_MGR::get_zky_fuse_info(path, fuse_size);
            });
            break;
        }
        case ZKY_IN_DESCRIPTOR: {
            // A constant block stands in for the descriptor's block 0, so the input supplies the
            // chain alone.
            const ruroze_fuzz::BYTES block0(4096, 0x5A);
            const ruroze_fuzz::BYTES chain(data, data + size);
            ruroze_fuzz::attempt(
                [&] { RUROZE_ZKY_READER reader(chain.data(), uint32_t(chain.size()), block0.data(), false, 0); });
            break;
        }
        case ZEK_FILE: {
            const std::string path = scratch_file("keys.zek", data, size);
            ruroze_fuzz::attempt([&] {
                // Password and iteration count are the ones the seed key file is made with; others
                // would not open that seed.
                const RUROZE_KEY_CHAIN chain = ruroze_adopt_chain(RUROZE_ENCRYPTION_KEY::extract_zek_info(
                    path, ruroze_fuzz::KEY_PASSWORD, false, nullptr, ruroze_fuzz::KEY_ITERATIONS));
            });
            ruroze_fuzz::attempt([&] {
                unsigned fuse_size = 0;
                delete[] RUROZE_MGR::get_zek_fuse_info(path, ruroze_fuzz::KEY_PASSWORD, fuse_size);
            });
            break;
        }
        case KEY_LIST: {
            const std::string path = scratch_file("user.key", data, size);
            // The name is appended to the path, as in user.key:alpha. The seed list holds an entry
            // alpha and an entry beta#1, which these two names are meant for.
            for (const std::string name : {":alpha", ":beta:auto"}) {
                ruroze_fuzz::attempt([&] {
                    const RUROZE_KEY_OWNER key(RUROZE_COMMON_ENCRYPTION::get_ruroze_key(path + name, "io", 1));
                });
            }
            break;
        }
        case PEM_FILE: {
            const std::string path = scratch_file("key.pem", data, size);
            // The file is just checked here; no key object is kept.
            ruroze_fuzz::attempt([&] { (void)RUROZE_SIGNING_KEY::check_pem_file(path); });
            break;
        }
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    // An empty input has no byte to choose a reader, and size - 1 below would wrap around.
    if (size == 0) return 0;
    // The modulo maps every byte to a reader: 7 % 5 is 2, which is ZEK_FILE. A one-byte input
    // gives the reader an empty file or chain.
    read_keys(uint8_t(data[0] % READERS), data + 1, size - 1);
    return 0;
}
