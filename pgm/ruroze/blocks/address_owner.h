#pragma once

#include <utility>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/ruroze/frame/owned.h"

// ADDRESS elements that the encoders make for themselves are registered with the memory tracker
// while they live.
inline PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS* ruroze_new_address() {
    auto* address = new PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS(PGM_COMMON_XML_ENUM_ADDRESS);
    address->init_check();
    ruroze_track_object(address);
    return address;
}

inline void ruroze_delete_address(PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS* address) {
    ruroze_untrack_object_if_known(address);
    delete address;
}

// Holds made addresses until they are handed on; whatever it still holds it destroys, last first.
// Empty slots may stand in the list.
class RUROZE_ADDRESS_OWNER {
public:
    using LIST = std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>;

    RUROZE_ADDRESS_OWNER() = default;
    ~RUROZE_ADDRESS_OWNER() { clear(); }
    RUROZE_ADDRESS_OWNER(const RUROZE_ADDRESS_OWNER&) = delete;
    RUROZE_ADDRESS_OWNER& operator=(const RUROZE_ADDRESS_OWNER&) = delete;

    LIST& list() { return m_list; }
    LIST release() { return std::exchange(m_list, {}); }
    void clear() {
        while (!m_list.empty()) {
            if (m_list.back() != nullptr) ruroze_delete_address(m_list.back());
            m_list.pop_back();
        }
    }

private:
    LIST m_list;
};
