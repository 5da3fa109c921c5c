// The TEST section's templates: a BBUS DATA without INFO stands for every BBUS sector of the device,
// and the option-bit and burn-in requests become their actions.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/assembler/auto_create.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t SECTOR_BOUND = 2;

void bbus_data(RUROZE_FAMILY_VAR1& a, RUROZE_SECTION_REWRITE& rewrite, RUROZE_SECTION_REWRITE::OWNED child) {
    const auto* data = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(child.get());
    RUROZE_CHECK(data != nullptr, "data != NULL");
    if (child->get_child_count(PGM_COMMON_XML_ENUM_INFO) != 0) return rewrite.keep(std::move(child));
    data_info(0, "Auto create SECTOR %s data", "BBUS");
    // Not given counts as on.
    const bool cnoc4 = data->attribute.cnoc4 != PGM_XML_BOOL_FALSE;
    const RUROZE_SECTOR_GROUPS groups = a.get_sector_group(PGM_COMMON_XML_ENUM_BBUS, false, true, false, cnoc4,
                                                           RUROZE_GROUP_STYLE_NOT_GIVEN, {}, SECTOR_BOUND, false);
    RUROZE_CHECK(groups.size() == 1, "groups.size() == 1");
    RUROZE_ELEMENTS datas = RUROZE_COMMON_EXPANSION::create_datas(groups, data);
    RUROZE_CHECK(groups.size() == datas.size(), "groups.size() == datas.size()");
    rewrite.append(std::move(datas));
}

}  // namespace

void RUROZE_FAMILY_VAR1::auto_create_test_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section) {
    RUROZE_SECTION_REWRITE rewrite(*this, section);
    for (size_t i = 0; i < rewrite.count(); ++i) {
        RUROZE_SECTION_REWRITE::OWNED child = rewrite.take(i);
        refuse_pr_only_child(child.get());
        std::vector<PGM_COMMON_XML_ELEMENT*> made;
        switch (child->info.sub_class_type) {
            case PGM_COMMON_XML_ENUM_BBUS: bbus_data(*this, rewrite, std::move(child)); break;
            case PGM_COMMON_XML_ENUM_OPTION_BITS: {
                auto* option_bits = hand_over<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS>(child, "option_bits != NULL");
                create_option_bits(option_bits, made);
                rewrite.append(made);
                break;
            }
            case PGM_COMMON_XML_ENUM_TEST_BURNIN: {
                auto* test_burnin = hand_over<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN>(child, "test_burnin != NULL");
                create_burnin_test_jtag(test_burnin, made);
                rewrite.append(made);
                break;
            }
            default: rewrite.keep(std::move(child)); break;
        }
    }
    rewrite.finish();
}
