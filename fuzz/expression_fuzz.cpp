// Expressions of descriptions and designs: IF conditions and SOF operations.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/sof_expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ruroze_fuzz::start();
    // The length is passed explicitly, so zero bytes inside the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    ruroze_fuzz::attempt([&] { (void)RUROZE_COMMON_ACTION::get_condition(text); });
    ruroze_fuzz::attempt([&] {
        std::string normalised = text;
        // A non-empty result is a refusal. The return leaves just the lambda, so attempt still
        // resets the settings. The text is normalised in place, and the steps below work on that
        // form.
        if (!get_rid_sof_operation_redundancy_char(normalised).empty()) return;
        std::vector<std::string> original, replacement;
        if (!get_linear_operations(normalised, original, replacement).empty()) return;
        for (const std::string& operation : original) (void)check_linear_operation(operation);
        (void)check_linear_operation(normalised);
    });
    return 0;
}
