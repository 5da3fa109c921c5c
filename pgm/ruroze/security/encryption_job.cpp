#include <algorithm>
#include <cstring>

#include "host/common/digest.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/security/bitstream_encryption.h"

namespace {

using block_4k::_4K_SIZE_;

// Host settings read by index.
constexpr uint32_t SWIZZLE_SETTING = 0;
constexpr uint32_t UPDATE_SWIZZLE_SETTING = 1;
constexpr int DEFAULT_SWIZZLE = 2;
constexpr int DEFAULT_UPDATE_SWIZZLE = 3;
constexpr uint32_t BASE_KEY_SIZE = 64;
constexpr uint32_t MAX_KEY_SELECT = 0xFFFF;
constexpr uint32_t ZEK_ITERATIONS = 2000000;
constexpr uint32_t MIN_ZEK_KEYS = 3;
constexpr uint32_t MAX_ZEK_KEYS = 21;
constexpr uint8_t ENCRYPTED = 1;
constexpr uint8_t NOT_ENCRYPTED = 2;
constexpr uint8_t TO_ENCRYPT = 1;
constexpr uint8_t TO_DECRYPT = 2;

constexpr uint32_t INFO_LEVEL = 2;

bool valid_block_size(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.size == _4K_SIZE_ ||
           (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK && block.size > 2 * _4K_SIZE_ && (block.size % _4K_SIZE_) == 0);
}

// The block list of the job holds its buffers until it is handed on; records move by value. The list
// is kept last block first, so that taking the next block does not move the rest.
void move_next(std::vector<RUROZE_BITSTREAM_BLOCK>& from, std::vector<RUROZE_BITSTREAM_BLOCK>& to) {
    to.push_back(from.back());
    from.pop_back();
}

bool shown() {
    return RUROZE_SETTING_MGR::is_standalone_exe();
}

}  // namespace

const std::map<RUROZE_BISTREAM_BLOCK_TYPE, uint8_t> M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP = {
    {RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 0}, {RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 1},
    {RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, 2}, {RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK, 3},
    {RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK, 4},  {RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, 5},
};

const std::map<uint8_t, RUROZE_BISTREAM_BLOCK_TYPE> M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP = [] {
    std::map<uint8_t, RUROZE_BISTREAM_BLOCK_TYPE> inverse;
    for (const auto& [type, byte] : M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP) inverse.emplace(byte, type);
    return inverse;
}();

void RUROZE_BITSTREAM_ENCRYPTION::set_up(const std::string& family, uint32_t key_select, uint32_t update_ratio,
                                         uint32_t cnoc_scrambling,
                                         std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info) {
    m_family = family;
    m_key_select = key_select;
    m_update_ratio = update_ratio;
    m_cnoc_scrambling = cnoc_scrambling;
    m_swizzle_format = static_cast<uint8_t>(PGM_COMMON_INI::get_integer(SWIZZLE_SETTING, DEFAULT_SWIZZLE));
    m_update_swizzle_format =
        static_cast<uint8_t>(PGM_COMMON_INI::get_integer(UPDATE_SWIZZLE_SETTING, DEFAULT_UPDATE_SWIZZLE));
    m_encryption_data_info = data_info;
    RUROZE_CHECK(M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.size() == M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.size(),
                 "M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.size() == M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.size()");
}

RUROZE_BITSTREAM_ENCRYPTION::RUROZE_BITSTREAM_ENCRYPTION(unsigned char* data, uint32_t size, BLOCKS& blocks,
                                                         const std::string& family, const std::string& key,
                                                         uint32_t key_select, uint32_t update_ratio,
                                                         uint32_t thread_count, uint32_t cnoc_scrambling,
                                                         uint8_t direction,
                                                         std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info) {
    set_up(family, key_select, update_ratio, cnoc_scrambling, data_info);
    bitstream_encryption(data, size, blocks, key, "", thread_count, direction);
}

RUROZE_BITSTREAM_ENCRYPTION::RUROZE_BITSTREAM_ENCRYPTION(const std::string& input, const std::string& output,
                                                         const std::string& key, const std::string& pass_phrase,
                                                         const std::string& family, uint32_t key_select,
                                                         uint32_t update_ratio, uint32_t thread_count,
                                                         uint32_t cnoc_scrambling, uint8_t direction) {
    set_up(family, key_select, update_ratio, cnoc_scrambling, nullptr);
    // The output may be the input, encrypted or decrypted in place, but no key file: a ".zek" file, the
    // file of a "file.key:name" key, or the host's base key file.
    ruroze_refuse_output_over(output, "Output file", key.substr(0, key.find(':')), "key file");
    ruroze_refuse_output_over(output, "Output file", PGM_COMMON_INI::get_string(PGM_COMMON_INI_STRING_BASE_KEY_FILE),
                              "base key file");
    uint32_t input_size = 0;
    const RUROZE_BUFFER content = RUROZE_BUFFER::adopt(PGM_COMMON::pgm_open_input_bin_file(input, input_size), 0);
    if (content.empty()) input_size = 0;
    if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        const char* way = direction == TO_ENCRYPT ? "En" : direction == TO_DECRYPT ? "De" : "(En/De)";
        ruroze_print_info_line(0, "\n%scrypted output: %s", way, output.c_str());
    }
    BLOCKS bitstream;
    RUROZE_BLOCK_LIST_GUARD guard(bitstream);
    bitstream_encryption(content.data(), input_size, bitstream, key, pass_phrase, thread_count, direction);
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    RUROZE_BUFFER image;
    size_t total = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        RUROZE_CHECK(valid_block_size(block),
                     "block.size == _4K_SIZE_ || (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK "
                     "&& block.size > (2 * _4K_SIZE_) && (block.size % _4K_SIZE_) == 0)");
        total += block.size;
    }
    image = RUROZE_BUFFER(total);
    size_t at = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : bitstream) {
        std::memcpy(image.data() + at, block.data, block.size);
        at += block.size;
    }
    PGM_COMMON::create_folder(output);
    // Written beside the output and renamed, so that a failed write leaves an earlier file whole.
    const std::string failure = write_whole_file(output, image.data(), total, RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(failure.empty(), "Output file %s is not good", output.c_str());
}

RUROZE_BITSTREAM_ENCRYPTION::~RUROZE_BITSTREAM_ENCRYPTION() {
    if (m_base_key.empty()) return;
    RUROZE_CHECK(m_base_key_size, "m_base_key_size");
    m_base_key.reset();
    m_base_key_size = 0;
}

void RUROZE_BITSTREAM_ENCRYPTION::set_up_base_key() {
    const std::string path = PGM_COMMON_INI::get_string(PGM_COMMON_INI_STRING_BASE_KEY_FILE);
    if (!path.empty() && FIO_FILE_SYSTEM::exists(path)) {
        uint32_t size = 0;
        unsigned char* content = PGM_COMMON::pgm_open_input_bin_file(path, size);
        const RUROZE_SECRET owned = RUROZE_SECRET::adopt(content, content != nullptr ? size : 0);
        // An empty file reads nothing, whatever buffer the host hands back for it.
        RUROZE_CHECKF(content != nullptr && size > 0, "Fail to read INI defined base key file %s", path.c_str());
        RUROZE_CHECKF(size >= BASE_KEY_SIZE,
                      "INI defined base key file %s must have binary content of at least 64 Bytes size, but found %d",
                      path.c_str(), static_cast<int>(size));
        m_base_key = RUROZE_SECRET::adopt(PGM_COMMON::get_block_sha512(content, size), BASE_KEY_SIZE);
    } else {
        m_base_key = RUROZE_SECRET::adopt(RUROZE_COMMON_ENCRYPTION::get_random_key(true, BASE_KEY_SIZE), BASE_KEY_SIZE);
    }
    m_base_key_size = BASE_KEY_SIZE;
}

void RUROZE_BITSTREAM_ENCRYPTION::set_key_data_size() {
    m_key_data_size = _4K_SIZE_;
    if (m_update_ratio != 0) {
        uint32_t count = 0;
        m_key_data_size =
            RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(_4K_SIZE_, 2 * m_update_ratio, 256, count, true);
    }
    m_max_key_per_block = m_key_data_size / aes_sizes::KEY;
}

void RUROZE_BITSTREAM_ENCRYPTION::bitstream_encryption(unsigned char* data, uint32_t size, BLOCKS& blocks,
                                                       const std::string& key, const std::string& pass_phrase,
                                                       uint32_t thread_count, uint8_t direction) {
    RUROZE_CHECK(data != nullptr && size > 0, "data_input != NULL && data_input_size > 0");
    RUROZE_CHECK(blocks.empty(), "new_bitstream.size() == 0");
    RUROZE_CHECK(m_base_key.empty() && m_base_key_size == 0, "m_base_key == NULL && m_base_key_size == 0");
    set_up_base_key();
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(m_family, "tolven"),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
    check_encryption_key_ratio(m_update_ratio, "UPDATE");
    RUROZE_CHECK(m_key_select <= MAX_KEY_SELECT, "m_key_select <= 0xFFFF");
    set_key_data_size();

    BLOCKS bitstream;
    RUROZE_BLOCK_LIST_GUARD parsed_guard(bitstream);
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(data, size, m_family, thread_count, bitstream, info, hash, false,
                                                 true);
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");

    BLOCKS section;
    RUROZE_BLOCK_LIST_GUARD section_guard(section);
    bool is_cmf = bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK;
    bool main_seen = false;
    bool signature_seen = false;
    std::reverse(bitstream.begin(), bitstream.end());
    while (!bitstream.empty()) {
        const RUROZE_BITSTREAM_BLOCK& block = bitstream.back();
        RUROZE_CHECK(valid_block_size(block),
                     "bitstream.front().size == _4K_SIZE_ || (bitstream.front().type == RUROZE_CPU_BISTREAM_CMF_BLOCK "
                     "&& bitstream.front().size > (2 * _4K_SIZE_) && (bitstream.front().size % _4K_SIZE_) == 0)");
        RUROZE_CHECK(!block.is_hash_block(),
                     "bitstream.front().type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && "
                     "bitstream.front().type != RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK");
        if (block.type == RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            RUROZE_CHECK(is_cmf, "is_cmf");
            move_next(bitstream, blocks);
        } else if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            if (!section.empty()) {
                bitstream_encryption(blocks, section, hash, key, pass_phrase, thread_count, main_seen, signature_seen,
                                     direction);
                RUROZE_CHECK(!main_seen && !signature_seen,
                             "!is_section_main_descriptor && !is_section_signature_descriptor");
                RUROZE_CHECK(section.empty(), "section.size() == 0");
            }
            move_next(bitstream, section);
            main_seen = true;
        } else if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
            RUROZE_CHECK(main_seen && !signature_seen,
                         "is_section_main_descriptor && !is_section_signature_descriptor");
            move_next(bitstream, section);
            signature_seen = true;
        } else {
            RUROZE_CHECK(main_seen && signature_seen, "is_section_main_descriptor && is_section_signature_descriptor");
            move_next(bitstream, section);
        }
        is_cmf = false;
    }
    bitstream_encryption(blocks, section, hash, key, pass_phrase, thread_count, main_seen, signature_seen, direction);
    RUROZE_CHECK(!main_seen && !signature_seen, "!is_section_main_descriptor && !is_section_signature_descriptor");
    RUROZE_CHECK(section.empty(), "section.size() == 0");
}

void RUROZE_BITSTREAM_ENCRYPTION::bitstream_encryption(BLOCKS& blocks, BLOCKS& section, PGM_COMMON_XML_ENUM hash,
                                                       const std::string& key, const std::string& pass_phrase,
                                                       uint32_t thread_count, bool& is_section_main_descriptor,
                                                       bool& is_section_signature_descriptor, uint8_t direction) {
    RUROZE_CHECK(is_section_main_descriptor && is_section_signature_descriptor,
                 "section_main_descriptor && section_signature_descriptor");
    RUROZE_CHECK(section.size() >= 2, "section.size() >= 2");
    int section_key_count = 0;
    analyze_section_encryption(section, section_key_count, direction);
    if (m_bitstream_encryption == NOT_ENCRYPTED) {
        encrypt_path(section, hash, key, pass_phrase, section_key_count);
    } else if (m_bitstream_encryption == ENCRYPTED) {
        decrypt_path(section, hash, key, pass_phrase, section_key_count);
    } else {
        RUROZE_FAIL("Abnormal bitstream encryption status");
    }
    seal_section(section, hash, thread_count);
    blocks.insert(blocks.end(), section.begin(), section.end());
    section.clear();
    is_section_main_descriptor = false;
    is_section_signature_descriptor = false;
    ++m_section_index;
}

RUROZE_KEY_OWNER RUROZE_BITSTREAM_ENCRYPTION::section_root_key() const {
    return RUROZE_KEY_OWNER(RUROZE_COMMON_ENCRYPTION::get_ruroze_key("SECTION", m_section_name, 0xFFFFFFFF, "", "", 256,
                                                                     m_base_key.data(), m_base_key_size));
}

RUROZE_KEY_CHAIN RUROZE_BITSTREAM_ENCRYPTION::section_key_chain(const std::string& key,
                                                                const std::string& pass_phrase) const {
    RUROZE_KEY_CHAIN chain;
    if (PGM_COMMON::match_extension(key, {".zek"}) != 0) {
        chain = ruroze_adopt_chain(
            RUROZE_ENCRYPTION_KEY::extract_zek_info(key, pass_phrase, true, nullptr, ZEK_ITERATIONS));
        RUROZE_CHECK(chain.size() >= MIN_ZEK_KEYS && chain.size() <= MAX_ZEK_KEYS,
                     "zek_keys.size() >= 3 && zek_keys.size() <= 21");
    } else if (!PGM_COMMON::compare_string(key, "RANDOM", false)) {
        // A user key is the root key that the device holds: a chain of one, which encrypts the section
        // key and never enters the bitstream itself.
        chain.emplace_back(RUROZE_COMMON_ENCRYPTION::get_ruroze_key(key, m_section_name, m_section_index));
    }
    return chain;
}

void RUROZE_BITSTREAM_ENCRYPTION::encrypt_path(BLOCKS& section, PGM_COMMON_XML_ENUM hash, const std::string& key,
                                               const std::string& pass_phrase, int& section_key_count) {
    const uint32_t level = INFO_LEVEL;
    if (key.empty()) {
        if (shown())
            ruroze_print_info_line(level, "Skip section %s as the key is not specified", m_section_name.c_str());
        return;
    }
    if (shown()) ruroze_print_info_line(level, "Encrypt section %s (%d)", m_section_name.c_str(), section_key_count);
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> local_encryption_data_info;
    const bool local = m_update_ratio != 0 && m_encryption_data_info == nullptr;
    if (local) {
        // A section whose data-info blocks list no stream (such as one of I/O settings only) has
        // nothing to size; only a section without them, or with a damaged one, lacks information.
        RUROZE_CHECK(retrieve_encryption_data_info(section, local_encryption_data_info),
                     "The bitstream is missing important information to support update mode");
        m_encryption_data_info = &local_encryption_data_info;
    } else if (m_update_ratio != 0) {
        RUROZE_CHECK(!m_encryption_data_info->empty(), "m_encryption_data_info->size()");
        RUROZE_CHECK(m_encryption_data_info->front().type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK &&
                         m_encryption_data_info->front().size == 0,
                     "m_encryption_data_info->front().type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && "
                     "m_encryption_data_info->front().size == 0");
        m_encryption_data_info->erase(m_encryption_data_info->begin());
    }
    // The section's own list is in use only for this section.
    struct RESTORE {
        std::vector<RUROZE_ENCRYPTION_DATA_INFO>*& list;
        bool local;
        ~RESTORE() {
            if (local) list = nullptr;
        }
    } restore{m_encryption_data_info, local};

    RUROZE_KEY_CHAIN zek_keys = section_key_chain(key, pass_phrase);
    RUROZE_KEY_OWNER root_key = section_root_key();
    RUROZE_CHECK(root_key != nullptr && root_key->key != nullptr, "root_key != NULL && root_key->key != NULL");
    // A key select that passes the first entry over makes a user key the section key itself; the
    // section's own IV and derivation input stay.
    if (zek_keys.size() == 1 && encryption_descriptor::passes_first_entry(m_key_select))
        root_key->set_key(zek_keys.front()->key, aes_sizes::KEY);
    encrypt_section_bitstream(section, hash, root_key, section_key_count, zek_keys);
    RUROZE_CHECK(root_key == nullptr && section_key_count == 0, "root_key == NULL && section_key_count == 0");
    // The chain records wipe themselves, last first.
    while (!zek_keys.empty()) zek_keys.pop_back();
    if (local) {
        RUROZE_CHECK(local_encryption_data_info.empty(), "local_encryption_data_info.size() == 0");
    }
}

void RUROZE_BITSTREAM_ENCRYPTION::decrypt_path(BLOCKS& section, PGM_COMMON_XML_ENUM hash, const std::string& key,
                                               const std::string& pass_phrase, int section_key_count) {
    RUROZE_CHECK(section_key_count == 0, "section_key_count == 0");
    const uint32_t level = INFO_LEVEL;
    if (shown()) ruroze_print_info_line(level, "Decrypt section %s", m_section_name.c_str());
    KEY_LIST keys;
    get_section_key(section, keys, key, pass_phrase);
    if (keys.size() == 1) {
        decrypt_section_bitstream(section, hash, keys);
    } else if (keys.empty()) {
        if (shown())
            ruroze_print_info_line(level, "Skip section %s as the key is not specified", m_section_name.c_str());
    }
    RUROZE_CHECK(keys.empty(), "keys.size() == 0");
}

void RUROZE_BITSTREAM_ENCRYPTION::seal_section(BLOCKS& section, PGM_COMMON_XML_ENUM hash, uint32_t thread_count) const {
    // The hash blocks go behind the two descriptors.
    const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(
        section, hash, thread_count, main_section::FIRST_HASH_BLOCK, hash_chain::PRE_ROUTES, _4K_SIZE_,
        hash_chain::MAX_ROUTES_PER_BLOCK, hash_chain::ROUTE_STORE, hash_chain::ROUTE_GRANULE, false);
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
        section, hash, routes, 0, main_section::FIRST_HASH_BLOCK, main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
        main_descriptor_chain::ROUTE_WORD);
    unsigned char* main = section[0].data;
    put_dword(main + main_descriptor::SECTION_HASH,
              RUROZE_BITSTREAM_FORMAT::get_section_hash(&section, main_section::DESCRIPTORS));
    unsigned char size[4];
    put_dword(size, static_cast<uint32_t>(section.size()) * _4K_SIZE_);
    RUROZE_COMMON::update_block_with_crc(main, {section_descriptor::SIZE}, {sizeof(size)}, {size});
    RUROZE_COMMON::update_signature_block(main, section[1].data, 0, {});
}
