#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/blocks/bitstream_block.h"

// A file name of a firmware archive and the SHA-256 of that name, as the name comment of a firmware
// group in a bitstream carries it.
struct RUROZE_RAINBOW_TABLE {
    std::string filename;   // without folders
    std::string name_hash;  // 64 upper-case hexadecimal digits
};

// Puts the CMF and the firmware of another firmware archive into an assembled bitstream, without
// assembling the design again: the CMF section is exchanged for the archive's CMF of the same device
// and digest kind, every firmware group of the main sections for the archive's file of the same name,
// and each main section gets new hash blocks and descriptors. The constructor does the whole run; the
// output is put in place only once its bytes have passed the analyser, so that a refused update, also
// one in place, leaves what stood at the output path as it was.
class RUROZE_BITSTREAM_FIRMWARE_UPDATER {
public:
    // firmware_source: "PROD", "TEST", "SECURE" or "DEBUG" for the programmer's official archive of the
    // device, else the path of an archive. The output may be the input, updated in place, but not the
    // archive, under any name.
    RUROZE_BITSTREAM_FIRMWARE_UPDATER(std::string input_file, std::string firmware_source, std::string output_file,
                                      std::string family, unsigned int thread_count);
    ~RUROZE_BITSTREAM_FIRMWARE_UPDATER() = default;
    RUROZE_BITSTREAM_FIRMWARE_UPDATER(const RUROZE_BITSTREAM_FIRMWARE_UPDATER&) = delete;
    RUROZE_BITSTREAM_FIRMWARE_UPDATER& operator=(const RUROZE_BITSTREAM_FIRMWARE_UPDATER&) = delete;

    // ---- Firmware and CMF replacement ----

    // Takes the leading CMF block out of the list and hands its buffer over; null, with size 0, when
    // the list does not start with one.
    unsigned char* get_cmf(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, unsigned int& cmf_size);
    PGM_COMMON_ZIP_FILE* get_cmf_file(std::string device, PGM_COMMON_XML_ENUM hash,
                                      std::vector<PGM_COMMON_ZIP_FILE*>& files);
    // The member whose path is exactly filename.
    PGM_COMMON_ZIP_FILE* search_file(std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string filename);
    // Writes the number of main sections into the CMF's pointer block and reseals it.
    void update_cmf(PGM_COMMON_ZIP_FILE* file, std::vector<RUROZE_BITSTREAM_BLOCK> bitstream);
    // The digits of the group's name comment, or empty; frees the group's blocks.
    std::string get_firmware_name_hash(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware);
    // The file name whose digest this is, by the rainbow table (the last matching row); empty for none.
    std::string get_firmware_name(std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string name_hash);
    // Replaces one firmware group by the archive's file of the same name, appended to bitstream.
    void update_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                         std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string device, PGM_COMMON_XML_ENUM hash);

    // ---- Main section rewrite and rainbow table ----

    // One row for each distinct file name of the archive, in order of first appearance.
    void calculate_rainbow_table(std::vector<PGM_COMMON_ZIP_FILE*>& files);
    // Exchanges the firmware of one main section, rebuilds its hash blocks and descriptors and writes
    // it to outfile; the list is left empty.
    void update_main_section(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, std::ostream& outfile,
                             std::vector<PGM_COMMON_ZIP_FILE*>& files, std::string device, PGM_COMMON_XML_ENUM hash,
                             unsigned int cmf_version, unsigned int cmf_word_2c, unsigned int cmf_word_30,
                             unsigned int thread_count);

private:
    std::vector<RUROZE_RAINBOW_TABLE> m_rainbow_table;
    std::string m_family;
};
