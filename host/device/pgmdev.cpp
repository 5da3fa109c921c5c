#include "host/device/pgmdev.h"

#include <openssl/sha.h>
#include <algorithm>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "h/salto_tiles.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/device/npcf_text.h"
#include "host/stl/stl_string.h"
#include "npcf.pb.h"

namespace {

constexpr uint64_t OPN_HASH_MASK = (uint64_t(1) << 48) - 1;

struct LOCATION_NAME {
    const char* name;
    DEV_DIE_LOCATION_ENUM location;
};

constexpr LOCATION_NAME LOCATIONS[] = {
    {"MAIN", DEV_DIE_LOCATION_MAIN},         {"HSSI_0_0", DEV_DIE_LOCATION_HSSI_0_0},
    {"HSSI_0_1", DEV_DIE_LOCATION_HSSI_0_1}, {"HSSI_1_0", DEV_DIE_LOCATION_HSSI_1_0},
    {"HSSI_1_1", DEV_DIE_LOCATION_HSSI_1_1}, {"HSSI_2_0", DEV_DIE_LOCATION_HSSI_2_0},
    {"HSSI_2_1", DEV_DIE_LOCATION_HSSI_2_1}, {"UIB_00", DEV_DIE_LOCATION_UIB_00},
    {"UIB_01", DEV_DIE_LOCATION_UIB_01},     {"UIB_10", DEV_DIE_LOCATION_UIB_10},
    {"UIB_11", DEV_DIE_LOCATION_UIB_11},
};

struct FIXED_DIE_NAME {
    DEV_DIE_TYPE_ENUM die_type;
    const char* name;
};

constexpr FIXED_DIE_NAME FIXED_DIES[] = {
    {DEV_DIE_TYPE_KX4_HBM_REVA, "kx4_hbm_reva"}, {DEV_DIE_TYPE_KX4_HBM_REVB, "kx4_hbm_revb"},
    {DEV_DIE_TYPE_KX_MAIN, "kx_main"},           {DEV_DIE_TYPE_RQ6_REVA, "rq6_reva"},
    {DEV_DIE_TYPE_UIB_HBM_REVA, "uib_hbm_reva"}, {DEV_DIE_TYPE_UIB_HBM_REVB, "uib_hbm_revb"},
    {DEV_DIE_TYPE_UIB_ASIC, "uib_asic"},         {DEV_DIE_TYPE_NULL, "null"},
};

std::string upper(std::string text) {
    stl_toupper(text);
    return text;
}

uint64_t name_hash(const std::string& name) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
    return value & OPN_HASH_MASK;
}

// The loaded part database, with indexes by upper-case name.
struct DATABASE {
    npcf::PART_DATABASE data;
    std::map<std::string, int> part_by_name;
    std::map<std::string, int> part_by_package;
    std::map<std::string, int> device_by_name;
    std::map<uint32_t, int> device_by_number;
    std::vector<int> opn_parts;  // index order of the parts known by index
    std::map<uint64_t, int> part_by_hash;
};

std::unique_ptr<DATABASE> load(const std::string& folder) {
    auto db = std::make_unique<DATABASE>();
    npcf_read_text_file(folder + "/" + npcf_file::PART_DATABASE, db->data);
    for (int i = 0; i < db->data.device_size(); ++i) {
        const auto& d = db->data.device(i);
        NPCF_CHECK(d.number() > DEV_DEVICE_INVALID && d.number() < DEV_DEVICE_MAX,
                   "Device " + d.name() + " has a number outside the device range");
        db->device_by_name.emplace(upper(d.name()), i);
        db->device_by_number.emplace(d.number(), i);
    }
    for (int i = 0; i < db->data.part_size(); ++i) {
        const auto& p = db->data.part(i);
        db->part_by_name.emplace(upper(p.name()), i);
        if (!p.package().empty()) db->part_by_package.emplace(upper(p.package()), i);
        if (p.opn_by_hash()) {
            db->part_by_hash.emplace(name_hash(upper(p.name())), i);
        } else {
            db->opn_parts.push_back(i);
        }
    }
    return db;
}

std::mutex g_lock;
std::string g_loaded_folder;
std::unique_ptr<DATABASE> g_database;

const DATABASE& database() {
    const std::lock_guard<std::mutex> lock(g_lock);
    const std::string folder = NPCF_DATA_SERVER::get_programmer_folder();
    if (!g_database || folder != g_loaded_folder) {
        g_database = load(folder);
        g_loaded_folder = folder;
    }
    return *g_database;
}

template <class KEY>
int find(const std::map<KEY, int>& map, const KEY& key) {
    const auto i = map.find(key);
    return i == map.end() ? -1 : i->second;
}

const npcf::PART* part_of(DEV_PART_ENUM part) {
    const auto& db = database();
    if (part < DEV_PART_FIRST || part - DEV_PART_FIRST >= uint32_t(db.data.part_size())) return nullptr;
    return &db.data.part(int(part - DEV_PART_FIRST));
}

const npcf::DEVICE* device_named(const std::string& name) {
    const auto& db = database();
    const int i = find(db.device_by_name, upper(name));
    return i < 0 ? nullptr : &db.data.device(i);
}

const npcf::DEVICE* device_numbered(DEV_DEVICE_ENUM number) {
    const auto& db = database();
    const int i = find(db.device_by_number, number);
    return i < 0 ? nullptr : &db.data.device(i);
}

const npcf::PART* part_named(const std::string& name) {
    const auto& db = database();
    const int i = find(db.part_by_name, upper(name));
    return i < 0 ? nullptr : &db.data.part(i);
}

void set_pcfs(const npcf::DEVICE* device, std::string& device_pcf, std::string& family_pcf) {
    if (device == nullptr) return;
    device_pcf = device->device_pcf();
    family_pcf = device->family_pcf();
}

}  // namespace

std::string PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf(const std::string& device_pcf) {
    for (const auto& d : database().data.device())
        if (upper(d.device_pcf()) == upper(device_pcf)) return d.family_pcf();
    return {};
}

void PGMDEV_DEVICE_GRAMMAR_MGR::get_pgm_pcfs(const std::string& part, std::string& device_pcf,
                                             std::string& family_pcf) {
    if (const auto* p = part_named(part)) set_pcfs(device_named(p->device()), device_pcf, family_pcf);
}

void PGMDEV_DEVICE_GRAMMAR_MGR::get_dev_pcfs(const std::string& device, std::string& device_pcf,
                                             std::string& family_pcf) {
    set_pcfs(device_named(device), device_pcf, family_pcf);
}

std::string PGMDEV_DEVICE_GRAMMAR_MGR::get_pgm_name(const std::string& name, bool /*is_package*/, bool /*reserved*/) {
    if (const auto* p = part_named(name)) return p->pgm_name();
    const auto& db = database();
    const int i = find(db.part_by_package, upper(name));
    return i < 0 ? name : db.data.part(i).pgm_name();
}

std::string PGMDEV_DEVICE_GRAMMAR_MGR::get_package_name(const std::string& part, bool /*reserved*/) {
    const auto* p = part_named(part);
    return p == nullptr || p->package().empty() ? part : p->package();
}

DEV_DIE_TYPE_ENUM DEV_PART_MANAGER::get_device_die_type_of(DEV_PART_ENUM part, DEV_DIE_LOCATION_ENUM location) {
    if (const auto* p = part_of(part))
        for (const auto& die : p->die())
            if (dstr_get_dev_die_location_enum_by_string(die.location()) == location)
                return DEV_DIE_TYPE_ENUM(die.die_type());
    return DEV_DIE_TYPE_NULL;
}

std::string DEV_PART_MANAGER::get_hbm_code_of(DEV_PART_ENUM part) {
    const auto* p = part_of(part);
    return p == nullptr ? std::string() : p->hbm_code();
}

uint32_t DEV_PART_MANAGER::get_device_resource_count_of(DEV_PART_ENUM part, uint32_t resource) {
    const auto* p = part_of(part);
    return p != nullptr && resource == DEV_RESOURCE_HPS ? p->hps_count() : 0;
}

uint32_t DEV_PART_MANAGER::get_family_variant_of(DEV_PART_ENUM part) {
    const auto* p = part_of(part);
    return p == nullptr ? 0 : p->family_variant();
}

bool DEV_PART_MANAGER::test_part_trait_of(DEV_PART_ENUM part, DEV_PART_TRAIT_ENUM trait) {
    const auto* p = part_of(part);
    return p != nullptr && std::find(p->trait().begin(), p->trait().end(), trait) != p->trait().end();
}

DEV_DEVICE_ENUM DEV_PART_MANAGER::get_device_of(DEV_PART_ENUM part) {
    const auto* p = part_of(part);
    const auto* d = p == nullptr ? nullptr : device_named(p->device());
    return d == nullptr ? DEV_DEVICE_INVALID : d->number();
}

DEV_DEVICE_ENUM DEV_PART_MANAGER::get_base_device_of(DEV_DEVICE_ENUM device) {
    const auto* d = device_numbered(device);
    const auto* base = d == nullptr || d->base_device().empty() ? nullptr : device_named(d->base_device());
    return base == nullptr ? DEV_DEVICE_INVALID : base->number();
}

uint32_t PGMDEV_MGR::get_opn_enum(const std::string& part) {
    const auto& db = database();
    const int i = find(db.part_by_name, upper(part));
    for (size_t k = 0; k < db.opn_parts.size(); ++k)
        if (db.opn_parts[k] == i) return uint32_t(k);
    return NO_OPN_ENUM;
}

std::string PGMDEV_MGR::get_opn(uint32_t opn_enum) {
    const auto& db = database();
    return opn_enum < db.opn_parts.size() ? db.data.part(db.opn_parts[opn_enum]).name() : std::string();
}

uint64_t PGMDEV_MGR::get_opn_hash(const std::string& part) {
    const auto* p = part_named(part);
    return p != nullptr && p->opn_by_hash() ? name_hash(upper(p->name())) : NO_OPN_HASH;
}

std::string PGMDEV_MGR::get_opn_from_hash(uint64_t hash) {
    const auto& db = database();
    const int i = find(db.part_by_hash, hash & OPN_HASH_MASK);
    return i < 0 ? std::string() : db.data.part(i).name();
}

std::string PGMDEV_MGR::get_part_name_from_pcf(const std::string& device_pcf) {
    const auto& db = database();
    for (const auto& p : db.data.part()) {
        const auto* d = device_named(p.device());
        if (d != nullptr && upper(d->device_pcf()) == upper(device_pcf)) return p.name();
    }
    return {};
}

std::string dstr_get_user_string(DEV_DIE_TYPE_ENUM die_type) {
    for (const auto& row : SALTO_TILE_TABLE)
        if (row.die_type == die_type) return row.die_name;
    for (const auto& row : FIXED_DIES)
        if (row.die_type == die_type) return row.name;
    return "unknown_die_" + std::to_string(uint32_t(die_type));
}

std::string dstr_get_user_string(DEV_DEVICE_ENUM device) {
    const auto* d = device_numbered(device);
    return d == nullptr ? std::string() : d->name();
}

DEV_PART_ENUM dstr_get_dev_part_enum_by_string(const std::string& part) {
    const int i = find(database().part_by_name, upper(part));
    return i < 0 ? DEV_PART_INVALID : DEV_PART_FIRST + uint32_t(i);
}

DEV_DEVICE_ENUM dstr_get_dev_device_enum_by_string(const std::string& device) {
    const auto* d = device_named(device);
    return d == nullptr ? DEV_DEVICE_INVALID : d->number();
}

DEV_DIE_LOCATION_ENUM dstr_get_dev_die_location_enum_by_string(const std::string& location) {
    for (const auto& row : LOCATIONS)
        if (upper(location) == row.name) return row.location;
    return DEV_DIE_LOCATION_INVALID;
}
