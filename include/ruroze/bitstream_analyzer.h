#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "ruroze/bitstream_block.h"
#include "ruroze/export.h"
#include "ruroze/ruroze.h"

// ---- Result records: plain, owned by the caller, filled by copy (RUROZE_BITSTREAM_INFO: ruroze.h) ----

// The facts of an 8 KB certificate.
struct RUROZE_CERT_INFO {
    bool is_signed = false;      // at least one signature chain was verified
    bool has_root_hash = false;  // ENGINEERING only: signed, or its root-key hash area is not all zero
    uint32_t version = 0;
    std::string uid;        // 16 hexadecimal digits
    std::string cert_name;  // get_cert_name(flag)
    uint32_t flag = 0;
    std::vector<std::string> device_identities;  // at most 8, 64 hexadecimal digits each
};

// The manifest of a firmware image.
struct RUROZE_FIRMWARE_MFEST_INFO {
    std::string name;  // without its square brackets
    uint32_t id = 0;
    std::string pcf_name;
    uint32_t jtag_id = 0;  // 0 when the line is missing or malformed
    uint8_t sha384 = 0;    // digests of the FIXED action: 0 SHA-256, 1 SHA-384, 2 none
    std::vector<uint32_t> routings;
    std::vector<uint32_t> pause_points;
    // 1 to 3. Preset to 0xFFFFFFFF before parsing when the line is required, else to 0.
    uint32_t blocks_to_hash = 0;
    std::string mfest_string;
};

// The facts of a CMF section.
struct RUROZE_CMF_INFO {
    uint32_t version = 0;
    uint32_t jtagid = 0;
    uint32_t jtagmask = 0;
    bool sha384 = false;
};

// Where the SSBL and its ROM extension lie in a CMF image.
struct RUROZE_ROM_EXT_INFO {
    uint32_t ssbl_offset = 0;
    uint32_t ssbl_length = 0;
    uint32_t rom_ext_offset = 0;
    const unsigned char* rom_ext = nullptr;  // into the caller's image, not owned
    uint32_t rom_ext_length = 0;
    uint32_t rom_ext_word3 = 0;
};

// The analyser of existing bitstream data: an RBF image (CMF section, main sections, certificate), a
// CMF image, a certificate or a firmware image. All the work is done by the constructor; afterwards
// the object holds the blocks found and the result records, which the getters copy or move out.
// Checks fail through assertion (ruroze/frame.h), so that a caller with assertion mode off gets the
// first error as a std::runtime_error, and otherwise the host's internal-error report. A host makes
// and deletes the object as usual; the buffers it passes in stay its own, and the blocks it takes out
// with get_bitstream are its (see RUROZE_BITSTREAM_BLOCK for how they are freed). Stand-alone mode is
// saved when construction begins and restored when the object goes.
class RUROZE_EXPORT RUROZE_BITSTREAM_ANALYZER {
public:
    // ---- Construction and the section walk ----

    // Reads a .rbf, .dat, .cmf, .fw or .cert file. Quiet switches stand-alone mode off for the life
    // of the object; strict_mfest makes a manifest without a BlocksToHash line an error.
    RUROZE_BITSTREAM_ANALYZER(const std::string& file, std::string family, unsigned int thread_count, bool repair,
                              bool strict_mfest, bool quiet);
    // Analyses a buffer that the caller keeps: a bitstream (section walk) or a firmware image.
    // Repair must be false.
    RUROZE_BITSTREAM_ANALYZER(const unsigned char* data, unsigned int size, std::string family,
                              unsigned int thread_count, bool is_bitstream, bool repair, bool strict_mfest, bool quiet);
    // Restores stand-alone mode, then frees the blocks still held, from the last to the first.
    ~RUROZE_BITSTREAM_ANALYZER();
    RUROZE_BITSTREAM_ANALYZER(const RUROZE_BITSTREAM_ANALYZER&) = delete;
    RUROZE_BITSTREAM_ANALYZER& operator=(const RUROZE_BITSTREAM_ANALYZER&) = delete;

    // Hands every section to its analysis; the thread count is only for rebuilding hash blocks.
    void analyze_bitstream(const unsigned char* data, unsigned int size, unsigned int thread_count);

    // ---- One-call entry points and the block-list check ----

    static void analyze_bitstream(const std::string& file, std::string family, unsigned int thread_count,
                                  std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, PGM_COMMON_XML_ENUM& hash,
                                  bool keep_hash_blocks, bool quiet, unsigned char* file_type,
                                  RUROZE_CERT_INFO* cert_info);
    static void analyze_bitstream(const unsigned char* data, unsigned int size, std::string family,
                                  unsigned int thread_count, std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                  RUROZE_BITSTREAM_INFO& info, PGM_COMMON_XML_ENUM& hash, bool keep_hash_blocks,
                                  bool quiet);
    static void analyze_firmware(const unsigned char* data, unsigned int size, std::string family,
                                 std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, RUROZE_FIRMWARE_MFEST_INFO& info,
                                 bool strict_mfest, bool quiet);
    static void analyze_firmware(const unsigned char* data, unsigned int size, std::string family,
                                 RUROZE_FIRMWARE_MFEST_INFO& info, bool strict_mfest, bool quiet);
    static void analyze_cmf(const unsigned char* data, unsigned int size, std::string family, RUROZE_CMF_INFO& info,
                            bool quiet);
    static void analyze_cert(const unsigned char* data, unsigned int size, std::string family, RUROZE_CERT_INFO& info,
                             bool quiet);
    // Checks the order and sizes of a finished block list; returns what it met (1 CMF, 2 main
    // section, 8 certificate).
    static uint32_t check_bitstream_sequence(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream);

    // Analyses a file and writes, for an output ending in ".dat", its annotated dump (dump_mode 0 in
    // full, 1 with summary lines and block numbers, other values summary lines alone; an input that is
    // not ".rbf" is always dumped in full); for any other output, the repaired bitstream and then its
    // full dump beside it. The repaired file may be the input; a dump may be neither the repaired file
    // nor the input (but for a ".dat" input, whose kind a full dump is), under any name. A link at
    // the paths of a repair is followed, as a dump is written through one: the files take the places
    // of the linked files and the links stay.
    static void analyze_file(std::string input_file, std::string output_file, std::string family,
                             unsigned int thread_count, bool repair, bool quiet, unsigned char dump_mode);

    // ---- Integrity check and ordering part number ----

    // Never fails: every finding comes back as the text, empty when the file is sound.
    static std::string check_bitstream_integrity(const std::string& file, int level);
    // The ordering part number that a whole RBF image gives, or an empty text.
    static std::string get_opn_info(unsigned char* data, unsigned int size);

    // ---- Results ----

    // Moves the blocks out in order; without keep_hash_blocks the hash blocks are freed instead.
    void get_bitstream(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, bool keep_hash_blocks);
    void get_bitstream_info(RUROZE_BITSTREAM_INFO& info);
    void get_cert_info(RUROZE_CERT_INFO& info);
    void get_cmf_info(RUROZE_CMF_INFO& info);
    void get_mfest_info(RUROZE_FIRMWARE_MFEST_INFO& info);
    PGM_COMMON_XML_ENUM get_hash() const { return m_hash; }
    // 1 a CMF section, 2 a main section, 4 firmware, 8 a certificate.
    unsigned char get_file_type() const { return m_file_type; }
    // Records the summary of the first main descriptor; every later one must agree.
    void retrieve_bitstream_info(const unsigned char* main_descriptor);
    static std::string get_cert_name(uint32_t flag);
    static void analyze_rom_extension(const unsigned char* data, unsigned int size, RUROZE_ROM_EXT_INFO& info);

    // ---- Descriptors and signature entries ----

    // Reads the descriptor common to every section.
    void get_descriptor_info(const unsigned char* descriptor, unsigned int& version, unsigned int& size,
                             unsigned int& cmf_version, std::string& section_type, std::string& cmf_type);
    // Reads one chain entry header at offset, checks it for the kind asked for and claims its bytes
    // in tracking; offset moves past the header.
    static void get_signature_entry_info(const unsigned char* data, uint32_t& offset, uint32_t& length,
                                         uint32_t& data_length, uint32_t& signature_length, uint32_t& sha_length,
                                         bool*& tracking, bool first, bool last, bool& multi_root);
    // The wrapping byte sum of the first n bytes.
    uint32_t checksum_data(const unsigned char* data, unsigned int n);

    // ---- Digests and hash blocks ----

    // kind 0 SHA-256, 1 SHA-384, 2 SHA-512. A mismatch passes only in repair mode when allowed, and
    // then marks the section for repair. line is a fixed tag shown in the mismatch text.
    void verify_hash(unsigned char kind, const unsigned char* data, const unsigned char* hash_data, unsigned int line,
                     unsigned int size, bool allow);
    // Against the front of the queue, which is then removed.
    void verify_hash(bool sha384, const unsigned char* data, std::vector<unsigned char*>& hashes, unsigned int line,
                     unsigned int size, bool allow);
    // Verifies one hash block against the front of the queues and appends its digests and routes.
    void verify_hash_block(const unsigned char* data, std::vector<unsigned char*>& hashes,
                           std::vector<unsigned char>& routings, bool sha384);
    void check_zero_blocks(unsigned int firmware, unsigned int upgrade, unsigned int key, unsigned int key_challenge,
                           unsigned int dc01, unsigned int line);

    // ---- Main sections ----

    void analyze_main_section(const unsigned char* data, unsigned int size, unsigned int thread_count);
    // Checks the main descriptor at data; with hashed, fills routings and returns the address of the
    // first hash block's digest.
    const unsigned char* verify_main_descriptor(const unsigned char* data, bool hashed, bool& sha384,
                                                std::vector<unsigned char>& routings, unsigned int section_size);
    void check_main_descriptor_format(unsigned char format);

    // ---- Signature chains ----

    // Verifies the signature descriptor that follows block 0 at data; returns the chains verified.
    uint32_t verify_signature(const std::string& label, const unsigned char* data, bool allow_hash_mismatch,
                              bool engineering_root_key);
    std::string get_chain_permission_info(uint32_t permission);

    // ---- CMF sections and certificates ----

    void analyze_cmf_bitstream(const unsigned char* data, unsigned int size);
    void verify_cmf_bitstream(const unsigned char* data);
    void check_cmf_descriptor_format(unsigned int format);
    void analyze_cert_bitstream(const unsigned char* data, unsigned int size);

    // ---- Firmware images and manifests ----

    void analyze_firmware(const unsigned char* data, unsigned int size, bool strict_mfest);
    void retrieve_firmware_info(const unsigned char* data, unsigned int size);
    static std::string get_mfest_string(const unsigned char* block);
    void retrieve_mfest_info();
    void verify_fixed_upgrade(RUROZE_BITSTREAM_BLOCK& block, unsigned int mfst_id);
    void verify_signed_upgrade(RUROZE_BITSTREAM_BLOCK* block);
    // Reads the FIXED action at data and queues the addresses of its digests.
    void verify_firmware(unsigned char* data, std::vector<unsigned char*>& firmware_hashes, bool sha384,
                         unsigned int indent);
    void verify_fixed_firmware(RUROZE_BITSTREAM_BLOCK* blocks, unsigned int block_count, unsigned int mfst_id,
                               unsigned char& sha384, bool check_id);

    // ---- Tables ----

    // Defined in the library alone: a table defined in this header would be built and destroyed
    // once more by every host that includes it, and would keep the library from being unloaded.
    static const std::map<uint32_t, uint32_t> PROG_MODE_CONVERSION_MAP;
    static const std::map<uint8_t, PGM_RUROZE_GENERIC_ENUM_TYPE> HPS_DAP_SPLIT_MODE_CONVERSION_MAP;
    // Descriptor formats by index; the CMF and main descriptors each pair their codes with it.
    static const std::vector<std::string> SUPPORT_DESCRIPTOR_FORMAT_NAMES;

private:
    // Frees every block still held, from the last to the first (the destructor, and a constructor
    // that fails).
    RUROZE_HIDDEN void release_blocks();
    // Saves stand-alone mode and, when quiet, switches it off.
    RUROZE_HIDDEN void enter_mode(bool quiet);
    // What a constructor that fails gives back before the failure leaves it.
    RUROZE_HIDDEN void leave_after_failure();
    // Main sections: the rebuild of a section that repair mode let pass.
    RUROZE_HIDDEN void repair_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& records, unsigned int thread_count);
    RUROZE_HIDDEN void reseal_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& records);

    std::string m_family;
    PGM_COMMON_XML_ENUM m_hash = PGM_COMMON_XML_ENUM__INVALID__;
    bool m_standalone_exe = false;  // stand-alone mode when construction began; restored at the end
    bool m_repair = false;
    bool m_repair_pending = false;  // a tolerated mismatch: the current main section is rebuilt
    bool m_reseal_pending = false;  // a tolerated main-descriptor CRC: both descriptors are resealed
    unsigned char m_file_type = 0;
    std::string m_descriptor_format;
    std::vector<RUROZE_BITSTREAM_BLOCK> m_bitstream;
    RUROZE_CMF_INFO m_cmf_info;
    RUROZE_CERT_INFO m_cert_info;
    RUROZE_FIRMWARE_MFEST_INFO m_mfest_info;
    RUROZE_BITSTREAM_INFO m_bitstream_info;
};
