#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The JTAG identity that a section of a bitstream names: the device it runs on (the CMF section, at
// 0x180 and 0x184 of the section) or the device it was made for (a main section, at 0x40 and 0x44 of
// its main descriptor).
struct RUROZE_SECTION_IDENTITY {
    std::string name;  // the section type, "CMF" for the CMF section
    uint32_t block;    // the section's first block in the bitstream
    uint32_t id;
    uint32_t mask;
};

// The rule that the integrity check applies and the assembly warns of. One assembly writes the same
// identity into all its main sections, so each must name the first one's ID and mask exactly. The CMF's
// identity comes with its firmware and may be wider or narrower than the one a host asked for, but
// some device must answer to it and to the first main section's: they agree on every bit that both
// masks keep. `cmf` may be null; `mains` in file order. The text names the section that disagrees and
// the one it disagrees with; empty when they all agree.
std::string ruroze_identity_fault(const RUROZE_SECTION_IDENTITY* cmf,
                                  const std::vector<RUROZE_SECTION_IDENTITY>& mains);
