// The integrity check against whole sections lost, repeated or out of place in bitstreams that the
// library made, and against every kind of bitstream that the library makes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "keys/key_fixture.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_test::bytes_of;
using ruroze_test::READER_HANDLE;

constexpr uint32_t BLOCK = 4096;
constexpr uint32_t KEY_SELECT = 0xFF0;  // of a main descriptor: 0 for a plain section

// A bitstream cut into its sections by the sizes that their descriptors give.
std::vector<BYTES> sections_of(const BYTES& bytes) {
    std::vector<BYTES> sections;
    for (size_t at = 0; at + BLOCK <= bytes.size();) {
        const bool cmf = get_dword(bytes.data() + at) == section_magic::CMF;
        const size_t descriptor = at + (cmf ? section_descriptor::CMF_DESCRIPTOR : 0);
        const uint32_t size = get_dword(bytes.data() + descriptor + section_descriptor::SIZE);
        if (size == 0 || at + size > bytes.size()) return {};
        sections.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
        at += size;
    }
    return sections;
}

BYTES joined(const std::vector<BYTES>& sections, const std::vector<size_t>& order) {
    BYTES bytes;
    for (const size_t i : order) bytes.insert(bytes.end(), sections.at(i).begin(), sections.at(i).end());
    return bytes;
}

// The block number at which section `index` of the order starts.
int block_of(const std::vector<BYTES>& sections, const std::vector<size_t>& order, size_t index) {
    size_t offset = 0;
    for (size_t k = 0; k < index; ++k) offset += sections.at(order[k]).size();
    return int(offset / BLOCK);
}

std::string count_fault(const std::string& name, int block, int count, int following) {
    return name + " section at block #" + std::to_string(block) + " counts " + std::to_string(count) +
           " following section(s), but " + std::to_string(following) + " follow";
}

// The bitstream with the CMF section, which leads it, patched to each image count in turn.
BYTES with_image_counts(BYTES bytes, const std::vector<uint32_t>& counts) {
    for (const uint32_t count : counts) RUROZE_MGR::update_cmf_main_image_count(bytes.data(), count);
    return bytes;
}

BYTES without_cmf(const BYTES& bytes) {
    const std::vector<BYTES> sections = sections_of(bytes);
    std::vector<size_t> order;
    for (size_t i = 1; i < sections.size(); ++i) order.push_back(i);
    return joined(sections, order);
}

// The refusal of a first main section that names a CMF that the bitstream does not hold.
std::string names_fault(const BYTES& section, int block) {
    const std::string name(reinterpret_cast<const char*>(section.data() + 12),
                           strnlen(reinterpret_cast<const char*>(section.data() + 12), 4));
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s section at block #%d names CMF version 0x%08X (data structure hash 0x%08X), but the bitstream "
                  "has no CMF section",
                  name.c_str(), block, get_dword(section.data() + 0x20), get_dword(section.data() + 0x24));
    return text;
}

class SectionIntegrity : public ruroze_test::InterfaceTest {
protected:
    struct KIND {
        const char* device;
        bool hps = false;
        bool cvp = false;
        const char* condition = "FULL";
    };

    // A design of the kind and the bitstream of its condition; options may change the design's options.
    BYTES create(const KIND& kind, const std::function<void(PB::OPTIONS&)>& options = nullptr) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = kind.device;
        request.hps = kind.hps;
        request.cvp = kind.cvp;
        if (kind.hps) request.part = "TV5X040S";
        const std::string sof = design(request);
        const READER_HANDLE reader(open(sof));
        return create_from(sof, reader.reader, kind.condition, options);
    }
    BYTES create_pr(const char* device) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        request.seed = 2;
        const auto pr = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request, nullptr);
        const std::string pmsf = m_dir.file("region.pmsf");
        EXPECT_EQ(ruroze_samples::write_sample_design(*pr, pmsf), "");
        const READER_HANDLE reader(open(pmsf));
        return create_from(pmsf, reader.reader, "PR", nullptr);
    }
    BYTES create_from(const std::string& sof, void* handle, const char* condition,
                      const std::function<void(PB::OPTIONS&)>& options) {
        auto* reader = static_cast<RUROZE_SOF_READER*>(handle);
        EXPECT_NE(reader, nullptr);
        if (reader == nullptr) return {};
        if (options) options(*reader->get_option_data());
        const RUROZE_SOF_DEVICE_INFO& device = *reader->get_device_info();
        RUROZE_SOF_DEVICE_INFO info;
        const std::string family = device.basic_info.family_pcf + "_family";
        const std::vector<RUROZE_DATA> records =
            RUROZE_MGR::create_bitstream(device.metadata_info.device_name, device.basic_info.device_pcf, family, sof,
                                         "", true, 0, 0, condition, &info, handle, 1, m_msgs);
        EXPECT_EQ(info.error_info.msg, "") << condition;
        BYTES bytes = bytes_of(records);
        for (const RUROZE_DATA& r : records) delete[] r.data;
        return bytes;
    }
    // The bitstream signed for its core and HPS sections by a chain of one key under a root.
    BYTES signed_copy(const BYTES& bytes) {
        const std::string input = m_dir.file("plain.rbf");
        const std::string output = m_dir.file("signed.rbf");
        const std::string zky = m_dir.file("chain.zky");
        ruroze_test::write_file(input, bytes);
        RUROZE_BITSTREAM_SIGNING(zky, "", 0).make_root("tolven", ruroze_test::key_files("secp384r1", 0).public_pem, 0);
        RUROZE_BITSTREAM_SIGNING(zky, "", 0)
            .append_key(zky, ruroze_test::key_files("secp384r1", 0).private_pem,
                        ruroze_test::key_files("secp384r1", 1).public_pem,
                        signing_permission::SIGN_CORE | signing_permission::SIGN_HPS, 0xFFFFFFFF);
        RUROZE_BITSTREAM_SIGNING(output, "", 0).sign(input, zky, ruroze_test::key_files("secp384r1", 1).private_pem);
        return ruroze_test::read_file(output);
    }
    std::string integrity_of(const BYTES& bytes) {
        const std::string rbf = m_dir.file("checked.rbf");
        ruroze_test::write_file(rbf, bytes);
        const ruroze_test::MessageSink report;
        return RUROZE_MGR::check_bitstream_integrity(rbf, 0);
    }
};

TEST_F(SectionIntegrity, FindsLostRepeatedAndMisplacedSectionsAndPassesEveryKindTheLibraryMakes) {
    const BYTES full = create({"kx5", true});
    const std::vector<BYTES> sections = sections_of(full);  // CMF, IO, CORE, HPS
    ASSERT_EQ(sections.size(), 4u);
    const BYTES pr = create_pr("kx5");
    ASSERT_EQ(sections_of(pr).size(), 1u);

    const auto made = [this](const KIND& kind) {
        return std::function<BYTES()>([this, kind] { return create(kind); });
    };
    const auto reordered = [&](const std::vector<size_t>& order) {
        return std::function<BYTES()>([&sections, order] { return joined(sections, order); });
    };
    const auto fault_at = [&](const std::vector<size_t>& order, size_t index, const char* name, int count,
                              int following) {
        return count_fault(name, block_of(sections, order, index), count, following);
    };
    const auto patched = [&](const std::vector<size_t>& order, const std::vector<uint32_t>& counts) {
        return std::function<BYTES()>(
            [&sections, order, counts] { return with_image_counts(joined(sections, order), counts); });
    };
    const char* const names[] = {"CMF", "IO", "CORE", "HPS"};
    const auto order_fault = [&](const std::vector<size_t>& order, size_t late, size_t earlier) {
        return std::string(names[order[late]]) + " section at block #" +
               std::to_string(block_of(sections, order, late)) + " follows the " + names[order[earlier]] +
               " section at block #" + std::to_string(block_of(sections, order, earlier));
    };
    const BYTES second = create({"rq6"});
    const struct {
        const char* what;
        std::function<BYTES()> bitstream;
        std::string fault;
    } cases[] = {
        {"full, with HPS", [&] { return full; }, ""},
        {"periphery of a CvP design", made({"kx5", false, true, "PERIPH|CVP_CAPABLE"}), ""},
        {"full of a CvP design", made({"kx5", false, true, "FULL|CVP_CAPABLE"}), ""},
        {"HPS first, HPS phase", made({"kx5", true, false, "HPS_FIRST_HPS_PHASE"}), ""},
        {"HPS first, FPGA phase", made({"kx5", true, false, "HPS_FIRST_FPGA_PHASE"}), ""},
        {"PR, without a CMF", [&] { return pr; }, ""},
        {"encrypted",
         [&] {
             const BYTES bytes = create({"kx5"}, [](PB::OPTIONS& o) {
                 PB::OPTIONS_SDM& sdm = *o.mutable_device()->mutable_sdm();
                 sdm.set_encryption(true);
                 sdm.set_encryption_key_select(0);
                 sdm.set_encryption_update_ratio(31);
             });
             const std::vector<BYTES> encrypted = sections_of(bytes);
             EXPECT_EQ(encrypted.size(), 3u);
             for (size_t i = 1; i < encrypted.size(); ++i) EXPECT_NE(get_dword(encrypted[i].data() + KEY_SELECT), 0u);
             return bytes;
         },
         ""},
        {"signed", [&] { return signed_copy(full); }, ""},
        {"second family", [&] { return second; }, ""},
        {"cut after the CMF", reordered({0}), fault_at({0}, 0, "CMF", 3, 0)},
        {"cut after the IO section", reordered({0, 1}), fault_at({0, 1}, 0, "CMF", 3, 1)},
        {"IO and CORE swapped", reordered({0, 2, 1, 3}), fault_at({0, 2, 1, 3}, 1, "CORE", 1, 2)},
        {"CORE dropped", reordered({0, 1, 3}), fault_at({0, 1, 3}, 0, "CMF", 3, 2)},
        {"HPS dropped", reordered({0, 1, 2}), fault_at({0, 1, 2}, 0, "CMF", 3, 2)},
        {"IO twice", reordered({0, 1, 1, 2, 3}), fault_at({0, 1, 1, 2, 3}, 0, "CMF", 3, 4)},
        {"IO again in place of CORE", reordered({0, 1, 1, 3}), fault_at({0, 1, 1, 3}, 2, "IO", 2, 1)},
        {"IO dropped", reordered({0, 2, 3}), fault_at({0, 2, 3}, 0, "CMF", 3, 2)},
        {"IO and CORE dropped", reordered({0, 3}), fault_at({0, 3}, 0, "CMF", 3, 1)},
        {"two CMF sections", reordered({0, 0, 1, 2, 3}), order_fault({0, 0, 1, 2, 3}, 1, 0)},
        {"CMF after IO", reordered({1, 0, 2, 3}), order_fault({1, 0, 2, 3}, 1, 0)},
        // A flash layout rewrites the CMF's count as its number of main images.
        {"image count reset", patched({0, 1, 2, 3}, {0}), ""},
        {"image count 1", patched({0, 1, 2, 3}, {0, 1}), ""},
        {"image count 4", patched({0, 1, 2, 3}, {0, 1, 2, 3, 4}), ""},
        {"image count reset, HPS first, FPGA phase",
         [&] {
             return with_image_counts(create({"kx5", true, false, "HPS_FIRST_FPGA_PHASE"}), {0});
         },
         ""},
        {"the CMF alone, laid out for flash",
         [&] {
             BYTES cmf = sections[0];
             RUROZE_MGR::update_cmf_main_image_pointers(cmf.data(), {0x200000}, {});
             return with_image_counts(cmf, {0, 1});
         },
         ""},
        {"image count 1, IO dropped", patched({0, 2, 3}, {0, 1}), fault_at({0, 2, 3}, 0, "CMF", 1, 2)},
        {"image count 1, cut after the IO section", patched({0, 1}, {0, 1}), fault_at({0, 1}, 1, "IO", 2, 0)},
        // The main sections of a full bitstream name its CMF; a CvP core image loads after another's.
        {"IO, CORE and HPS without the CMF", reordered({1, 2, 3}), names_fault(sections[1], 0)},
        {"second family without its CMF", [&] { return without_cmf(second); }, names_fault(sections_of(second)[1], 0)},
        {"a core image: CORE and HPS without the CMF and IO", reordered({2, 3}), ""},
        {"PR twice",
         [&] {
             return joined({pr, pr}, {0, 1});
         },
         count_fault("PR", 0, 0, 1)},
    };
    for (const auto& c : cases) {
        const BYTES bytes = c.bitstream();
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_EQ(integrity_of(bytes), c.fault) << c.what;
    }
}

}  // namespace
