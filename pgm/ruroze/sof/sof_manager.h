#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/owned.h"

class RUROZE_SOF_READER;
struct PGM_DEV_INFO;

// Labels with a meaning of their own: the default PMSF of the PMSF slices and the writeback entry.
// Labels that begin with "#" name the bracket groups of an equation while it is evaluated.
inline constexpr const char* RUROZE_SOF_PMSF_LABEL = "I AM PMSF";
inline constexpr const char* RUROZE_SOF_WRITEBACK_LABEL = "I AM WRITEBACK";

// One labelled design of an assembly: a file, or an operation over other labels that is evaluated on
// first use. The reader is the entry's own unless it is the caller's external reader.
struct RUROZE_SOF_INFO {
    RUROZE_SOF_INFO(std::string label, std::string value, bool is_operation, bool swizzle, RUROZE_SOF_READER* reader,
                    bool delete_after_used, std::string output, RUROZE_SOF_READER* external_reader);
    RUROZE_SOF_INFO(const RUROZE_SOF_INFO&) = delete;
    RUROZE_SOF_INFO& operator=(const RUROZE_SOF_INFO&) = delete;
    // Frees the reader unless it is the external one.
    ~RUROZE_SOF_INFO();

    std::string label;
    std::string value;  // a file name, or the operation text
    bool is_operation;
    bool swizzle;
    bool processing = false;
    RUROZE_SOF_READER* reader;
    bool delete_after_used;  // kept for the description's sake; nothing acts on it
    std::string output;      // the file the entry's design is written to when the manager finishes
    RUROZE_SOF_READER* external_reader;
    // Data names that slices have taken from this entry's reader. Slices of an external reader copy
    // its records (one host reader serves several assemblies) and a name is taken only once.
    std::set<std::string> sliced_data_names;
};

// The labelled designs of one family assembler: the files and operations that its description names.
// A label is read or evaluated when first asked for and kept.
class RUROZE_SOF_MANAGER {
public:
    // count is not used.
    RUROZE_SOF_MANAGER(const std::string& xml_input, const std::string& device_pcf, bool swizzle, uint32_t count);
    RUROZE_SOF_MANAGER(const RUROZE_SOF_MANAGER&) = delete;
    RUROZE_SOF_MANAGER& operator=(const RUROZE_SOF_MANAGER&) = delete;
    // Frees the entries without writing anything: the outputs are written by write_outputs, which
    // can fail, so the owner calls it once its generation has succeeded.
    ~RUROZE_SOF_MANAGER();

    void set_sof_info(const std::string& label, const std::string& value, bool is_operation,
                      RUROZE_SOF_READER* external_reader, bool delete_after_used, const std::string& output);
    void set_writeback_info(const std::string& device_pcf, const std::string& writeback_file,
                            PGM_DEV_INFO* device_info);
    RUROZE_SOF_READER* get_writeback();
    RUROZE_SOF_READER* get_sof(const std::string& label, bool allow_null_sof);
    RUROZE_SOF_READER* get_pmsf(const std::string& label);
    RUROZE_SOF_INFO* search_sof(const std::string& label, bool allow_empty);
    void process_sof(RUROZE_SOF_INFO* info);
    // Opens one design with fatal error handling; the caller owns the reader (registered).
    RUROZE_SOF_READER* read_sof(const std::string& file);
    // Evaluates the entries that still owe an output and writes every output; a write that fails is
    // an internal error. The entries stay.
    void write_outputs();
    // write_outputs, then deletes all entries; the manager stays usable. The entries are gone
    // however the outputs fare.
    void delete_data();

    size_t entry_count() const { return m_info.size(); }

    // --- Sector command-network information (sof_cnoc_info.cpp) ------------------------------------
    // The sector type of every position, y * xcount + x; 0xFFFFFFFF where there is no sector.
    std::vector<uint32_t> get_device_sector_cnt_info(uint32_t& xcount, uint32_t& ycount) const;
    // The frame bit map of a sector type (frame_bit entries, array new, registered); the caller
    // unregisters and frees it.
    uint32_t* get_sector_cnt_info(const std::string& family_pcf, const std::string& sector_type, uint32_t& frame_count,
                                  uint32_t& frame_bit, uint32_t& dr0, uint32_t& dr1) const;

private:
    using LOCAL_SOFS = std::vector<RUROZE_SOF_INFO*>;

    // --- Derived designs (sof_equations.cpp) --------------------------------------------------------
    void process_operation(RUROZE_SOF_INFO* info);
    void process_pmsf_slice(RUROZE_SOF_INFO* info);
    void process_writeback_slice(RUROZE_SOF_INFO* info);
    void process_combination(RUROZE_SOF_INFO* info);
    void process_dr_mask(RUROZE_SOF_INFO* info);
    void process_equation(RUROZE_SOF_INFO* info);
    RUROZE_SOF_READER* get_linear_sof(const LOCAL_SOFS& local_sofs, const std::string& equation, std::string& trace);
    void perform_sof_operation(const LOCAL_SOFS& local_sofs, const std::string& label, bool invert,
                               RUROZE_SOF_READER** sof, uint32_t operation, std::string& trace);
    // The resolved reader of one label of an equation; it stays its owner's.
    const RUROZE_SOF_READER* resolve_label(const LOCAL_SOFS& local_sofs, const std::string& label);
    // A private copy of one label's design, inverted on request.
    RUROZE_SOF_READER* get_single_label(const LOCAL_SOFS& local_sofs, const std::string& label, bool invert);

    void write_output(const RUROZE_SOF_INFO& info) const;

    std::vector<RUROZE_TRACKED_OBJECT<RUROZE_SOF_INFO>> m_info;
    std::string m_sof_device_name;
    std::string m_device_pcf;
    bool m_swizzle;
    bool m_device_name_from_dmsf = false;
};

// Ends a family assembler's SOF manager without writing anything (a generation writes its outputs
// when it succeeds). When the host gave no reader, the assembler's default reader, which may point
// into the manager, is cleared with it.
void ruroze_release_sof_manager(RUROZE_SOF_MANAGER*& manager, void*& sof_reader, bool has_sof_reader);
