// Web built-ins through the dispatch, and the run's start and end hooks over fixture files:
// the request tables, the session file, the encoders, syexit and the failures.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "calls.h"
#include "families.h"
#include "web_exchange.h"

namespace norvi::test {
namespace {

using testing::ExitedWithCode;

// Death-test patterns (POSIX extended regular expressions) for a literal text, anywhere in
// the output or at its start.
std::string literal(const std::string& text) {
    // Builds the pattern character by character, putting a backslash before each one that has a
    // meaning in the regular expression. Other characters, line feeds included, go through
    // unchanged.
    std::string out;
    for (char ch : text) {
        // The fourteen characters looked up are operators of extended regular expressions; without
        // the backslash "syget_get_parameter()" would hold an empty group and miss the parentheses
        // in the report. It becomes "syget_get_parameter\(\)".
        if (std::string_view(".[]{}()*+?^$|\\").find(ch) != std::string_view::npos) out += '\\';
        out += ch;
    }
    return out;
}
// The result is a pattern string for EXPECT_EXIT, which searches the child's error output, so an
// unanchored pattern matches at any place.
std::string HasSubstr(const std::string& text) { return literal(text); }
// The "^" goes in front after the escaping, so it keeps its meaning as an anchor; a report that
// comes after other output then fails the test.
std::string StartsWith(const std::string& text) { return "^" + literal(text); }

// Function numbers handed to call(). Names without a value count up from the one before, so
// IURLENCODE is 155, SYEXIT is 270 and SYGET_POST_PARAMETER_COUNT is 336. A name inserted or moved
// within a run shifts the ones after it and makes the tests call other functions.
enum {
    ICONVERT_TO_HTML = 154, IURLENCODE, IURLDECODE, IJUMP_TO_PAGE, IEXIT_IF_SEARCH_BOT,
    SYGET_GET_PARAMETER = 266, SYGET_POST_PARAMETER, SYGET_SESSION_VARIABLE, SYSET_SESSION_VARIABLE, SYEXIT,
    SYGET_IP_ADDRESS, SYLOW_RES_SCREEN,
    SYGET_GET_PARAMETER_KEY = 331, SYGET_GET_PARAMETER_VALUE, SYGET_GET_PARAMETER_COUNT, SYGET_POST_PARAMETER_KEY,
    SYGET_POST_PARAMETER_VALUE, SYGET_POST_PARAMETER_COUNT
};

// One name gives one path, so a test that reuses a name overwrites its earlier file; the prefix
// keeps these files apart from others in the temporary directory.
std::string path_of(const std::string& name) { return testing::TempDir() + "norv_web_test_" + name; }

std::string write_file(const std::string& name, const std::string& text) {
    std::string path = path_of(name);
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the path is handed out. Binary mode keeps line feeds as given, which the
    // byte-for-byte comparisons of session files need.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The marker tells a missing file from an empty one; with "" the two would compare alike.
    if (!in) return "(no file)";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int_64 count_of(int number) { return call(number, {})->ivalue; }

// A web run whose request is the given get-and-post text.
class WebRun : public testing::Test {
protected:
    // Set before each test body, as the lookups and index getters stop with a runtime error in a
    // console run. ConsoleRuns sets it back to 0 itself, halfway through.
    void SetUp() override { is_web_page = 1; }
    // These are globals that outlive the fixture object, so they are reset even when a test has
    // failed; otherwise the next test would start with this one's run mode and file names.
    void TearDown() override {
        is_web_page = 0;
        ni_get_and_post_filename.clear();
        ni_redirect_filename.clear();
    }
    // Starts a web run on the text and returns the request's path. It does not set
    // ni_get_and_post_filename; tests of syexit and of the page jump, which take no request path
    // as an argument, assign the returned path to it themselves.
    std::string load(const std::string& name, const std::string& text) {
        std::string path = write_file(name, text);
        // A session file left by an earlier run of the suite would otherwise pass for one this
        // test wrote. The result is ignored because usually there is nothing to remove.
        std::remove(norv::web_exchange::session_file_path(path).c_str());
        builtins::ni_norv_stdlib_init(path);
        return path;
    }
};
using WebRunDeathTest = WebRun;

// A name given twice keeps both entries: position 0 still holds "Ann" while the lookup by name
// gives the later "Bob", and the count is 3 with "note" at position 2.
TEST_F(WebRun, LookupsCountsAndItemsByPosition) {
    // A request is a sequence of lines: IP_ADDRESS and LOW_RES_SCREEN are followed by one line
    // with the value, POST, GET and SESSION by a key line and a value line. The closing "noise" is
    // no known tag and must be passed over.
    load("lookups", "IP_ADDRESS\n10.0.0.7\nLOW_RES_SCREEN\n1\nPOST\nname\nAnn\nPOST\nname\nBob\n"
                    "POST\nnote\na\\nb\\\\n\nGET\nq\nx\\ny\nSESSION\nk\nv1\nSESSION\nk\nv2\nnoise\n");
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER, {S("name")})), "Bob");
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER_VALUE, {I(0)})), "Ann");
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER_KEY, {I(2)})), "note");
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER, {S("note")})), "a\nb\\n");
    // Names are compared with their case, and a name that is not found reads as empty text, not as
    // an error.
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER, {S("Name")})), "");
    EXPECT_EQ(text_of(call(SYGET_GET_PARAMETER, {S("q")})), "x\\ny");  // GET values are taken as written
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("k"), S("")})), "v2");
    EXPECT_EQ(count_of(SYGET_POST_PARAMETER_COUNT), 3);
    EXPECT_EQ(count_of(SYGET_GET_PARAMETER_COUNT), 1);
    EXPECT_EQ(text_of(call(SYGET_IP_ADDRESS, {})), "10.0.0.7");
    EXPECT_EQ(call(SYLOW_RES_SCREEN, {})->ivalue, 1);
}

// Lines are read whole: a value longer than any fixed buffer cannot spill into a forged
// entry; items beyond a table's size are dropped.
TEST_F(WebRun, ReaderTakesWholeLinesAndIgnoresItemsBeyondItsTables) {
    // The line is 50,006 characters long. A reader that took 49,999 at a time would see the rest,
    // "SESSION", as a line of its own, and the "admin" and "yes" after it as a key and its value.
    // Read whole, those two lines are unknown tags and drop out.
    std::string forged = std::string(49999, 'x') + "SESSION";
    std::string text = "POST\nbig\n" + forged + "\nadmin\nyes\n";
    // With "big" in front this makes 2101 post items for a table that keeps 2000, and the next
    // loop gives 150 get items for a table of 100.
    for (int k = 0; k < 2100; ++k) text += "POST\np" + std::to_string(k) + "\nv\n";
    for (int k = 0; k < 150; ++k) text += "GET\ng" + std::to_string(k) + "\nv\n";
    load("limits", text);
    EXPECT_EQ(count_of(SYGET_POST_PARAMETER_COUNT), 2000);
    EXPECT_EQ(count_of(SYGET_GET_PARAMETER_COUNT), 100);
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER_VALUE, {I(0)})), forged);
    // Position 0 belongs to "big", so each p item sits one place after its own number and the last
    // kept one, at 1999, is p1998.
    EXPECT_EQ(text_of(call(SYGET_POST_PARAMETER_KEY, {I(1999)})), "p1998");
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("admin"), S("")})), "");
}

// Values with line feeds and backslashes, of any length, survive the session file and the
// next request's reader.
TEST_F(WebRun, SessionRoundTripsThroughTheFile) {
    // The stored form of the value has an escaped line feed and an escaped backslash between the
    // two runs of letters, so it decodes to 60,002 characters. It passes through the reader, the
    // writer and the reader again before it is compared.
    std::string path = load("session", "SESSION\nlong\n" + std::string(30000, 'a') + "\\n\\\\" +
                                           std::string(30000, 'b') + "\n");
    call(SYSET_SESSION_VARIABLE, {S("k"), S("line\nfeed \\n back\\slash"), S("")});
    // The key holds a line feed too: written without escaping, it would split into two lines and
    // put the lines after it out of step.
    call(SYSET_SESSION_VARIABLE, {S("k2\n"), S("v\n"), S("")});
    builtins::ni_norv_stdlib_exit(path);
    std::string written = read_file(norv::web_exchange::session_file_path(path));
    const std::string tail = "SESSION\nk\nline\\nfeed \\\\n back\\\\slash\nSESSION\nk2\\n\nv\\n\n";
    // The subtraction below is unsigned and would wrap if the file were shorter than the tail, so
    // the test stops here in that case. The strict comparison also asks for something before the
    // tail, where the "long" item belongs.
    ASSERT_GT(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);

    // The session file has the same line format as a request, so its text can be loaded as the
    // next request without any change.
    load("session_next", written);
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("k"), S("")})), "line\nfeed \\n back\\slash");
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("k2\n"), S("")})), "v\n");
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("long"), S("")})),
              std::string(30000, 'a') + "\n\\" + std::string(30000, 'b'));
}

// Opening the file for writing would already cut it to nothing, so with an empty session table the
// end hook has to leave before it opens the file.
TEST_F(WebRun, NoSessionItemsLeaveAnOlderSessionFileAlone) {
    std::string path = load("no_session", "POST\na\nb\n");
    // This is the session file's own path, the request's path with ".output" added. It has to be
    // written after load(), which removes that file.
    write_file("no_session.output", "older");
    builtins::ni_norv_stdlib_exit(path);
    EXPECT_EQ(read_file(path + ".output"), "older");
}

TEST_F(WebRun, SyexitSavesTheSessionAndStopsTheMachine) {
    // syexit gets just the exit code as an argument, so it finds the session file through this
    // global.
    ni_get_and_post_filename = load("syexit", "");
    call(SYSET_SESSION_VARIABLE, {S("k"), S("v"), S("")});
    t_runtime_data& rd = test_record();
    // Both values are made up, and differ so that the move can be seen: syexit stops the machine
    // by setting ic_ptr from 7 to ic_end, 40, and returns to its caller rather than ending the
    // process.
    rd.ic_end = 40;
    rd.ic_ptr = 7;
    // The argument is 4294967299, which does not fit in 32 bits; its low 32 bits are 3, the exit
    // code expected below.
    call(SYEXIT, {I((int_64{1} << 32) + 3)});
    EXPECT_EQ(rd.ic_ptr, 40);
    EXPECT_EQ(ni_norvsys_exit_code, 3);
    EXPECT_EQ(read_file(ni_get_and_post_filename + ".output"), "SESSION\nk\nv\n");
    // The record and the exit code are shared with other tests and TearDown does not touch them,
    // so they are put back here.
    rd.ic_end = rd.ic_ptr = 0;
    ni_norvsys_exit_code = 0;
}

TEST(WebHooks, StartSeedsTheGeneratorFromTheClock) {
    std::srand(1);
    int first_of_seed_1 = std::rand();
    // Seeding with 1 again rewinds the generator. If the start hook did not seed it, the next
    // number would be first_of_seed_1 once more; without the rewind the numbers would differ
    // anyway and the test would prove nothing.
    std::srand(1);
    builtins::ni_norv_stdlib_init("");
    EXPECT_NE(std::rand(), first_of_seed_1);
}

// A console run reads no request file and keeps what the tables hold; lookups and index
// getters need a web run, the counts and client facts do not.
TEST_F(WebRunDeathTest, ConsoleRuns) {
    // Loaded while is_web_page is still 1, so the tables hold one post item before the run becomes
    // a console run.
    load("console_first", "POST\na\nb\n");
    is_web_page = 0;
    builtins::ni_norv_stdlib_init(write_file("console_second", "POST\nc\nd\nPOST\ne\nf\n"));
    // The second file has two post items, so a count of 2 or 3 would show that it had been read,
    // and 0 that the tables had been cleared.
    EXPECT_EQ(count_of(SYGET_POST_PARAMETER_COUNT), 1);
    EXPECT_EQ(text_of(call(SYGET_IP_ADDRESS, {})), "");
    EXPECT_EQ(call(SYLOW_RES_SCREEN, {})->ivalue, 0);
    const std::string needs = "Program must be compiled with the :is_web_page option to use ";
    // The four position getters share the code 144 with syget_get_parameter, so there it is the
    // function's name in the text that tells the reports apart.
    const std::pair<int, std::string> stops[] = {
        {SYGET_GET_PARAMETER, "144: " + needs + "syget_get_parameter()"},
        {SYGET_POST_PARAMETER, "145: " + needs + "syget_post_parameter()"},
        {SYGET_SESSION_VARIABLE, "147: " + needs + "syget_session_variable()"},
        {SYSET_SESSION_VARIABLE, "148: " + needs + "syget_set_session_variable()"},
        {SYGET_GET_PARAMETER_KEY, "144: " + needs + "syget_get_parameter_key()"},
        {SYGET_GET_PARAMETER_VALUE, "144: " + needs + "syget_get_parameter_value()"},
        {SYGET_POST_PARAMETER_KEY, "144: " + needs + "syget_post_parameter_key()"},
        {SYGET_POST_PARAMETER_VALUE, "144: " + needs + "syget_post_parameter_value()"},
    };
    // The position getters are given text where a number belongs, and still the web option is what
    // is reported: that check has to come before the arguments are looked at.
    for (const auto& [number, report] : stops) {
        // The statement runs in a child process, so the exit ends the child and the loop goes on.
        // EXPECT_EXIT looks at the standard error output, which is why standard output is
        // redirected to it first.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                call(number, {S("a"), S("b"), S("c")});
            },
            ExitedWithCode(1), HasSubstr("Runtime error: " + report));
    }
}

TEST_F(WebRunDeathTest, IndexOutOfRangeAndBadArguments) {
    // One item in each table makes 0 the single valid position, so -1 and 1 are the nearest wrong
    // ones on either side.
    load("range", "GET\na\nb\nPOST\nc\nd\n");
    struct Case { int number; Arg arg; std::string report; };
    // The code tells what was asked for, 209 for a key and 210 for a value, and the text tells the
    // table. In the last row a number takes the place of a name, which is stopped by the type
    // check.
    const Case cases[] = {
        {SYGET_GET_PARAMETER_KEY, I(-1), "209: Get number out of range"},
        {SYGET_GET_PARAMETER_VALUE, I(1), "210: Get number out of range"},
        {SYGET_POST_PARAMETER_KEY, I(1), "209: Post number out of range"},
        {SYGET_POST_PARAMETER_VALUE, I(-1), "210: Post number out of range"},
        {SYGET_POST_PARAMETER, I(7), "161: Invalid var_type in var_check_s"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                call(c.number, {c.arg});
            },
            ExitedWithCode(1), HasSubstr("Runtime error: " + c.report));
    }
}

// Replacing a key always succeeds; only a new key finds the table full.
TEST_F(WebRunDeathTest, FullSessionTableStillReplacesValues) {
    std::string text;
    // Exactly as many items as the table holds. With less room k2999 would be missing and
    // replacing it would fail; with more, the new key below would be accepted.
    for (int k = 0; k < 3000; ++k) text += "SESSION\nk" + std::to_string(k) + "\nv\n";
    std::string path = load("full", text);
    call(SYSET_SESSION_VARIABLE, {S("k2999"), S("replaced"), S("")});
    EXPECT_EQ(text_of(call(SYGET_SESSION_VARIABLE, {S("k2999"), S("")})), "replaced");
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            call(SYSET_SESSION_VARIABLE, {S("new"), S("v"), S("")});
        },
        ExitedWithCode(1), StartsWith("Too many session items\n"));
}

TEST_F(WebRunDeathTest, FilesThatCannotBeOpened) {
    // The session item matters for the second case: with no items the end hook does not open its
    // output file, so it could not fail.
    load("files", "SESSION\nk\nv\n");
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            builtins::ni_norv_stdlib_init("/no/such/request");
        },
        ExitedWithCode(1), StartsWith("\nCan't open get_and_post file: /no/such/request\n\n"));
    // The child inherits the session item loaded above, so the hook has something to write and
    // tries to open the file.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            builtins::ni_norv_stdlib_exit("/no/such/request");
        },
        ExitedWithCode(1), StartsWith("Can't open output file: /no/such/request.output\n"));
    // The jump takes its target as an argument but the file to write it to from this global, which
    // TearDown clears again.
    ni_redirect_filename = "/no/such/redirect";
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            call(IJUMP_TO_PAGE, {S("next.html")});
        },
        ExitedWithCode(1), StartsWith("\nCan't open file for redirect: /no/such/redirect\n\n"));
}

TEST_F(WebRunDeathTest, JumpWritesTheTargetAndTheSessionThenExits2) {
    ni_get_and_post_filename = load("jump", "SESSION\nk\nv\n");
    ni_redirect_filename = path_of("jump_redirect");
    // The child's writes to files can be checked from the parent afterwards, while changes to its
    // globals are lost with it. The empty pattern accepts whatever was printed; what counts is the
    // exit code 2.
    EXPECT_EXIT(call(IJUMP_TO_PAGE, {S("next.html?a=é")}), ExitedWithCode(2), "");
    EXPECT_EQ(read_file(ni_redirect_filename), "next.html?a=é");
    EXPECT_EQ(read_file(ni_get_and_post_filename + ".output"), "SESSION\nk\nv\n");
}

TEST(WebEncoders, Texts) {
    struct Case { int number; std::string in, out; };
    const std::string specials = "= & ' ! \" # $ % ( ) * + , - . ? @";
    // Encoding changes just the characters in specials, so "/", ":", ";", "_", "~" and the bytes
    // of "é" pass through. Decoding takes back exactly those codes in upper case: "%2b" and "%41"
    // stay as they are, "+" does not become a blank, and a "%" that starts no known code is kept.
    // For HTML, the "&" of an entity just written must not be converted again.
    const Case cases[] = {
        {IURLENCODE, "a b&c", "a%20b%26c"},
        {IURLENCODE, "x-y.z", "x%2Dy%2Ez"},
        {IURLENCODE, "a/b:c;_~é", "a/b:c;_~é"},
        {IURLENCODE, specials,
         "%3D%20%26%20%27%20%21%20%22%20%23%20%24%20%25%20%28%20%29%20%2A%20%2B%20%2C%20%2D%20%2E%20%3F%20%40"},
        {IURLENCODE, std::string(30000, '%'), [] {  // a text of any length
             std::string s;
             for (int k = 0; k < 30000; ++k) s += "%25";
             return s;
         }()},
        {IURLDECODE, std::string(30000, '%') + "%25", std::string(30000, '%') + "%"},
        {IURLDECODE, "%2B%2b%41+a%20b%", "+%2b%41+a b%"},
        {IURLDECODE, "%3D%26%27%20%21%22%23%24%25%28%29%2A%2B%2C%2D%2E%3F%40", "=&' !\"#$%()*+,-.?@"},
        {ICONVERT_TO_HTML, "1+1\n<a href=\"x\">'&'</a>", "1&#43;1<br>&lt;a href=&quot;x&quot;&gt;&#039;&amp;&#039;&lt;/a&gt;"},
        {ICONVERT_TO_HTML, std::string(6000, '<'), [] {
             std::string s;
             for (int k = 0; k < 6000; ++k) s += "&lt;";
             return s;
         }()},
    };
    for (const Case& c : cases) {
        // Names the failing case by its first 30 characters, as some inputs are thousands of
        // characters long.
        SCOPED_TRACE(c.in.substr(0, 30));
        EXPECT_EQ(text_of(call(c.number, {S(c.in)})), c.out);
    }
}

}  // namespace
}  // namespace norvi::test
