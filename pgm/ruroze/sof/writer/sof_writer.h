#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/ruroze.h"

class POF_IO_FACTORY;
class POF_ISECTORS;
class POF_TEMPLATE;
struct PGM_RUROZE_BOOTLOADER;
struct RUROZE_SOF_DATA;
struct RUROZE_SOF_DEVICE_INFO;

// The record list of an embedded bitstream: per record a 16-bit type, a 32-bit size and the data.
namespace embedded_records {
constexpr uint32_t TYPE_SIZE = 2;
constexpr uint32_t HEADER_SIZE = 6;
constexpr uint32_t FORMAT_VERSION = 1;
}  // namespace embedded_records

// One SOF of the jobs that move core data between a PMSF and SOF files: the type names of the
// PMSF sections that stand for the SOF's "cram", "eram" and "hipi" sections; empty: not moved.
struct RUROZE_PMSF_SOF_INFO {
    std::string sof;
    std::string cram;
    std::string eram;
    std::string cram_hipi;
};

// Writes design files. Each job is one constructor: it runs whole inside it, and the writer is
// destroyed right after.
class RUROZE_SOF_WRITER {
public:
    // Copies input_file to output_file with the bitstream records (and, when io_data is not empty,
    // the peripheral ones) and a version record in packets 61 and 60.
    RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                      const std::vector<RUROZE_DATA>* full_data, const std::vector<RUROZE_DATA>* io_data,
                      const RUROZE_SOF_DEVICE_INFO* info);
    // Copies input_file to output_file with the boot-loader list in packet 62; an empty list removes it.
    RUROZE_SOF_WRITER(const std::string& input_file, const std::string& output_file,
                      const std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders);
    // Writes a debugging design to output_file from the family's template of device_npcf, named
    // device_name: the sections of sof_data copied in (krmm data excepted), or the core CRAM of
    // each sector that random_xy_addresses names (x in bits 0-15, y in 16-31) filled with random
    // words. Exactly one of the two lists is given. With swizzle_data the data are held swizzled
    // and are stored unswizzled.
    RUROZE_SOF_WRITER(const std::string& device_name, const std::string& device_npcf, const std::string& family_npcf,
                      const std::vector<RUROZE_SOF_DATA*>* sof_data, const std::vector<uint32_t>* random_xy_addresses,
                      const std::string& output_file, bool swizzle_data);

    // The editing jobs. Each reads its designs with the fallback device PCF for a device that the
    // device model does not know, and writes its output only once everything has been done, in place
    // of what stood there: a failure leaves the output as it was.

    // Copies input_file with vsections taken from section files (named by their vsection, e.g.
    // "OPTIONS.txt", "IO_PARAM_TABLE_0.dat") and the boot loaders; the other vsections stay.
    RUROZE_SOF_WRITER(const std::string& input_file, std::string output_file, const std::vector<std::string>& files,
                      std::vector<PGM_RUROZE_BOOTLOADER*>& bootloaders, const std::string& fallback_pcf);
    // Copies input with its option data rewritten by the overwrite requests, in order.
    RUROZE_SOF_WRITER(const std::string& input, std::string output, const std::vector<std::string>& requests,
                      const std::string& fallback_pcf);
    // Writes (or extends) the PMSF output with the core data of each SOF, in order.
    RUROZE_SOF_WRITER(const std::vector<RUROZE_PMSF_SOF_INFO>& sofs, std::string output,
                      const std::string& fallback_pcf);
    // Writes one SOF per record with the core data of the PMSF input; each is written as soon as it
    // is made.
    RUROZE_SOF_WRITER(const std::string& input, const std::vector<RUROZE_PMSF_SOF_INFO>& sofs,
                      const std::string& fallback_pcf);
    // Lists the sectors of input and turns over the presence of those that names decides or the user
    // confirms on standard input; writes output only when a sector changed.
    RUROZE_SOF_WRITER(const std::string& input, std::string output, const std::string& fallback_pcf,
                      const std::vector<std::string>& names);
    // Copies input_file with data blocks replaced by the data files (1 to 7), each named after its block
    // ("..cnt_core_data_cram_x3_y5.rbf"); with swizzle_data the files hold swizzled data.
    RUROZE_SOF_WRITER(const std::string& input_file, const std::vector<std::string>& files, std::string output_file,
                      bool swizzle_data, const std::string& fallback_pcf);
    // Copies input_file with its device name, ICD device name or creator replaced ("device=",
    // "icd_device=", "creator=" items); with tolerate a problem the reading records does not stop it.
    RUROZE_SOF_WRITER(const std::vector<std::string>& metadatas, const std::string& input_file, std::string output_file,
                      const std::string& fallback_pcf, bool tolerate);
    // Copies the destination with data blocks, or regions of them, taken from the source: items
    // "<block name>: <regions>", regions "BYTE", "bit", "colrow" or "COLROW" ranges joined by ";".
    RUROZE_SOF_WRITER(const std::string& src_input_file, const std::string& dest_input_file, std::string output_file,
                      const std::vector<std::string>& data_infos, const std::string& fallback_pcf);

    RUROZE_SOF_WRITER(const RUROZE_SOF_WRITER&) = delete;
    RUROZE_SOF_WRITER& operator=(const RUROZE_SOF_WRITER&) = delete;
    ~RUROZE_SOF_WRITER();

    // The record list of data in a new, registered array of `size` bytes; the caller owns it.
    static uint8_t* get_bitstream_vsection(const std::vector<RUROZE_DATA>* data, uint32_t& size);

protected:
    // The start that every job shares: nothing loaded yet.
    RUROZE_SOF_WRITER(std::string device_name, std::string device_npcf, std::string family_npcf,
                      std::string output_file, bool swizzle_data);

    // Loads the family's SOF (or PMSF) template; a writer loads one at most.
    void initialize_sof_meta_file(bool pmsf);
    // Builds m_sectors from the template, checks its layout and gives it its creator, device name
    // and the debugging comment of the output's kind.
    void initialize_sof();
    // The design that a PMSF job writes into m_output_file: the file that is there, which must hold
    // the job's device, or else a new one from the family's template.
    void start_output_design(bool pmsf, const std::string& fallback_pcf);
    // The lines that name a SOF of a PMSF job and its sections' PMSF counterparts.
    static void print_pmsf_sof_info(const RUROZE_PMSF_SOF_INFO& sof);
    static std::string get_creator();
    // Adds comment to the design's comment after "; ", or puts it in place of an empty one or of
    // the placeholders "Untitled" and "Comment".
    void write_comment(const std::string& comment);
    // The bytes, inside the sector set, of the section of that CNT and data name whose sector is at
    // column x and row y, and their count in size (0 when there is none); rows and columns receive
    // its shape when given. sectors null means m_sectors.
    unsigned char* get_sector_block_data(const std::string& cnt_name, const std::string& data_name, uint32_t x,
                                         uint32_t y, uint32_t& size, POF_ISECTORS* sectors = nullptr,
                                         uint32_t* columns = nullptr, uint32_t* rows = nullptr);
    void copy_sof_data(const std::vector<RUROZE_SOF_DATA*>* sof_data);
    void randomize_sof_data(const std::vector<uint32_t>* random_xy_addresses);
    // Writes m_sectors to m_output_file, unswizzled first with m_swizzle_data, through a sibling file
    // that takes the path's place once complete; a design that cannot be written is the failed check
    // "Fail to open file %s to write" and leaves the path as it was.
    void output_sof_file(bool show_message, bool delete_sectors);

    // Splits a block name "<any>cnt_<CNT>_data_<data>_x<x>_y<y>".
    static void get_data_name_info(std::string name, std::string& cnt_name, std::string& data_name, uint32_t& x,
                                   uint32_t& y);
    // Copies one region (as in the region copy job) of a block of size bytes, columns by rows bits,
    // from source into destination.
    static void overwrite_data(const std::string& data_name, const unsigned char* source, unsigned char*& destination,
                               uint32_t size, uint32_t columns, uint32_t rows, std::string region);

    std::string m_device_name;
    std::string m_device_npcf;
    std::string m_family_npcf;
    std::string m_output_file;
    bool m_swizzle_data = false;
    POF_IO_FACTORY* m_io_factory = nullptr;
    POF_TEMPLATE* m_sof_protobuf = nullptr;
    POF_ISECTORS* m_sectors = nullptr;
};

// The template file of a family and device PCF under the device database folder, e.g.
// "14nm/kx5_45/sof_meta.pb"; empty for a family without templates. Names are compared exactly.
std::string ruroze_sof_meta_file(const std::string& family_npcf, const std::string& device_npcf, bool pmsf);
