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
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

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

// The sections of the order with every stored count set to the number of sections that follow, as
// one assembly of that order would have counted them: the CMF's pointer block and each main section's
// signature descriptor, each resealed.
BYTES recounted(const std::vector<BYTES>& sections, const std::vector<size_t>& order) {
    BYTES bytes = joined(sections, order);
    size_t at = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const auto following = uint32_t(order.size() - k - 1);
        unsigned char* section = bytes.data() + at;
        at += sections.at(order[k]).size();
        if (get_dword(section) == section_magic::CMF) {
            for (uint32_t count = 0; count <= following; ++count)
                RUROZE_MGR::update_cmf_main_image_count(section, count);
            continue;
        }
        unsigned char* signature = section + BLOCK;
        put_dword(signature + signature_descriptor::ADDRESS_COUNT, following);
        block_4k::seal(signature);
    }
    return bytes;
}

std::string repeat_fault(const std::string& name, int block, int first_block) {
    return name + " section at block #" + std::to_string(block) + " repeats the " + name + " section at block #" +
           std::to_string(first_block);
}

std::string count_fault(const std::string& name, int block, int count, int following) {
    return name + " section at block #" + std::to_string(block) + " counts " + std::to_string(count) +
           " following section(s), but " + std::to_string(following) + " follow";
}

BYTES without_cmf(const BYTES& bytes) {
    const std::vector<BYTES> sections = sections_of(bytes);
    std::vector<size_t> order;
    for (size_t i = 1; i < sections.size(); ++i) order.push_back(i);
    return joined(sections, order);
}

std::string identity_fault(const std::string& name, int block, uint32_t id, uint32_t mask, const std::string& earlier,
                           int earlier_block, uint32_t earlier_id, uint32_t earlier_mask) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s section at block #%d names JTAG ID 0x%08X under mask 0x%08X, but the %s section at block #%d "
                  "names 0x%08X under mask 0x%08X",
                  name.c_str(), block, id, mask, earlier.c_str(), earlier_block, earlier_id, earlier_mask);
    return text;
}

std::string key_select_fault(const std::string& name, int block, uint32_t select, const std::string& earlier,
                             int earlier_block, uint32_t earlier_select) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s section at block #%d has key select 0x%08X, but the %s section at block #%d has 0x%08X",
                  name.c_str(), block, select, earlier.c_str(), earlier_block, earlier_select);
    return text;
}

// Where main-image and RSU pointers of a flash layout point.
constexpr uint64_t IMAGE_AT = 0x01000000;
constexpr uint64_t RSU_AT = 0x00100000;

// The identity of the kx5 sample part, as its CMF and the part list name it.
constexpr uint32_t KX5_ID = 0x034510DD;
constexpr uint32_t KX5_MASK = 0x1FFFFFFF;

// The identities of the kx1 and kx7 sample parts.
constexpr uint32_t KX1_ID = 0x034110DD, KX1_MASK = 0x1FFFFFFF, KX7_ID = 0x034710DD, KX7_MASK = 0x0FFFFFFF;

// Design options that ask for encryption with key select 0.
void encrypted_options(PB::OPTIONS& options) {
    PB::OPTIONS_SDM& sdm = *options.mutable_device()->mutable_sdm();
    sdm.set_encryption(true);
    sdm.set_encryption_key_select(0);
    sdm.set_encryption_update_ratio(31);
}

class SectionIntegrity : public ruroze_test::InterfaceTest {
protected:
    struct KIND {
        const char* device;
        bool hps = false;
        bool cvp = false;
        const char* condition = "FULL";
        uint32_t jtag_id = 0;  // with a mask: the host's identity for the part, else the part list's
        uint32_t jtag_mask = 0;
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
        return create_from(sof, reader.reader, kind, options);
    }
    BYTES create_pr(const char* device) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        request.seed = 2;
        const auto pr = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request, nullptr);
        const std::string pmsf = m_dir.file("region.pmsf");
        EXPECT_EQ(ruroze_samples::write_sample_design(*pr, pmsf), "");
        const READER_HANDLE reader(open(pmsf));
        return create_from(pmsf, reader.reader, {device, false, false, "PR"}, nullptr);
    }
    BYTES create_from(const std::string& sof, void* handle, const KIND& kind,
                      const std::function<void(PB::OPTIONS&)>& options) {
        auto* reader = static_cast<RUROZE_SOF_READER*>(handle);
        EXPECT_NE(reader, nullptr);
        if (reader == nullptr) return {};
        if (options) options(*reader->get_option_data());
        const RUROZE_SOF_DEVICE_INFO& device = *reader->get_device_info();
        RUROZE_SOF_DEVICE_INFO info;
        const std::string family = device.basic_info.family_pcf + "_family";
        const bool host_jtag = kind.jtag_mask != 0;
        const std::vector<RUROZE_DATA> records = RUROZE_MGR::create_bitstream(
            device.metadata_info.device_name, device.basic_info.device_pcf, family, sof, "", !host_jtag, kind.jtag_id,
            kind.jtag_mask, kind.condition, &info, handle, 1, m_msgs);
        EXPECT_EQ(info.error_info.msg, "") << kind.condition;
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
    // The sections of the order, their CMF first laid out for flash with the given pointers and
    // then counted up to the given number of images.
    const auto laid_out = [&](const std::vector<size_t>& order, const std::vector<uint64_t>& pointers,
                              const std::vector<uint64_t>& rsu_pointers, uint32_t images) {
        return std::function<BYTES()>([&sections, order, pointers, rsu_pointers, images] {
            return ruroze_test::laid_out_for_flash(joined(sections, order), pointers, rsu_pointers, images);
        });
    };
    // The same, but only the count changed, as no flash layout does it.
    const auto counted = [&](const std::vector<size_t>& order, uint32_t count) {
        return std::function<BYTES()>([&sections, order, count] {
            BYTES bytes = joined(sections, order);
            RUROZE_MGR::update_cmf_main_image_count(bytes.data(), 0);
            if (count != 0) RUROZE_MGR::update_cmf_main_image_count(bytes.data(), count);
            return bytes;
        });
    };
    // The sections of the order with their counts made to agree, and the repeat of section `index`
    // of the order that the check must find, at the first section of its type.
    const auto counts_agree = [&](const std::vector<size_t>& order) {
        return std::function<BYTES()>([&sections, order] { return recounted(sections, order); });
    };
    const auto repeat_at = [&](const std::vector<size_t>& order, size_t index, const char* name) {
        size_t first = 0;
        while (order[first] != order[index]) ++first;
        return repeat_fault(name, block_of(sections, order, index), block_of(sections, order, first));
    };
    const char* const names[] = {"CMF", "IO", "CORE", "HPS"};
    const auto order_fault = [&](const std::vector<size_t>& order, size_t late, size_t earlier) {
        return std::string(names[order[late]]) + " section at block #" +
               std::to_string(block_of(sections, order, late)) + " follows the " + names[order[earlier]] +
               " section at block #" + std::to_string(block_of(sections, order, earlier));
    };
    const BYTES second = create({"rq6"});
    const BYTES kx1 = create({"kx1"});
    // A full bitstream of CMF, IO and CORE without its IO section.
    const auto without_io = [](const BYTES& bytes) {
        return std::function<BYTES()>([bytes] { return joined(sections_of(bytes), {0, 2}); });
    };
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
             const BYTES bytes = create({"kx5"}, encrypted_options);
             const std::vector<BYTES> encrypted = sections_of(bytes);
             EXPECT_EQ(encrypted.size(), 3u);
             for (size_t i = 1; i < encrypted.size(); ++i) EXPECT_NE(get_dword(encrypted[i].data() + KEY_SELECT), 0u);
             return bytes;
         },
         ""},
        {"signed", [&] { return signed_copy(full); }, ""},
        {"second family", [&] { return second; }, ""},
        {"the host's JTAG ID for the part under a full mask", made({"kx5", false, false, "FULL", KX5_ID, ~0u}), ""},
        {"cut after the CMF", reordered({0}), fault_at({0}, 0, "CMF", 3, 0)},
        {"cut after the IO section", reordered({0, 1}), fault_at({0, 1}, 0, "CMF", 3, 1)},
        {"IO and CORE swapped", reordered({0, 2, 1, 3}), fault_at({0, 2, 1, 3}, 1, "CORE", 1, 2)},
        {"CORE dropped", reordered({0, 1, 3}), fault_at({0, 1, 3}, 0, "CMF", 3, 2)},
        {"HPS dropped", reordered({0, 1, 2}), fault_at({0, 1, 2}, 0, "CMF", 3, 2)},
        {"IO twice", reordered({0, 1, 1, 2, 3}), repeat_at({0, 1, 1, 2, 3}, 2, "IO")},
        {"IO again in place of CORE", reordered({0, 1, 1, 3}), repeat_at({0, 1, 1, 3}, 2, "IO")},
        // A repeat whose counts were made to agree; the first row shows that the recount alone passes.
        {"counts made again for the order made", counts_agree({0, 1, 2, 3}), ""},
        {"CMF, IO, IO and CORE, counts made to agree", counts_agree({0, 1, 1, 2}), repeat_at({0, 1, 1, 2}, 2, "IO")},
        {"IO, CORE and IO, counts made to agree", counts_agree({1, 2, 1}), repeat_at({1, 2, 1}, 2, "IO")},
        {"CORE twice after HPS, counts made to agree", counts_agree({0, 2, 3, 2}), repeat_at({0, 2, 3, 2}, 3, "CORE")},
        {"CMF, IO, IO and CORE, counts made to agree, then signed",
         [&] {
             return signed_copy(recounted(sections, {0, 1, 1, 2}));
         },
         repeat_at({0, 1, 1, 2}, 2, "IO")},
        {"IO dropped", reordered({0, 2, 3}), fault_at({0, 2, 3}, 0, "CMF", 3, 2)},
        {"IO and CORE dropped", reordered({0, 3}), fault_at({0, 3}, 0, "CMF", 3, 1)},
        // What is left looks like the FPGA phase of an HPS-first design, but that phase counts 1.
        {"IO dropped from CMF, IO and CORE", without_io(kx1), count_fault("CMF", 0, 2, 1)},
        {"IO dropped from CMF, IO and CORE, second family", without_io(second), count_fault("CMF", 0, 2, 1)},
        {"two CMF sections", reordered({0, 0, 1, 2, 3}), order_fault({0, 0, 1, 2, 3}, 1, 0)},
        {"CMF after IO", reordered({1, 0, 2, 3}), order_fault({1, 0, 2, 3}, 1, 0)},
        // A flash layout sets pointers, then rewrites the CMF's count as its number of main images.
        {"image count reset", counted({0, 1, 2, 3}, 0), ""},
        {"image count reset, HPS first, FPGA phase",
         [&] {
             BYTES bytes = create({"kx5", true, false, "HPS_FIRST_FPGA_PHASE"});
             RUROZE_MGR::update_cmf_main_image_count(bytes.data(), 0);
             return bytes;
         },
         ""},
        {"image count 1", laid_out({0, 1, 2, 3}, {IMAGE_AT}, {}, 1), ""},
        {"image count 4", laid_out({0, 1, 2, 3}, {IMAGE_AT}, {}, 4), ""},
        {"image count 2, RSU pointers only", laid_out({0, 1, 2, 3}, {}, {RSU_AT}, 2), ""},
        {"the CMF alone, laid out for flash", laid_out({0}, {IMAGE_AT}, {}, 1), ""},
        {"the CMF alone, RSU pointers only", laid_out({0}, {}, {RSU_AT, 2 * RSU_AT}, 4), ""},
        {"image count 1, cut after the IO section", laid_out({0, 1}, {IMAGE_AT}, {}, 1),
         fault_at({0, 1}, 1, "IO", 2, 0)},
        // A count raised while no pointer is set is what a lost section leaves.
        {"image count 1 without a pointer", counted({0, 1, 2, 3}, 1), fault_at({0, 1, 2, 3}, 0, "CMF", 1, 3)},
        {"image count 1 without a pointer, IO dropped", counted({0, 2, 3}, 1), fault_at({0, 2, 3}, 0, "CMF", 1, 2)},
        {"the CMF alone, image count 1 without a pointer", counted({0}, 1), fault_at({0}, 0, "CMF", 1, 0)},
        // Without the CMF the counts of the main sections hold: a removed CMF is not seen.
        {"IO, CORE and HPS without the CMF", reordered({1, 2, 3}), ""},
        {"second family without its CMF", [&] { return without_cmf(second); }, ""},
        {"a core image: CORE and HPS without the CMF and IO", reordered({2, 3}), ""},
        {"PR twice",
         [&] {
             return joined({pr, pr}, {0, 1});
         },
         repeat_fault("PR", int(pr.size() / BLOCK), 0)},
    };
    for (const auto& c : cases) {
        const BYTES bytes = c.bitstream();
        ASSERT_FALSE(bytes.empty()) << c.what;
        EXPECT_EQ(integrity_of(bytes), c.fault) << c.what;
    }
}

// One assembly names one device in every section and encrypts all its main sections or none; a
// section of another bitstream that breaks either is refused, in both families.
TEST_F(SectionIntegrity, RefusesSectionsOfAnotherBitstream) {
    const std::vector<BYTES> kx1 = sections_of(create({"kx1"}));  // CMF, IO, CORE
    const std::vector<BYTES> kx7 = sections_of(create({"kx7"}));
    const std::vector<BYTES> plain = sections_of(create({"kx5"}));
    const std::vector<BYTES> encrypted = sections_of(create({"kx5"}, encrypted_options));
    const std::vector<BYTES> host_jtag = sections_of(create({"kx5", false, false, "FULL", KX5_ID, ~0u}));
    const std::vector<BYTES> rq6 = sections_of(create({"rq6"}));
    const std::vector<BYTES> rq6_encrypted = sections_of(create({"rq6"}, encrypted_options));
    for (const auto* bitstream : {&kx1, &kx7, &plain, &encrypted, &host_jtag, &rq6, &rq6_encrypted})
        ASSERT_EQ(bitstream->size(), 3u);
    const auto blocks = [](const BYTES& section) { return int(section.size() / BLOCK); };
    // Key select 0 of the design's options is the bitstream's select 1; the section key stands in the
    // clear, as the assembly encrypts without a key chain.
    constexpr uint32_t SELECT = 0x80000001;
    const struct {
        const char* what;
        std::vector<BYTES> sections;
        std::string fault;
    } cases[] = {
        {"kx1 with the CMF of kx7",
         {kx7[0], kx1[1], kx1[2]},
         identity_fault("IO", blocks(kx7[0]), KX1_ID, KX1_MASK, "CMF", 0, KX7_ID, KX7_MASK)},
        {"kx7 with the CMF of kx1",
         {kx1[0], kx7[1], kx7[2]},
         identity_fault("IO", blocks(kx1[0]), KX7_ID, KX7_MASK, "CMF", 0, KX1_ID, KX1_MASK)},
        {"the IO section under the host's JTAG mask, the CORE under the part list's",
         {plain[0], host_jtag[1], plain[2]},
         identity_fault("CORE", blocks(plain[0]) + blocks(host_jtag[1]), KX5_ID, KX5_MASK, "IO", blocks(plain[0]),
                        KX5_ID, ~0u)},
        {"plain with the encrypted CORE",
         {plain[0], plain[1], encrypted[2]},
         key_select_fault("CORE", blocks(plain[0]) + blocks(plain[1]), SELECT, "IO", blocks(plain[0]), 0)},
        {"plain with the encrypted IO",
         {plain[0], encrypted[1], plain[2]},
         key_select_fault("CORE", blocks(plain[0]) + blocks(encrypted[1]), 0, "IO", blocks(plain[0]), SELECT)},
        {"encrypted with the plain CORE",
         {encrypted[0], encrypted[1], plain[2]},
         key_select_fault("CORE", blocks(encrypted[0]) + blocks(encrypted[1]), 0, "IO", blocks(encrypted[0]), SELECT)},
        {"second family, encrypted with the plain CORE",
         {rq6_encrypted[0], rq6_encrypted[1], rq6[2]},
         key_select_fault("CORE", blocks(rq6[0]) + blocks(rq6_encrypted[1]), 0, "IO", blocks(rq6[0]), SELECT)},
        {"second family, plain with the encrypted CORE",
         {rq6[0], rq6[1], rq6_encrypted[2]},
         key_select_fault("CORE", blocks(rq6[0]) + blocks(rq6[1]), SELECT, "IO", blocks(rq6[0]), 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(integrity_of(joined(c.sections, {0, 1, 2})), c.fault) << c.what;
}

// A damaged section is named by the rule it breaks, in the words that docs/integrity-check.md lists:
// the CMF's descriptor block and a main descriptor share the CRC text.
TEST_F(SectionIntegrity, NamesTheRuleThatADamagedSectionBreaks) {
    const BYTES made = create({"kx1"});
    const std::vector<BYTES> sections = sections_of(made);  // CMF, IO, CORE
    ASSERT_EQ(sections.size(), 3u);
    const size_t io = sections[0].size();
    const struct {
        const char* what;
        size_t at;  // the byte changed
        const char* fault;
    } cases[] = {
        {"the CMF's descriptor block, under its CRC", 0x200, "Main Descriptor CRC mismatch, expect 0x"},
        {"the IO section's main descriptor", io + 0x800, "Main Descriptor CRC mismatch, expect 0x"},
        {"the IO section's signature descriptor", io + BLOCK + 0xF80, "Signature Block CRC mismatch, expect 0x"},
        {"the IO section's last block", io + sections[1].size() - 100, "Section hash mismatch, expect 0x"},
    };
    for (const auto& c : cases) {
        BYTES bytes = made;
        bytes.at(c.at) ^= 1;
        EXPECT_THAT(integrity_of(bytes), StartsWith(c.fault)) << c.what;
    }
}

// A description may set the JTAG fields of chosen main sections. Where the sections then name
// identities that the check refuses, the assembly says so with the check's own finding and names the
// override; where some device still answers to all of them, it says nothing and the check passes.
TEST_F(SectionIntegrity, AssemblyWarnsOfTheIdentitiesThatTheCheckRefuses) {
    const BYTES shipped = ruroze_test::read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/xml/tolven_family.xml");
    const std::string original(shipped.begin(), shipped.end());
    const std::string description = m_dir.file("tolven_family_jtag.xml");
    const auto describe = [&](const char* name, const char* data, const char* hidden) {
        std::string text = original;
        const std::string value = std::string("<sblock_info name=\"KX_MAIN_DESCR\"><dyn_val name=\"KX_MAIN_DESCR\">") +
                                  "<ob_val name=\"" + name + "\" data=\"" + data + "\" __hidden__=\"" + hidden +
                                  "\"/></dyn_val></sblock_info>\n";
        text.insert(text.find("<bitstream>"), value);
        ruroze_test::write_file(description, BYTES(text.begin(), text.end()));
    };
    using FAULT = std::function<std::string(int io, int core)>;
    const auto core_against_io = [](uint32_t core_id, uint32_t core_mask, uint32_t io_id, uint32_t io_mask) {
        return FAULT([=](int io, int core) {
            return identity_fault("CORE", core, core_id, core_mask, "IO", io, io_id, io_mask);
        });
    };
    constexpr uint32_t OTHER_ID = 0x12345678;
    constexpr uint32_t KX1_ID_BIT_29 = KX1_ID | 0x20000000;  // outside the part's mask
    constexpr uint32_t NARROW_MASK = 0x0FFFFFFF;
    const struct {
        const char* what;
        const char* name;
        const char* data;  // byte 0 first
        const char* hidden;
        FAULT fault;  // none: no warning and no finding
        const char* set_by;
    } cases[] = {
        {"a field for every main section, of another device than the CMF's", "JTAGID_VALUE", "78563412", "",
         [](int io, int) { return identity_fault("IO", io, OTHER_ID, KX1_MASK, "CMF", 0, KX1_ID, KX1_MASK); },
         "ob_val JTAGID_VALUE for every main section"},
        {"a field for the sections a list names", "JTAGID_VALUE", "DD104123", "IO|HPIO",
         core_against_io(KX1_ID, KX1_MASK, KX1_ID_BIT_29, KX1_MASK), "ob_val JTAGID_VALUE for IO|HPIO"},
        {"the mask for one section", "JTAGID_MASK", "FFFFFF0F", "IO",
         core_against_io(KX1_ID, KX1_MASK, KX1_ID, NARROW_MASK), "ob_val JTAGID_MASK for IO"},
        {"raw bits over the low byte of one section's JTAG ID", "MANUAL_HACK_ADDR_AND_BIT.512.8", "00", "CORE",
         core_against_io(KX1_ID & 0xFFFFFF00, KX1_MASK, KX1_ID, KX1_MASK),
         "ob_val MANUAL_HACK_ADDR_AND_BIT.512.8 for CORE"},
        {"a narrower mask for every main section, which the CMF's device answers", "JTAGID_MASK", "FFFFFF0F", "",
         nullptr, ""},
    };
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, description);
    for (const auto& c : cases) {
        describe(c.name, c.data, c.hidden);
        m_msgs.clear();
        const BYTES bytes = create({"kx1"});
        const std::vector<BYTES> sections = sections_of(bytes);  // CMF, IO, CORE
        ASSERT_EQ(sections.size(), 3u) << c.what;
        const int io = int(sections[0].size() / BLOCK);
        const std::string fault = c.fault ? c.fault(io, io + int(sections[1].size() / BLOCK)) : "";
        std::vector<std::string> warnings;
        for (const RUROZE_MSG& m : m_msgs)
            if (m.type == 1) warnings.push_back(m.text);
        EXPECT_EQ(integrity_of(bytes), fault) << c.what;
        if (fault.empty()) {
            EXPECT_THAT(warnings, Each(Not(HasSubstr("JTAG")))) << c.what;
            continue;
        }
        EXPECT_THAT(warnings, Contains("The sections name different JTAG identities, which the integrity check "
                                       "refuses: " +
                                       fault + " (set by " + c.set_by + ")"))
            << c.what;
    }
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, "");
    // The shipped description, with a host's JTAG ID of another device than the CMF's.
    m_msgs.clear();
    const BYTES bytes = create({"kx1", false, false, "FULL", OTHER_ID, ~0u});
    const std::string fault =
        identity_fault("IO", int(sections_of(bytes).at(0).size() / BLOCK), OTHER_ID, ~0u, "CMF", 0, KX1_ID, KX1_MASK);
    EXPECT_EQ(integrity_of(bytes), fault);
    EXPECT_THAT(m_msgs, Contains(::testing::Field(&RUROZE_MSG::text,
                                                  "The sections name different JTAG identities, which the integrity "
                                                  "check refuses: " +
                                                      fault + " (set by the host's JTAG ID and mask)")));
}

}  // namespace
