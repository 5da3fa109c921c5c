// ASIC writeback from messages made from the sample devices' facts, read back with the stream decoder.
#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/device/npcf.h"
#include "host/xml/pgm_common_xml.h"
#include "interface/interface_fixture.h"
#include "interface/writeback_sample.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/tolven_arg.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/interface/writeback_description.h"
#include "pgm/ruroze/sof/writeback.h"
#include "support/stream_decoder.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_test::error_of;

using ruroze_test::message_for;
using ruroze_test::WRITEBACK_SAMPLE;
constexpr WRITEBACK_SAMPLE TOLVEN = ruroze_test::WRITEBACK_TOLVEN;
constexpr WRITEBACK_SAMPLE RIVERSTONE = ruroze_test::WRITEBACK_RIVERSTONE;
// Tests that loop over this array run once for each of the two devices. A test that depends on the
// device's name or part takes one sample by name instead.
constexpr WRITEBACK_SAMPLE SAMPLES[] = {TOLVEN, RIVERSTONE};

// Bits count from the least significant end of each byte: i = 10 reads byte 1, shifted right by 2.
// The index is not checked against the size, so callers bound i by the vector's length first.
bool bit_of(const BYTES& b, size_t i) {
    return (b[i / 8] >> (i % 8)) & 1;
}

// One sector's data as the stream carries it: its new bits, whatever the opcode and the frames named.
struct ENTRY {
    // The occurrence counts from 0 among the records with the same type, x and y, so it tells
    // apart several records of one kind for one sector.
    uint32_t type, x, y, occurrence;
    BYTES bits;
};

// Recovers the data bits of a sector record whose ranges combine them with older content. The
// record is applied once over all zeros and once over all ones, and each pair of results is
// compared with what a data bit of 0 would give. A record without ranges carries its bits plainly,
// so its payload is returned as it is.
BYTES new_bits(const ruroze_test::DECODED_SECTOR& s) {
    if (s.ranges.empty()) return s.payload;
    // Rounds the bit count up to whole bytes: 9 data bits need (9 + 7) / 8 = 2 bytes. Padding bits
    // in the last byte stay 0 in the result, because the loop below stops at data_bits.
    const size_t size = (size_t(s.data_bits) + 7) / 8;
    const BYTES zeros = ruroze_test::apply_sector(s, BYTES(size, 0x00));
    const BYTES ones = ruroze_test::apply_sector(s, BYTES(size, 0xFF));
    // Bit 0 of the opcode is taken as the result of data 0 over an old 0, and bit 1 as the result
    // of data 0 over an old 1. With low bits 10, a position that reads 0 over zeros and 1 over
    // ones holds data 0; any other pair means data 1. The first range's opcode stands for the
    // whole record, so the ranges of one record must share it.
    const uint32_t opcode = s.ranges.front().opcode;
    BYTES bits(size, 0);
    for (size_t i = 0; i < size_t(s.data_bits); ++i)
        if (bit_of(zeros, i) != (opcode & 1) || bit_of(ones, i) != ((opcode >> 1) & 1))
            bits[i / 8] |= (unsigned char)(1u << (i % 8));
    return bits;
}

// Every sector record of the bitstream in stream order; a sector's records of one kind are counted.
std::vector<ENTRY> entries_of(const BYTES& rbf) {
    std::vector<ENTRY> entries;
    // A key that is looked up for the first time starts at 0, and the increment below happens
    // after the value is taken. Three records of one type at one sector therefore get the
    // occurrences 0, 1 and 2.
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> seen;
    for (const auto& section : ruroze_test::decode_bitstream(rbf))
        for (const ruroze_test::DECODED_SECTOR* s : ruroze_test::sectors_of(section))
            entries.push_back({s->data_type, s->x, s->y, seen[{s->data_type, s->x, s->y}]++, new_bits(*s)});
    return entries;
}

// A bit that differs between two runs: which record, where, and whether it was set afterwards.
struct CHANGE {
    uint32_t type, occurrence;
    // Index into the record's bits as bit_of() counts them, so bit 10 lies in byte 1.
    size_t bit;
    bool set;
    // Lets a check compare a whole change with an expected one in a single EXPECT_EQ, as the
    // LUTRAM variant does.
    bool operator==(const CHANGE&) const = default;
};

// Pairs the records by position, not by key, so both runs must list the same sectors in the same
// order. The result follows stream order and, within a record, rising bit index; the variants'
// checks index into it on that basis.
std::vector<CHANGE> changes(const std::vector<ENTRY>& before, const std::vector<ENTRY>& after) {
    std::vector<CHANGE> found;
    // EXPECT is used rather than ASSERT because this function returns a value, and a fatal
    // assertion needs a void function. The loops below therefore run on after a mismatch and take
    // the smaller size to stay inside both vectors.
    EXPECT_EQ(before.size(), after.size());
    for (size_t e = 0; e < std::min(before.size(), after.size()); ++e) {
        const ENTRY &a = before[e], &b = after[e];
        // A mismatch here means that the two streams are ordered differently, and the bit
        // differences found for this pair then say nothing about one sector.
        EXPECT_EQ(std::tie(a.type, a.x, a.y, a.occurrence), std::tie(b.type, b.x, b.y, b.occurrence));
        EXPECT_EQ(a.bits.size(), b.bits.size());
        for (size_t i = 0; i < std::min(a.bits.size(), b.bits.size()) * 8; ++i)
            if (bit_of(a.bits, i) != bit_of(b.bits, i)) found.push_back({a.type, a.occurrence, i, bit_of(b.bits, i)});
    }
    return found;
}

// The record kinds of the writeback section, and the order of a sector's CRAM records in it.
constexpr uint32_t CRAM_TYPE = 0, ERAM_TYPE = 1;
// Values of ENTRY::occurrence among a sector's CRAM records: the clearing record is the second one
// and the LUTRAM data the third.
constexpr uint32_t LUTRAM_CLEAR = 1, LUTRAM = 2;

class AsicWriteback : public ruroze_test::InterfaceTest {
protected:
    // Writes the message in protobuf's binary form and returns the path. A second call with the
    // same name writes to the same path.
    std::string wbf(const PB::WRITEBACK& wb, const std::string& name) {
        std::string path = m_dir.file(name + ".wbf");
        const std::string wire = wb.SerializeAsString();
        // The wire form may contain zero bytes, so it is copied by iterators over its full length
        // and not as a C string.
        ruroze_test::write_file(path, BYTES(wire.begin(), wire.end()));
        return path;
    }
    // The text form of the same message. The extension differs from that of wbf(), so one name can
    // be used for both forms without one replacing the other.
    std::string wbftxt(const PB::WRITEBACK& wb, const std::string& name) {
        std::string text;
        EXPECT_TRUE(google::protobuf::TextFormat::PrintToString(wb, &text));
        std::string path = m_dir.file(name + ".wbftxt");
        ruroze_test::write_file(path, BYTES(text.begin(), text.end()));
        return path;
    }
    // Runs with an empty output name and a list, so the bitstream comes back as records. The
    // handle is set for the caller, who has to delete it; the records go to the fixture through
    // keep().
    BYTES first_run(const std::string& file, void*& handle) {
        std::vector<RUROZE_DATA> records;
        // The assignment does not happen if the run throws, so the caller's handle then keeps its
        // former value.
        handle = RUROZE_MGR::get_asic_writeback_and_run(file, "", &records);
        return bytes_of(keep(records), records.size());
    }
    // Takes the handle by reference because the run may put another assembler in its place, as it
    // does for a message of another device.
    BYTES partial_run(void*& handle, const std::string& file) {
        std::vector<RUROZE_DATA> records;
        RUROZE_MGR::asic_writeback_partial_run(handle, file, "", &records);
        return bytes_of(keep(records), records.size());
    }
    // The bytes of the records that keep() received last.
    BYTES bytes_of(const std::vector<RUROZE_DATA>& kept, size_t count) {
        return ruroze_test::bytes_of(std::vector<RUROZE_DATA>(kept.end() - long(count), kept.end()));
    }
    // The cast from void* checks nothing, so this may be applied just to a live writeback handle,
    // not to an SOF reader's handle or a deleted one.
    static RUROZE_FAMILY_VAR1* assembler(void* handle) { return static_cast<RUROZE_FAMILY_VAR1*>(handle); }
};

// One change to a message, and what it must change in the decoded data.
struct VARIANT {
    const char* what;
    // Edits a copy of the sample's message in place; the base message stays as it was for the next
    // variant.
    std::function<void(PB::WRITEBACK&)> change;
    std::function<void(const std::vector<CHANGE>&)> check;
};

const VARIANT VARIANTS[] = {
    {"one ERAM byte", [](PB::WRITEBACK& wb) { (*wb.mutable_m20k(0)->mutable_data())[1000] ^= 0x24; },
     [](const std::vector<CHANGE>& c) {
         // The mask 0x24 has two bits set, so flipping one byte with it must show up as exactly
         // two changed bits, both in ERAM records.
         ASSERT_EQ(c.size(), 2u);
         for (const CHANGE& one : c) EXPECT_EQ(one.type, ERAM_TYPE);
     }},
    {"one scan bit", [](PB::WRITEBACK& wb) { wb.mutable_regscan(1)->set_value(false); },
     [](const std::vector<CHANGE>& c) {
         // Clearing one scan value must clear a single bit, in a record that is neither CRAM nor
         // ERAM. The count comes first and is fatal, because the checks after it read c[0].
         ASSERT_EQ(c.size(), 1u);
         EXPECT_NE(c[0].type, CRAM_TYPE);
         EXPECT_NE(c[0].type, ERAM_TYPE);
         EXPECT_FALSE(c[0].set);
     }},
    {"one LUTRAM bit", [](PB::WRITEBACK& wb) { (*wb.mutable_lutram(0)->mutable_data())[0] ^= 0x02; },
     [](const std::vector<CHANGE>& c) {
         // One flipped LUTRAM bit shows twice, once in the clearing record and once in the data
         // record.
         ASSERT_EQ(c.size(), 2u);
         // Passing c[0].bit as the expected position leaves the first position open. The next line
         // uses the same value, which forces both records to change at the same bit, in opposite
         // directions.
         EXPECT_EQ(c[0], (CHANGE{CRAM_TYPE, LUTRAM_CLEAR, c[0].bit, true}));
         EXPECT_EQ(c[1], (CHANGE{CRAM_TYPE, LUTRAM, c[0].bit, false}));
     }},
};

// Each variant runs on the handle of the unchanged message: three partial runs, then the unchanged
// message again, which must give the first run's bytes.
TEST_F(AsicWriteback, OneChangeInAMessageChangesJustThatInTheData) {
    for (const WRITEBACK_SAMPLE& sample : SAMPLES) {
        SCOPED_TRACE(sample.family);
        const PB::WRITEBACK base = message_for(sample);
        void* handle = nullptr;
        // Needs to be the unchanged message: its bytes are the reference for each variant and for
        // the closing run.
        const BYTES first = first_run(wbf(base, "base"), handle);
        ASSERT_NE(handle, nullptr);
        // The assembler keeps no SOF reader once a run is over; the same is checked after each
        // partial run.
        EXPECT_EQ(assembler(handle)->get_sof_reader(), nullptr);
        const std::vector<ENTRY> before = entries_of(first);
        int n = 0;
        for (const VARIANT& v : VARIANTS) {
            SCOPED_TRACE(v.what);
            PB::WRITEBACK changed = base;
            v.change(changed);
            const std::string name = "variant" + std::to_string(n++);
            // n was already increased when the name was made, so variant 0 sees n = 1 and is
            // written as text, variant 1 as binary and variant 2 as text again. Both file forms
            // are thus used on one handle.
            const BYTES bytes = partial_run(handle, n % 2 ? wbftxt(changed, name) : wbf(changed, name));
            EXPECT_EQ(assembler(handle)->get_sof_reader(), nullptr);
            // A fatal assertion inside a check leaves just that lambda, so the remaining variants
            // still run.
            v.check(changes(before, entries_of(bytes)));
        }
        // The first run read the binary form and this one reads the text form. Equal bytes show
        // that the form makes no difference and that nothing of the variants stayed in the handle.
        EXPECT_EQ(partial_run(handle, wbftxt(base, "base")), first);
        RUROZE_MGR::delete_asic_writeback(handle);
        EXPECT_EQ(handle, nullptr);
    }
}

// A handle made before the host switched tracking on or off runs again after it and is deleted without
// a failed check or a record left, whatever it made before and after.
TEST_F(AsicWriteback, AHandleMadeBeforeTrackingWasSwitchedIsDeletedCleanly) {
    const std::string file = wbf(message_for(TOLVEN), "kx1");
    // The first callback makes a handle and the second one uses and deletes it, so the helper can
    // switch tracking between them.
    ruroze_test::expect_clean_end_across_a_tracking_switch(
        "writeback handle",
        [&] {
            void* handle = nullptr;
            first_run(file, handle);
            return handle;
        },
        [&](void*& handle) {
            partial_run(handle, file);
            RUROZE_MGR::delete_asic_writeback(handle);
        });
}

// A handle deleted twice (through a copy of the host's variable), or one of the other kind, is refused
// and not freed, whatever the tracking switch says; the handle stays as it was. An assembler that the
// host made itself is released once like any other.
TEST_F(AsicWriteback, AHandleDeletedTwiceOrOfAnotherKindIsRefused) {
    const std::string file = wbf(message_for(TOLVEN), "kx1");
    const std::string sof = design("kx5");
    // Builds the expected refusal from the handle's address, so the message has to name the very
    // pointer that was passed in.
    const auto refused = [](void* handle) {
        return ruroze_test::refused_release("delete_asic_writeback", handle, "writeback handle", "asic_writeback_ops");
    };
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "tracking on" : "tracking off");
        RUROZE_SETTING_MGR::set_memory_track(tracking);
        void* handle = nullptr;
        first_run(file, handle);
        // Deleting sets the host's variable to null, so this copy is what still holds the old
        // address for the second attempt.
        void* copy = handle;
        RUROZE_MGR::delete_asic_writeback(handle);
        EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_asic_writeback(copy); }), refused(copy));
        EXPECT_NE(copy, nullptr);

        void* reader = open(sof);
        // The wrong delete gets a variable of its own, so that reader still holds the address for
        // its proper release below.
        void* reader_as_writeback = reader;
        EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_asic_writeback(reader_as_writeback); }), refused(reader));
        first_run(file, handle);
        EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_sof_reader_ptr(handle); }),
                    ruroze_test::refused_release("delete_sof_reader_ptr", handle, "SOF reader handle", "sof_handles"));
        // Both handles are released by their own functions after the refused attempts, which works
        // just if those attempts left the objects alive.
        RUROZE_MGR::delete_sof_reader_ptr(reader);
        RUROZE_MGR::delete_asic_writeback(handle);

        // An assembler that the host makes itself is a writeback handle too.
        RUROZE_TOLVEN_ARG argument;
        // The argument is declared before the assembler is made and lives to the end of the loop's
        // pass, so it outlasts the assembler deleted below.
        argument.device_pcf = "kx5";
        handle = RUROZE_FAMILY_MANAGER::create_family_assembler("kx5", "", &argument, false, false);
        copy = handle;
        // error_of() gives an empty text when nothing was thrown, so this expects a delete that
        // succeeds.
        EXPECT_EQ(error_of([&] { RUROZE_MGR::delete_asic_writeback(handle); }), "");
        EXPECT_THAT(error_of([&] { RUROZE_MGR::delete_asic_writeback(copy); }), refused(copy));
    }
    // The setting is shared by the whole process and the loop's last pass leaves it off, so it is
    // switched back on for the tests that follow.
    RUROZE_SETTING_MGR::set_memory_track(true);
}

TEST_F(AsicWriteback, APartialRunForAnotherDeviceReplacesTheHandle) {
    void* handle = nullptr;
    first_run(wbf(message_for(TOLVEN), "kx1"), handle);
    void* fresh = nullptr;
    // A separate handle gives the reference bytes, so the partial run is compared with a first run
    // for the same device.
    const BYTES expected = first_run(wbf(message_for(RIVERSTONE), "rq6"), fresh);
    RUROZE_MGR::delete_asic_writeback(fresh);
    const std::string rbf = m_dir.file("rq6.rbf");
    // Uses the file form, with a null list and an .rbf name, so the result is read back from disk.
    RUROZE_MGR::asic_writeback_partial_run(handle, wbf(message_for(RIVERSTONE), "rq6"), rbf, nullptr);
    // The handle must be looked at again after the run, because the object it pointed to before
    // may be gone.
    EXPECT_EQ(assembler(handle)->get_argument()->device_pcf, "rq6");
    EXPECT_EQ(ruroze_test::read_file(rbf), expected);
    RUROZE_MGR::delete_asic_writeback(handle);
}

// A bitstream written over its own message under another name would destroy it: both file forms refuse
// it before they read anything, a partial run also when the message is for another device. A run that
// hands back a list writes no file, so it names none.
TEST_F(AsicWriteback, RefusesItsMessageAsItsOutput) {
    const std::string message = wbf(message_for(TOLVEN), "message");
    const BYTES before = ruroze_test::read_file(message);
    // Neither name resembles the message's own path, so a comparison of the path texts would not
    // find the match; the check has to recognise the file behind the name.
    const std::string link = m_dir.file("link.rbf"), hard = m_dir.file("hard.rbf");
    std::filesystem::create_symlink(message, link);
    std::filesystem::create_hard_link(message, hard);
    const std::string other_device = wbf(message_for(RIVERSTONE), "rq6");
    // The text quotes both paths as the caller gave them, with the link not resolved to its
    // target.
    const auto refusal = [](const std::string& output, const std::string& file) {
        return "Output file " + output + " is the writeback file " + file +
               " itself, which writing it would destroy; name another output";
    };
    void* handle = nullptr;
    // Serves twice: the partial runs below need a live handle, and the last one must give these
    // bytes again.
    const BYTES expected = first_run(message, handle);
    for (const std::string& output : {link, hard}) {
        EXPECT_EQ(error_of([&] { RUROZE_MGR::get_asic_writeback_and_run(message, output, nullptr); }),
                  refusal(output, message));
        EXPECT_EQ(error_of([&] { RUROZE_MGR::asic_writeback_partial_run(handle, message, output, nullptr); }),
                  refusal(output, message));
        EXPECT_EQ(ruroze_test::read_file(message), before) << output;
    }
    const std::string other_output = m_dir.file("rq6.rbf");
    std::filesystem::create_hard_link(other_device, other_output);
    EXPECT_EQ(error_of([&] { RUROZE_MGR::asic_writeback_partial_run(handle, other_device, other_output, nullptr); }),
              refusal(other_output, other_device));
    // Still the first device: the refusal came before the handle was replaced for the other
    // message.
    EXPECT_EQ(assembler(handle)->get_argument()->device_pcf, "kx1");
    std::vector<RUROZE_DATA> records;
    // The output name is a link to the message, yet the run is accepted because a list is given;
    // the message's bytes are compared again afterwards.
    RUROZE_MGR::asic_writeback_partial_run(handle, message, link, &records);
    EXPECT_EQ(bytes_of(keep(records), records.size()), expected);
    EXPECT_EQ(ruroze_test::read_file(message), before);
    RUROZE_MGR::delete_asic_writeback(handle);
}

// The buffer forms return the one record that the list forms return, as fresh buffers.
TEST_F(AsicWriteback, BufferFormsReturnTheSingleRecord) {
    const PB::WRITEBACK base = message_for(TOLVEN);
    void* handle = nullptr;
    const BYTES expected = first_run(wbf(base, "base"), handle);
    RUROZE_MGR::delete_asic_writeback(handle);

    std::string text;
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(base, &text));
    // Not const, because the buffer forms take a pointer to mutable bytes.
    std::string wire = base.SerializeAsString();
    unsigned char* rbf = nullptr;
    unsigned int size = 0;
    // The flag after the length is false for the binary form and true for the text form. rbf has
    // to be null on entry; it receives an array that the caller frees with delete[].
    handle = RUROZE_MGR::get_asic_writeback_and_run(reinterpret_cast<unsigned char*>(wire.data()),
                                                    unsigned(wire.size()), false, rbf, size);
    EXPECT_EQ(BYTES(rbf, rbf + size), expected);
    delete[] rbf;
    // This form returns the buffer instead of filling a reference, and overwrites size with the
    // new length. The caller owns this array too.
    unsigned char* again = RUROZE_MGR::asic_writeback_partial_run(handle, reinterpret_cast<unsigned char*>(text.data()),
                                                                  unsigned(text.size()), true, size);
    EXPECT_EQ(BYTES(again, again + size), expected);
    delete[] again;
    unsigned char held = 0;
    // Points to a local byte so that the pointer is not null. The call must refuse it rather than
    // overwrite a pointer that the host may still need.
    unsigned char* taken = &held;
    EXPECT_EQ(error_of([&] {
                  RUROZE_MGR::get_asic_writeback_and_run(reinterpret_cast<unsigned char*>(wire.data()),
                                                         unsigned(wire.size()), false, taken, size);
              }),
              "rbf == NULL");
    RUROZE_MGR::delete_asic_writeback(handle);
}

TEST_F(AsicWriteback, RefusesBadRequests) {
    PB::WRITEBACK no_part = message_for(TOLVEN);
    no_part.clear_part();
    PB::WRITEBACK lite = message_for(TOLVEN);
    lite.set_part("TV5X040A");
    const std::string good = wbf(message_for(TOLVEN), "good"), empty_part = wbf(no_part, "no_part");
    const std::string missing = m_dir.file("missing.wbf");
    // The text of the failed condition: a run needs a list, or else an output name that is not
    // empty and ends in .rbf. Two cases below miss the second half in different ways, one with an
    // empty name and one with out.bin.
    const std::string output_text =
        "returned_data != NULL || (!output_rbf.empty() && PGM_COMMON::match_extension(output_rbf, { \".rbf\" }) != 0)";
    const std::string NOT_HANDED_OUT =
        "0x10.wbfptr names no writeback message that the library handed out and still holds";
    std::vector<RUROZE_DATA> records;
    const struct {
        const char* what;
        std::string file, output;
        bool list;
        std::string text;
    } cases[] = {
        {"another extension", m_dir.file("message.txt"), "", true, "extension_index"},
        {"no file", missing, "", true, missing + " does not exist"},
        {"no list and no output", good, "", false, output_text},
        {"no list and no .rbf name", good, m_dir.file("out.bin"), false, output_text},
        {"no part", empty_part, "", true, "device.size()"},
        {"a message name never handed out", "0x10.wbfptr", "", true, NOT_HANDED_OUT},
        {"a message name of address 0", "0.wbfptr", "", true, "wb != NULL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            error_of([&] { RUROZE_MGR::get_asic_writeback_and_run(c.file, c.output, c.list ? &records : nullptr); }),
            c.text)
            << c.what;
        // A pointer that is not null but is no writeback handle. The expected text is that of the
        // bad request, so the partial run must find the fault in the request before it uses the
        // handle.
        void* handle = &records;
        EXPECT_EQ(error_of([&] {
                      RUROZE_MGR::asic_writeback_partial_run(handle, c.file, c.output, c.list ? &records : nullptr);
                  }),
                  c.text)
            << c.what;
    }
    // Without the family's writeback description in the programmer folder the run does not start.
    const std::string programmer = m_dir.file("programmer");
    // Works on a copy, so that removing the description leaves the shipped folder as it is for the
    // other tests.
    std::filesystem::copy(RUROZE_PROGRAMMER_DIR, programmer, std::filesystem::copy_options::recursive);
    const std::string description = programmer + "/xml/tolven_family_asic_writeback.xml";
    std::filesystem::remove(description);
    // The host setting is global, so it is set back to the shipped folder below, before the next
    // runs need their descriptions.
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, programmer + "/");
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_asic_writeback_and_run(good, "", &records); }),
              description + " does not exist");
    // Covers the runs refused so far: they all shared this list, and none of them may have added a
    // record.
    EXPECT_TRUE(records.empty());
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER,
                       std::string(RUROZE_PROGRAMMER_DIR) + "/");

    // A LITE device takes no ASIC section; the failed first run leaves nothing behind.
    EXPECT_EQ(error_of([&] { RUROZE_MGR::get_asic_writeback_and_run(wbf(lite, "lite"), "", &records); }),
              "Illegal setting to turn ON 2d compression but turn OFF S4 redundancy");
    EXPECT_TRUE(records.empty());

    // Reads the part name from the message without a run, so no handle is involved.
    EXPECT_EQ(RUROZE_MGR::read_asic_writeback_device(good), "TV1X020A");
    EXPECT_EQ(error_of([&] { RUROZE_MGR::read_asic_writeback_device(empty_part); }), "part_name.size()");
    EXPECT_EQ(error_of([&] { RUROZE_MGR::read_asic_writeback_device("0x10.wbfptr"); }), NOT_HANDED_OUT);
    void* handle = nullptr;
    EXPECT_EQ(error_of([&] { RUROZE_MGR::asic_writeback_partial_run(handle, good, "", &records); }),
              "writeback_mgr != NULL");
    first_run(good, handle);
    RUROZE_MGR::delete_asic_writeback(handle);
    // The first delete set the variable to null, so the second one fails the null check. A copy
    // that still held the address would get the refusal naming the handle instead.
    EXPECT_EQ(error_of([&] { RUROZE_MGR::delete_asic_writeback(handle); }), "writeback_mgr != NULL");
}

// A message that the writeback data refuse stops the partial run; the handle goes on working.
TEST_F(AsicWriteback, AFailedPartialRunKeepsTheHandle) {
    const PB::WRITEBACK base = message_for(TOLVEN);
    PB::WRITEBACK bad = base;
    // Leaves the block one byte short of the 2560 that the error text demands.
    bad.mutable_m20k(0)->mutable_data()->pop_back();
    void* handle = nullptr;
    const BYTES first = first_run(wbf(base, "base"), handle);
    std::vector<RUROZE_DATA> records;
    EXPECT_EQ(error_of([&] { RUROZE_MGR::asic_writeback_partial_run(handle, wbf(bad, "bad"), "", &records); }),
              "m20k_data.size() == 2560");
    EXPECT_TRUE(records.empty());
    // The failure must not leave a reader behind in the assembler, since the next run on the same
    // handle has to start as after a successful one.
    EXPECT_EQ(assembler(handle)->get_sof_reader(), nullptr);
    EXPECT_EQ(partial_run(handle, wbf(base, "again")), first);
    RUROZE_MGR::delete_asic_writeback(handle);
}

// The shipped descriptions are the tree built in code, written out as text.
TEST_F(AsicWriteback, ShippedDescriptionsAreTheBuiltInTree) {
    for (const WRITEBACK_SAMPLE& sample : SAMPLES) {
        const std::string family = std::string(sample.family) + "_family";
        const std::string shipped = std::string(RUROZE_PROGRAMMER_DIR) + "/xml/" + family + "_asic_writeback.xml";
        const std::string schema = std::string(RUROZE_XSD_DIR) + "/" + sample.family + "_bitstream_asm_rbf.xsd";
        // The design file is given as a variable, with the same name that the built tree receives
        // below; different names would make the written texts differ.
        std::unique_ptr<PGM_COMMON_XML_ELEMENT> parsed(
            PGM_COMMON_XML::parse_xml(0, shipped, schema, true, "FULL", "", "RUROZE_XML_DESIGN_FILE=msg.wbf"));
        ASSERT_NE(parsed, nullptr) << shipped;
        std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> built(get_hardcoded_writeback_xml("msg.wbf"));
        const std::string a = m_dir.file("parsed.xml"), b = m_dir.file("built.xml");
        // Both trees go through the same writer, so the comparison does not depend on how the
        // shipped file itself is laid out.
        ASSERT_TRUE(PGM_COMMON_XML::write_xml(a, parsed.get()));
        ASSERT_TRUE(PGM_COMMON_XML::write_xml(b, built.get()));
        EXPECT_EQ(ruroze_test::read_file(a), ruroze_test::read_file(b)) << family;
    }
}

// The special bitstream of that kind runs the shipped description on a message in memory.
TEST_F(AsicWriteback, SpecialBitstreamOfAMessageHasTheSameSections) {
    for (const WRITEBACK_SAMPLE& sample : SAMPLES) {
        SCOPED_TRACE(sample.family);
        const PB::WRITEBACK wb = message_for(sample);
        void* handle = nullptr;
        const BYTES run = first_run(wbf(wb, "run"), handle);
        RUROZE_MGR::delete_asic_writeback(handle);
        // The message must stay held until both special bitstreams are made, because the name
        // derived from it refers to this object in memory and not to a file.
        PB::WRITEBACK* held = RUROZE_WRITEBACK_MGR::get_writeback_proto(wbf(wb, "special"));
        const std::string name = RUROZE_WRITEBACK_MGR::convert_writeback_proto_ptr_to_file(held);
        std::vector<RUROZE_MSG> msgs;
        const std::vector<RUROZE_DATA> records = RUROZE_MGR::create_special_bitstream(
            sample.part, sample.device_pcf, std::string(sample.family) + "_family", "", sample.jtag_id,
            sample.jtag_mask, "asic_writeback", msgs, "RUROZE_XML_DESIGN_FILE=" + name);
        keep(records);
        const BYTES special = ruroze_test::bytes_of(records);
        // The identity given is the one that the main descriptor carries.
        const unsigned int other_id = sample.jtag_id ^ 0x00100000;
        std::vector<RUROZE_MSG> other_msgs;
        const std::vector<RUROZE_DATA> other_records = RUROZE_MGR::create_special_bitstream(
            sample.part, sample.device_pcf, std::string(sample.family) + "_family", "", other_id, sample.jtag_mask,
            "asic_writeback", other_msgs, "RUROZE_XML_DESIGN_FILE=" + name);
        keep(other_records);
        const BYTES other = ruroze_test::bytes_of(other_records);
        RUROZE_WRITEBACK_MGR::delete_writeback_base_on_file(held, "");
        // Looks for the value at 4-byte steps within the first 4096 bytes. The bound k + 4 keeps
        // the read inside a shorter stream: with 10 bytes, offsets 0 and 4 are read and 8 is not.
        const auto first_block_holds = [](const BYTES& bytes, uint32_t word) {
            for (size_t k = 0; k + 4 <= std::min<size_t>(bytes.size(), 4096); k += 4)
                if (get_dword(bytes.data() + k) == word) return true;
            return false;
        };
        // The altered identity must appear when it was passed in and be absent when it was not,
        // which rules out a match by some unrelated word.
        EXPECT_TRUE(first_block_holds(other, other_id));
        EXPECT_FALSE(first_block_holds(special, other_id));
        const auto a = ruroze_test::decode_bitstream(run), b = ruroze_test::decode_bitstream(special);
        // Fatal, because the loop below uses the first stream's section count to index both.
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].type, b[i].type);
        EXPECT_TRUE(changes(entries_of(run), entries_of(special)).empty());
        // With the device's JTAG identity, which the writeback run takes from the device, the bytes agree.
        EXPECT_EQ(run, special);
    }
}

}  // namespace
