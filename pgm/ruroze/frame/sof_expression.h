#pragma once

#include <string>
#include <vector>

// SOF operations: expressions over SOF labels joined by bitwise operators, negated with "~" and
// grouped with brackets. The user writes "~|", "~&" and "~^" for NOR, NAND and XNOR; the normalised
// form has no blanks and uses the one-character operator names of the SOF_OPERATION code table.
// A reference label "#k" stands for the k-th bracket pair that the splitter replaced.
//
// Every routine returns an error text: empty on success, else beginning "ERROR: ". They print nothing
// and keep no state. RUROZE_COMMON::check_bracket_level (common.h) is the bracket check.

// Validates an expression as written and, on success, replaces it by its normalised form; on an error
// the text is unchanged. Where operators stand is left to the checks of the splitter.
std::string get_rid_sof_operation_redundancy_char(std::string& text);

// Tests one bracket-free operation in normalised form.
std::string check_linear_operation(std::string text);

// Splits a normalised expression into bracket-free operations: entry k of original is the content of
// the k-th replaced pair, entry k of replacement its label "#k", and the text keeps the labels.
// Evaluating original in order and then the text resolves every reference. The vectors are passed in
// empty; the brackets must balance (the normaliser sees to it), else this is an internal error.
std::string get_linear_operations(std::string& text, std::vector<std::string>& original,
                                  std::vector<std::string>& replacement);

// The word of an operation code for messages ("OR" for 0 ... "EQ" for 6); empties it for other codes.
std::string get_sof_operation_string(unsigned int code, std::string& word);
