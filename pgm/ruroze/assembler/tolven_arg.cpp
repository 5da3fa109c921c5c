#include "pgm/ruroze/assembler/tolven_arg.h"

#include "pgm/ruroze/frame/check.h"

namespace {

std::vector<std::string> checked_cmd_arg_names() {
    const auto arg_strings = ruroze_tolven_cmd_arg_names();
    RUROZE_CHECK(arg_strings.size() > 0, "arg_strings.size() > 0");
    return arg_strings;
}

}  // namespace

RUROZE_TOLVEN_ARG::RUROZE_TOLVEN_ARG() : cmd_args(checked_cmd_arg_names()) {}
