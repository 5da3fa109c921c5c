#pragma once

#include <string>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "ruroze/family_manager.h"

// The two family classes. They add no member; they override the family hooks where their rules for
// grouping sectors, loading them on the data channels and ordering data differ.

class RUROZE_TOLVEN : public RUROZE_FAMILY_VAR1 {
public:
    using RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1;
    ~RUROZE_TOLVEN() override;

    RUROZE_SECTOR_GROUPS get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only, bool salto_only,
                                          bool cnoc4, RUROZE_GROUP_STYLE style, std::vector<uint32_t> sector_filter,
                                          uint32_t max_sector_per_direction, bool mix_sector_group) override;
    RUROZE_GROUP_STYLE get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr, RUROZE_GROUP_STYLE style,
                                                 bool mix_sector_group) override;
    void check_pr_group_direction(uint32_t* counts) override;
    void check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data,
                          FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                          FBGEN_IMBLOCK_GROUP* group, RUROZE_ELEMENT_ITERATOR& child) override;

    // The direction lists of one kind's sectors.
    void get_sector_group(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west, std::vector<uint32_t>*& test_west,
                          std::vector<uint32_t>*& east, std::vector<uint32_t>*& test_east, unsigned int& type_count,
                          bool cnoc_flag_only, bool salto_only, bool cnoc4, std::vector<uint32_t> sector_filter);
    void track_group_direction(const RUROZE_SECTOR_INFO* sector_info, unsigned int& west, unsigned int& east,
                               unsigned int& test_west, unsigned int& test_east);
    void check_group_direction(unsigned int west, unsigned int east, unsigned int test_west, unsigned int test_east);
};

class RUROZE_RIVERSTONE : public RUROZE_FAMILY_VAR1 {
public:
    using RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1;
    ~RUROZE_RIVERSTONE() override;

    void set_gzip_vexlar_mode(bool& gzip_mode, bool compression, uint8_t gzip_vexlar_mode) override;
    RUROZE_SECTOR_GROUPS get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only, bool salto_only,
                                          bool cnoc4, RUROZE_GROUP_STYLE style, std::vector<uint32_t> sector_filter,
                                          uint32_t max_sector_per_direction, bool mix_sector_group) override;
    RUROZE_GROUP_STYLE get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr, RUROZE_GROUP_STYLE style,
                                                 bool mix_sector_group) override;
    void check_pr_group_direction(uint32_t* counts) override;
    void check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data,
                          FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                          FBGEN_IMBLOCK_GROUP* group, RUROZE_ELEMENT_ITERATOR& child) override;
    void reorder_data_info(PGM_COMMON_XML_ELEMENT*& data, bool pr) override;
    bool get_addition_mcast_filter(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& sector_filter) override;

    // The direction lists of one kind's sectors.
    void get_sector_group(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west, std::vector<uint32_t>*& test_west,
                          std::vector<uint32_t>*& east, std::vector<uint32_t>*& test_east, unsigned int& type_count,
                          bool cnoc_flag_only, bool salto_only, bool cnoc4, std::vector<uint32_t> sector_filter);

    // The CNOCs of one group: at most max_cnoc of the four lists, used from the first, each holding a
    // primary sector and maybe a secondary one; the result is the count used.
    // Takes what fits from sectors (the placed sectors leave the list).
    uint32_t convert_sectors_into_cnocs(std::vector<const RUROZE_SECTOR_INFO*>& sectors, uint32_t max_cnoc,
                                        PGM_COMMON_XML_ENUM kind, std::vector<uint32_t> (&cnoc)[4], bool pr);
    // A fixed group of positions, which must fit whole.
    uint32_t convert_group_into_cnocs(const std::vector<uint32_t>& group, uint32_t max_cnoc, PGM_COMMON_XML_ENUM kind,
                                      std::vector<uint32_t> (&cnoc)[4], bool pr);
    // The group's positions in load order and, for each, the index of its CNOC.
    std::vector<std::vector<uint32_t>> get_group_order_and_direction(const std::vector<uint32_t>& group,
                                                                     uint32_t max_cnoc, PGM_COMMON_XML_ENUM kind,
                                                                     bool pr);
};
