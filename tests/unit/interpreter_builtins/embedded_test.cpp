// The embedded-interpreter built-ins called through the dispatch: a record compiled and run,
// and the release of all its memory, which only a record that is not running may undergo.
#include <string>

#include "calls.h"
#include "record_stack.h"

namespace norvi::test {
namespace {

std::string language_file() {
    std::string header = NORV_STDLIB_HEADER;  // <source>/libraries/stdlib/stdlib.norvh
    return header.substr(0, header.rfind("/libraries/")) + "/languages/english.norvlanguage";
}

// A record whose program appended "d" to the string global at *offset.
t_runtime_data* compiled_record(int_64& offset) {
    ni_var record{};
    ni_var_set_p(&record, call(313, {S("prog"), S(language_file())})->pvalue);
    offset = call(319, {R(&record), S("s"), S("string"), I(1), I(1), I(0), I(0), N(0), S("abc")})->ivalue;
    ni_var* failed = call(320, {R(&record), S("function void main() { s = s & \"d\"; }"), S("prog.norv"), S(""), S(""),
                                S(""), S(""), S(""), I(0), I(0), I(1), I(0), I(1), I(1), I(0), I(1), I(0), I(0),
                                I(1), I(0)});
    EXPECT_EQ(failed->ivalue, 0);
    return static_cast<t_runtime_data*>(record.pvalue);
}

TEST(EmbeddedBuiltins, CompiledRecordRunsAndItsMemoryIsReleased) {
    int_64 offset = 0;
    t_runtime_data* r = compiled_record(offset);
    ni_var record{}, text{};
    ni_var_set_p(&record, r);
    call(314, {R(&record), R(&text), I(offset)});
    EXPECT_EQ(text_of(&text), "abcd");
    ni_var_release(&text);

    // Called with the record current but not running: everything it holds is released.
    gruntime_data = r;
    ni_var unused{};
    builtins::run_builtin_function(&unused, 328);
    EXPECT_EQ(r->global_variable_segment, nullptr);
    EXPECT_EQ(r->stack, nullptr);
    EXPECT_EXIT({ stdout_to_stderr(); call(315, {R(&record), I(offset)}); }, testing::ExitedWithCode(1),
                "^NULL global segment$");
    EXPECT_EXIT({ stdout_to_stderr(); call(327, {R(&record), I(1), I(1), I(0), I(0)}); },
                testing::ExitedWithCode(1), "Runtime error: 221: ");
}

TEST(EmbeddedBuiltins, RunningRecordIsNotReleased) {
    int_64 offset = 0;
    t_runtime_data* r = compiled_record(offset);
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            save_and_set_runtime_data_ptr(r);
            ni_var unused{};
            builtins::run_builtin_function(&unused, 328);
        },
        testing::ExitedWithCode(1), "Runtime error: 222: ");
    gruntime_data = r;  // not running here: released
    ni_var unused{};
    builtins::run_builtin_function(&unused, 328);
}

}  // namespace
}  // namespace norvi::test
