#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ruroze/export.h"
#include "ruroze/ruroze.h"

struct RUROZE_SOF_DEVICE_INFO;
// An element of the description language, declared with the others in
// "h/pgm_common_xml_fbgen_assembler.h", which is installed with this header.
class PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE;

// The library's operations for its host. The class keeps no state of its own: between calls the host
// holds opaque SOF reader handles, made by get_sof_reader_ptr or duplicate_sof_reader_ptr and released
// by delete_sof_reader_ptr.
//
// Ownership: records and buffers handed out belong to the caller, who frees each RUROZE_DATA's data,
// and each returned unsigned char*, with array delete. Messages are appended to the caller's list.
//
// Failure: a wrong argument, a malformed input file or a broken invariant is a failed check. It ends
// in the host's internal-error report, MSG_INTERNAL_ERROR::report, which never returns: the host layer
// of this project throws HOST_INTERNAL_ERROR (host/msg/msg_internal_error.h) with the text, and
// nothing the operation allocated is left behind, so the next call works. Problems that belong to the
// user (a design for an unsupported device, a damaged RBF file, a refused embedding) are answers
// instead: an error text, a false result or info->error_info, as each operation says.
//
// Handles: a call that takes a SOF reader or writeback handle first checks that it is live, that is
// handed out and not yet released, and of the kind the call wants. One that is not (released already,
// never handed out, or of the other kind) is the internal error "RUROZE_MGR::<call>: <address> is not
// a live SOF reader handle (released already, never handed out, or of another kind)" ("writeback
// handle" for the other kind), and nothing is read through it; a release refuses it with the tracker's
// text for an unknown free, "Not able to find memory delete at File: %s, Line: %d" (the library's own
// position), on a line before that one, and frees nothing. This holds with memory tracking on or off,
// and at any time: a host may release its handles from the destructors of its globals at exit. The
// library knows addresses, not the host's copies of them: once the address of a released handle is
// handed out again to a new handle of the same kind, an old copy of it is that new handle, and every
// call with it, a release included, acts on the new one. So drop every copy of a handle when it is
// released.
//
// One call at a time per process: no two calls of the library overlap, whatever they are, not even on
// two threads with handles of their own; run them one after the other, or in processes of their own.
// An operation may run worker threads of its own while it lasts. The calls share process-wide state
// and switch some of it while they run: the settings (message offset and debug level, which an
// assembly sets; stand-alone mode, which bit 2 of RUROZE_DEBUG_FEATURE switches on for the rest of the
// process; assertion mode, which analyze_bitstream and check_bitstream_integrity switch off, so that a
// failed check of a call beside them would throw instead of reaching the host's report; the print
// level, which the integrity check sets), the section walk's once-per-kind counters, the records of the
// sector data lent to the generator, the PR sector's frame ranges and the debug dump's block number.
class RUROZE_EXPORT RUROZE_MGR {
public:
    // The most worker threads that a bitstream creation takes (create_bitstream, embedded_rbf_into_sof),
    // asked by the caller or settled from the host's setting; a larger count fails. An assembly never
    // runs more workers than it has work for, one a sector group, so a larger count would gain nothing.
    static constexpr unsigned int MAX_THREAD_COUNT = 1024;

    // ---- SOF reader handles (sof_handles.cpp) ----

    // Opens sof_file (with smsf_file for a PMSF, else empty) or takes reader as it is (refused unless
    // it is live), and returns the handle, which the caller releases with delete_sof_reader_ptr. With
    // use_embedded_bitstream and a SOF that carries a bitstream of the current version, the records go
    // to full_data and io_data (the caller's to free) and the result is null. info, when given,
    // receives the design's device information and any recorded problem, including a firmware archive
    // that does not enable the device: such problems do not fail the call. Fails on an empty sof_file,
    // record lists that are not empty on entry, both swizzle flags set, or a damaged embedded
    // bitstream. Bit 2 of the configuration key RUROZE_DEBUG_FEATURE switches stand-alone mode on for
    // the rest of the process.
    static void* get_sof_reader_ptr(std::string sof_file, const std::string& smsf_file, RUROZE_SOF_DEVICE_INFO* info,
                                    bool swizzle_data, bool unswizzle_data, bool use_embedded_bitstream,
                                    std::vector<RUROZE_DATA>& full_data, std::vector<RUROZE_DATA>& io_data,
                                    std::vector<RUROZE_MSG>& msgs, void* reader);
    // Destroys and frees a handle; null is ignored. One that is not live is refused and left alone.
    static void delete_sof_reader_ptr(void* handle);
    // A deep copy of the reader, a new handle for the caller to release; null for null. This and the
    // calls below refuse a handle that is not live.
    static void* duplicate_sof_reader_ptr(void* handle);
    // True exactly when the handle was opened on these two file names (compared byte for byte).
    static bool is_sof_reader_file_match(void* handle, std::string sof_file, std::string smsf_file);
    // The design's encrypted-IP strings, zero bytes included; empty when it has none or handle is null.
    static std::string get_core_string(void* handle);
    // A copy of the design's debug-file section and its size, which the caller frees with array delete;
    // null and 0 when it has none or handle is null.
    static unsigned char* get_sld_data(void* handle, unsigned int& size);
    // Decodes an embedded record list (entries of a 16-bit type, a 32-bit size and the bytes) into new
    // records for the caller. Fails on empty input, a non-empty records list, a type outside 1 to 11, a
    // size that is not a positive multiple of 4 KB, or a list whose length does not add up.
    static void get_embedded_rbf_from_data(unsigned char* data, unsigned int size, std::vector<RUROZE_DATA>& records);
    // The same for the list held by a RUROZE_SOF_VDATA; a null or empty section fails.
    static void get_embedded_rbf_from_vdata(void* vdata, std::vector<RUROZE_DATA>& records);
    // Returns only when reader was opened on sof_file for that device PCF and family PCF (with its
    // "_family" ending); otherwise fails, naming the two values that differ. device is not examined.
    // create_bitstream calls it once its own checks of the arguments have passed, so that a handle that
    // is not live is refused there under this call's name.
    static void check_setup_integrity(void* reader, std::string sof_file, std::string device, std::string device_pcf,
                                      std::string family_pcf);

    // ---- Bitstream creation (create_bitstream.cpp) ----

    // Assembles the bitstream of the design that sof_reader holds, one record per block; the records
    // are the caller's, the handle stays the caller's too. family_pcf ends in "_family".
    // if_continue_condition is one of "FULL", "FULL|CVP_CAPABLE", "FULL|FPGA_FIRST|CVP_CAPABLE",
    // "PERIPH", "PERIPH|CVP_CAPABLE", "PR" (for a PMSF), "HPS_FIRST_HPS_PHASE", "HPS_FIRST_FPGA_PHASE"
    // and "FPGA_FIRST". The description is the settings' override, a patch, or xml/<device_pcf>.xml,
    // else xml/<family_pcf>.xml, in the programmer folder ("_pr.xml" for a PMSF). A problem recorded in
    // the design gives no records and reaches the caller through info->error_info. Fails on another
    // condition, a null reader, an unsupported family, empty names, a file that is neither ".sof" nor
    // ".pmsf", a reader opened on another file, device or family, or a missing description.
    // thread_count is the count of worker threads, 0 for the host's setting; a negative one, and one
    // above MAX_THREAD_COUNT (asked, or settled from the setting), fails.
    // Settings that stay after the call: message offset 1, the debug level of RUROZE_DEBUG_LEVEL, and
    // stand-alone mode switched on by bit 2 of the debug feature (not read under the "PERIPH"
    // conditions and "HPS_FIRST_HPS_PHASE").
    static std::vector<RUROZE_DATA> create_bitstream(std::string device, std::string device_pcf, std::string family_pcf,
                                                     std::string sof_file, std::string cmf_firmware_source,
                                                     bool ignore_jtag, unsigned int jtag_id, unsigned int jtag_mask,
                                                     std::string if_continue_condition, RUROZE_SOF_DEVICE_INFO* info,
                                                     void* sof_reader, int thread_count, std::vector<RUROZE_MSG>& msgs);
    // Assembles a bitstream that needs no design, from the family's description of that kind,
    // xml/<family_pcf>_<kind>.xml in the programmer folder; the records are the caller's.
    // default_value_replacement is the KEY=VALUE settings text, pairs joined by "|". Fails on a
    // non-empty msgs, an unsupported family, empty names or a missing description. Leaves the settings
    // as create_bitstream does.
    static std::vector<RUROZE_DATA> create_special_bitstream(std::string device, std::string device_pcf,
                                                             std::string family_pcf, std::string cmf_firmware_source,
                                                             unsigned int jtag_id, unsigned int jtag_mask,
                                                             std::string kind, std::vector<RUROZE_MSG>& msgs,
                                                             std::string default_value_replacement);

    // ---- Analysis and integrity (analysis_ops.cpp) ----

    // Takes an RBF file apart: one record per block, appended to records (the caller's), and the
    // summary in info. Returns the reason it could not, empty on success; records is then unchanged.
    // Fails only when the file is missing or does not end in ".rbf".
    static std::string analyze_bitstream(std::string rbf_file, std::vector<RUROZE_DATA>& records,
                                         RUROZE_BITSTREAM_INFO& info);
    // The ordering part number and family that an RBF file was made for, in that order; empty when it
    // cannot be read or names none. Fails when the file is missing or does not end in ".rbf".
    static std::vector<std::string> get_rbf_opn_info(std::string rbf_file);
    // Empty when the bitstream file is whole and consistent, else the first fault found; a bad file
    // never fails the call. level is not used.
    static std::string check_bitstream_integrity(std::string file, int level);
    // The object-file library's verdict on a SOF file, empty when it is sound. Fails when no temporary
    // file can be made for the parser's report.
    static std::string check_sof_integrity(std::string sof_file);
    // The terminator word, creator and comment of a programming file; null pointers are skipped. A
    // damaged container fails.
    static void read_legacy_pgm_file(std::string file, unsigned short* terminator_word, std::string* creator_id,
                                     std::string* comment_text);

    // ---- Key-fuse data, certificates and firmware (keys_and_certificates.cpp) ----

    // The root-key hash of a ".zky" chain as fuse data (32 or 48 bytes), which the caller frees with
    // array delete; null and size 0 when the file holds no chain. Another extension or a damaged chain
    // fails.
    static unsigned char* get_zky_fuse_info(std::string zky_file, unsigned& size);
    // The host's fuse data of a ZEK file under key_text, its password, as the host's key service
    // returns it (array new, freed by the caller); size is 0 before the service fills it.
    static unsigned char* get_zek_fuse_info(std::string zek_file, std::string key_text, unsigned& size);
    // Writes an 8 KB device certificate to cert_file; the flag names its kind. uid is 8 bytes; an RMA,
    // engineering or unlocking certificate needs 1 to 8 device ids of 32 bytes, a debug one takes none;
    // unlocking and debug certificates need a 48-byte challenge. A wrong argument, an unknown flag or an
    // unwritable file fails.
    static void gen_cert(std::string cert_file, unsigned char* uid, unsigned uid_size, unsigned flag,
                         unsigned char* challenge, std::vector<unsigned char*> device_ids, unsigned device_id_size,
                         std::string family, bool high_word_flag);
    // A ".fw" or ".cmf" file of the official archive of type "PROD", "TEST", "SECURE" or "DEBUG", with
    // sha "SHA_256" or "SHA_384", which the caller frees with array delete; null, size 0 and the
    // archive's reason in error when the entry cannot be read. Wrong arguments or a missing archive
    // fail.
    static unsigned char* get_official_firmware(std::string family, std::string device, std::string file_name,
                                                std::string sha, unsigned& size, std::string& error, std::string type);

    // ---- Engineering-certificate database (cert_database.cpp) ----
    // Every change needs the one-time password that is mailed to the user who confirms it.

    // Prints the table's family, UID and user columns in stand-alone mode. A request that the script
    // service refuses ends the call quietly; an error response is shown as a message.
    static void query_cert_database();
    // The stored certificate of uid (8192 bytes, which the caller frees with array delete) or null;
    // family and user, when given, receive the row's values. uid is 16 hexadecimal digits, else it
    // fails; print lets the outcome be shown as a message.
    static unsigned char* read_cert_database(std::string uid, bool print, std::string* family, std::string* user);
    // The same, also written to cert_file when it is named; true when the certificate was read.
    static bool read_cert_database(std::string uid, std::string cert_file, bool print, std::string* family,
                                   std::string* user);
    // Stores a signed engineering certificate once its adder has confirmed; the text is not used. A
    // stored UID is never overwritten; a refused confirmation changes nothing. The caller keeps data.
    // A certificate that fails its checks fails the call.
    static void add_cert_database(unsigned char* data, unsigned size, std::string unused);
    static void add_cert_database(std::string cert_file, std::string unused);
    // Deletes uid's row once its owner (or the root user) has confirmed, after writing the stored
    // certificate to backup_file when one is named. True when the row was found, whether or not the
    // deletion was then confirmed (the messages tell).
    static bool delete_cert_database(std::string uid, std::string backup_file);

    // ---- Embedding in design files (embedding_ops.cpp) ----
    // Input and output are both ".sof" or both ".pmsf", else the call fails; nothing is written when the
    // answer is a refusal.

    // Stores the boot loader of a ".hex" or ".nhex" file in a copy of the design. Empty when the copy
    // was written, else the reason for the user (a device without the assembler or without HPS, a
    // damaged design, an unreadable hex file). Another boot-loader extension fails, and so does a copy
    // that is the boot-loader file under any name; the copy may be the design itself.
    static std::string embedded_bootloader_into_sof(const std::string& input_file, const std::string& output_file,
                                                    const std::string& bootloader_file);
    // Assembles the design's bitstream (and its peripheral one for a CVP-capable design; the PR one for
    // a PMSF) and stores it in a copy. False when the reason ("Error: ...") has been printed to standard
    // output instead. A missing input, an empty assembly, a copy that cannot be written or that is a
    // firmware file named as cmf_firmware_source (under any name) fails, and so does a thread_count
    // above MAX_THREAD_COUNT (0 for the host's setting, as for create_bitstream). The copy's packets are
    // listed as in stand-alone mode, and the mode is as it was afterwards.
    static bool embedded_rbf_into_sof(const std::string& input_file, const std::string& output_file,
                                      std::string cmf_firmware_source, bool swizzle_data, bool unswizzle_data,
                                      uint32_t thread_count, std::vector<RUROZE_MSG>& msgs);

    // ---- Patches of finished bitstreams (patch_ops.cpp) ----
    // They work in place on the host's buffers and reseal every 4 KB block that they change. A failed
    // check leaves the buffers as they were up to the failing step.

    // Writes main-image pointers (at most 4) and RSU pointers (at most 14) into the CMF pointer block
    // of data, a CMF section of at least 8 KB; entries beyond the lists keep their values. Longer lists,
    // or both empty, fail.
    static void update_cmf_main_image_pointers(unsigned char* data, std::vector<uint64_t> pointers,
                                               std::vector<uint64_t> rsu_pointers);
    // The count grows by one image per call, or goes back to 0; any other count fails. The word is also
    // where the assembly counts the sections that follow the CMF. The integrity check passes a count
    // that differs from the sections after the CMF when it is 0, or when it is at most 4 and a
    // main-image or RSU pointer is set, so set the pointers first; a count raised while no pointer is
    // set is refused, being the bytes of a bitstream that lost a section. Once the count passes so, the
    // check cannot tell a main section lost after the CMF while the other sections' counts hold (the IO
    // section of CMF, IO and CORE), nor a CMF laid out for flash whose main sections were cut away.
    static void update_cmf_main_image_count(unsigned char* data, uint32_t image_count);
    // Writes the flash table into the IO main descriptor at the offset that the descriptor names, then
    // stores the descriptor's new digest in its signature block. Both are 4 KB blocks; a table that
    // does not fit fails.
    static void update_io_main_descriptor_flash_info(unsigned char* main_descriptor_data, unsigned char* signature_data,
                                                     const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* qspi_table);
    // Stores the SHA-384 of data's first 4 KB (hash_data) or data's first 48 bytes as they stand.
    static void update_cmf_hash_in_signature_block(unsigned char* signature_data, const unsigned char* data,
                                                   bool hash_data);
    // "SHA_256" or "SHA_384": the digest of the section that data starts (a CMF section when is_cmf).
    static std::string get_bitstream_hash(const unsigned char* data, bool is_cmf);

    // ---- ASIC writeback (asic_writeback_ops.cpp) ----
    // A writeback handle is the family assembler of a part named by writeback messages (".wbf" wire
    // form, ".wbftxt" text form, ".wbfptr" a message in memory, taken only under a name that the
    // library handed out, while the message lives). It lives from a first run to
    // delete_asic_writeback. Every check ends in the internal-error report; a failed first run leaves
    // nothing behind.

    // Assembles the ASIC bitstream of a message file and returns the new handle. With returned_data
    // one record per section is appended, its buffer the caller's; without it output_rbf, which must
    // end in ".rbf", is written. The message must name a part of a family that the library assembles,
    // whose programmer folder holds xml/<family>_family_asic_writeback.xml.
    static void* get_asic_writeback_and_run(std::string writeback_file, std::string output_rbf,
                                            std::vector<RUROZE_DATA>* returned_data);
    // The same for a message in the caller's bytes (text form when is_text), which stay the caller's.
    // rbf must be null on entry and receives the bitstream's single record (array new, the caller's).
    static void* get_asic_writeback_and_run(unsigned char* data, unsigned int size, bool is_text, unsigned char*& rbf,
                                            unsigned int& rbf_size);
    // Assembles a further message on the handle, reusing the device layout of its first run. A message
    // for another device PCF destroys the handle's assembler and puts a new one in its place. A handle
    // that is not live is refused once the request and the message have passed their checks.
    static void asic_writeback_partial_run(void*& handle, std::string writeback_file, std::string output_rbf,
                                           std::vector<RUROZE_DATA>* returned_data);
    // The same for a message in the caller's bytes; returns the bitstream (array new, the caller's).
    static unsigned char* asic_writeback_partial_run(void*& handle, unsigned char* data, unsigned int size,
                                                     bool is_text, unsigned int& rbf_size);
    // The part name that a message carries; an empty one is refused.
    static std::string read_asic_writeback_device(std::string writeback_file);
    // Destroys the handle's assembler and sets the handle to null; a null handle is refused, and so is
    // one that is not live (released through a copy of the variable, say), which is left alone.
    static void delete_asic_writeback(void*& handle);

private:
    RUROZE_HIDDEN static std::vector<std::string> get_sql_info();
    RUROZE_HIDDEN static std::string generate_sql_file(std::string statement);
    RUROZE_HIDDEN static unsigned char* check_cert_id(std::string& uid);
    RUROZE_HIDDEN static bool allow_to_modify_cert_database(std::string& user, std::string uid);
};
