#include "host/pof/prsec.h"

#include <memory>

#include "host/pof/pof.h"
#include "host/pof/pof_format.h"
#include "host/zrl/zrl_stream.h"

namespace {

std::unique_ptr<POF_ISECTORS> read_design(const std::string& file, std::string& error) {
    ZRL_ZIFSTREAM stream(file, std::ios::in | std::ios::binary, nullptr, 16);
    std::unique_ptr<POF_ITRANSPORT> transport(pof_get_transport_factory()->create_transport(stream));
    POF_IO_FACTORY* io = pof_get_io_factory();
    std::unique_ptr<POF_ISECTORS> sectors(io->create_sectors(0));
    if (!io->read_sof(transport.get(), sectors.get(), 0)) error = io->get_error_message();
    return sectors;
}

bool same_sections(const POF_ISECTOR& a, const POF_ISECTOR& b) {
    if (a.get_sections().size() != b.get_sections().size()) return false;
    for (const auto& [type, section] : a.get_sections()) {
        const POF_ISECTION* other = b.get_section_of_type(type);
        if (other == nullptr) return false;
        const POF_ITYPE_SECTION& x = section->get_type_section();
        const POF_ITYPE_SECTION& y = other->get_type_section();
        if (x.get_name() != y.get_name() || x.get_width0() != y.get_width0() || x.get_width1() != y.get_width1() ||
            x.get_num_bytes() != y.get_num_bytes())
            return false;
    }
    return true;
}

// The SMSF's sector of the same kind at the same place, or null.
const POF_ISECTOR* counterpart(const POF_ISECTORS& smsf, const POF_ITYPE_SECTOR_ID& id) {
    const POF_ITYPE_SECTORS& types = smsf.get_type_sectors();
    for (int32_t i = 0; i < smsf.get_n_sectors(); ++i) {
        const POF_ITYPE_SECTOR_ID& other = types.get_type_sector(uint32_t(i)).get_sector_id();
        if (other.get_type_name() == id.get_type_name() && other.get_x0() == id.get_x0() &&
            other.get_x1() == id.get_x1())
            return &smsf.get_sector(uint32_t(i));
    }
    return nullptr;
}

}  // namespace

bool PRSEC_FACTORY::check_pmsf_legality(const POF_ISECTORS* pmsf, const std::string& smsf_file) {
    m_errors.clear();
    if (pmsf == nullptr) {
        m_errors.push_back("No PMSF is given for the legality check");
        return false;
    }
    std::string error;
    const std::unique_ptr<POF_ISECTORS> smsf = read_design(smsf_file, error);
    if (!error.empty()) {
        m_errors.push_back(pof_format::text("SMSF %s cannot be read: %s", smsf_file.c_str(), error.c_str()));
        return false;
    }
    if (smsf->get_device_name() != pmsf->get_device_name())
        m_errors.push_back(pof_format::text("PMSF device %s differs from SMSF device %s",
                                            pmsf->get_device_name().c_str(), smsf->get_device_name().c_str()));
    const POF_ITYPE_SECTORS& types = pmsf->get_type_sectors();
    for (int32_t i = 0; i < pmsf->get_n_sectors(); ++i) {
        const POF_ISECTOR& sector = pmsf->get_sector(uint32_t(i));
        if (!sector.is_present()) continue;
        const POF_ITYPE_SECTOR_ID& id = types.get_type_sector(uint32_t(i)).get_sector_id();
        const POF_ISECTOR* other = counterpart(*smsf, id);
        if (other == nullptr)
            m_errors.push_back(pof_format::text("PMSF sector %s_x%u_y%u is not in the SMSF", id.get_type_name().c_str(),
                                                id.get_x1(), id.get_x0()));
        else if (!same_sections(sector, *other))
            m_errors.push_back(pof_format::text("PMSF sector %s_x%u_y%u does not match the SMSF layout",
                                                id.get_type_name().c_str(), id.get_x1(), id.get_x0()));
    }
    return m_errors.empty();
}

std::string PRSEC_FACTORY::pop_error_message() {
    if (m_errors.empty()) return "";
    std::string message = std::move(m_errors.front());
    m_errors.pop_front();
    return message;
}

PRSEC_FACTORY* prsec_get_factory() {
    thread_local PRSEC_FACTORY factory;
    return &factory;
}
