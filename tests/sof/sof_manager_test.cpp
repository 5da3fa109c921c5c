/*
 * Drives RUROZE_SOF_MANAGER from the registration of labels to the files it writes. A label stands
 * for a file, an equation over other labels, a slice of one kind of data, a base combined with
 * other data, or a mask; set_sof_info only registers it, and get_sof evaluates it on first use.
 * The tests register entries, ask for them and compare the records with designs opened apart from
 * the manager. The final ones cover the release of the manager and of the readers it holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "host/device/npcf.h"
#include "host/device/pgm_dev_info.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

constexpr const char* DEVICE = "kx5";
// The manager takes only a path that ends in .xml.
constexpr const char* XML = "design.xml";

// The records of a reader by full and data name.
using RECORDS = std::map<std::pair<std::string, std::string>, std::vector<unsigned char>>;
// Copies the bytes, so the result can still be compared after a slice has moved records out of the
// reader. The key holds both names, because a slice can change them.
RECORDS records_of(const RUROZE_SOF_READER& reader) {
    RECORDS records;
    for (const RUROZE_SOF_DATA* data : reader.datas())
        records[{data->full_name, data->data_name}].assign(data->data.begin(), data->data.end());
    return records;
}

// Offers a manager with the labels A, B and C registered, and open() for a reader that no manager
// knows, which serves as the reference.
class SofManager : public SampleProgrammer {
protected:
    // Three designs of one part with distinct data.
    void SetUp() override {
        SampleProgrammer::SetUp();
        for (const auto& [label, seed] : {std::pair{"A", 1u}, {"B", 2u}, {"C", 3u}}) {
            ruroze_samples::DESIGN_REQUEST request;
            request.device = DEVICE;
            request.seed = seed;
            request.sparsity = 3;
            const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
            m_files[label] = m_dir.file(std::string(label) + ".sof");
            ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, m_files[label]), "");
        }
    }
    // The map hands the files over in the order of their labels, so A is the first entry, the one
    // that the fallbacks return. Each call makes a new manager, whose labels have not been
    // evaluated yet.
    std::unique_ptr<RUROZE_SOF_MANAGER> manager(bool swizzle = true) {
        auto made = std::make_unique<RUROZE_SOF_MANAGER>(m_dir.file(XML), DEVICE, swizzle, 2);
        // The arguments after the label are the file or equation, whether it is an equation, a
        // reader that the caller already has, a flag, and the output file, empty for none.
        for (const auto& [label, file] : m_files) made->set_sof_info(label, file, false, nullptr, false, "");
        return made;
    }
    // A design of the device named for the part (the device's first part when empty), in the folder.
    std::string design(const std::string& name, const std::string& device, const std::string& part) const {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device;
        request.part = part;
        const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, m_dir.file(name)), "");
        return m_dir.file(name);
    }
    // Swizzles by default as manager() does. Records read with different settings could not be
    // compared byte for byte.
    std::unique_ptr<RUROZE_SOF_READER> open(const std::string& file, bool swizzle = true) const {
        return std::make_unique<RUROZE_SOF_READER>(file, DEVICE, "", swizzle, false, 3, false,
                                                   RUROZE_SOF_ERROR_HANDLE_FATAL, nullptr);
    }
    TempDir m_dir;
    std::map<std::string, std::string> m_files;
};

TEST_F(SofManager, RefusesLabelsAndValuesItCannotServe) {
    // The third field tells whether the value is an equation or a file, and the same label can be
    // right for one and wrong for the other. The text is only a part of the message.
    const struct {
        const char* label;
        const char* value;
        bool operation;
        const char* text;
    } cases[] = {
        {"", "x.sof", false, "Label: , Value: x.sof"},
        {"X", "", true, "Label: X, Value: "},
        {"I AM PMSF", "A|B", true, "label != \"I AM PMSF\""},
        {"X", "@cram=pmsf:", true, "Missing operator '~', '|', '&' and/or '^' in sof operation \"@cram=pmsf:\""},
        {"X", "A", true, "Missing operator"},
        {"X", "@base=A+B", true, "Missing operator"},
        {"X", "x.rbf", false, "File x.rbf must have extension \".sof\""},
        {"I AM WRITEBACK", "x.pmsf", false, "label != \"I AM WRITEBACK\""},
        {"I AM PMSF", "x.sof", false, "label != \"I AM PMSF\" && label != \"I AM WRITEBACK\""},
        {"A", "again.sof", false, "Found duplicated SOF label A"},
    };
    // One manager serves all rows, and the last row depends on it, as A is a duplicate only
    // because manager() has registered it.
    auto labels = manager();
    for (const auto& c : cases)
        EXPECT_THAT(error_of([&] { labels->set_sof_info(c.label, c.value, c.operation, nullptr, false, ""); }),
                    HasSubstr(c.text))
            << c.label << " " << c.value;
    // The forms that need no operator character, and an inverted single label.
    for (const char* accepted : {"~A", "@cram=pmsf:x", "@base=A+@eram=B", "FULLCHIP_CRAM_DR1_SET",
                                 "FULLCHIP_CRAM_DR0_SET:cram", "I AM PMSF.pmsf"})
        EXPECT_EQ(error_of([&] {
                      // The prefix makes each label new and keeps it off the reserved ones. The
                      // one value that contains .pmsf is a file, so its operation flag has to be
                      // false; the others are equations.
                      labels->set_sof_info(std::string("ok ") + accepted, accepted,
                                           std::string(accepted).find(".pmsf") == std::string::npos, nullptr, false,
                                           "");
                  }),
                  "")
            << accepted;
    uint32_t frame_count = 0, frame_bit = 0, dr0 = 0, dr1 = 0;
    EXPECT_EQ(error_of([&] { labels->get_sector_cnt_info("marsh", "core", frame_count, frame_bit, dr0, dr1); }),
              "Unsupported family marsh");
    EXPECT_THAT(error_of([&] { RUROZE_SOF_MANAGER bad(m_dir.file("d.txt"), DEVICE, true, 2); }), HasSubstr(".xml"));
    EXPECT_THAT(error_of([&] { RUROZE_SOF_MANAGER bad(m_dir.file(XML), "", true, 2); }),
                HasSubstr("!m_device_pcf.empty()"));
}

TEST_F(SofManager, ResolvesLabelsOnceAndFallsBackToTheFirst) {
    RUROZE_SOF_MANAGER empty(m_dir.file(XML), DEVICE, true, 2);
    // With no entry to fall back to, the second argument decides between null and an error.
    EXPECT_EQ(empty.get_sof("A", true), nullptr);
    EXPECT_EQ(error_of([&] { empty.get_sof("A", false); }), "sof != NULL || allow_null_sof");
    auto labels = manager();
    RUROZE_SOF_READER* a = labels->get_sof("A", false);
    ASSERT_NE(a, nullptr);
    // The same pointer comes back, so the file is not opened a second time.
    EXPECT_EQ(labels->get_sof("A", false), a);
    EXPECT_EQ(labels->get_sof("unknown", false), a);
    EXPECT_THAT(error_of([&] { labels->get_sof("", false); }), HasSubstr("label.size()"));
    // search_sof with false is the strict lookup and takes only a registered label, where get_sof
    // above gives A for the same unknown name.
    EXPECT_THAT(error_of([&] { labels->search_sof("unknown", false); }),
                HasSubstr("Label unknown cannot be found to complete the SOF operation"));
    // Evaluating SELF asks for SELF again while the entry is still marked as processing. The check
    // on that mark turns what would be an endless recursion into an error.
    labels->set_sof_info("SELF", "SELF|A", true, nullptr, false, "");
    EXPECT_THAT(error_of([&] { labels->get_sof("SELF", false); }), HasSubstr("!info->processing"));
    // Registering a file that does not exist is accepted; the error comes when the label is first
    // asked for.
    labels->set_sof_info("MISSING", m_dir.file("none.sof"), false, nullptr, false, "");
    EXPECT_THAT(error_of([&] { labels->get_sof("MISSING", false); }), HasSubstr("none.sof does not exist"));
}

// A label that is missing or not registered falls back to the first entry with a warning; an output
// that nobody asked for is evaluated, with one, before it is written.
TEST_F(SofManager, WarnsOfEveryFallBackInStandAloneMode) {
    auto labels = manager();
    // Registered with an output file but not asked for, so write_outputs has to evaluate it first.
    labels->set_sof_info("OUT", "A|B", true, nullptr, false, m_dir.file("out.sof"));
    {
        ruroze_test::MessageSink sink;
        // The mode is global to the process, so it is switched off again before the block ends.
        // The checks in between are EXPECTs, which carry on after a failure and let that line run.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        EXPECT_EQ(labels->search_sof("unknown", true)->label, "A");
        EXPECT_EQ(labels->search_sof("", true)->label, "A");
        labels->write_outputs();
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_THAT(sink.warnings(),
                    ::testing::ElementsAre("Cannot match SOF label unknown in database, use the first defined SOF file",
                                           "SOF label is not specified, use the first defined SOF file",
                                           "Evaluate SOF Label OUT because SOF need to be outputted"));
    }
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("out.sof")));
    EXPECT_EQ(error_of([&] { labels->search_sof("", false); }), "label.size() || allow_empty");
    RUROZE_SOF_MANAGER empty(m_dir.file(XML), DEVICE, true, 2);
    // Even the lenient lookup needs at least one entry to fall back to.
    EXPECT_EQ(error_of([&] { empty.search_sof("A", true); }), "m_info.size()");
    EXPECT_EQ(error_of([&] { empty.search_sof("", true); }), "m_info.size()");
}

// A DMSF names the device until the first SOF does; after that every SOF must be of one part.
TEST_F(SofManager, KeepsOnePartAcrossItsFiles) {
    const auto write = [&](const std::string& name, const std::string& part) { return design(name, DEVICE, part); };
    const std::string dmsf = write("first.dmsf", DEVICE);
    const std::string other_part = write("other.sof", "TV5X040S");
    // One manager reads all the files, because the part it remembers from one read to the next is
    // what is tested. The order of the reads below matters.
    RUROZE_SOF_MANAGER labels(m_dir.file(XML), DEVICE, false, 2);
    const auto read = [&](const std::string& file) {
        return error_of([&] {
            RUROZE_SOF_READER* reader = labels.read_sof(file);
            // The reader from read_sof belongs to the caller, who takes it off the tracking list
            // before deleting it.
            ruroze_untrack_object(reader);
            delete reader;
        });
    };
    // The DMSF carries the device name kx5 and does not fix a part, so other.sof may still set
    // TV5X040S. After that A, which is a TV5X040A, is refused, while the DMSF is still accepted.
    EXPECT_EQ(read(dmsf), "");
    EXPECT_EQ(read(other_part), "");
    EXPECT_THAT(read(m_files["A"]),
                HasSubstr("Previous device name is \"TV5X040S\", current device name is \"TV5X040A\""));
    EXPECT_EQ(read(dmsf), "");
    EXPECT_THAT(read(m_dir.file("none.sof")), HasSubstr("none.sof does not exist"));
}

TEST_F(SofManager, RefusesFilesOfAnotherDevice) {
    const std::string other_sof = design("other.sof", "kx1", "");
    const std::string other_dmsf = design("other.dmsf", "kx1", "kx1");
    const std::string part_dmsf = design("part.dmsf", DEVICE, "TV5X040A");
    // A SOF and a DMSF of kx1 fail in different checks. The last file is for the right device, but
    // a DMSF has to be named for the device, kx5, and not for a part of it.
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {other_sof, "Device you specify \"kx5\" does not match the SOF (" + other_sof + ") device PCF \"kx1\""},
        {other_dmsf, "Previous device PCF is \"kx5\", current device PCF is \"kx1\""},
        {part_dmsf,
         "DMSF (" + part_dmsf + ") should have part naming same as device PCF \"kx5\", but found \"TV5X040A\""},
    };
    for (const auto& c : cases) {
        // A new manager for each file, so that nothing remembered from an earlier one decides the
        // result.
        RUROZE_SOF_MANAGER labels(m_dir.file(XML), DEVICE, false, 2);
        EXPECT_THAT(error_of([&] {
                        RUROZE_SOF_READER* reader = labels.read_sof(c.file);
                        ruroze_untrack_object(reader);
                        delete reader;
                    }),
                    HasSubstr(c.text))
            << c.file;
    }
}

// Every equation against the same sum worked out byte by byte from the three designs, through the
// file that the manager writes when it finishes.
TEST_F(SofManager, WritesEquationsThatMatchAByteWiseReference) {
    using BYTE_RULE = std::function<unsigned char(unsigned char, unsigned char, unsigned char)>;
    // With the bytes 01, 02 and 02 the first equation gives (01 | 02) & 02 = 02, where the C++
    // precedence would give 01 | (02 & 02) = 03. A ~ before an operator inverts the result of that
    // operator, so ~& is NAND, ~| is NOR and ~^ is XNOR, and the ~ in front of the bracket in the
    // third row undoes its NAND.
    const struct {
        const char* equation;
        BYTE_RULE rule;
    } cases[] = {
        // No precedence: strictly left to right.
        {"A | B & C", [](auto a, auto b, auto c) { return (a | b) & c; }},
        {"~A|B", [](auto a, auto b, auto) { return ~a | b; }},
        {"A ^ ~(B ~& C)", [](auto a, auto b, auto c) { return a ^ ~~(b & c); }},
        {"(A ~| ~B) ~^ C", [](auto a, auto b, auto c) { return ~(~(a | ~b) ^ c); }},
        {"((A&B)|(B^C))&~A", [](auto a, auto b, auto c) { return ((a & b) | (b ^ c)) & ~a; }},
    };
    const auto a = open(m_files["A"]), b = open(m_files["B"]), c = open(m_files["C"]);
    const RECORDS ra = records_of(*a), rb = records_of(*b), rc = records_of(*c);
    ASSERT_FALSE(ra.empty());
    size_t index = 0;
    for (const auto& row : cases) {
        const std::string output = m_dir.file("equation" + std::to_string(index++) + ".sof");
        {
            auto labels = manager();
            labels->set_sof_info("X", row.equation, true, nullptr, false, output);
            // Writes the outputs that are still due and then drops all entries. The file can be
            // opened below only after this.
            labels->delete_data();
            EXPECT_EQ(labels->entry_count(), 0u);
        }
        const RECORDS written = records_of(*open(output));
        // The sizes are compared first, because the loop walks the records of A and would not
        // notice extra ones in the output.
        ASSERT_EQ(written.size(), ra.size()) << row.equation;
        for (const auto& [key, bytes] : ra) {
            std::vector<unsigned char> expected(bytes.size());
            // The operators work on int, so ~a has all its upper bits set; the cast cuts the
            // result back to the one byte that is stored.
            for (size_t i = 0; i < bytes.size(); ++i)
                expected[i] = static_cast<unsigned char>(row.rule(bytes[i], rb.at(key)[i], rc.at(key)[i]));
            ASSERT_EQ(written.at(key), expected) << row.equation << " " << key.first;
        }
    }
    // The operands are left as they were: an equation combines copies of its first label only.
    auto labels = manager();
    labels->set_sof_info("X", "~A & B", true, nullptr, false, "");
    labels->get_sof("X", false);
    EXPECT_EQ(records_of(*labels->get_sof("A", false)), ra);
    EXPECT_EQ(records_of(*labels->get_sof("B", false)), rb);
}

// Registering checks only that an operator is there, which all of these have. The equation itself
// is parsed when the label is evaluated, so the error is expected from get_sof.
TEST_F(SofManager, RefusesMalformedEquations) {
    const struct {
        const char* equation;
        const char* text;
    } cases[] = {
        {"A|~~B", "ERROR"}, {"A|~B~C", "ERROR"}, {"|A", "ERROR"},
        {"A|", "ERROR"},    {"A|(B", "ERROR"},   {"A|Z", "Label Z cannot be found"},
    };
    for (const auto& c : cases) {
        auto labels = manager();
        labels->set_sof_info("X", c.equation, true, nullptr, false, "");
        EXPECT_THAT(error_of([&] { labels->get_sof("X", false); }), HasSubstr(c.text)) << c.equation;
    }
}

// A slice of the caller's reader copies its records, since one reader serves several creations, and
// takes a data name once per manager, as it would from a reader of its own.
TEST_F(SofManager, SlicesTheCallersReaderWithoutEmptyingIt) {
    const auto host = open(m_files["A"]);
    const RECORDS before = records_of(*host);
    size_t crams = 0;
    for (const auto& [key, bytes] : before) crams += key.second == "cram";
    ASSERT_GT(crams, 0u);
    // Two managers in turn take the same slice from one reader. Had the first moved the records
    // out, the second would find none.
    for (int run = 0; run < 2; ++run) {
        RUROZE_SOF_MANAGER labels(m_dir.file(XML), DEVICE, true, 2);
        labels.set_sof_info("P", m_files["A"], false, host.get(), false, "");
        // Takes the cram records of P and gives them the kind on the left. cram_hipi shows up as
        // hipi in the data name and in the full name.
        labels.set_sof_info("S1", "@cram_hipi=pmsf:P:cram", true, nullptr, false, "");
        labels.set_sof_info("S2", "@cram_hipi=pmsf:P:cram", true, nullptr, false, "");
        const RUROZE_SOF_READER* first = labels.get_sof("S1", false);
        ASSERT_EQ(first->datas().size(), crams) << run;
        for (const RUROZE_SOF_DATA* data : first->datas()) {
            EXPECT_EQ(data->data_name, "hipi");
            // Both searches find the same position only if the first _data_ in the name is
            // followed directly by hipi.
            EXPECT_EQ(data->full_name.find("_data_hipi_"), data->full_name.find("_data_"));
        }
        // S1 has already taken the cram of P in this manager, so S2 comes out empty, without an
        // error.
        EXPECT_THAT(labels.get_sof("S2", false)->datas(), IsEmpty()) << run;
        // The manager gives back the caller's reader itself and does not open the file again.
        EXPECT_EQ(labels.get_sof("P", false), host.get());
        EXPECT_EQ(records_of(*host), before) << run;
    }
    // From a reader of the manager's own the records move.
    auto own = manager();
    own->set_sof_info("S", "@cram=pmsf:A:cram", true, nullptr, false, "");
    EXPECT_EQ(own->get_sof("S", false)->datas().size(), crams);
    // What S gained A has lost, in contrast to the caller's reader above, whose records stay.
    EXPECT_EQ(own->get_sof("A", false)->datas().size(), before.size() - crams);
    // Moved under another kind, they take its names.
    RECORDS hipi;
    // Builds the expected names by hand. The text _data_cram_ is 11 characters long, so
    // cnt_core_data_cram_x1_y0 is cut into cnt_core and x1_y0 and becomes
    // cnt_core_data_hipi_x1_y0.
    for (const auto& [key, bytes] : records_of(*open(m_files["B"])))
        if (key.second == "cram")
            hipi[{key.first.substr(0, key.first.find("_data_")) + "_data_hipi_" +
                      key.first.substr(key.first.find("_data_cram_") + 11),
                  "hipi"}] = bytes;
    // Takes from B, as the cram of A went to S.
    own->set_sof_info("H", "@cram_hipi=pmsf:B:cram", true, nullptr, false, "");
    EXPECT_EQ(records_of(*own->get_sof("H", false)), hipi);
    EXPECT_THAT(error_of([&] {
                    // After the equals sign a slice has two or three parts divided by colons, and
                    // this one has four.
                    own->set_sof_info("Q", "@cram=pmsf:A:x:y", true, nullptr, false, "");
                    own->get_sof("Q", false);
                }),
                HasSubstr("strings.size() == 2 || strings.size() == 3"));
}

TEST_F(SofManager, CombinesABaseWithTheDataOfAnother) {
    auto labels = manager();
    // The blanks around the labels are there on purpose and must not become part of them.
    labels->set_sof_info("M", "@base= A + @cram= B ", true, nullptr, false, "");
    const RECORDS a = records_of(*open(m_files["A"])), b = records_of(*open(m_files["B"]));
    const RECORDS mixed = records_of(*labels->get_sof("M", false));
    ASSERT_EQ(mixed.size(), a.size());
    // Only the cram comes from B; all other records are still those of the base.
    for (const auto& [key, bytes] : mixed) EXPECT_EQ(bytes, key.second == "cram" ? b.at(key) : a.at(key));
    // An empty label on either side gets through registration and is refused when the entry is
    // evaluated.
    labels->set_sof_info("E", "@base=+@cram=B", true, nullptr, false, "");
    EXPECT_THAT(error_of([&] { labels->get_sof("E", false); }), HasSubstr("Based SOF cannot be empty"));
    labels->set_sof_info("F", "@base=A+@cram= ", true, nullptr, false, "");
    EXPECT_THAT(error_of([&] { labels->get_sof("F", false); }), HasSubstr("Combined SOF cannot be empty"));
}

// The writeback data become one labelled design, whose slices take a buffer once.
TEST_F(SofManager, SlicesTheWritebackData) {
    PGM_DEV_INFO device;
    NPCF_DATA_SERVER::read_pgm_device_info(device, DEVICE);
    PB::WRITEBACK message;
    message.set_part("TV5X040A");
    auto* lutram = message.add_lutram();
    lutram->set_location((1u << 4) | 0u);  // sector x1 y0, LUTRAM 0
    // Four bytes for a single LUTRAM are enough to produce the three records checked below.
    lutram->set_data(std::string(4, '\x5A'));
    const std::string file = m_dir.file("design.wbf");
    const std::string wire = message.SerializeAsString();
    ruroze_test::write_file(file, std::vector<unsigned char>(wire.begin(), wire.end()));

    RUROZE_SOF_MANAGER labels(m_dir.file(XML), DEVICE, true, 2);
    labels.set_writeback_info(DEVICE, file, &device);
    const RUROZE_SOF_READER* writeback = labels.get_writeback();
    // The slice of cram_clear further down takes one of these three away, which leaves the two
    // that are counted after it.
    ASSERT_EQ(writeback->datas().size(), 3u);
    EXPECT_EQ(writeback->get_device_info()->metadata_info.device_name, "TV5X040A");
    labels.set_sof_info("CLEAR", "@cram=writeback:cram_clear", true, nullptr, false, "");
    labels.set_sof_info("AGAIN", "@cram=writeback:cram_clear", true, nullptr, false, "");
    labels.set_sof_info("SCAN", "@regscan=writeback:regscan", true, nullptr, false, "");
    const RUROZE_SOF_READER* clear = labels.get_sof("CLEAR", false);
    ASSERT_EQ(clear->datas().size(), 1u);
    // The slice is named after the kind on its left, so what was cram_clear now looks like
    // ordinary cram data, in the full name too.
    EXPECT_EQ(clear->datas()[0]->data_name, "cram");
    EXPECT_EQ(clear->datas()[0]->full_name, "cnt_core_data_cram_x1_y0");
    // The family decides the mask analysis of the slice; the device stays unknown.
    EXPECT_EQ(clear->get_device_info()->basic_info.family_pcf, "tolven");
    EXPECT_EQ(clear->get_device_info()->basic_info.device_pcf, "");
    EXPECT_EQ(writeback->datas().size(), 2u);
    // Empty for two reasons: AGAIN finds its records already taken by CLEAR, and SCAN asks for
    // regscan data that a message with only a LUTRAM does not give.
    EXPECT_THAT(labels.get_sof("AGAIN", false)->datas(), IsEmpty());
    EXPECT_THAT(labels.get_sof("SCAN", false)->datas(), IsEmpty());
    EXPECT_THAT(error_of([&] { labels.set_writeback_info(DEVICE, file, &device); }),
                HasSubstr("Found duplicated SOF label \"I AM WRITEBACK\""));
    RUROZE_SOF_MANAGER none(m_dir.file(XML), DEVICE, true, 2);
    EXPECT_THAT(error_of([&] { none.get_writeback(); }),
                HasSubstr("Label I AM WRITEBACK cannot be found to complete the SOF operation"));
    // A slice takes the family of the manager's device, which must have one.
    RUROZE_SOF_MANAGER unknown(m_dir.file(XML), "zz9", true, 2);
    // Accepted, because the device is passed in here. The manager's own name zz9 is looked up only
    // when the slice is evaluated.
    unknown.set_writeback_info(DEVICE, file, &device);
    unknown.set_sof_info("CLEAR", "@cram=writeback:cram_clear", true, nullptr, false, "");
    EXPECT_EQ(error_of([&] { unknown.get_sof("CLEAR", false); }),
              "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for zz9");
}

// The masks of the two data registers cover every frame bit once between them.
TEST_F(SofManager, MasksTheDataRegistersOfEverySector) {
    auto labels = manager();
    // With no data name after it the mask is made for cram. Further names are added after colons,
    // each with a set of records of its own, as TWO does.
    labels->set_sof_info("DR0", "FULLCHIP_CRAM_DR0_SET", true, nullptr, false, "");
    labels->set_sof_info("DR1", "FULLCHIP_CRAM_DR1_SET", true, nullptr, false, "");
    labels->set_sof_info("TWO", "FULLCHIP_CRAM_DR0_SET:cram:cram_hipi", true, nullptr, false, "");
    const RECORDS dr0 = records_of(*labels->get_sof("DR0", false)), dr1 = records_of(*labels->get_sof("DR1", false));
    const RECORDS design = records_of(*labels->get_sof("A", false));
    // Every CRAM of the design has its mask, of its size; the grid may hold sectors that the design lacks.
    size_t crams = 0;
    for (const auto& [key, bytes] : design) {
        if (key.second != "cram") continue;
        ++crams;
        ASSERT_EQ(dr0.count(key), 1u) << key.first;
        EXPECT_EQ(dr0.at(key).size(), bytes.size()) << key.first;
    }
    const size_t sectors = dr0.size();
    ASSERT_GE(sectors, crams);
    // Together with the lookup by key in the loop below, equal sizes mean that both masks cover
    // exactly the same sectors.
    ASSERT_EQ(dr1.size(), sectors);
    for (const auto& [key, bytes] : dr0) {
        const std::vector<unsigned char>& other = dr1.at(key);
        size_t set = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The XOR is FF only if each bit is set in exactly one of the two masks: 0F and F0
            // pass, while 0F and F1, which share a bit, give FE.
            ASSERT_EQ(bytes[i] ^ other[i], 0xFF) << key.first << " byte " << i;
            set += __builtin_popcount(bytes[i]);
        }
        // Neither none nor all of the bits, so both registers take a share in every sector. The
        // XOR alone would also accept an empty mask beside a full one.
        EXPECT_GT(set, 0u);
        EXPECT_LT(set, bytes.size() * 8);
    }
    const RUROZE_SOF_READER* two = labels->get_sof("TWO", false);
    ASSERT_EQ(two->datas().size(), 2 * sectors);
    // The records come name by name and not sector by sector: first all the cram masks, then all
    // the cram_hipi ones in the same order, so i and i + sectors are the same sector.
    for (size_t i = 0; i < sectors; ++i) {
        const RUROZE_SOF_DATA& first = *two->datas()[i];
        const RUROZE_SOF_DATA& second = *two->datas()[i + sectors];
        EXPECT_EQ(first.data_name, "cram");
        // The name stays cram_hipi here, whereas a slice under that name yields hipi.
        EXPECT_EQ(second.data_name, "cram_hipi");
        // With both ends given, std::equal also returns false when the lengths differ.
        EXPECT_TRUE(std::equal(first.data.begin(), first.data.end(), second.data.begin(), second.data.end()));
    }
}

// A write that fails reaches the caller as an internal error; the manager then goes with everything
// it holds, and the default reader that pointed into it is cleared.
TEST_F(SofManager, ReportsAFailedOutputAndStillReleasesEverything) {
    // Switched on before the first manager is made, so that what it allocates is counted by
    // leaked_blocks, and off again at the end because the setting is global.
    RUROZE_SETTING_MGR::set_memory_track(true);
    const std::string blocker = m_dir.file("blocker");
    // An ordinary file where the output path needs a folder, so opening blocker/x.sof for writing
    // has to fail.
    ruroze_test::write_file(blocker, {1});
    auto* labels = new RUROZE_SOF_MANAGER(m_dir.file(XML), DEVICE, true, 2);
    // Made with plain new, so the test registers the manager for tracking itself, here and for the
    // two below.
    ruroze_track_object(labels);
    labels->set_sof_info("A", m_files["A"], false, nullptr, false, "");
    labels->set_sof_info("X", "A|A", true, nullptr, false, blocker + "/x.sof");
    // Held as a plain pointer, the way a caller keeps its default reader. It points into the
    // manager and would dangle once that is gone, which is why the release sets it to null.
    void* reader = labels->get_sof("A", false);
    EXPECT_THAT(error_of([&] { labels->write_outputs(); }),
                HasSubstr("Fail to open file " + blocker + "/x.sof to write"));
    ruroze_release_sof_manager(labels, reader, false);
    EXPECT_EQ(labels, nullptr);
    EXPECT_EQ(reader, nullptr);
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());

    // An equation that fails part way frees what it had combined so far.
    labels = new RUROZE_SOF_MANAGER(m_dir.file(XML), DEVICE, true, 2);
    ruroze_track_object(labels);
    labels->set_sof_info("A", m_files["A"], false, nullptr, false, "");
    // A is found and copied before the search for Z fails, so there is a half-finished result to
    // free.
    labels->set_sof_info("X", "A|Z", true, nullptr, false, "");
    EXPECT_THAT(error_of([&] { labels->get_sof("X", false); }), HasSubstr("Label Z cannot be found"));
    reader = nullptr;
    ruroze_release_sof_manager(labels, reader, false);
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());

    // The host's own reader is left alone; releasing writes nothing, so nothing is evaluated.
    labels = new RUROZE_SOF_MANAGER(m_dir.file(XML), DEVICE, true, 2);
    ruroze_track_object(labels);
    // It has an output file, but unlike delete_data the release does not write it, so the equation
    // is left alone and no file appears.
    labels->set_sof_info("X", "~A", true, nullptr, false, m_dir.file("never.sof"));
    int host = 0;
    // The address of a local int will do, as only the pointer's value is checked. The last
    // argument, true, says that the reader is the host's own, so it must be neither deleted nor
    // cleared.
    reader = &host;
    ruroze_release_sof_manager(labels, reader, true);
    EXPECT_EQ(reader, &host);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("never.sof")));
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

}  // namespace
