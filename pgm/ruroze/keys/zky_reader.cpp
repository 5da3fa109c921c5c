/*
 * Parses a chain of signing keys from a file or from memory and verifies each entry after the root
 * with the key of the entry before it. Both constructors lead to analyze_zky, which moves one
 * offset through the chain. The root entry comes first, because it sets the key magic and the
 * curve in m_param and m_info that later entries are held to; these then narrow the permission and
 * add their cancel IDs. m_key receives the last key, unless a block0 entry ends the chain.
 * get_key_chain_size only walks the headers and verifies no signature.
 */
#include "pgm/ruroze/keys/zky_reader.h"

#include <algorithm>
#include <deque>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/zky_format.h"

using namespace zky_format;

namespace {

// Condition S of the reader's lines: stand-alone mode; condition P also takes a print level above 0.
bool standalone() { return RUROZE_SETTING_MGR::is_standalone_exe(); }
bool printing() { return standalone() || RUROZE_SETTING_MGR::is_print_enabled(0); }

// A multi-root root digest is always SHA-384; a single-root one follows the root key's curve.
constexpr uint32_t SHA256_SIZE = 32;
constexpr uint32_t SHA384_SIZE = 48;
constexpr uint32_t SHA512_SIZE = 64;
// 8 + 24 = 32, the offset of X in single-root data. With both coordinates the data part is 32 + 64
// = 96 bytes for n = 32, or 32 + 96 = 128 for n = 48.
constexpr uint32_t SINGLE_ROOT_DATA_HEAD = ROOT_KEY_AREA + KEY_HEAD_SIZE;

// The hash is named by the signature itself, not derived from the curve. A magic number outside
// the three fails; there is no default size.
uint32_t digest_size_of(uint32_t signature_hash_magic) {
    switch (signature_hash_magic) {
        case hash_magic::SHA256: return SHA256_SIZE;
        case hash_magic::SHA384: return SHA384_SIZE;
        case hash_magic::SHA512: return SHA512_SIZE;
        default: break;
    }
    RUROZE_FAIL(
        "signature_hash_magic == 0x00113305 || signature_hash_magic == 0x30548820 || signature_hash_magic == "
        "0x46652138");
}

bool is_multiple(uint64_t value, uint32_t alignment) { return (value % alignment) == 0; }

}  // namespace

// Untracks first, so that the tracker is not left with a pointer to a deleted key. make_key does
// the tracking.
void RUROZE_TRACKED_KEY_DELETE::operator()(RUROZE_PUBLIC_SIGNING_KEY* key) const {
    ruroze_untrack_object(key);
    delete key;
}

// A file that cannot be read, or whose size cannot be a chain, leaves m_key null instead of
// failing; once parsing starts, every check must pass. No block0 is handed on, so a file with a
// block0 entry fails.
RUROZE_ZKY_READER::RUROZE_ZKY_READER(std::string filename, bool print, uint32_t info_offset)
    : m_filename(std::move(filename)) {
    if (standalone()) ruroze_print_info_line(info_offset, "Read ZKY %s", m_filename.c_str());
    uint32_t size = 0;
    unsigned char* bytes = PGM_COMMON::pgm_open_input_bin_file(m_filename, size);
    if (bytes == nullptr) return;
    m_data = RUROZE_BUFFER::adopt(bytes, size);
    m_data_size = size;
    // Such a file is simply no chain; its users decide what that means.
    if (size == 0 || size > MAX_CHAIN_SIZE || !is_multiple(size, ENTRY_ALIGNMENT)) return;
    analyze_zky(m_data.data(), m_data_size, print, info_offset + 1, nullptr);
}

// Unlike in the file constructor, a size that cannot be a chain fails, in analyze_zky. The chain
// is not copied to m_data. block0 may be null only when the chain has no block0 entry.
RUROZE_ZKY_READER::RUROZE_ZKY_READER(const unsigned char* data, uint32_t size, const unsigned char* block0,
                                     bool print, uint32_t info_offset) {
    RUROZE_CHECK(data != nullptr && size > 0, "data != NULL && size > 0");
    analyze_zky(data, size, print, info_offset, block0);
}

// Takes the root entry, then the others in a loop. With n = 32, a single root of 24 + 96 = 120
// bytes, a public key of 24 + 88 + 80 = 192 and a block0 entry of 24 + 80 = 104 make a chain of
// 416 bytes.
void RUROZE_ZKY_READER::analyze_zky(const unsigned char* data, uint32_t size, bool print, uint32_t level,
                                    const unsigned char* block0) {
    RUROZE_CHECK(m_key == nullptr, "m_key == NULL");
    RUROZE_CHECK(data != nullptr && size > 0 && size <= MAX_CHAIN_SIZE && is_multiple(size, ENTRY_ALIGNMENT),
                 "data != NULL && size > 0 && size <= 3744 && (size % 8) == 0");
    uint32_t offset = 0;
    if (printing()) ruroze_print_info_line(level, "Entry #0");

    ENTRY_INFO_AND_LENGTH entry_info;
    get_entry_info_and_length(data, offset, size, entry_info);
    // get_entry_info_and_length holds only the header against size; the whole entry must fit
    // before its parts are read.
    RUROZE_CHECK(entry_info.length <= size, "offset <= size");
    check_entry_length(true, false, entry_info);
    m_info.root_hash_select = entry_info.root_hash_select;
    initialize_param(entry_info.magic_num);

    // The key that signs the next entry, then that entry's own key.
    std::deque<RUROZE_TRACKED_KEY> keys;
    keys.push_back(analyze_root_data(data, offset, entry_info.data_length, print, level + 1));
    RUROZE_CHECK(offset <= size, "offset <= size");
    m_info.entries = 1;

    bool complete = false;
    while (offset < size) {
        // A block0 entry must be the last one: more bytes after it fail here.
        RUROZE_CHECK(!complete, "!complete");
        if (printing()) ruroze_print_info_line(level, "Entry #%d", static_cast<int>(m_info.entries));
        const uint32_t entry_start = offset;
        get_entry_info_and_length(data, offset, size, entry_info);
        RUROZE_CHECK(uint64_t(entry_start) + entry_info.length <= size, "offset <= size");
        RUROZE_CHECK(entry_info.magic_num == PUBLIC_KEY_ENTRY_MAGIC || entry_info.magic_num == BLOCK0_ENTRY_MAGIC,
                     "entry_info_and_length.magic_num == 0x92540917 || entry_info_and_length.magic_num == "
                     "0x15364367");
        if (entry_info.magic_num == PUBLIC_KEY_ENTRY_MAGIC) {
            RUROZE_CHECK(entry_info.data_length > 0, "entry_info.data_length > 0");
            RUROZE_CHECK(entry_info.signature_length > 0, "entry_info.signature_length > 0");
            RUROZE_CHECK(offset < size, "offset < size");
            // Kept before analyze_data moves offset on to the signature. The signature covers this
            // data part, without the entry header.
            const unsigned char* key_structure = data + offset;
            // The new key goes to the back, so front() is still the key of the entry before, which
            // must have signed this one.
            keys.push_back(analyze_data(data, offset, entry_info.data_length, print, level + 1));
            RUROZE_CHECK(offset <= size, "offset <= size");
            signature_verification(data, offset, keys.front().get(), entry_info.signature_length,
                                   entry_info.data_length, key_structure, level + 1);
        } else {
            // A block0 entry carries no data. Its signature covers BLOCK0_SIZE bytes at block0, so
            // the caller must supply that many.
            RUROZE_CHECK(entry_info.data_length == 0, "entry_info.data_length == 0");
            RUROZE_CHECK(entry_info.signature_length > 0, "entry_info.signature_length > 0");
            RUROZE_CHECK(offset < size, "offset < size");
            RUROZE_CHECK(block0 != nullptr, "block0 != NULL");
            signature_verification(data, offset, keys.front().get(), entry_info.signature_length, BLOCK0_SIZE,
                                   block0, level + 1);
            complete = true;
        }
        keys.pop_front();
        RUROZE_CHECK(offset <= size, "offset <= size");
        m_info.entries++;
    }
    // Without a block0 entry one key is left, the last of the chain. After a block0 entry the
    // queue is empty and m_key stays null.
    if (!keys.empty()) m_key = std::move(keys.front());
}

// Reads the six header words at offset, checks the lengths and moves offset to the data part. The
// strict test against size asks for at least one byte after the header.
void RUROZE_ZKY_READER::get_entry_info_and_length(const unsigned char* data, uint32_t& offset, uint32_t size,
                                                  ENTRY_INFO_AND_LENGTH& entry_info) {
    RUROZE_CHECK(uint64_t(offset) + HEADER_SIZE < size, "(offset + 24) < size");
    const unsigned char* header = data + offset;
    entry_info = {get_dword(header + MAGIC),       get_dword(header + LENGTH),
                  get_dword(header + DATA_LENGTH), get_dword(header + SIGNATURE_LENGTH),
                  get_dword(header + SHA_LENGTH),  get_dword(header + ROOT_HASH_SELECT)};
    RUROZE_CHECK(is_multiple(entry_info.length, FIELD_ALIGNMENT), "(entry_info.length % 4) == 0");
    RUROZE_CHECK(is_multiple(entry_info.data_length, FIELD_ALIGNMENT), "(entry_info.data_length % 4) == 0");
    RUROZE_CHECK(is_multiple(entry_info.signature_length, FIELD_ALIGNMENT), "(entry_info.signature_length % 4) == 0");
    RUROZE_CHECK(is_multiple(entry_info.sha_length, FIELD_ALIGNMENT), "(entry_info.sha_length % 4) == 0");
    RUROZE_CHECK(entry_info.sha_length == 0, "entry_info.sha_length == 0");
    // Summed in 64 bits: a crafted pair of lengths must not wrap onto a small entry.
    RUROZE_CHECKF(uint64_t(HEADER_SIZE) + entry_info.data_length + entry_info.signature_length == entry_info.length,
                  "(0x18 + 0x%X + 0x%X + 0x%X) should == 0x%X, but not", entry_info.data_length,
                  entry_info.signature_length, 0U, entry_info.length);
    // The parts are multiples of 4, but the sum must be one of 8: data of 88 and a signature of 80
    // give 24 + 168 = 192, while 4 and 0 give 28 and fail.
    RUROZE_CHECKF(entry_info.length != 0 && is_multiple(entry_info.length, ENTRY_ALIGNMENT) &&
                      entry_info.length <= MAX_CHAIN_SIZE,
                  "Invalid signature entry length %d (offset %d)", static_cast<int>(entry_info.length),
                  static_cast<int>(offset));
    RUROZE_CHECK(uint64_t(offset) + entry_info.length <= CHAIN_AREA_END, "(offset + entry_info.length) <= 0xF00");
    offset += HEADER_SIZE;
}

// A root has data and no signature, a last entry a signature and no data, one in between has both.
// analyze_zky calls this for the root and tests the other kinds in its loop.
void RUROZE_ZKY_READER::check_entry_length(bool first, bool last, const ENTRY_INFO_AND_LENGTH& entry_info) const {
    RUROZE_CHECK(!(first && last), "(first & last) == false");
    if (last) {
        RUROZE_CHECK(entry_info.data_length == 0, "entry_info.data_length == 0");
    } else {
        RUROZE_CHECK(entry_info.data_length > 0, "entry_info.data_length > 0");
    }
    if (first) {
        RUROZE_CHECK(entry_info.signature_length == 0, "entry_info.signature_length == 0");
    } else {
        RUROZE_CHECK(entry_info.signature_length > 0, "entry_info.signature_length > 0");
    }
}

// Picks the key magic and the admitted curves by the root entry's kind. m_info.root_hash_select
// must be filled in before the call, since its range is checked here.
void RUROZE_ZKY_READER::initialize_param(uint32_t magic) {
    if (magic == SINGLE_ROOT_ENTRY_MAGIC) {
        m_info.multi_root = false;
        m_param = {SINGLE_ROOT_KEY_MAGIC, {curve_magic::PRIME256V1, curve_magic::SECP384R1}};
        RUROZE_CHECKF(m_info.root_hash_select <= MAX_ROOT_HASH_SELECT,
                      "Single-root signing family valid root hash select is 0 - 5, but found %d",
                      static_cast<int>(m_info.root_hash_select));
    } else if (magic == MULTI_ROOT_ENTRY_MAGIC) {
        m_info.multi_root = true;
        m_param = {MULTI_ROOT_KEY_MAGIC,
                   {curve_magic::PRIME256V1, curve_magic::SECP384R1, curve_magic::BRAINPOOLP384R1, curve_magic::SM2}};
        RUROZE_CHECKF(m_info.root_hash_select <= MAX_ROOT_HASH_SELECT,
                      "Multi-root signing family valid root hash select is 0 - 5, but found %d",
                      static_cast<int>(m_info.root_hash_select));
    } else {
        RUROZE_FAILF("Root Entry magic number could only be 0x89259036 or 0x36733624, but found 0x%08X", magic);
    }
}

// The results are built up by appending and, for the permission, by AND, so leftovers of an
// earlier chain would mix into them. The permission starts with all bits set, which an AND leaves
// to the other operand.
void RUROZE_ZKY_READER::check_start_values() const {
    RUROZE_CHECK(m_info.permission == ALL_PERMISSIONS, "m_info.permission == DWORD(-1)");
    RUROZE_CHECK(m_info.curve_magic_num == 0, "m_info.curve_magic_num == 0");
    RUROZE_CHECK(m_info.curve_size == 0, "m_info.curve_size == 0");
    RUROZE_CHECK(m_info.nid == 0, "m_info.nid == 0");
    RUROZE_CHECK(m_info.root_public_key_hash == 0, "m_info.root_public_key_hash == 0");
    RUROZE_CHECK(m_info.public_key_selection == 0, "m_info.public_key_selection == 0");
    RUROZE_CHECK(m_info.public_key_hash.empty(), "m_info.public_key_hash.empty()");
    RUROZE_CHECK(m_info.cancel_id_string.empty(), "m_info.cancel_id_string.empty()");
    RUROZE_CHECK(m_info.cancel_ids.empty(), "m_info.cancel_ids.size() == 0");
    RUROZE_CHECK(m_info.multiroot_addresses.empty(), "m_info.multiroot_addresses.empty()");
}

// cancel_ids gets one element per key, the string only the IDs that can be cancelled: 0xFFFFFFFF,
// 3 and 5 give three elements and the text "3, 5".
void RUROZE_ZKY_READER::add_cancel_id(uint32_t cancel_id) {
    m_info.cancel_ids.push_back(cancel_id);
    if (cancel_id == NOT_CANCELLABLE) return;
    if (!m_info.cancel_id_string.empty()) m_info.cancel_id_string += ", ";
    // Printed as signed, so 0xFFFFFFFE appears as -2.
    m_info.cancel_id_string += std::to_string(static_cast<int32_t>(cancel_id));
}

// Hashes the root key data, compares the first four digest bytes with the stored ones and keeps
// the digest as text. A multi-root digest covers the whole key area, heads included; a single-root
// one covers X and Y only. The caller has checked data_length, so the subtractions cannot wrap.
void RUROZE_ZKY_READER::store_root_digest(const unsigned char* root_data, uint32_t data_length) {
    const unsigned char* digested = root_data + ROOT_KEY_AREA;
    uint32_t digested_size = data_length - ROOT_KEY_AREA;
    uint32_t digest_size = SHA384_SIZE;
    if (!m_info.multi_root) {
        digested = root_data + SINGLE_ROOT_DATA_HEAD;
        digested_size = data_length - SINGLE_ROOT_DATA_HEAD;
        const uint32_t root_curve = get_dword(root_data + ROOT_KEY_AREA + KEY_CURVE_MAGIC);
        // The curve has not been checked yet: any other than PRIME256V1 counts as SHA-384 here,
        // and analyze_root_data refuses those not admitted afterwards.
        digest_size = root_curve == curve_magic::PRIME256V1 ? SHA256_SIZE : SHA384_SIZE;
    }
    const std::unique_ptr<unsigned char[]> sha(PGM_COMMON::get_block_sha(digested, digested_size, digest_size));
    RUROZE_CHECK(sha != nullptr, "sha != NULL");
    RUROZE_CHECK(m_info.root_public_key_hash == get_dword(sha.get()),
                 "m_info.root_public_key_hash == get_dword(sha)");
    // Each group is a little-endian word, so digest bytes 01 02 03 04 appear as 04030201. A digest
    // of 32 bytes gives 8 groups, one of 48 gives 12.
    for (uint32_t group = 0; group < digest_size; group += 4) {
        std::string word;
        stl_sprintf(word, group == 0 ? "%08X" : " %08X", get_dword(sha.get() + group));
        m_info.public_key_hash += word;
    }
}

// Tracks the key while the first pointer still owns it, then hands it to RUROZE_TRACKED_KEY, whose
// deleter untracks it again.
RUROZE_TRACKED_KEY RUROZE_ZKY_READER::make_key(const unsigned char* xy, uint32_t size, uint32_t nid, bool print,
                                               uint32_t level) const {
    auto key = std::make_unique<RUROZE_PUBLIC_SIGNING_KEY>(m_filename, xy, size, nid, print, level);
    ruroze_track_object(key.get());
    return RUROZE_TRACKED_KEY(key.release());
}

// Checks every root key of a multi-root chain, noting where each one starts.
void RUROZE_ZKY_READER::walk_root_keys(const unsigned char* root_data, uint32_t data_length, bool print,
                                       uint32_t level) {
    // Counted from the key area, 8 bytes into the root data, as public_key_selection is. Two keys
    // with n = 32 take 24 + 64 = 88 bytes each: they start at 0 and 88, and data_length is 8 + 176
    // = 184.
    uint32_t area_offset = 0;
    for (int index = 0; uint64_t(ROOT_KEY_AREA) + area_offset < data_length; index++) {
        // The head must fit before its words are read. The coordinates get the same test below,
        // once the curve has given their size.
        RUROZE_CHECK(uint64_t(ROOT_KEY_AREA) + area_offset + KEY_HEAD_SIZE <= data_length,
                     "(8 + root_data_size) == data_length");
        m_info.multiroot_addresses.push_back(area_offset);
        const unsigned char* key = root_data + ROOT_KEY_AREA + area_offset;
        RUROZE_CHECK(get_dword(key + KEY_MAGIC) == m_param.public_key_magic_num,
                     "get_dword(&data[offset + 8 + root_data_size]) == m_param.public_key_magic_num");
        const uint32_t root_curve_magic_number = get_dword(key + KEY_CURVE_MAGIC);
        const auto& admitted = m_param.curve_magic_nums;
        RUROZE_CHECKF(std::find(admitted.begin(), admitted.end(), root_curve_magic_number) != admitted.end(),
                      "Curve magic number 0x%08X is not supported", root_curve_magic_number);
        add_cancel_id(get_dword(key + KEY_CANCEL_ID));
        uint32_t nid = 0;
        uint32_t curve_size = 0;
        RUROZE_SIGNING_KEY::get_curve_info_from_magic_num(root_curve_magic_number, nullptr, &nid, &curve_size, nullptr,
                                                          nullptr);
        area_offset += KEY_HEAD_SIZE;
        RUROZE_CHECK(uint64_t(ROOT_KEY_AREA) + area_offset + 2 * uint64_t(curve_size) <= data_length,
                     "(8 + root_data_size + (2 * curve_size)) <= data_length");
        if (standalone()) ruroze_print_info_line(level, "Multi-root #%d", index);
        // Made to check this key and print it, and dropped at the end of the pass.
        // analyze_root_data makes the selected key again as the one that is kept.
        const RUROZE_PUBLIC_SIGNING_KEY temp_key(m_filename, key + KEY_HEAD_SIZE, curve_size, nid, print, level + 1);
        RUROZE_CHECK(root_curve_magic_number == temp_key.get_magic_num(),
                     "root_curve_magic_number == temp_key.get_magic_num()");
        RUROZE_CHECK(curve_size == temp_key.get_byte_size(), "curve_size == temp_key.get_byte_size()");
        area_offset += 2 * curve_size;
    }
    RUROZE_CHECK(uint64_t(ROOT_KEY_AREA) + area_offset == data_length, "(8 + root_data_size) == data_length");

    // Turned into a real offset, since the caller adds the selection to the start of the key area.
    if (m_info.public_key_selection == FIRST_ROOT_KEY) m_info.public_key_selection = 0;
    const auto& addresses = m_info.multiroot_addresses;
    // The selection must be the start of a key found above: with starts 0 and 88, a value of 44
    // fails. The line printed shows the key's index, so 88 appears as 1.
    const auto selection = std::find(addresses.begin(), addresses.end(), m_info.public_key_selection);
    RUROZE_CHECK(selection != addresses.end(), "selection != m_info.multiroot_addresses.end()");
    if (standalone())
        ruroze_print_info_line(level, "Root selection: %d", static_cast<int>(selection - addresses.begin()));
}

// Checks the root's data part, fills in m_info and returns the root key, with offset moved to the
// end of the data. The digest is compared before any key is made from the data.
RUROZE_TRACKED_KEY RUROZE_ZKY_READER::analyze_root_data(const unsigned char* data, uint32_t& offset,
                                                        uint32_t data_length, bool print, uint32_t level) {
    check_start_values();
    const unsigned char* root_data = data + offset;
    if (m_info.multi_root) {
        // More than 8 and a multiple of 4 means at least 12 bytes, which covers the first key's
        // magic read below.
        RUROZE_CHECK(data_length > ROOT_KEY_AREA, "root_data_size > 0");
    } else {
        RUROZE_CHECK(data_length == SINGLE_ROOT_DATA_HEAD + 2 * 32 || data_length == SINGLE_ROOT_DATA_HEAD + 2 * 48,
                     "data_length == (8 + 24 + (2 * 32)) || data_length == (8 + 24 + (2 * 48))");
    }
    m_info.root_public_key_hash = get_dword(root_data + ROOT_PUBLIC_KEY_HASH);
    m_info.public_key_selection = get_dword(root_data + PUBLIC_KEY_SELECTION);
    const uint32_t first_magic = get_dword(root_data + ROOT_KEY_AREA + KEY_MAGIC);
    RUROZE_CHECK(first_magic != 0 && first_magic == m_param.public_key_magic_num,
                 "temp != 0 && temp == m_param.public_key_magic_num");
    store_root_digest(root_data, data_length);
    if (printing()) ruroze_print_info_line(level, "Fuse: %s", m_info.public_key_hash.c_str());

    if (m_info.multi_root) {
        // Only a rough bound; walk_root_keys then asks for an exact key start.
        RUROZE_CHECK(m_info.public_key_selection == FIRST_ROOT_KEY || m_info.public_key_selection < data_length,
                     "m_info.public_key_selection == DWORD(-1) || m_info.public_key_selection < data_length");
        walk_root_keys(root_data, data_length, print, level);
    } else {
        RUROZE_CHECK(m_info.public_key_selection == 0, "m_info.public_key_selection == 0");
    }

    // Every structure start of a multi-root chain has a whole head, so the selected one may be read.
    const unsigned char* root_key = root_data + ROOT_KEY_AREA + m_info.public_key_selection;
    m_info.curve_magic_num = get_dword(root_key + KEY_CURVE_MAGIC);
    if (!m_info.multi_root) {
        const auto& admitted = m_param.curve_magic_nums;
        RUROZE_CHECKF(std::find(admitted.begin(), admitted.end(), m_info.curve_magic_num) != admitted.end(),
                      "Curve magic number 0x%08X is not supported", m_info.curve_magic_num);
    }
    m_info.permission = get_dword(root_key + KEY_PERMISSION);
    RUROZE_CHECKF(m_info.permission == ALL_PERMISSIONS,
                  "Root key can only have permission value of 0xFFFFFFFF but found 0x%08X", m_info.permission);
    RUROZE_SIGNING_KEY::get_curve_info_from_magic_num(m_info.curve_magic_num, nullptr, &m_info.nid, &m_info.curve_size,
                                                      nullptr, nullptr);
    // In a multi-root chain the two size words have another meaning, and walk_root_keys has
    // already added the cancel IDs.
    if (!m_info.multi_root) {
        const uint32_t cancel_id = get_dword(root_key + KEY_CANCEL_ID);
        add_cancel_id(cancel_id);
        RUROZE_CHECKF(cancel_id == NOT_CANCELLABLE, "Root key can only have cancel ID of -1 but found 0x%08X",
                      cancel_id);
        RUROZE_CHECK(get_dword(root_key + KEY_X_SIZE) == m_info.curve_size,
                     "get_dword(&data[offset + 8 + 4]) == m_info.curve_size");
        RUROZE_CHECK(get_dword(root_key + KEY_Y_SIZE) == m_info.curve_size,
                     "get_dword(&data[offset + 8 + 8]) == m_info.curve_size");
        // Ties the two lengths allowed above to the curve: 96 bytes go with n = 32, 128 with n =
        // 48.
        RUROZE_CHECK(SINGLE_ROOT_DATA_HEAD + 2 * m_info.curve_size == data_length,
                     "(8 + 24 + (2 * m_info.curve_size)) == data_length");
    }
    RUROZE_CHECK(uint64_t(ROOT_KEY_AREA) + m_info.public_key_selection + KEY_HEAD_SIZE +
                         2 * uint64_t(m_info.curve_size) <=
                     data_length,
                 "(8 + m_info.public_key_selection + 24 + (2 * m_info.curve_size)) <= data_length");
    RUROZE_TRACKED_KEY key = make_key(root_key + KEY_HEAD_SIZE, m_info.curve_size, m_info.nid, print, level);
    offset += data_length;
    return key;
}

// Reads a public-key entry's structure, which must have the root's curve and the chain's key
// magic. The key returned is not verified yet: analyze_zky checks the signature over it next.
RUROZE_TRACKED_KEY RUROZE_ZKY_READER::analyze_data(const unsigned char* data, uint32_t& offset,
                                                   uint32_t data_length, bool print, uint32_t level) {
    RUROZE_CHECK(m_info.curve_magic_num != 0, "m_info.curve_magic_num != 0");
    RUROZE_CHECK(m_info.curve_size != 0, "m_info.curve_size != 0");
    RUROZE_CHECK(m_info.nid != 0, "m_info.nid != 0");
    RUROZE_CHECK(!m_info.cancel_ids.empty(), "m_info.cancel_ids.size() >= 1");
    RUROZE_CHECK(KEY_HEAD_SIZE + 2 * uint64_t(m_info.curve_size) == data_length,
                 "(24 + (2 * m_info.curve_size)) == data_length");
    const unsigned char* key = data + offset;
    const uint32_t magic = get_dword(key + KEY_MAGIC);
    RUROZE_CHECKF(magic != 0 && magic == m_param.public_key_magic_num,
                  "Public key magic number 0x%08X does not match with expected magic number 0x%08X for multi-root %d",
                  magic, m_param.public_key_magic_num, m_info.multi_root ? 1 : 0);
    RUROZE_CHECK(m_info.curve_magic_num == get_dword(key + KEY_CURVE_MAGIC),
                 "m_info.curve_magic_num == get_dword(&data[offset + 12])");
    // A key can only take permission bits away: the root's 0xFFFFFFFF, then 0x6 and 0x3, leave
    // 0x2.
    m_info.permission &= get_dword(key + KEY_PERMISSION);
    add_cancel_id(get_dword(key + KEY_CANCEL_ID));
    if (!m_info.multi_root) {
        RUROZE_CHECK(get_dword(key + KEY_X_SIZE) == m_info.curve_size,
                     "get_dword(&data[offset + 4]) == m_info.curve_size");
        RUROZE_CHECK(get_dword(key + KEY_Y_SIZE) == m_info.curve_size,
                     "get_dword(&data[offset + 8]) == m_info.curve_size");
    }
    RUROZE_TRACKED_KEY entry_key = make_key(key + KEY_HEAD_SIZE, m_info.curve_size, m_info.nid, print, level);
    offset += data_length;
    return entry_key;
}

// Checks the signature part at offset with the key of the entry before, and moves offset to the
// end of the entry. The length must be 16 + 64 = 80 bytes for n = 32, or 16 + 96 = 112 for n = 48.
void RUROZE_ZKY_READER::signature_verification(const unsigned char* data, uint32_t& offset,
                                               const RUROZE_SIGNING_KEY* key, uint32_t signature_length,
                                               uint32_t signed_size, const unsigned char* signed_data,
                                               uint32_t level) const {
    const uint32_t curve_size = m_info.curve_size;
    RUROZE_CHECK(curve_size == 32 || curve_size == 48, "m_info.curve_size == 32 || m_info.curve_size == 48");
    RUROZE_CHECK(SIGNATURE_HEAD_SIZE + 2 * curve_size == signature_length,
                 "(16 + (2 * m_info.curve_size)) == signature_length");
    const unsigned char* signature = data + offset;
    RUROZE_CHECK(get_dword(signature + SIGNATURE_MAGIC) == SIGNATURE_MAGIC_VALUE,
                 "get_dword(&data[offset]) == 0x74881520");
    if (m_info.multi_root) {
        RUROZE_CHECK(get_dword(signature + SIGNATURE_R_SIZE) == 0, "get_dword(&data[offset + 4]) == 0");
        RUROZE_CHECK(get_dword(signature + SIGNATURE_S_SIZE) == 0, "get_dword(&data[offset + 8]) == 0");
    } else {
        RUROZE_CHECK(get_dword(signature + SIGNATURE_R_SIZE) == curve_size,
                     "get_dword(&data[offset + 4]) == m_info.curve_size");
        RUROZE_CHECK(get_dword(signature + SIGNATURE_S_SIZE) == curve_size,
                     "get_dword(&data[offset + 8]) == m_info.curve_size");
    }
    const uint32_t sha_size = digest_size_of(get_dword(signature + SIGNATURE_HASH_MAGIC));
    // r and s are passed as one run of 2n bytes. No result is looked at here, so this method
    // relies on verify itself to stop at a signature that does not match.
    key->verify(signed_data, signed_size, sha_size, signature + SIGNATURE_HEAD_SIZE, 2 * curve_size, level);
    offset += signature_length;
}

// Adds up entry lengths to find where a chain ends. With -1 it ends at the first block0 entry;
// with a count, the entry of that number must be a block0. Three entries of 120, 192 and 104 bytes
// give 416.
uint32_t RUROZE_ZKY_READER::get_key_chain_size(const unsigned char* data, uint32_t size, int32_t entries) {
    RUROZE_CHECK(entries > 0 || entries == -1, "entries > 0 || entries == -1");
    uint32_t offset = 0;
    uint32_t data_size = 0;
    // The loop has no end condition of its own: if no block0 entry turns up, the header check
    // fails once offset comes near size.
    for (int32_t index = 0;; index++) {
        ENTRY_INFO_AND_LENGTH entry_info;
        // A copy, since the call moves it past the header while the entry's length counts from its
        // start.
        uint32_t header_offset = offset;
        get_entry_info_and_length(data, header_offset, size, entry_info);
        offset += entry_info.length;
        data_size += entry_info.length;
        RUROZE_CHECK(data_size <= block_4k::_4K_SIZE_, "data_size <= _4K_SIZE_");
        const bool block0 = entry_info.magic_num == BLOCK0_ENTRY_MAGIC;
        if (entries == -1 && block0) return data_size;
        // Cannot be true for -1, as index would have to be -2.
        if (index == entries - 1) {
            RUROZE_CHECK(block0, "entry_info.magic_num == 0x15364367");
            return data_size;
        }
    }
}
