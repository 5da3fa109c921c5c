#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/ruroze.h"

struct RUROZE_SOF_DEVICE_INFO;
class PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE;

// The library's operations for its host. The class keeps no state: between calls the host holds
// opaque SOF reader handles, made by get_sof_reader_ptr or duplicate_sof_reader_ptr and released by
// delete_sof_reader_ptr. Records and buffers handed out belong to the caller, who frees their data
// with array delete. A failed check ends in the host's internal-error report.
class RUROZE_EXPORT RUROZE_MGR {
public:
    // ---- SOF reader handles (sof_handles.cpp) ----

    // Opens sof_file (with smsf_file for a PMSF) or takes reader as it is. With use_embedded_bitstream
    // and a SOF that carries a bitstream of the current version, the records go to full_data and
    // io_data and the result is null. info, when given, receives the design's device information and
    // any recorded problem, including a firmware archive that does not enable the device.
    static void* get_sof_reader_ptr(std::string sof_file, const std::string& smsf_file, RUROZE_SOF_DEVICE_INFO* info,
                                    bool swizzle_data, bool unswizzle_data, bool use_embedded_bitstream,
                                    std::vector<RUROZE_DATA>& full_data, std::vector<RUROZE_DATA>& io_data,
                                    std::vector<RUROZE_MSG>& msgs, void* reader);
    static void delete_sof_reader_ptr(void* handle);
    static void* duplicate_sof_reader_ptr(void* handle);
    static bool is_sof_reader_file_match(void* handle, std::string sof_file, std::string smsf_file);
    // The design's encrypted-IP strings, zero bytes included; empty when it has none.
    static std::string get_core_string(void* handle);
    // A copy of the design's debug-file section (array new) and its size; null and 0 when it has none.
    static unsigned char* get_sld_data(void* handle, unsigned int& size);
    // Decodes an embedded record list: entries of a 16-bit type, a 32-bit size and the bytes.
    static void get_embedded_rbf_from_data(unsigned char* data, unsigned int size, std::vector<RUROZE_DATA>& records);
    // The same for the list held by a RUROZE_SOF_VDATA.
    static void get_embedded_rbf_from_vdata(void* vdata, std::vector<RUROZE_DATA>& records);

    // ---- Bitstream creation (create_bitstream.cpp) ----

    // Assembles the bitstream of the design that sof_reader holds, one record per block. A problem
    // recorded in the design gives no records and reaches the caller through info->error_info.
    static std::vector<RUROZE_DATA> create_bitstream(std::string device, std::string device_pcf, std::string family_pcf,
                                                     std::string sof_file, std::string cmf_firmware_source,
                                                     bool ignore_jtag, unsigned int jtag_id, unsigned int jtag_mask,
                                                     std::string if_continue_condition, RUROZE_SOF_DEVICE_INFO* info,
                                                     void* sof_reader, int thread_count, std::vector<RUROZE_MSG>& msgs);
    // Assembles a bitstream that needs no design, from the family's description of that kind.
    static std::vector<RUROZE_DATA> create_special_bitstream(std::string device, std::string device_pcf,
                                                             std::string family_pcf, std::string cmf_firmware_source,
                                                             unsigned int jtag_id, unsigned int jtag_mask,
                                                             std::string kind, std::vector<RUROZE_MSG>& msgs,
                                                             std::string default_value_replacement);
    // Returns only when reader was opened on sof_file for that device and family.
    static void check_setup_integrity(void* reader, std::string sof_file, std::string device, std::string device_pcf,
                                      std::string family_pcf);

    // ---- Analysis and integrity (analysis_ops.cpp) ----

    // Takes an RBF file apart: one record per block, appended to records, and the summary in info.
    // Returns the reason it could not, empty on success.
    static std::string analyze_bitstream(std::string rbf_file, std::vector<RUROZE_DATA>& records,
                                         RUROZE_BITSTREAM_INFO& info);
    // The ordering part number and family that an RBF file was made for; empty when it names none.
    static std::vector<std::string> get_rbf_opn_info(std::string rbf_file);
    // Empty when the bitstream file is whole, else the first fault found.
    static std::string check_bitstream_integrity(std::string file, int level);
    // The object-file library's verdict on a SOF file, empty when it is sound.
    static std::string check_sof_integrity(std::string sof_file);
    // The terminator word, creator and comment of a programming file; null pointers are skipped.
    static void read_legacy_pgm_file(std::string file, unsigned short* terminator_word, std::string* creator_id,
                                     std::string* comment_text);

    // ---- Key-fuse data, certificates and firmware (keys_and_certificates.cpp) ----

    // The root-key hash of a ".zky" chain as fuse data (array new, 32 or 48 bytes); null and size 0
    // when the file holds no chain.
    static unsigned char* get_zky_fuse_info(std::string zky_file, unsigned& size);
    // The host's fuse data of a ZEK file under key_text, its password.
    static unsigned char* get_zek_fuse_info(std::string zek_file, std::string key_text, unsigned& size);
    // Writes an 8 KB device certificate; the flag names its kind.
    static void gen_cert(std::string cert_file, unsigned char* uid, unsigned uid_size, unsigned flag,
                         unsigned char* challenge, std::vector<unsigned char*> device_ids, unsigned device_id_size,
                         std::string family, bool high_word_flag);
    // A ".fw" or ".cmf" file of the official archive (array new); null, size 0 and the archive's
    // reason in error when it cannot be read.
    static unsigned char* get_official_firmware(std::string family, std::string device, std::string file_name,
                                                std::string sha, unsigned& size, std::string& error, std::string type);

    // ---- Engineering-certificate database (cert_database.cpp) ----
    // Every change needs the one-time password that is mailed to the user who confirms it.

    // Prints the table's family, UID and user columns in stand-alone mode.
    static void query_cert_database();
    // The stored certificate of uid (array new, 8192 bytes) or null; family and user, when given,
    // receive the row's values.
    static unsigned char* read_cert_database(std::string uid, bool print, std::string* family, std::string* user);
    // The same, also written to cert_file when it is named; true when the certificate was read.
    static bool read_cert_database(std::string uid, std::string cert_file, bool print, std::string* family,
                                   std::string* user);
    // Stores a signed engineering certificate once its adder has confirmed; the text is not used.
    static void add_cert_database(unsigned char* data, unsigned size, std::string unused);
    static void add_cert_database(std::string cert_file, std::string unused);
    // Deletes uid's row once its owner (or the root user) has confirmed, after writing the stored
    // certificate to backup_file when one is named. True when the row was found.
    static bool delete_cert_database(std::string uid, std::string backup_file);

    // ---- Embedding in design files (embedding_ops.cpp) ----
    // Input and output are both ".sof" or both ".pmsf"; nothing is written when the answer is a refusal.

    // Stores the boot loader of a ".hex" or ".nhex" file in a copy of the design. Empty when the copy
    // was written, else the reason for the user.
    static std::string embedded_bootloader_into_sof(const std::string& input_file, const std::string& output_file,
                                                    const std::string& bootloader_file);
    // Assembles the design's bitstream (and its peripheral one for a CVP-capable design; the PR one for
    // a PMSF) and stores it in a copy. False when the reason has been printed instead.
    static bool embedded_rbf_into_sof(const std::string& input_file, const std::string& output_file,
                                      std::string cmf_firmware_source, bool swizzle_data, bool unswizzle_data,
                                      uint32_t thread_count, std::vector<RUROZE_MSG>& msgs);

    // ---- Patches of finished bitstreams (patch_ops.cpp) ----
    // They work in place on the host's buffers and reseal every 4 KB block that they change.

    // Writes main-image pointers (at most 4) and RSU pointers (at most 14) into the CMF pointer block;
    // entries beyond the lists keep their values.
    static void update_cmf_main_image_pointers(unsigned char* data, std::vector<uint64_t> pointers,
                                               std::vector<uint64_t> rsu_pointers);
    // The count grows by one image per call, or goes back to 0.
    static void update_cmf_main_image_count(unsigned char* data, uint32_t image_count);
    // Writes the flash table into the IO main descriptor at the offset that the descriptor names, then
    // stores the descriptor's new digest in its signature block.
    static void update_io_main_descriptor_flash_info(unsigned char* main_descriptor_data, unsigned char* signature_data,
                                                     const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* qspi_table);
    // Stores the SHA-384 of data's first 4 KB (hash_data) or data's first 48 bytes as they stand.
    static void update_cmf_hash_in_signature_block(unsigned char* signature_data, const unsigned char* data,
                                                   bool hash_data);
    // "SHA_256" or "SHA_384": the digest of the section that data starts (a CMF section when is_cmf).
    static std::string get_bitstream_hash(const unsigned char* data, bool is_cmf);

private:
    RUROZE_HIDDEN static std::vector<std::string> get_sql_info();
    RUROZE_HIDDEN static std::string generate_sql_file(std::string statement);
    RUROZE_HIDDEN static unsigned char* check_cert_id(std::string& uid);
    RUROZE_HIDDEN static bool allow_to_modify_cert_database(std::string& user, std::string uid);
};
