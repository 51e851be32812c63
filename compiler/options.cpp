// The command line of norv_compile: the usage text and the option words with their matching
// rules (whole words, prefixes, and words that merely contain an option).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "driver.h"
#include "identifiers.h"
#include "keyword_file.h"
#include "scan_internal.h"

namespace norvc {
namespace {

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

// A number option's value is what the text after "=" starts with, read as atol reads it (no
// digits reads 0); one outside the range is refused. A loop guard of 1 would stop a while loop
// before its first round, and one below 0 at once.
struct NumberOption {
    std::string_view word;
    std::int64_t ScanState::*value;
    std::int64_t least;
    std::int64_t most;
    std::string_view range;
};

// The first sizes of tables that grow as needed: only what a program could fill is taken up front.
constexpr std::int64_t kMostFirstTableSize = 1000000;

constexpr NumberOption kNumberOptions[] = {
    {":infinite_loop_threshold=", &ScanState::ginfinite_loop_threshold, 0, INT64_MAX,
     "0 (no loop guard) or a whole number from 2 to 9223372036854775807"},
    {":max_string_constants=", &ScanState::max_string_constants, 0, kMostFirstTableSize,
     "a whole number from 0 to 1000000"},
    {":max_user_defined_types_per_compile=", &ScanState::max_user_defined_types_per_compile, 0, kMostFirstTableSize,
     "a whole number from 0 to 1000000"},
    {":max_function_table_items_per_compile=", &ScanState::max_function_table_items_per_compile, 0, INT64_MAX,
     "a whole number from 0 to 9223372036854775807"},
};

// Reads one word: an option is known by how the word starts (or, for a flag, by the whole word),
// so a word that only holds an option's text further on (an include folder named
// "inc:set_true=debug", an output file "loop:infinite_loop_threshold=5.c") is that path alone.
// A word that is no option is passed over. False, with the message, for a number out of range.
bool read_option_word(ScanState &st, std::string_view word, std::string &refusal) {
    if (word.starts_with(":o")) {
        st.output_filename = word.substr(2);
    } else if (word.starts_with(":I")) {
        st.ginclude_paths.emplace_back(word.substr(2));
    } else if (word.starts_with(":set_true=") || word.starts_with(":set_false=")) {
        if (const std::string note = norv::predefined_name_note(word, text_after_equals(word)); !note.empty())
            print_line(note);
        // Matched against the names of #if lines, which the scanner gives in their C spelling.
        st.cc_constants.push_back(norv::c_spelling(text_after_equals(word)));
        st.cc_constants_value.emplace_back(word[5] == 't' ? "true" : "false");
    } else if (word.starts_with(":source_code_language_file=")) {
        st.source_code_language_file = text_after_equals(word);
    }
    for (const FlagOption &o : kFlagOptions)
        if (word == o.word) st.*o.flag = o.value;
    for (const NumberOption &o : kNumberOptions) {
        if (!word.starts_with(o.word)) continue;
        bool fits = true;
        const std::int64_t value = norv::read_leading_integer(word.substr(o.word.size()), fits);
        const bool loop_guard = o.value == &ScanState::ginfinite_loop_threshold;
        if (!fits || value < o.least || value > o.most || (loop_guard && value == 1)) {
            refusal = "Option '" + std::string(word) + "': the value must be " + std::string(o.range) + ".";
            return false;
        }
        st.*o.value = value;
    }
    return true;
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

bool read_command_line(ScanState &st, int argc, const char *const *argv) {
    st.input_filename = argv[1];
    const std::size_t slash = st.input_filename.rfind('/');
    st.ginput_filename = slash == std::string::npos ? st.input_filename : st.input_filename.substr(slash + 1);
    std::string refusal;
    for (int k = 2; k < argc; ++k) {
        if (read_option_word(st, argv[k], refusal)) continue;
        print_line(refusal);
        return false;
    }
    // The include directories end at the first empty one (a bare ":I").
    for (std::size_t k = 0; k < st.ginclude_paths.size(); ++k) {
        if (st.ginclude_paths[k].empty()) {
            st.ginclude_paths.resize(k);
            break;
        }
    }
    // The table holds at least its four fixed entries.
    if (st.max_string_constants < 4) st.max_string_constants = 4;
    // Warnings made errors are reported as errors are, whatever :no_show_warnings says: a compile
    // that fails on them says why.
    if (st.gwarnings_as_errors) st.gshow_warnings = true;
    return true;
}

}  // namespace norvc
