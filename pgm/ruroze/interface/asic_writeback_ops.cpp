// ASIC writeback: bitstreams made from writeback messages instead of a compiled design, by a family
// assembler that the host keeps between runs as an opaque handle.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/pgm_common.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/tolven_arg.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/interface/record_list.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/interface/writeback_description.h"
#include "pgm/ruroze/sof/writeback.h"

namespace {

using WB = RUROZE_WRITEBACK_MGR;

// A message read for one call, released with the name it was read by (a host's ".wbfptr" message
// stays the host's), whatever ends the call.
class MESSAGE {
public:
    MESSAGE(PB::WRITEBACK* wb, std::string file) : m_wb(wb), m_file(std::move(file)) {}
    MESSAGE(const MESSAGE&) = delete;
    MESSAGE& operator=(const MESSAGE&) = delete;
    ~MESSAGE() {
        if (m_wb != nullptr) WB::delete_writeback_base_on_file(m_wb, m_file);
    }
    PB::WRITEBACK* get() const { return m_wb; }
    // The name under which a description finds the message in memory.
    std::string pointer_name() const { return WB::convert_writeback_proto_ptr_to_file(m_wb); }

private:
    PB::WRITEBACK* m_wb;
    std::string m_file;
};

constexpr const char* WRITEBACK_HANDLE = "writeback handle";

// The assembler that a host's handle is, refused unless it is a live writeback handle.
RUROZE_FAMILY_VAR1* assembler_of(void* handle, const char* call) {
    return ruroze_live_handle<RUROZE_FAMILY_VAR1>(handle, {call, WRITEBACK_HANDLE});
}

// A writeback run reads the writeback SOF through the assembler's default reader, which belongs to
// the run's SOF manager: the next run frees it, so the assembler must not keep it, even after a
// failed run.
class READER_RESET {
public:
    explicit READER_RESET(RUROZE_FAMILY_VAR1& assembler) : m_assembler(assembler) {}
    READER_RESET(const READER_RESET&) = delete;
    READER_RESET& operator=(const READER_RESET&) = delete;
    ~READER_RESET() { m_assembler.setup_sof_reader(nullptr); }

private:
    RUROZE_FAMILY_VAR1& m_assembler;
};

// The checks that every file form makes before it reads the message.
void check_request(const std::string& writeback_file, const std::string& output_rbf,
                   const std::vector<RUROZE_DATA>* returned_data) {
    RUROZE_CHECK(writeback_file.size(), "writeback_file.size()");
    const uint32_t extension_index = PGM_COMMON::match_extension(writeback_file, {".wbf", ".wbftxt", ".wbfptr"});
    RUROZE_CHECK(extension_index, "extension_index");
    RUROZE_CHECK(
        returned_data != nullptr || (!output_rbf.empty() && PGM_COMMON::match_extension(output_rbf, {".rbf"}) != 0),
        "returned_data != NULL || (!output_rbf.empty() && PGM_COMMON::match_extension(output_rbf, { \".rbf\" }) "
        "!= 0)");
    if (is_writeback_pointer_name(writeback_file)) return;
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(writeback_file), "%s does not exist", writeback_file.c_str());
    // Only a run without a list writes the output, which must not be the message under another name.
    if (returned_data == nullptr)
        ruroze_refuse_output_over(output_rbf, "Output file", writeback_file, "writeback file");
}

// The part that a message names, which must not be empty.
std::string part_of(const MESSAGE& message) {
    const std::string& part = message.get()->part();
    RUROZE_CHECK(part.size(), "device.size()");
    return part;
}

struct PCFS {
    std::string device, family;
};

PCFS pcfs_of(const std::string& part) {
    PCFS pcfs;
    RUROZE_COMMON_DEV::get_device_pcfs(part, pcfs.device, pcfs.family);
    return pcfs;
}

// The argument set that the assembler owns: the description file is only named, the run takes the
// tree built in code.
RUROZE_TOLVEN_ARG* writeback_argument(const PCFS& pcfs, const std::string& output_rbf, const std::string& design) {
    auto argument = std::make_unique<RUROZE_TOLVEN_ARG>();
    argument->device_pcf = pcfs.device;
    argument->family_pcf = pcfs.family;
    argument->xml_file = PGM_COMMON::pgm_get_common_programmer() + "xml/" + pcfs.family + "_family_asic_writeback.xml";
    argument->output = output_rbf;
    argument->default_value_replacement = "RUROZE_XML_DESIGN_FILE=" + design;
    argument->customized_xml = false;
    RUROZE_CHECKF(FIO_FILE_SYSTEM::exists(argument->xml_file), "%s does not exist", argument->xml_file.c_str());
    ruroze_track_object(argument.get());
    return argument.release();
}

// Unregistered if the tracker knows it (it may have been made before tracking was switched on), then
// destroyed; the assembler destroys the argument set that it owns.
void destroy_assembler(RUROZE_FAMILY_VAR1* assembler) {
    ruroze_untrack_object_if_known(assembler);
    delete assembler;
}

// The handle's assembler, destroyed unless its first run succeeds. It is a live handle from its making
// (RUROZE_FAMILY_MANAGER::create_family_assembler) to its destruction.
class NEW_HANDLE {
public:
    explicit NEW_HANDLE(RUROZE_FAMILY_VAR1* assembler) : m_assembler(assembler) {}
    NEW_HANDLE(NEW_HANDLE&& other) noexcept : m_assembler(std::exchange(other.m_assembler, nullptr)) {}
    NEW_HANDLE(const NEW_HANDLE&) = delete;
    NEW_HANDLE& operator=(const NEW_HANDLE&) = delete;
    NEW_HANDLE& operator=(NEW_HANDLE&&) = delete;
    ~NEW_HANDLE() {
        if (m_assembler != nullptr) destroy_assembler(m_assembler);
    }
    RUROZE_FAMILY_VAR1& operator*() const { return *m_assembler; }
    void* hand_over() { return std::exchange(m_assembler, nullptr); }

private:
    RUROZE_FAMILY_VAR1* m_assembler;
};

// A new assembler for the message's device, after its first run.
NEW_HANDLE first_run(const std::string& writeback_file, const std::string& output_rbf,
                     std::vector<RUROZE_DATA>* returned_data) {
    check_request(writeback_file, output_rbf, returned_data);
    const MESSAGE message(WB::get_writeback_proto(writeback_file), writeback_file);
    const PCFS pcfs = pcfs_of(part_of(message));
    RUROZE_CHECKF(RUROZE_COMMON_DEV::family_is_tolven_base_flow(pcfs.family), "Family %s is not supported",
                  pcfs.family.c_str());
    const std::string design = message.pointer_name();
    // From here the argument set is the assembler's, also when the construction fails.
    RUROZE_TOLVEN_ARG* argument = writeback_argument(pcfs, output_rbf, design);
    NEW_HANDLE handle(RUROZE_FAMILY_MANAGER::create_family_assembler(pcfs.device, pcfs.family, argument, true, true));
    {
        const READER_RESET reset(*handle);
        (*handle).run(returned_data, get_hardcoded_writeback_xml(design), returned_data != nullptr);
    }
    return handle;
}

}  // namespace

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void* RUROZE_MGR::get_asic_writeback_and_run(std::string writeback_file, std::string output_rbf,
                                             std::vector<RUROZE_DATA>* returned_data) {
    return first_run(writeback_file, output_rbf, returned_data).hand_over();
}

void* RUROZE_MGR::get_asic_writeback_and_run(unsigned char* data, unsigned int size, bool is_text, unsigned char*& rbf,
                                             unsigned int& rbf_size) {
    RUROZE_CHECK(rbf == nullptr, "rbf == NULL");
    const MESSAGE message(WB::get_writeback_proto(size, data, is_text), "");
    RUROZE_RECORD_LIST records;
    NEW_HANDLE handle = first_run(message.pointer_name(), "", &records.records());
    rbf = records.hand_over_single(rbf_size);
    return handle.hand_over();
}

void RUROZE_MGR::asic_writeback_partial_run(void*& handle, std::string writeback_file, std::string output_rbf,
                                            std::vector<RUROZE_DATA>* returned_data) {
    RUROZE_CHECK(handle != nullptr, "writeback_mgr != NULL");
    check_request(writeback_file, output_rbf, returned_data);
    const MESSAGE message(WB::get_writeback_proto(writeback_file), writeback_file);
    const PCFS pcfs = pcfs_of(part_of(message));
    RUROZE_FAMILY_VAR1& assembler = *assembler_of(handle, __func__);
    const std::string design = message.pointer_name();
    if (!PGM_COMMON::compare_string(pcfs.device, assembler.get_argument()->device_pcf, false)) {
        delete_asic_writeback(handle);
        handle = first_run(design, output_rbf, returned_data).hand_over();
        return;
    }
    const READER_RESET reset(assembler);
    assembler.partial_run(design, output_rbf, returned_data, get_hardcoded_writeback_xml(design),
                          returned_data != nullptr);
}

unsigned char* RUROZE_MGR::asic_writeback_partial_run(void*& handle, unsigned char* data, unsigned int size,
                                                      bool is_text, unsigned int& rbf_size) {
    const MESSAGE message(WB::get_writeback_proto(size, data, is_text), "");
    RUROZE_RECORD_LIST records;
    asic_writeback_partial_run(handle, message.pointer_name(), "", &records.records());
    return records.hand_over_single(rbf_size);
}

std::string RUROZE_MGR::read_asic_writeback_device(std::string writeback_file) {
    const MESSAGE message(WB::get_writeback_proto(writeback_file), writeback_file);
    std::string part = message.get()->part();
    RUROZE_CHECK(part.size(), "part_name.size()");
    return part;
}

void RUROZE_MGR::delete_asic_writeback(void*& handle) {
    RUROZE_CHECK(handle != nullptr, "writeback_mgr != NULL");
    RUROZE_FAMILY_VAR1* assembler = ruroze_take_handle<RUROZE_FAMILY_VAR1>(handle, {__func__, WRITEBACK_HANDLE});
    handle = nullptr;
    destroy_assembler(assembler);
}
// NOLINTEND(performance-unnecessary-value-param)
