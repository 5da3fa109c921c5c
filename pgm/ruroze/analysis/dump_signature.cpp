// Names the fields of a signature descriptor while it walks and checks every signature chain.
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/signing_key.h"
#include "pgm/ruroze/keys/zky_format.h"

using block_4k::_4K_SIZE_;
namespace zky = zky_format;

namespace {

constexpr const char* ORDINALS[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th"};
constexpr uint32_t SLOT_SIZE = zky::ENTRY_ALIGNMENT;
constexpr uint32_t SLOT_COUNT = (signature_chains::AREA_END - signature_chains::AREA) / SLOT_SIZE;
constexpr const char* SLOT_CHECK = "tracking[k/8]";

struct CURVE {
    uint32_t magic;
    const char* name;
    uint32_t size;
    bool single_root;  // admitted by single-root chains
};

constexpr CURVE CURVES[] = {
    {curve_magic::PRIME256V1, "secp256r1/prime256v1", 32, true},
    {curve_magic::SECP384R1, "secp384r1", 48, true},
    {curve_magic::BRAINPOOLP384R1, "brainpoolP384r1", 48, false},
    {curve_magic::SM2, "sm2", 32, false},
};

struct HASH_NAME {
    uint32_t magic;
    const char* name;
};

constexpr HASH_NAME HASH_NAMES[] = {
    {hash_magic::SHA256, "SHA256"}, {hash_magic::SHA384, "SHA384"}, {hash_magic::SHA512, "SHA512"}};

const CURVE* curve_of(uint32_t magic, bool single_root) {
    for (const auto& curve : CURVES) {
        if (curve.magic == magic && (curve.single_root || !single_root)) return &curve;
    }
    return nullptr;
}

// One call's walk over the chains of a descriptor.
class SIGNATURE_WALK {
public:
    SIGNATURE_WALK(const unsigned char* data, RUROZE_COMMENTS& names, bool single_root)
        : m_view(data, _4K_SIZE_, "signature descriptor"),
          m_names(names),
          m_single_root(single_root),
          m_free(SLOT_COUNT, true) {}

    void walk_chains() {
        const uint32_t chains =
            m_single_root ? signature_chains::SINGLE_ROOT_SLOTS : signature_chains::MULTI_ROOT_SLOTS;
        for (uint32_t chain = 0; chain < chains; ++chain) {
            uint32_t entries = 0, offset = 0;
            if (m_single_root) {
                const uint32_t row = signature_chains::TABLE + chain * signature_chains::SINGLE_ROOT_ROW;
                entries = m_view.dword_at(row);
                offset = m_view.dword_at(row + 4);
                RUROZE_CHECK(entries != 0 || offset == 0, "entries == 0 && offset == 0");
                if (entries == 0) continue;
                RUROZE_CHECK(offset != 0, "entries == 0 && offset == 0");
                RUROZE_CHECK(int(entries) >= int(signature_chains::MIN_SINGLE_ROOT_ENTRIES), "int(entries) >= 2");
            } else {
                offset = m_view.dword_at(signature_chains::TABLE + chain * signature_chains::MULTI_ROOT_ROW);
                if (offset == 0) continue;
            }
            RUROZE_CHECK(offset >= signature_chains::AREA && offset < signature_chains::AREA + zky::MAX_CHAIN_SIZE,
                         "offset >= 0x60 && offset < (0x60+3744)");
            walk_chain(offset, entries);
        }
    }

private:
    void walk_chain(uint64_t offset, uint32_t entries) {
        m_curve_magic = 0;
        m_curve_size = 0;
        for (uint32_t entry = 0;; ++entry) {
            bool block0 = false;
            offset += read_entry(offset, entry, entries, block0);
            if (block0) return;
        }
    }

    void take_slots(uint64_t offset, uint64_t length) {
        for (uint64_t k = offset; k < offset + length; k += SLOT_SIZE) {
            // Bytes outside the entry area belong to no chain.
            const bool in_area = k >= signature_chains::AREA && k < signature_chains::AREA_END;
            const uint64_t slot = in_area ? (k - signature_chains::AREA) / SLOT_SIZE : 0;
            RUROZE_CHECK(in_area && m_free[slot], SLOT_CHECK);
            m_free[slot] = false;
        }
    }

    void name(uint64_t offset, const std::string& text) { m_names.name(offset, text, SLOT_CHECK); }

    uint64_t read_entry(uint64_t offset, uint32_t entry, uint32_t entries, bool& block0) {
        const uint32_t length = m_view.dword_at(offset + zky::LENGTH);
        RUROZE_CHECK(length > 0 && (length % SLOT_SIZE) == 0 && length <= zky::MAX_CHAIN_SIZE,
                     "length > 0 && (length % 8) == 0 && length <= 3744");
        RUROZE_CHECK(offset + length <= _4K_SIZE_, "(offset + length) <= _4K_SIZE_");
        take_slots(offset, length);
        const uint32_t data_length = m_view.dword_at(offset + zky::DATA_LENGTH);
        const uint32_t signature_length = m_view.dword_at(offset + zky::SIGNATURE_LENGTH);
        const uint32_t sha_length = m_view.dword_at(offset + zky::SHA_LENGTH);
        const uint32_t select = m_view.dword_at(offset + zky::ROOT_HASH_SELECT);
        RUROZE_CHECK((data_length % zky::FIELD_ALIGNMENT) == 0, "(data_length % 4) == 0");
        RUROZE_CHECK((signature_length % zky::FIELD_ALIGNMENT) == 0, "(signature_length % 4) == 0");
        RUROZE_CHECK((sha_length % zky::FIELD_ALIGNMENT) == 0, "(sha_length % 4) == 0");
        if (entry == 0) {
            RUROZE_CHECK(select <= zky::MAX_ROOT_HASH_SELECT,
                         "root_hash_select_or_reserved >= 0 && root_hash_select_or_reserved <= 5");
        } else {
            RUROZE_CHECK(select == 0, "root_hash_select_or_reserved == 0");
        }
        RUROZE_CHECK(uint64_t(zky::HEADER_SIZE) + data_length + signature_length + sha_length == length,
                     "(0x18 + data_length + signature_length + sha_length) == length");
        block0 = name_kind(offset, entry, entries);
        const uint64_t data = offset + zky::HEADER_SIZE;
        if (data_length != 0) read_keys(data, data_length, entry);
        const uint64_t signature = data + data_length;
        if (signature_length != 0) read_signature(signature, signature_length);
        if (sha_length != 0) name(signature + signature_length, "SHA value");
        return length;
    }

    // Names the entry's magic; true for a block0 entry, which ends the chain.
    bool name_kind(uint64_t offset, uint32_t entry, uint32_t entries) {
        const std::string prefix = stl_format("Entry #%d - ", int(entry));
        const uint32_t magic = m_view.dword_at(offset + zky::MAGIC);
        if (entry == 0) {
            if (m_single_root) {
                RUROZE_CHECK(magic == zky::SINGLE_ROOT_ENTRY_MAGIC, "get_dword(&data[offset]) == 0x89259036");
            } else {
                RUROZE_CHECK(magic == zky::MULTI_ROOT_ENTRY_MAGIC, "get_dword(&data[offset]) == 0x36733624");
            }
            name(offset, prefix + "Root Magic Number");
            return false;
        }
        // The single-root table counts a chain's entries; the last is its block0 entry.
        const bool last = uint64_t(entry) + 1 == entries;
        if (magic == zky::BLOCK0_ENTRY_MAGIC) {
            RUROZE_CHECK(!m_single_root || last, "!is_single_root_family || entry == (entries - 1)");
            name(offset, prefix + "Block0 Magic Number");
            return true;
        }
        RUROZE_CHECK(magic == zky::PUBLIC_KEY_ENTRY_MAGIC, "get_dword(&data[offset]) == 0x92540917");
        RUROZE_CHECK(!m_single_root || uint64_t(entry) + 1 < entries,
                     "!is_single_root_family || entry < (entries - 1)");
        name(offset, prefix + "Public Key Magic Number");
        return false;
    }

    void read_keys(uint64_t data, uint32_t data_length, uint32_t entry) {
        uint64_t list = data;
        uint32_t selection = 0;
        if (entry == 0) {
            name(data + zky::ROOT_PUBLIC_KEY_HASH, "Data to be signed - Hash over public key");
            selection = m_view.dword_at(data + zky::PUBLIC_KEY_SELECTION);
            if (m_single_root) RUROZE_CHECK(selection == 0, "get_dword(&data[offset + 4]) == 0");
            // The multi-root selection 0xFFFFFFFF stands for the first root key.
            if (selection == zky::FIRST_ROOT_KEY) selection = 0;
            list = data + zky::ROOT_KEY_AREA;
        }
        m_hit_root_selection = false;
        const uint64_t end = data + data_length;
        const uint64_t extra = list - data;
        uint64_t key = list;
        while (key < end) key += read_key(key, key == list, key - list == selection, entry, data_length, extra);
        RUROZE_CHECK(key == end, "offset == end_offset");
        RUROZE_CHECK(m_curve_magic != 0, "chain_curve_magic_number");
        RUROZE_CHECK(m_curve_size != 0, "curve_size");
        if (!m_single_root && entry == 0) RUROZE_CHECK(m_hit_root_selection, "hit_root_selection");
    }

    uint32_t read_key(uint64_t key, bool first, bool selected, uint32_t entry, uint32_t data_length, uint64_t extra) {
        if (first) {
            const uint32_t magic = m_view.dword_at(key + zky::KEY_MAGIC);
            if (m_single_root) {
                RUROZE_CHECK(magic == zky::SINGLE_ROOT_KEY_MAGIC, "magic_number == 0x58700660");
            } else {
                RUROZE_CHECK(magic == zky::MULTI_ROOT_KEY_MAGIC, "magic_number == 0x40656643");
            }
            name(key, m_single_root && entry == 0 ? "Public key Magic number (only XY is hashed)"
                                                  : "Public key Magic number");
        }
        const uint32_t xsize = m_view.dword_at(key + zky::KEY_X_SIZE);
        const uint32_t ysize = m_view.dword_at(key + zky::KEY_Y_SIZE);
        name(key + zky::KEY_X_SIZE, m_single_root ? "Public Key X Size" : entry == 0 ? "Fuse Enablement" : "Reserved");
        name(key + zky::KEY_Y_SIZE, m_single_root ? "Public Key Y Size" : entry == 0 ? "Contribution" : "Reserved");
        const CURVE* curve = check_curve(m_view.dword_at(key + zky::KEY_CURVE_MAGIC));
        name(key + zky::KEY_CURVE_MAGIC, std::string("Curve Magic number - ") + curve->name);
        const uint64_t least = extra + zky::KEY_HEAD_SIZE + 2 * uint64_t(curve->size);
        if (m_single_root || entry != 0) {
            if (!m_single_root) RUROZE_CHECK(m_curve_magic != 0, "chain_curve_magic_number");
            adopt_curve(*curve);
            RUROZE_CHECK(data_length == least, "data_length == (extra_offset + 24 + (2 * current_curve_size))");
            if (m_single_root) {
                RUROZE_CHECK(curve->size == xsize && curve->size == ysize,
                             "current_curve_size == xsize && current_curve_size == ysize");
            } else {
                RUROZE_CHECK(xsize == 0 && ysize == 0, "entry == 0 || xsize == 0 && ysize == 0");
            }
        } else {
            RUROZE_CHECK(data_length >= least, "data_length >= (extra_offset + 24 + (2 * current_curve_size))");
            // Each root key of a multi-root chain may be on any curve of its kind, before the selected
            // one or after it: the chain builder appends root keys without comparing curves and may
            // select an earlier one, and the chain reader takes them so. Only the selected key gives
            // the chain its curve, which the later entries must share.
            if (selected) {
                adopt_curve(*curve);
                m_hit_root_selection = true;
            }
        }
        name(key + zky::KEY_PERMISSION, "Public key permission");
        name(key + zky::KEY_CANCEL_ID, "Public key cancellation");
        name(key + zky::KEY_HEAD_SIZE, "X");
        name(key + zky::KEY_HEAD_SIZE + curve->size, "Y");
        return zky::KEY_HEAD_SIZE + 2 * curve->size;
    }

    const CURVE* check_curve(uint32_t magic) {
        const CURVE* curve = curve_of(magic, m_single_root);
        if (m_single_root) {
            RUROZE_CHECK(curve != nullptr, "curve_magic_number == 0x21339360 || curve_magic_number == 0x54326648");
        } else {
            RUROZE_CHECK(curve != nullptr,
                         "curve_magic_number == 0x21339360 || curve_magic_number == 0x54326648 || "
                         "curve_magic_number == 0x38183011 || curve_magic_number == 0x94912983");
        }
        return curve;
    }

    void adopt_curve(const CURVE& curve) {
        RUROZE_CHECKF(m_curve_magic == 0 || m_curve_magic == curve.magic,
                      "Mix of curve type, previous detected curve is 0x%08X, current detected curve is 0x%08X",
                      m_curve_magic, curve.magic);
        RUROZE_CHECK(m_curve_size == 0 || m_curve_size == curve.size,
                     "curve_size == 0 || curve_size == current_curve_size");
        m_curve_magic = curve.magic;
        m_curve_size = curve.size;
    }

    void read_signature(uint64_t signature, uint32_t signature_length) {
        RUROZE_CHECK(m_curve_size == 32 || m_curve_size == 48, "curve_size == 32 || curve_size == 48");
        RUROZE_CHECK(m_view.dword_at(signature + zky::SIGNATURE_MAGIC) == zky::SIGNATURE_MAGIC_VALUE,
                     "get_dword(&data[offset]) == 0x74881520");
        const uint32_t rsize = m_view.dword_at(signature + zky::SIGNATURE_R_SIZE);
        const uint32_t ssize = m_view.dword_at(signature + zky::SIGNATURE_S_SIZE);
        const uint32_t hash = m_view.dword_at(signature + zky::SIGNATURE_HASH_MAGIC);
        if (m_single_root) {
            RUROZE_CHECK(rsize > 0 && ssize > 0, "rsize > 0 && ssize > 0");
        } else {
            RUROZE_CHECK(rsize == 0 && ssize == 0, "rsize == 0 && ssize == 0");
        }
        RUROZE_CHECK(zky::SIGNATURE_HEAD_SIZE + 2 * m_curve_size == signature_length,
                     "(16 + (2 * curve_size)) == signature_length");
        RUROZE_CHECK((m_curve_size == rsize && m_curve_size == ssize) || !m_single_root,
                     "(curve_size == rsize && curve_size == ssize) || !is_single_root_family");
        const HASH_NAME* hash_name = nullptr;
        for (const auto& h : HASH_NAMES) {
            if (h.magic == hash) hash_name = &h;
        }
        RUROZE_CHECK(hash_name != nullptr,
                     "signature_hash_magic == 0x00113305 || signature_hash_magic == 0x30548820 || "
                     "signature_hash_magic == 0x46652138");
        name(signature + zky::SIGNATURE_MAGIC, "Magic number - Signature over data");
        name(signature + zky::SIGNATURE_R_SIZE, m_single_root ? "Signature R Size" : "Reserved");
        name(signature + zky::SIGNATURE_S_SIZE, m_single_root ? "Signature S Size" : "Reserved");
        name(signature + zky::SIGNATURE_HASH_MAGIC, hash_name->name);
        name(signature + zky::SIGNATURE_HEAD_SIZE, "R");
        name(signature + zky::SIGNATURE_HEAD_SIZE + m_curve_size, "S");
    }

    RUROZE_BYTE_VIEW m_view;
    RUROZE_COMMENTS& m_names;
    bool m_single_root;
    std::vector<bool> m_free;  // one flag per 8 bytes of the entry area
    uint32_t m_curve_magic = 0;
    uint32_t m_curve_size = 0;
    bool m_hit_root_selection = false;
};

void name_table(RUROZE_COMMENTS& names, bool single_root) {
    if (single_root) {
        for (uint32_t chain = 0; chain < signature_chains::SINGLE_ROOT_SLOTS; ++chain) {
            const uint32_t row = signature_chains::TABLE + chain * signature_chains::SINGLE_ROOT_ROW;
            names.name(row, stl_format("%s signature chain - number of entries", ORDINALS[chain]), "");
            names.name(row + 4, stl_format("%s signature chain - first entry offset", ORDINALS[chain]), "");
        }
        return;
    }
    for (uint32_t chain = 0; chain < signature_chains::MULTI_ROOT_SLOTS; ++chain) {
        names.name(signature_chains::TABLE + chain * signature_chains::MULTI_ROOT_ROW,
                   stl_format("%s signature chain - first entry offset", ORDINALS[chain]), "");
    }
}

}  // namespace

std::string* RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(const unsigned char* data, const std::string& name,
                                                                const std::string& family) {
    const bool single_root = PGM_COMMON::compare_strings(family, {"tolven"}, false);
    RUROZE_COMMENTS names(_4K_SIZE_);
    names.name(signature_descriptor::DIGEST, "SHA384 Hash over " + name + " descriptor block", "");
    name_table(names, single_root);
    names.name(block_4k::CRC, "CRC32", "");
    SIGNATURE_WALK(data, names, single_root).walk_chains();
    return names.release();
}
