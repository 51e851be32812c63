// The compiler's scanner: tokens of the lexer, include files, conditional compilation, module
// statements, the token stream's read and un-read, and the diagnostics' exact lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scan_internal.h"

namespace fs = std::filesystem;
using namespace norvc;

namespace {

// Expected codes in the tests depend on the real keyword files: `var` scans as 162 under the
// English file and as a plain name, 11, under the French one.
const std::string kEnglish = std::string(NORV_LANGUAGES_DIR) + "/english.norvlanguage";
const std::string kFrench = std::string(NORV_LANGUAGES_DIR) + "/french.norvlanguage";

// Keeps everything one scan leaves behind. The Compile sits on the heap, so returning or moving a
// ScanRun keeps its address; a reference taken from `*run.c` holds until `run` is assigned a new
// result.
struct ScanRun {
    std::unique_ptr<Compile> c = std::make_unique<Compile>();
    std::string out;  // everything printed
    bool fatal = false;
    // Nothing removes this folder after the scan, so a later scan can use files written by an
    // earlier one, as the keyword tests do with `custom.dir`.
    fs::path dir;

    // The active tokens as "code:text", blank-separated (the closing item left out).
    std::string tokens() const {
        std::string s;
        const auto &items = c->scan.gscan_item_list;
        // Writing the bound as `k + 1 < size` drops the closing item and also copes with an empty
        // list, where `size() - 1` would wrap round to a huge unsigned number.
        for (std::size_t k = 0; k + 1 < items.size(); ++k) {
            // Conditional compilation leaves the items of an unselected branch in the list and
            // only marks them inactive, so they must be filtered out here.
            if (!items[k].active) continue;
            if (!s.empty()) s += ' ';
            s += std::to_string(items[k].tok) + ":" + items[k].token_text;
        }
        return s;
    }
    // The texts of the active tokens only.
    std::string texts() const {
        // Serves tests where only the selection or order of tokens matters, so that their expected
        // strings need no codes.
        std::string s;
        const auto &items = c->scan.gscan_item_list;
        for (std::size_t k = 0; k + 1 < items.size(); ++k) {
            if (!items[k].active) continue;
            if (!s.empty()) s += ' ';
            s += items[k].token_text;
        }
        return s;
    }
};

// Writes the files into a fresh folder (the first one is the main file) and scans the main file
// with the folder as its only include directory.
ScanRun scan(const std::vector<std::pair<std::string, std::string>> &files, const std::string &language = kEnglish,
             const std::vector<std::pair<std::string, std::string>> &command_line_constants = {}) {
    // The counter gives each call in this process its own folder, and the process id keeps test
    // processes running side by side apart.
    static int counter = 0;
    ScanRun run;
    run.dir = fs::path(testing::TempDir()) / ("scanner_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(run.dir);
    for (const auto &[name, text] : files) {
        // A name may hold a subfolder, as `d2/sub.norvh` does, and ofstream does not create
        // missing folders.
        fs::create_directories((run.dir / name).parent_path());
        // Binary mode keeps the line ends exactly as the test wrote them. The temporary stream
        // closes at the end of the statement, so the text is on disk before the scanner opens the
        // file.
        std::ofstream(run.dir / name, std::ios::binary) << text;
    }
    ScanState &st = run.c->scan;
    st.ginclude_paths.push_back(run.dir.string());
    // Name and value go into two parallel lists under the same index. They are added before
    // scan_init, which puts them ahead of the start-up constants.
    for (const auto &[name, value] : command_line_constants) {
        st.cc_constants.push_back(name);
        st.cc_constants_value.push_back(value);
    }
    // Capturing starts before scan_init so that complaints about the keyword file are caught too.
    // GoogleTest allows one stdout capture at a time, so tests that capture output themselves do
    // it after scan() has returned.
    testing::internal::CaptureStdout();
    try {
        scan_init(*run.c, (run.dir / files.front().first).string(), language);
        scan_input_files(*run.c);
        // The reports the lexer holds for the parse to reach their tokens.
        print_held_reports(run.c->scan, INT64_MAX);
    } catch (const FatalExit &) {
        // A fatal report leaves the scan by exception, which also skips print_held_reports above;
        // `out` then has only what was printed before the throw.
        run.fatal = true;
    }
    run.out = testing::internal::GetCapturedStdout();
    return run;
}

// The main file is named `main.norv` here, which is why the tests can rebuild the path in a report
// as `run.dir / "main.norv"`.
ScanRun scan(const std::string &text, const std::string &language = kEnglish) {
    return scan({{"main.norv", text}}, language);
}

// `tokens` is compared with tokens() in the lexer test, codes included, but with texts() in the
// conditional test, where the codes are left out.
struct TokenCase {
    const char *source;
    const char *tokens;
};

// A number's text is its value for hexadecimal and binary: `0x1F` gives 31, and `0b102` gives 2
// for `0b10` followed by a separate 2. Only a small `x` opens a hexadecimal number, so `0X1`
// splits into 0 and the name `X1`. Block comments nest, and bytes outside ASCII are spelled out in
// hexadecimal within a name.
TEST(Lexer, Tokens) {
    // The text of a string, date or time token is its index in the string table. Equal texts share
    // an entry: `"ab"` gives 4 both times, and the date in single quotes shares entry 4 with the
    // same text in double quotes. The first new text gets 4 because lower entries are already
    // taken, among them the empty text at 0.
    const TokenCase cases[] = {
        {"a-b", "11:a 8:- 11:b"},
        {"x #end(", "11:x 167:#end 13:("},
        {"/* a /* b */ c */ x", "11:x"},
        {"0x1F 0X1 0x 1", "83:31 83:0 11:X1 83:0 83:1"},
        {"0b102", "83:2 83:2"},
        {"1.5e3 1. 1.5E3-3", "83:1.5e3 83:1. 83:1.5E3 8:- 83:3"},
        {"<<>> <> <=>=", "81:<< 82:>> 3:< 5:> 4:<= 6:>="},
        {"a+=b++ c--d-=e != f == g &= h & i *= j / k /= l ^ m", "11:a 57:+= 11:b 54:++ 11:c 55:-- 11:d 58:-= 11:e 2:!= 11:f 1:== 11:g 59:&= 11:h 30:& 11:i 63:*= 11:j 10:/ 11:k 64:/= 11:l 29:^ 11:m"},
        {", ( ) { } [ ] ; . :", "17:, 13:( 14:) 15:{ 16:} 32:[ 33:] 27:; 62:. 80::"},
        {"var Var VAR", "162:var 11:Var 11:VAR"},
        {"true TRUE false FALSE", "46:true 46:TRUE 46:false 46:FALSE"},
        {"\"ab\" \"\" \"ab\"", "31:4 31:0 31:4"},
        {"'2024-01-31' '12:30:00' '2024-01-31 12:30:00' \"2024-01-31\"", "43:4 44:5 45:6 31:4"},
        {"\"0000-00-00\" \"99:99:99\"", "31:1 31:2"},
        {"\xC3\xA9t\xC3\xA9 1a", "11:u8__C3_A9t_C3_A9 83:1 11:a"},
        {"x // comment\n/* open", "11:x"},
    };
    for (const TokenCase &k : cases) {
        ScanRun run = scan(k.source);
        // Only the tokens are compared, so the row with the open block comment shows what is
        // scanned, while its report is checked in a later test.
        EXPECT_EQ(run.tokens(), k.tokens) << k.source;
    }
}

TEST(Lexer, StringLiteralKeepsEscapesAndCountsLines) {
    ScanRun run = scan("\"a\nb\\\"c\\\\\" x\n/\ny");
    ASSERT_FALSE(run.fatal) << run.out;
    const auto &items = run.c->scan.gscan_item_list;
    // The five items are the literal, `x`, `/`, `y` and the closing item. This is an assertion
    // that stops the test, because the lines below index the list.
    ASSERT_EQ(items.size(), 5u);
    // The token's text is the table index in decimal, so it is converted before the lookup.
    // Escapes are stored as written, and the real line break inside the literal is stored as a
    // backslash and an `n`.
    EXPECT_EQ(string_constant_text(*run.c, std::stoll(items[0].token_text)), "a\\nb\\\"c\\\\");
    EXPECT_EQ(items[0].line_number, 2);  // the line on which the literal ends
    EXPECT_EQ(items[1].line_number, 2);
    EXPECT_EQ(items[2].tok, norv::TOK_DIV);
    EXPECT_EQ(items[3].line_number, 4);  // the line end after a lone "/" is counted once
}

// An `@` in `output` stands for the main file's path, which differs from run to run and is filled
// in just before the comparison.
struct FatalCase {
    const char *source;
    const char *output;
};

TEST(Lexer, FatalReportsPrintTheirLineThenBr) {
    // An exponent needs a decimal point before it, so `1e5` is refused while `1.5e3` is a number.
    // A sign is not part of the exponent: `1.5e-3` stops at the sign and is reported as `1.5e`.
    const FatalCase cases[] = {
        {"#ifdef", "'#' command not recognised (2).#ifd\n<br>\n"},
        {"#elsewhere", "'#' command not recognised (5).#elsew\n<br>\n"},
        {"#endx", "'#' command not recognised (3).#endx\n<br>\n"},
        {"#foo bar", "'#' command not recognised (4).#foo b\n<br>\n"},
        {"#x", "'#' command not recognised (4).#x\n<br>\n"},
        {"\n'2024-13-01'", "Error number: 142: Line 2: @: Invalid date format: 2024-13-01\n<br>\n"},
        {"'25:00:00'", "Error number: 143: Line 1: @: Invalid time format: 25:00:00\n<br>\n"},
        {"'2024-01-01 24:00:00'", "Error number: 144: Line 1: @: Invalid datetime format: 2024-01-01 24:00:00\n<br>\n"},
        {"''", "Error number: 101: Line 1: @: Single quotes should only be used for date and time constants, Expected a date 'YYYY-MM-DD', time 'HH:MM:SS' or datetime 'YYYY-MM-DD HH:MM:SS': \n<br>\n"},
        {"1e5", "Error number: 102: Line 1: @: Invalid numeric literal: '1e5'\n<br>\n"},
        {"1.2.3", "Error number: 102: Line 1: @: Invalid numeric literal: '1.2.3'\n<br>\n"},
        {"x = 1.5e-3", "Error number: 102: Line 1: @: Invalid numeric literal: '1.5e'\n<br>\n"},
        // Hexadecimal digits are capitals: a letter after the run is no type suffix.
        {"0x1f", "Error number: 102: Line 1: @: Invalid numeric literal: '0x1f'\n<br>\n"},
        {"0xf", "Error number: 102: Line 1: @: Invalid numeric literal: '0xf'\n<br>\n"},
        {"0xFf", "Error number: 102: Line 1: @: Invalid numeric literal: '0xFf'\n<br>\n"},
        {"\n0x1dc", "Error number: 102: Line 2: @: Invalid numeric literal: '0x1dc'\n<br>\n"},
    };
    for (const FatalCase &k : cases) {
        ScanRun run = scan(k.source);
        std::string expected = k.output;
        // The reports on `#` commands name neither file nor line, so their rows have no `@` and
        // the replacement must be conditional.
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, (run.dir / "main.norv").string());
        EXPECT_TRUE(run.fatal) << k.source;
        EXPECT_EQ(run.out, expected) << k.source;
        // The error flag is checked apart from the exception, since it has to be set before the
        // fatal exit unwinds the scan.
        EXPECT_TRUE(run.c->scan.gerror_occured) << k.source;
    }
}

// Problems the scanner reports and goes on from, which must still fail the compile.
TEST(Lexer, CompileErrorsThatDoNotStopTheScan) {
    // Each of these rows must print its report, set the error flag and still let the scan reach
    // its end without a FatalExit.
    const FatalCase cases[] = {
        {"!a", "Illegal character: !\n"},
        {"a#b", "Error number: 436: Line 1: @: The name 'a#b' cannot be used: names are made of letters, digits and '_'.\n"},
        {"x'y", "Error number: 436: Line 1: @: The name 'x'y' cannot be used: names are made of letters, digits and '_'.\n"},
        {"x \"abc", "Error number: 434: Line 1: @: String literal not closed at the end of the file.\n"},
        {"x /* abc", "Error number: 435: Line 1: @: Block comment not closed at the end of the file.\n"},
    };
    for (const FatalCase &k : cases) {
        ScanRun run = scan(k.source);
        std::string expected = k.output;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, (run.dir / "main.norv").string());
        EXPECT_FALSE(run.fatal) << k.source;
        EXPECT_EQ(run.out, expected) << k.source;
        EXPECT_TRUE(run.c->scan.gerror_occured) << k.source;
    }
    // The illegal character is not dropped: it stays in the list as a name token, code 11, and
    // scanning continues with `a`.
    EXPECT_EQ(scan("!a").tokens(), "11:! 11:a");
}

// Sets up a full table by hand instead of scanning hundreds of strings. The limit, the vector's
// size and the used count have to be set together, because add_string_constant works from that
// shared state.
TEST(Lexer, StringTableGrowsWhenFull) {
    auto c = std::make_unique<Compile>();
    c->scan.max_string_constants = 4;
    c->scan.gstring_constants.resize(4);
    c->scan.gnum_string_constants = 4;
    EXPECT_EQ(add_string_constant(*c, "x"), 4);
    EXPECT_EQ(c->scan.max_string_constants, 5);  // 4 * 1.3 truncates to 5: at least one more entry
    EXPECT_EQ(add_string_constant(*c, "y"), 5);
    // 5 * 1.3 is 6.5, which truncates to 6, again room for just one more entry.
    EXPECT_EQ(c->scan.max_string_constants, 6);
    // The text is already in entry 4, so its index comes back and no second entry is made.
    EXPECT_EQ(add_string_constant(*c, "x"), 4);
    // At this size the growth is a real 30 percent: 5000 * 1.3 gives 6500, and the new limit has
    // to match it exactly.
    c->scan.max_string_constants = 5000;
    c->scan.gnum_string_constants = 5000;
    c->scan.gstring_constants.resize(5000);
    add_string_constant(*c, "z");
    EXPECT_EQ(c->scan.max_string_constants, 6500);
}

// The same four words are scanned under both files to show that the keyword file alone decides:
// `var` is a keyword only in English, `variable`, `principal` and `vrai` only in French.
TEST(Keywords, FrenchFileAndCustomCodes) {
    ScanRun run = scan("variable principal vrai var");
    EXPECT_EQ(run.tokens(), "11:variable 11:principal 11:vrai 162:var");
    run = scan("variable principal vrai var", kFrench);
    EXPECT_EQ(run.tokens(), "162:variable 132:principal 46:vrai 11:var");
    // The source has no module_name statement, so the module gets its default name, which is the
    // French file's own word and not a fixed English one.
    EXPECT_EQ(run.c->scan.gsmodule_name, "principal");
    EXPECT_EQ(run.c->scan.token_text_link_to_general, "lien vers general");

    // A word given an operator's code scans as that operator, and two words for one code both scan
    // as it, the later one being the code's text; a code no token can carry refuses the file.
    std::ifstream english(kEnglish, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string english_text((std::istreambuf_iterator<char>(english)), std::istreambuf_iterator<char>());
    // This scan serves to write the two keyword files to disk; it runs under the plain English
    // file and its tokens are not checked. The additions to `k.norvlanguage` also mix line ends,
    // put in a line that is no entry and add a trailing comment, none of which may stop the file
    // from loading.
    ScanRun custom = scan({{"main.norv", "plus a plus et and"},
                           {"k.norvlanguage", english_text + "token_text,plus,7\r\nnot,a,line\ntoken_text,et,100 // and\n"},
                           {"bad.norvlanguage", english_text + "token_text,num,83\n"}});
    ScanRun with_file = scan({{"main.norv", "plus a plus et and"}}, (custom.dir / "k.norvlanguage").string());
    EXPECT_EQ(with_file.tokens(), "7:plus 11:a 7:plus 100:et 100:and");
    EXPECT_EQ(with_file.c->scan.token_text[norv::TOK_AND], "et");
    const std::string bad = (custom.dir / "bad.norvlanguage").string();
    ScanRun refused = scan({{"main.norv", "num"}}, bad);
    EXPECT_TRUE(refused.fatal);
    EXPECT_EQ(refused.out, "Can't use source code language file: " + bad +
                               ": line 70: the code '83' is not a keyword code: keyword codes are 100 to 165.\n");
}

// The expected line includes the operating system's text for a missing file, and unlike the
// lexer's fatal reports it ends without a `<br>` line.
TEST(Keywords, MissingFilesEndTheCompile) {
    ScanRun run = scan("x", "/nonexistent/k.norvlanguage");
    EXPECT_TRUE(run.fatal);
    EXPECT_EQ(run.out, "Can't open source code language file: /nonexistent/k.norvlanguage: No such file or directory. "
                       "Give the keyword file's path with :source_code_language_file=<file>.\n");
}

TEST(Conditional, SelectsBranches) {
    // `and` and `or` have equal rank and are applied from left to right. With x true and y and z
    // false, `x or y and z` is `(x or y) and z`, which is false and picks `b`; giving `and`
    // priority would pick `a`. A `#set` in an unselected branch has no effect, and inner `#if`
    // blocks are matched with their own `#end` even while skipped.
    const TokenCase cases[] = {
        {"#if compiler a #else b #end c", "a c"},
        {"#if interpreter a #else b #end c", "b c"},
        {"#if not embedded a #end", "a"},
        {"#set x true #set y false #set z false #if x or y and z a #else b #end", "b"},
        {"#set x false #set y true #set z true #if x and y or z a #else b #end", "a"},
        {"#if (compiler and not interpreter) or embedded a #end", "a"},
        {"#if embedded #if compiler a #else b #end c #else d #end e", "d e"},
        {"#if embedded #if compiler #end #else d #end", "d"},
        {"#set x true #if embedded #set x false #end #if x a #end", "a"},
        {"#set x false #if compiler #set x TRUE #end #if x a #end", "a"},
        {"#if compiler #end z", "z"},
        {"#if compiler #if embedded a #else b #end #end", "b"},
        {"a #end #if b", "a #end #if b"},
    };
    for (const TokenCase &k : cases) {
        // Every row gets a new Compile, so a constant set in one row cannot influence the next.
        ScanRun run = scan(k.source);
        EXPECT_FALSE(run.fatal) << k.source << "\n" << run.out;
        EXPECT_EQ(run.texts(), k.tokens) << k.source;
    }
}

TEST(Conditional, CommandLineAndFrenchSpellings) {
    // The start-up entry "interpreter" = false comes after the command line's and decides.
    ScanRun run = scan({{"main.norv", "#if interpreter a #else b #end #if mine c #end"}}, kEnglish,
                       {{"interpreter", "true"}, {"mine", "true"}});
    EXPECT_EQ(run.texts(), "b c");
    run = scan("#set x vrai #set y faux #if x et non y a #end", kFrench);
    EXPECT_EQ(run.texts(), "a");
    // A #set changes every entry of the name.
    run = scan({{"main.norv", "#set interpreter true #if interpreter a #end"}}, kEnglish, {{"interpreter", "true"}});
    EXPECT_EQ(run.texts(), "a");
}

TEST(Conditional, FatalReports) {
    // A missing `#end` has two numbers for the same text: 423 when the condition is false, 426
    // when it is true. A second `#else` is 430 either way. A module statement that ends the file
    // is fatal even when complete, as `module_name m;` shows.
    const FatalCase cases[] = {
        {"#set", "Error number: 421: Line 1: @: incomplete #set at end of file\n<br>\n"},
        {"\n#set x 5", "Error number: 422: Line 2: @: Expected 'true' or 'false' after #set variable name: x 5\n<br>\n"},
        {"#if embedded a", "Error number: 423: Line 1: @: No closing #end at end of file\n<br>\n"},
        {"#if nope a #end", "Error number: 425: Line 1: @: #if variable 'nope' has not been set using #set\n<br>\n"},
        {"#if compiler a", "Error number: 426: Line 1: @: No closing #end at end of file\n<br>\n"},
        {"#if compiler a #else b #else c #end", "Error number: 430: Line 1: @: Duplicated #else\n<br>\n"},
        {"#if embedded a #else b #else c #end", "Error number: 430: Line 1: @: Duplicated #else\n<br>\n"},
        {"#if (compiler a #end", "Error number: 433: Line 1: @: Expected an ')' in #if expression.\n<br>\n"},
        {"module_name m;", "Error number: 432: Line 1: @: Unexpected end of file\n<br>\n"},
        {"module_type", "Error number: 432: Line 1: @: Unexpected end of file\n<br>\n"},
    };
    for (const FatalCase &k : cases) {
        ScanRun run = scan(k.source);
        std::string expected = k.output;
        // Every row here has an `@`. A new row without one would make find() return npos and
        // replace() throw.
        expected.replace(expected.find('@'), 1, (run.dir / "main.norv").string());
        EXPECT_TRUE(run.fatal) << k.source;
        EXPECT_EQ(run.out, expected) << k.source;
    }
}

TEST(ModuleStatements, SetNameAndType) {
    ScanRun run = scan("module_name lib; module_type secondary; x");
    // Module statements are consumed by the scanner, semicolons included, so only `x` reaches the
    // token list.
    EXPECT_EQ(run.texts(), "x");
    EXPECT_EQ(run.c->scan.gsmodule_name, "lib");
    EXPECT_EQ(run.c->scan.goutput_file_type, "secondary");
    EXPECT_FALSE(run.c->scan.gerror_occured);

    // Three mistakes in a row are each reported and the scan goes on: `lib` as a type, `5` as a
    // name, and `x` where the semicolon belongs.
    run = scan("module_type lib; module_name 5 x; y");
    EXPECT_FALSE(run.fatal);
    EXPECT_TRUE(run.c->scan.gerror_occured);
    const std::string file = (run.dir / "main.norv").string();
    EXPECT_EQ(run.out, "Error number: 228: Line 1: " + file + ": Expected keyword 'main' or 'secondary'.: lib\n" +
                           "Error number: 221: Line 1: " + file + ": Expected a name after 'module_name'.: 5\n" +
                           "Error number: 221: Line 1: " + file + ": Expected a ';' after 'module_name'.: x\n");
    // `run` now has a new Compile, so this value is not left over from the first scan.
    EXPECT_EQ(run.c->scan.goutput_file_type, "secondary");
    // `x` was consumed as the token standing in the semicolon's place, so the real semicolon after
    // it stays in the list.
    EXPECT_EQ(run.texts(), "; y");
}

TEST(Includes, SearchOrderAndFileNames) {
    ScanRun run = scan({{"main.norv", "a include \"h.norvh\"\n; b"}, {"h.norvh", "c\nd"}});
    ASSERT_FALSE(run.fatal) << run.out;
    // The included tokens take the place of the include statement, whose own path and semicolon
    // leave no items, even with the semicolon on the next line.
    EXPECT_EQ(run.texts(), "a c d b");
    const auto &st = run.c->scan;
    // An item stores an index into token_filenames, not the name itself.
    const auto name = [&](std::size_t k) { return st.token_filenames[st.gscan_item_list[k].filename]; };
    EXPECT_EQ(name(0), (run.dir / "main.norv").string());  // the name as given, until an include ends
    EXPECT_EQ(name(1), "h.norvh");
    EXPECT_EQ(st.gscan_item_list[2].line_number, 2);
    EXPECT_EQ(name(3), "main.norv");  // then the base name
    EXPECT_EQ(st.gscan_item_list[3].line_number, 2);
    // The count covers the main file and one include.
    EXPECT_EQ(st.gnum_input_files, 2);

    // Found in the second include directory.
    ScanRun second = scan({{"main.norv", "include \"sub.norvh\"; x"}, {"d2/sub.norvh", "y"}});
    // With the run's folder as the only include directory, `sub.norvh` in `d2` is not found. This
    // scan mainly puts the files on disk for the search below.
    EXPECT_TRUE(second.fatal);
    auto c = std::make_unique<Compile>();
    // `d1` does not exist, so the search must pass over a missing directory and go on to `d2`. The
    // helper sets one directory only, which is why the Compile is prepared by hand here.
    c->scan.ginclude_paths = {(second.dir / "d1").string(), (second.dir / "d2").string()};
    testing::internal::CaptureStdout();
    scan_init(*c, (second.dir / "main.norv").string(), kEnglish);
    scan_input_files(*c);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c->scan.gscan_item_list[0].token_text, "y");
}

TEST(Includes, Failures) {
    ScanRun run = scan({{"main.norv", "include \"none.norvh\";"}});
    // A missing include is reported with the file first and without an error number or `<br>`
    // line, unlike the numbered reports further down.
    EXPECT_EQ(run.out, (run.dir / "main.norv").string() + ": Line 1: Include file 'none.norvh' not found.\n");
    run = scan({{"main.norv", "\ninclude \"/nonexistent/x.norvh\";"}});
    EXPECT_EQ(run.out, (run.dir / "main.norv").string() + ": Line 2: Include file '/nonexistent/x.norvh' not found.\n");
    run = scan({{"main.norv", "include x;"}});
    EXPECT_EQ(run.out, "Error number: 16: Line 1: " + (run.dir / "main.norv").string() +
                           ": Expected a pathname after 'include'\n<br>\n");
    run = scan({{"main.norv", "include \"h\" x"}, {"h", "y"}});
    // The semicolon is checked after the included file has ended, so the report already shows the
    // base name `main.norv` instead of the full path.
    EXPECT_EQ(run.out, "Error number: 17: Line 1: main.norv: Expected a ';' after an 'include'\n<br>\n");
    run = scan({{"main.norv", "include \"main.norv\";"}});
    EXPECT_TRUE(run.fatal);
    EXPECT_EQ(run.out, "Circular path in 'include' detected\nmain.norv\n\n");
    run = scan({{"main.norv", "include \"" + (fs::path(testing::TempDir()) / "selfabs.norvh").string() + "\";"}});
    EXPECT_TRUE(run.fatal);
}

// Including one header again and again must not count as a circle: `common.norvh` is reached
// through 25 different files, but never from within itself.
TEST(Includes, SharedHeaderIsNotACycle) {
    std::vector<std::pair<std::string, std::string>> files = {{"main.norv", ""}};
    for (int k = 0; k < 25; ++k) {
        // The main file's entry is addressed by index each time, since emplace_back may move the
        // vector's contents and leave a stored reference dangling.
        files[0].second += "include \"f" + std::to_string(k) + ".norvh\";\n";
        files.emplace_back("f" + std::to_string(k) + ".norvh", "include \"common.norvh\"; f" + std::to_string(k));
    }
    files.emplace_back("common.norvh", "common");
    ScanRun run = scan(files);
    EXPECT_FALSE(run.fatal) << run.out;
    // Each inclusion counts: 1 main file, 25 `f` files and 25 readings of the common header make
    // 51.
    EXPECT_EQ(run.c->scan.gnum_input_files, 51);
}

TEST(TokenStream, ReadUnreadAndLookahead) {
    // Only `a` and `c` are active. next_token passes over the items between them, while the
    // lookahead shows the item directly behind the current one, active or not.
    ScanRun run = scan("a #if embedded b #end c");
    Compile &c = *run.c;
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "a");
    EXPECT_EQ(c.scan.glookahead_tok, norv::TOK_HASH_IF);  // the switched-off item that follows
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "c");
    // prev_token puts back the token read last and leaves it as the current one. The first call
    // puts back `c`, the second `a`, and the next_token after them reads `a` once more.
    prev_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "c");
    prev_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "a");
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "a");
    EXPECT_EQ(c.scan.gsource_file_id_txt, "File: " + (run.dir / "main.norv").string() + ": Line number: 1");
    next_token(c);
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_tok, norv::TOK_EOF);
    // Reading on at the end gives the closing item again, so callers may ask for more tokens
    // without running off the list.
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_tok, norv::TOK_EOF);
    prev_token(c);
    EXPECT_EQ(c.scan.gcurr_tok, norv::TOK_EOF);
}

TEST(Diagnostics, ReportShapesAndTokenSkipping) {
    // The trace starts at `;`. semantic_error stays there and prints no token, syntax_error prints
    // `;` and moves on to `b`, syntax_warning prints `b` and stays, and next_token_with_check
    // reads `c` and reports it for not being a semicolon.
    ScanRun run = scan("a ; b c d");
    Compile &c = *run.c;
    const std::string file = (run.dir / "main.norv").string();
    next_token(c);
    next_token(c);
    testing::internal::CaptureStdout();
    semantic_error(c, 5, "sem");
    syntax_error(c, 6, "syn");
    EXPECT_EQ(c.scan.gcurr_token_text, "b");
    syntax_warning(c, 11, "warn");
    next_token_with_check(c, norv::TOK_SEMICOLON, 7, "Expected a ';'.");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error number: 5: Line 1: " + file + ": sem\n" + "Error number: 6: Line 1: " + file + ": syn: ;\n" +
                       "Warning number: 11: Line 1: " + file + ": warn: b\n" + "Error number: 7: Line 1: " + file +
                       ": Expected a ';'.: c\n");
    next_token(c);
    EXPECT_EQ(c.scan.gcurr_token_text, "d");  // the offending token is dropped

    ScanRun w = scan("a");
    // The case without the option must come first: once a warning has set the error flag, the flag
    // could no longer show that plain warnings leave it alone.
    w.c->scan.gwarnings_as_errors = false;
    testing::internal::CaptureStdout();
    syntax_warning(*w.c, 11, "x");
    EXPECT_FALSE(w.c->scan.gerror_occured);
    w.c->scan.gwarnings_as_errors = true;
    syntax_warning(*w.c, 11, "x");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(w.c->scan.gerror_occured);
}

TEST(Diagnostics, CleanupFunctionNames) {
    // The prefix `_norv_` is removed first and then, if present, `_norvsys_object_`. A bare prefix
    // leaves an empty name, and a name shorter than the prefix stays as it is.
    const std::pair<const char *, const char *> cases[] = {
        {"_norv_main", "main"}, {"_norv__norvsys_object_list_create", "list_create"}, {"_norv_", ""},
        {"plain", "plain"},     {"_nor", "_nor"},
    };
    for (const auto &[name, shown] : cases) EXPECT_EQ(cleanup_function_error_message(name), shown) << name;
}

TEST(Output, LinesCommentsAndProfileCounts) {
    ScanRun run = scan("x = 1;\r\n  y = 2;\r\n");
    Compile &c = *run.c;
    char *buffer = nullptr;
    std::size_t size = 0;
    // The memory stream sets `buffer` and `size` when it is flushed or closed, so they may be read
    // only after the fclose below. The buffer belongs to the test, which has to free it.
    c.scan.fp_output_program = open_memstream(&buffer, &size);
    c.scan.indent_level = 0;
    write_output_text(c, "a");
    // Output is indented by one tab more than the level: one tab at level 0, three at level 2.
    // Only the start of the text is indented, so `c` after the line break has none.
    c.scan.indent_level = 2;
    write_output_text(c, "b\nc");
    for (int k = 0; k < 5; ++k) next_token(c);  // "y" on line 2
    write_output_source_file_comment(c);
    c.scan.gsmodule_name = "m";
    // The list is separated by blanks, and each number gets its own counter line carrying the
    // module name `m`. The cleared list in the second call adds nothing.
    c.stat.functions_called = "3 12";
    write_exec_profile(c);
    c.stat.functions_called.clear();
    write_exec_profile(c);
    c.scan.ginclude_output_comments = false;
    write_output_source_file_comment(c);
    std::fclose(c.scan.fp_output_program);
    const std::string file = (run.dir / "main.norv").string();
    // The quoted source line keeps its leading blanks but loses its carriage return. With source
    // comments switched off, the position line is still written, only without the source text.
    EXPECT_EQ(std::string(buffer, size), "\ta\n\t\t\tb\nc\n\n\n// " + file + ":  Line: 2\t\t  y = 2;\n\n" +
                                             "\t\t\t_norvsys_m_function_times_called[3]++;\n"
                                             "\t\t\t_norvsys_m_function_times_called[12]++;\n" +
                                             "\n\n// " + file + ":  Line: 2\t\t\n\n");
    free(buffer);
}

}  // namespace
