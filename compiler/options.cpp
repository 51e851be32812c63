// The command line of norv_compile: the usage text and the option words with their matching
// rules (whole words, prefixes, and words that merely contain an option).
#include <cstdio>
#include <string>
#include <string_view>

#include "driver.h"
#include "identifiers.h"
#include "keyword_file.h"
#include "scan_internal.h"

namespace norvc {
namespace {

// The number after the first "=" of the word, read atol-style (no digits reads 0).
std::int64_t number_after_equals(std::string_view word) {
    return norv::read_leading_integer(word.substr(word.find('=') + 1));
}

std::string text_after_equals(std::string_view word) { return std::string(word.substr(word.find('=') + 1)); }

struct FlagOption {
    std::string_view word;
    bool ScanState::*flag;
    bool value;
};

// Options that must be the whole word.
constexpr FlagOption kFlagOptions[] = {
    {":ep", &ScanState::ggenerate_exec_profile, true},
    {":memory_report", &ScanState::gmemory_report, true},
    {":show_execution_trace", &ScanState::gshow_execution_trace, true},
    {":dont_initialise_variables", &ScanState::ginitialise_variables, false},
    {":show_additional_warnings", &ScanState::show_additional_warnings, true},
    {":no_output_comments", &ScanState::ginclude_output_comments, false},
    {":no_array_bounds_checks", &ScanState::garray_bounds_checks, false},
    {":no_runtime_checks", &ScanState::gruntime_checks, false},
    {":no_show_warnings", &ScanState::gshow_warnings, false},
    {":stop_on_warnings", &ScanState::gwarnings_as_errors, true},
    {":show_large_strings_warnings", &ScanState::gshow_large_strings_warnings, true},
    {":default_to_byreference", &ScanState::gdefault_to_by_reference, true},
    {":is_web_page", &ScanState::is_web_page, true},
};

struct NumberOption {
    std::string_view word;
    std::int64_t ScanState::*value;
};

// Options found anywhere inside a word, each independently of the others.
constexpr NumberOption kNumberOptions[] = {
    {":infinite_loop_threshold=", &ScanState::ginfinite_loop_threshold},
    {":max_string_constants=", &ScanState::max_string_constants},
    {":max_user_defined_types_per_compile=", &ScanState::max_user_defined_types_per_compile},
    {":max_function_table_items_per_compile=", &ScanState::max_function_table_items_per_compile},
};

void read_option_word(ScanState &st, std::string_view word) {
    if (word.starts_with(":o")) st.output_filename = word.substr(2);
    if (word.starts_with(":I")) st.ginclude_paths.emplace_back(word.substr(2));
    for (const FlagOption &o : kFlagOptions)
        if (word == o.word) st.*o.flag = o.value;
    for (const char *set : {":set_true=", ":set_false="}) {
        if (word.find(set) == std::string_view::npos) continue;
        // Matched against the names of #if lines, which the scanner gives in their C spelling.
        st.cc_constants.push_back(norv::c_spelling(text_after_equals(word)));
        st.cc_constants_value.emplace_back(set[5] == 't' ? "true" : "false");
    }
    if (word.find(":source_code_language_file=") != std::string_view::npos)
        st.source_code_language_file = text_after_equals(word);
    for (const NumberOption &o : kNumberOptions)
        if (word.find(o.word) != std::string_view::npos) st.*o.value = number_after_equals(word);
}

}  // namespace

void print_usage() {
    static constexpr const char *kUsage =
        "Norv compiler Version 5.7\n\n\n"
        "Usage: \tnorv_compile.exe   input_filename   :ooutput_filename   [output filename (required)]   "
        ":Idirectory1 :Idirectory2 etc   [directories to search for include files (at least 1 required)]\n\n"
        "Options:\n"
        ":ep\t\tGenerate an execution profile\n"
        ":memory_report\n"
        ":show_execution_trace\n"
        ":dont_initialise_variables\n"
        ":show_additional_warnings\n"
        ":no_output_comments\n"
        ":no_array_bounds_checks\n"
        ":no_runtime_checks\n"
        ":no_show_warnings\n"
        ":stop_on_warnings\n"
        ":set_true=name\n"
        ":set_false=name\n"
        ":show_large_strings_warnings\n"
        ":default_to_byreference\n"
        ":ascii_only\t\tRuntime option, use on norv-generated exe files (including the compiler) to make "
        "them run faster\n"
        ":is_web_page\n"
        ":source_code_language_file=\tSource code in foreign languages\n"
        ":infinite_loop_threshold=XXXX\n"
        ":max_string_constants=XXXX\n"
        ":max_user_defined_types_per_compile=XXXX\n"
        ":max_function_table_items_per_compile=XXXX\n";
    std::fputs(kUsage, stdout);
}

void read_command_line(ScanState &st, int argc, const char *const *argv) {
    st.input_filename = argv[1];
    const std::size_t slash = st.input_filename.rfind('/');
    st.ginput_filename = slash == std::string::npos ? st.input_filename : st.input_filename.substr(slash + 1);
    for (int k = 2; k < argc; ++k) read_option_word(st, argv[k]);
    // The include directories end at the first empty one (a bare ":I").
    for (std::size_t k = 0; k < st.ginclude_paths.size(); ++k) {
        if (st.ginclude_paths[k].empty()) {
            st.ginclude_paths.resize(k);
            break;
        }
    }
    // The table holds at least its four fixed entries.
    if (st.max_string_constants < 4) st.max_string_constants = 4;
}

}  // namespace norvc
