#include "pgm/ruroze/frame/cmd_args.h"

#include <algorithm>

#include "pgm/ruroze/frame/check.h"

RUROZE_CMD_ARG::RUROZE_CMD_ARG() {
    args.reserve(RUROZE_TOLVEN_CMD_ARGS.size());
    for (std::string_view name : RUROZE_TOLVEN_CMD_ARGS) args.push_back({std::string(name), {}});
}

size_t RUROZE_CMD_ARG::index_of(const std::string& arg) const {
    RUROZE_CHECK(!arg.empty(), "!arg.empty()");
    const auto i = std::find_if(args.begin(), args.end(), [&arg](const RUROZE_CMD_ARG_PAIR& p) { return p.name == arg; });
    RUROZE_CHECK(i != args.end(), "i != args.end()");
    return size_t(i - args.begin());
}

void RUROZE_CMD_ARG::set_cmd_arg(const std::string& arg, const std::string& value) {
    args[index_of(arg)].value = value;
}

std::string RUROZE_CMD_ARG::get_cmd_arg(const std::string& arg) const { return args[index_of(arg)].value; }

bool RUROZE_CMD_ARG::is_cmd_arg_defined(const std::string& arg) const { return !args[index_of(arg)].value.empty(); }
