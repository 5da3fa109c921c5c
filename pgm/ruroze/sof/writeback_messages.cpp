#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <set>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/writeback.h"

namespace {

const std::string POINTER_EXTENSION = ".wbfptr";
const std::string TEXT_EXTENSION = ".wbftxt";

// The messages whose ".wbfptr" names have been handed out and that have not been released since.
struct LIVE_MESSAGES {
    std::mutex lock;
    std::set<const PB::WRITEBACK*> messages;
};

LIVE_MESSAGES& live_messages() {
    static LIVE_MESSAGES live;
    return live;
}

bool is_live(const PB::WRITEBACK* wb) {
    auto& live = live_messages();
    const std::lock_guard<std::mutex> guard(live.lock);
    return live.messages.count(wb) != 0;
}

void set_live(const PB::WRITEBACK* wb, bool alive) {
    auto& live = live_messages();
    const std::lock_guard<std::mutex> guard(live.lock);
    if (alive) {
        live.messages.insert(wb);
    } else {
        live.messages.erase(wb);
    }
}

// The address that a ".wbfptr" name spells ("%p" form), or null when it spells none.
PB::WRITEBACK* address_of(const std::string& file) {
    std::string_view digits(file.data(), file.size() - POINTER_EXTENSION.size());
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
    uintptr_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size()) return nullptr;
    return reinterpret_cast<PB::WRITEBACK*>(value);  // NOLINT(performance-no-int-to-ptr)
}

// Parser complaints become the one failed check below, not lines on standard error.
class QUIET_ERRORS : public google::protobuf::io::ErrorCollector {
public:
    void AddError(int /*line*/, int /*column*/, const std::string& /*message*/) override {}
};

PB::WRITEBACK* parse(const std::string& wb_string, bool is_text) {
    auto wb = std::make_unique<PB::WRITEBACK>();
    if (is_text) {
        google::protobuf::TextFormat::Parser parser;
        QUIET_ERRORS errors;
        parser.RecordErrorsTo(&errors);
        RUROZE_CHECK(parser.ParseFromString(wb_string, wb.get()),
                     "google::protobuf::TextFormat::ParseFromString(wb_string, wb)");
    } else {
        RUROZE_CHECK(wb->ParseFromString(wb_string), "google::protobuf::MessageLite::ParseFromString(wb_string)");
    }
    ruroze_track_object(wb.get());
    return wb.release();
}

}  // namespace

bool is_writeback_pointer_name(const std::string& file) {
    return PGM_COMMON::match_extension(file, {POINTER_EXTENSION}) != 0;
}

PB::WRITEBACK* RUROZE_WRITEBACK_MGR::get_writeback_proto(const std::string& file) {
    if (is_writeback_pointer_name(file)) {
        PB::WRITEBACK* wb = address_of(file);
        // Only an address that this library handed out, for a message not yet released, is taken:
        // any other would be read as whatever lies there.
        RUROZE_CHECK(wb != nullptr, "wb != NULL");
        RUROZE_CHECKF(is_live(wb), "%s names no writeback message that the library handed out and still holds",
                      file.c_str());
        return wb;
    }
    uint32_t file_size = 0;
    const std::unique_ptr<uint8_t[]> file_data(PGM_COMMON::pgm_open_input_bin_file(file, file_size));
    RUROZE_CHECK(file_size > 0 && file_data != nullptr, "file_size > 0 && file_data != NULL");
    const bool is_text = PGM_COMMON::match_extension(file, {TEXT_EXTENSION}) != 0;
    return parse(std::string(reinterpret_cast<const char*>(file_data.get()), file_size), is_text);
}

PB::WRITEBACK* RUROZE_WRITEBACK_MGR::get_writeback_proto(uint32_t size, const uint8_t* data, bool is_text) {
    RUROZE_CHECK(size > 0 && data != nullptr, "size > 0 && data != NULL");
    return parse(std::string(reinterpret_cast<const char*>(data), size), is_text);
}

std::string RUROZE_WRITEBACK_MGR::convert_writeback_proto_ptr_to_file(PB::WRITEBACK* wb) {
    RUROZE_CHECK(wb != nullptr, "wb != NULL");
    set_live(wb, true);
    std::string name;
    stl_sprintf(name, "%p", static_cast<void*>(wb));
    return name + POINTER_EXTENSION;
}

void RUROZE_WRITEBACK_MGR::delete_writeback_base_on_file(PB::WRITEBACK*& wb, const std::string& file) {
    RUROZE_CHECK(wb != nullptr, "wb != NULL");
    // Whoever releases a message is done with its name, whether or not the message is freed here.
    set_live(wb, false);
    if (!file.empty() && is_writeback_pointer_name(file)) return;
    ruroze_untrack_object(wb);
    delete wb;
    wb = nullptr;
}
