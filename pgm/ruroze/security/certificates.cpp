// Unsigned 8 KB certificates: a certificate descriptor block and its signature descriptor block.

#include <cstring>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

namespace {

constexpr uint32_t SHA384_SIZE = 48;

bool kind_is(const std::string& kind, const char* name) {
    return PGM_COMMON::compare_strings(kind, {name}, false);
}

}  // namespace

void RUROZE_BITSTREAM_SIGNING::make_cert(const unsigned char* uid, uint32_t uid_size, uint32_t flag,
                                         const unsigned char* challenge, std::vector<const unsigned char*> device_ids,
                                         uint32_t device_id_size, bool option, const std::string& family) {
    refuse_output_over({});
    RUROZE_CHECK(uid != nullptr && uid_size == certificate::UID_SIZE, "uid != NULL && uid_size == 8");
    RUROZE_CHECK(PGM_COMMON::compare_strings(family, {"", "tolven"}, false),
                 "PGM_COMMON::compare_strings(family, { \"\", \"tolven\" })");
    const std::string kind = RUROZE_BITSTREAM_ANALYZER::get_cert_name(flag);
    RUROZE_CHECKF(!kind.empty(), "Flag 0x%08X is not supported by CERT", flag);
    const bool debug = kind_is(kind, "DEBUG");
    RUROZE_CHECK(debug || (!device_ids.empty() && device_ids.size() <= certificate::MAX_DEVICE_IDENTITIES &&
                           device_id_size == certificate::DEVICE_IDENTITY_SIZE),
                 "PGM_COMMON::compare_strings(cert_name, {\"DEBUG\"}) != 0 || (device_ids.size() > 0 && "
                 "device_ids.size() <= 8 && device_id_size == 32)");
    const bool challenged = debug || kind_is(kind, "UNLOCKING");
    RUROZE_CHECK(!challenged || challenge != nullptr, "Unlocking CERT must have challenge data");

    RUROZE_BUFFER cert = RUROZE_BUFFER::zeroed(certificate::SIZE);
    unsigned char* d = cert.data();
    put_dword(d + section_descriptor::MAGIC, section_magic::DESCRIPTOR);
    put_dword(d + certificate_layout::OPTION, option ? certificate_layout::OPTION_SET : 0);
    put_dword(d + certificate_layout::SIZE_WORD, certificate::SIZE);
    put_dword(d + certificate_layout::TAG, certificate_layout::TAG_VALUE);
    put_dword(d + certificate::VERSION, 0);
    put_dword(d + certificate::FLAG, flag);
    if (!debug) put_dword(d + certificate_layout::DEVICE_ID_COUNT, static_cast<uint32_t>(device_ids.size()));
    std::memcpy(d + certificate::UID, uid, certificate::UID_SIZE);
    if (kind_is(kind, "ENGINEERING") && family == "tolven") {
        const std::vector<unsigned char> hash = ruroze_engineering_root_key_hash();
        std::memcpy(d + certificate::ROOT_KEY_HASH, hash.data(), hash.size());
    }
    if (challenged) std::memcpy(d + certificate_layout::CHALLENGE, challenge, certificate_layout::CHALLENGE_SIZE);
    if (!debug) {
        for (size_t i = 0; i < device_ids.size(); ++i)
            std::memcpy(d + certificate::DEVICE_IDENTITIES + i * device_id_size, device_ids[i], device_id_size);
    }
    block_4k::seal(d);
    unsigned char* signature = d + certificate_layout::SIGNATURE_BLOCK;
    const std::vector<unsigned char> digest = signing_detail::digest(d, block_4k::_4K_SIZE_, SHA384_SIZE);
    std::memcpy(signature + signature_descriptor::DIGEST, digest.data(), digest.size());
    block_4k::seal(signature);

    const std::string error = write_whole_file(m_output_file, d, certificate::SIZE, RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(error.empty(), "Fail to open %s for writing", m_output_file.c_str());
}
