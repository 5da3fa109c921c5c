#include "pgm/ruroze/frame/cmd_args.h"

#include <algorithm>

#include "pgm/ruroze/frame/check.h"

RUROZE_CMD_ARG::RUROZE_CMD_ARG(const std::vector<std::string>& names) {
    args.reserve(names.size());
    for (const std::string& name : names) args.push_back({name, ""});
}

size_t RUROZE_CMD_ARG::position(const std::string& arg) const {
    RUROZE_CHECK(!arg.empty(), "!arg.empty()");
    const auto i =
        std::find_if(args.begin(), args.end(), [&](const RUROZE_CMD_ARG_PAIR& pair) { return pair.name == arg; });
    RUROZE_CHECK(i != args.end(), "i != args.end()");
    return static_cast<size_t>(i - args.begin());
}

void RUROZE_CMD_ARG::set_cmd_arg(const std::string& arg, const std::string& value) {
    args[position(arg)].value = value;
}

std::string RUROZE_CMD_ARG::get_cmd_arg(const std::string& arg) const {
    return args[position(arg)].value;
}

bool RUROZE_CMD_ARG::is_cmd_arg_defined(const std::string& arg) const {
    return !args[position(arg)].value.empty();
}

std::vector<std::string> ruroze_tolven_cmd_arg_names() {
    return {RUROZE_TOLVEN_CMD_ARGS.begin(), RUROZE_TOLVEN_CMD_ARGS.end()};
}
