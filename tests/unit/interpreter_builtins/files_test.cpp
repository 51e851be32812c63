// File, folder and console built-ins through the dispatch, on files in a fresh temporary folder.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "calls.h"

namespace norvi::test {
namespace {

// Drives the file, folder and console built-ins by number through call() and compares results,
// slot contents and bytes on disk with worked expectations. The fixture gives a test its own
// temporary folder, and its helpers prepare and inspect files with C++ streams, so what a built-in
// wrote is not judged by another built-in. File numbers are slots of a table in the process under
// test, so the order of opens and closes within a test decides the numbers it expects. Calls that
// end the run happen in death-test child processes, which leave the parent's table, limits and
// standard input as they were.
enum { FOPEN = 1, FGETS, FPUTS, FEOF, FCLOSE, FEXISTS, FIS_A_DIRECTORY, FLAST_MODIFIED_DATETIME, FFILES_IN_FOLDER,
       FDELETE, FSIZE, FREAD, FWRITE, FSEEK, FCURRENT_POSITION, FFILE_GET_CONTENTS_TEXT, FFILE_GET_CONTENTS_BINARY,
       MKDIR, PRINT, OUTPUT, INPUT_STRING = 330 };

// The report line of run-time error `number`, as a death-test pattern.
std::string report(int number, const std::string& text) {
    // The message is escaped because death tests match it as a regular expression: "Invalid fd in
    // fgets()" becomes "Invalid fd in fgets\(\)", where the bare brackets would be an empty group
    // and fail to match the printed ones. The pattern has no anchors, so further output before or
    // after the report line is accepted.
    std::string pattern = "Runtime error: " + std::to_string(number) + ": ";
    for (char ch : text) {
        if (std::strchr("()[]{}.*+?^$|\\", ch) != nullptr) pattern += '\\';
        pattern += ch;
    }
    return pattern;
}

std::string binary_bytes(const ni_var* v) {
    // EXPECT_EQ records a mismatch and carries on, so the type is tested again before the record
    // is read.
    EXPECT_EQ(v->var_type, VAR_BINARY);
    // A slot without a record gives a marker text, so it cannot pass for a record of length 0,
    // which gives "".
    if (v->var_type != VAR_BINARY || v->bvalue == nullptr) return "<no record>";
    // The length comes from the record and not from a terminator, so zero bytes inside the data
    // are compared too.
    return std::string(ni_rec_data(v->bvalue), static_cast<size_t>(ni_rec_len(v->bvalue)));
}

class FileBuiltins : public testing::Test {
protected:
    // The test's folder, without a trailing slash; path() adds the slash.
    std::string dir;

    void SetUp() override {
        // Must be a writable array, since mkdtemp replaces the six X characters in place.
        char name[] = "/tmp/norv_files_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    // A death-test child exits without reaching this, so the parent's folder is still there for
    // the next case.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a built-in opens the file.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        // A file that cannot be opened reads as an empty string, not as a failure.
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // fopen through the dispatch; the flag slot starts as a string, which the call turns into
    // the int flag.
    int_64 open(const std::string& file, int mode, int_64* flag = nullptr) const {
        Slot ok;
        ni_var_set_s(&ok.v, "not yet a flag");
        // Mode 0 reads, 1 truncates and writes, and 2 appends; 3 is refused with error 30. A
        // failed open returns -1 and sets the flag to 0.
        int_64 fd = call(FOPEN, {S(file), I(mode), R(&ok.v)})->ivalue;
        EXPECT_EQ(ok.v.var_type, VAR_INT);
        if (flag != nullptr) *flag = ok.v.ivalue;
        return fd;
    }
    // Inside the fixture these helper names hide the POSIX functions, so close(fd) here takes a
    // slot number of the built-ins, not a system descriptor.
    void close(int_64 fd) const { call(FCLOSE, {I(fd)}); }
};

TEST_F(FileBuiltins, WriteAppendAndReadLines) {
    int_64 ok = 0;
    int_64 fd = open(path("a.txt"), 1, &ok);
    EXPECT_EQ(ok, 1);
    call(FPUTS, {S("first é\n"), I(fd)});
    call(FPUTS, {S("second\n"), I(fd)});
    close(fd);
    fd = open(path("a.txt"), 2, &ok);
    call(FPUTS, {S("third"), I(fd)});
    close(fd);
    EXPECT_EQ(read("a.txt"), "first é\nsecond\nthird");

    fd = open(path("a.txt"), 0, &ok);
    EXPECT_EQ(ok, 1);
    std::vector<std::string> lines;
    while (true) {
        std::string line = text_of(call(FGETS, {I(fd)}));
        // Both conditions are needed. Reading "third", which has no newline, can already set the
        // end-of-file state, and that line must still be kept; the next read gives an empty text
        // and ends the loop.
        if (call(FEOF, {I(fd)})->ivalue != 0 && line.empty()) break;
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"first é\n", "second\n", "third"}));
    // Positions count bytes, not characters: "first é\n" is 9 because é takes two, "second\n" adds
    // 7 and "third" adds 5, which makes 21. Position 9 is therefore the start of "second".
    EXPECT_EQ(call(FCURRENT_POSITION, {I(fd)})->ivalue, 21);
    call(FSEEK, {I(fd), I(9)});
    EXPECT_EQ(call(FCURRENT_POSITION, {I(fd)})->ivalue, 9);
    EXPECT_EQ(text_of(call(FGETS, {I(fd)})), "second\n");
    close(fd);

    // Writing truncates; fputs has no length limit, and a text longer than its conversion
    // piece keeps every character whole.
    std::string long_text;
    // Three characters take 2 + 3 + 1 = 6 bytes, so 4000 characters make 8000 bytes: 1333 rounds
    // and one é. The second copy then starts 2 bytes off that rhythm, so cuts at a fixed size meet
    // the characters at different places.
    for (int k = 0; k < 4000; ++k) long_text += k % 3 == 0 ? "é" : (k % 3 == 1 ? "€" : "a");
    fd = open(path("a.txt"), 1);
    call(FPUTS, {S(long_text + long_text), I(fd)});
    close(fd);
    EXPECT_EQ(read("a.txt"), long_text + long_text);
}

TEST_F(FileBuiltins, LongLinesComeInPieces) {
    struct Case { size_t length; std::vector<size_t> pieces; };
    // A piece holds at most 99999 bytes, newline included. The line of 250000 is 250001 bytes with
    // its newline: 2 * 99999 = 199998, which leaves 50003.
    const Case cases[] = {
        {99998, {99999}},            // the newline fits
        {99999, {99999, 1}},         // the newline comes alone
        {250000, {99999, 99999, 50003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        write("long.txt", std::string(c.length, 'x') + "\nend\n");
        int_64 fd = open(path("long.txt"), 0);
        std::string joined;
        for (size_t piece : c.pieces) {
            std::string got = text_of(call(FGETS, {I(fd)}));
            EXPECT_EQ(got.size(), piece);
            joined += got;
        }
        EXPECT_EQ(joined, std::string(c.length, 'x') + "\n");
        // The following line must come whole, which shows that the last piece stopped at the
        // newline and took nothing beyond it.
        EXPECT_EQ(text_of(call(FGETS, {I(fd)})), "end\n");
        EXPECT_EQ(text_of(call(FGETS, {I(fd)})), "");
        close(fd);
    }
}

TEST_F(FileBuiltins, SlotsAreReusedAndFailedOpensGiveThemBack) {
    int_64 a = open(path("a"), 1), b = open(path("b"), 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    close(a);
    EXPECT_EQ(open(path("c"), 1), 0);  // the lowest free slot
    close(0);
    close(b);

    // 1005 is more than the 1000 slots of the table, so a failed open that kept its slot would end
    // this loop with error 29.
    for (int k = 0; k < 1005; ++k) {
        int_64 ok = 1;
        ASSERT_EQ(open(path("missing/x"), 0, &ok), -1);
        ASSERT_EQ(ok, 0);
    }
    int_64 ok = 0;
    // Slot 0 is again the lowest free one, so the failures left nothing occupied.
    EXPECT_EQ(open(path("a"), 0, &ok), 0);
    EXPECT_EQ(ok, 1);
    close(0);
}

TEST_F(FileBuiltins, NamesOfAnyLengthReachTheSystem) {
    // A name longer than the system takes is a file that cannot be opened, not a run-time error.
    const std::string too_long(30000, 'n');
    // Starts at the opposite of the expected value, so the check below depends on the flag being
    // passed back.
    int_64 ok = 1;
    EXPECT_EQ(open(too_long, 0, &ok), -1);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(call(FEXISTS, {S(too_long)})->ivalue, 0);
    EXPECT_EQ(call(FIS_A_DIRECTORY, {S(too_long)})->ivalue, 0);
}

TEST_F(FileBuiltins, ThousandOpenFilesFillTheTable) {
    // The child raises its own descriptor limit where the hard limit allows, since 1000 open files
    // come on top of the descriptors it already has. Exit code 3 marks a wrong slot number on the
    // way, which keeps it apart from the expected exit 1 of the 1001st open.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            if (files.rlim_cur < 1100 && files.rlim_max >= 1100) files.rlim_cur = 1100;
            setrlimit(RLIMIT_NOFILE, &files);
            for (int k = 0; k < 1000; ++k)
                if (open(path("f"), 2) != k) std::exit(3);
            open(path("f"), 2);
        },
        testing::ExitedWithCode(1), report(29, "Too many open files"));
}

TEST_F(FileBuiltins, BadFileNumbersAreRunTimeErrors) {
    // Slot 7 is free (never opened); -1 is what a failed open returns.
    struct Case { int number; int_64 fd; int error; std::string text; };
    // Valid numbers run from 0 to 999, and a number outside that range gives a different error
    // from a free slot. The large values show how much of the word is read: 2^32 has zero low
    // bits, so fputs would report slot 0 as free (35) if it dropped the high half, while feof
    // reduces 2^32 + 7 to 7 and reports that slot as free (37).
    const Case cases[] = {
        {FGETS, -1, 32, "Invalid fd in fgets()"},       {FGETS, 7, 33, "NULL fd"},
        {FPUTS, 1000, 34, "Invalid fd in fputs()"},     {FPUTS, 7, 35, "NULL fd"},
        {FPUTS, int_64{1} << 32, 34, "Invalid fd in fputs()"},  // the whole word counts
        {FEOF, -1, 36, "Invalid fd in feof()"},         {FEOF, 7, 37, "NULL fd"},
        {FEOF, (int_64{1} << 32) + 7, 37, "NULL fd"},   // the low 32 bits count
        {FSEEK, 1000, 40, "Invalid fd in fseek()"},     {FSEEK, 7, 41, "NULL fd"},
        {FCURRENT_POSITION, -5, 42, "Invalid fd in fcurrent_position()"},
        {FCURRENT_POSITION, 7, 43, "NULL fd"},
        {FCLOSE, 1000, 45, "Invalid fd in fclose()"},   {FCLOSE, 7, 46, "NULL fd"},
        {FREAD, -1, 47, "Invalid fd in fread()"},       {FREAD, 7, 48, "NULL fd"},
        {FWRITE, 1000, 50, "Invalid fd in fwrite()"},   {FWRITE, 7, 51, "NULL fd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " fd " << c.fd);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                Slot bin;
                ni_var_set_b_2(&bin.v, "abc", 3);
                switch (c.number) {
                    case FPUTS: call(c.number, {S("x"), I(c.fd)}); break;
                    case FSEEK: call(c.number, {I(c.fd), I(0)}); break;
                    // The binary holds 3 bytes and the count is 1, so the length is in order and
                    // the file number is what the call stops on.
                    case FREAD: case FWRITE: call(c.number, {R(&bin.v), I(1), I(c.fd)}); break;
                    default: call(c.number, {I(c.fd)}); break;
                }
            },
            testing::ExitedWithCode(1), report(c.error, c.text));
    }
}

TEST_F(FileBuiltins, ArgumentErrors) {
    // Creates "w" and keeps it open, so the cases below fail on the argument they name and not on
    // a missing file or a bad file number.
    int_64 fd = open(path("w"), 1);
    struct Case { const char* what; std::function<void()> run; int error; std::string text; };
    // The lambdas capture by reference and run inside this test, while fd is still alive. For the
    // length check, 5 bytes are asked of a record of 4.
    const Case cases[] = {
        {"mode 3", [&] { open(path("w"), 3); }, 30, "Invalid file open type parameter."},
        {"name not a string", [] { Slot ok; call(FOPEN, {I(5), I(0), R(&ok.v)}); }, 161, "Invalid var_type"},
        {"fputs text", [&] { call(FPUTS, {I(1), I(fd)}); }, 161, "Invalid var_type"},
        {"fwrite no binary", [&] { call(FWRITE, {S("abc"), I(1), I(fd)}); }, 49, "Variable is not a binary variable"},
        {"fwrite no record", [&] { Slot b; ni_var_set_b_2(&b.v, nullptr, 0); call(FWRITE, {R(&b.v), I(1), I(fd)}); },
         52, "NULL bvalue in fwrite"},
        {"fwrite too long", [&] { Slot b; ni_var_set_b_2(&b.v, "abcd", 4); call(FWRITE, {R(&b.v), I(5), I(fd)}); },
         53, "Bytes to write exceeds data length"},
        {"contents into no binary", [&] { Slot b; call(FFILE_GET_CONTENTS_BINARY, {S(path("w")), R(&b.v)}); },
         44, "Variable is not a binary variable"},
        {"folder into no array", [&] { Slot a; call(FFILES_IN_FOLDER, {S(dir), R(&a.v)}); },
         38, "Variable type is not a resizable array in ffiles_in_folder(). Call setsize."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT({ stdout_to_stderr(); c.run(); }, testing::ExitedWithCode(1), report(c.error, c.text));
    }
    close(fd);
}

TEST_F(FileBuiltins, MissingFilesEndTheRunWithAMessage) {
    // These messages are plain texts without the "Runtime error" prefix, so report() is not used.
    // The path enters the pattern unescaped; its dot matches any character, a dot included.
    const std::string missing = path("none.txt");
    EXPECT_EXIT({ stdout_to_stderr(); call(FSIZE, {S(missing)}); }, testing::ExitedWithCode(1),
                "^Can't open file for fsize\\(\\): " + missing + "\n$");
    EXPECT_EXIT({ stdout_to_stderr(); call(FFILE_GET_CONTENTS_TEXT, {S(missing)}); }, testing::ExitedWithCode(1),
                "^File '" + missing + "' not found\n$");
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Slot b;
            ni_var_set_b_2(&b.v, "", 0);
            call(FFILE_GET_CONTENTS_BINARY, {S(missing), R(&b.v)});
        },
        testing::ExitedWithCode(1), "^File '" + missing + "' not found\n$");
}

TEST_F(FileBuiltins, BinaryReadAndWrite) {
    // The literal is split after \0 because "\056" would be read as one octal escape. The explicit
    // length of 20 keeps the bytes after the zero.
    const std::string bytes("0123\0" "56789abcdefghij", 20);
    Slot data;
    ni_var_set_b_2(&data.v, bytes.data(), 20);
    int_64 fd = open(path("b.bin"), 1);
    call(FWRITE, {R(&data.v), I(15), I(fd)});
    // A count of 0 is accepted and adds nothing: the file stays at 15 bytes.
    call(FWRITE, {R(&data.v), I(0), I(fd)});
    close(fd);
    EXPECT_EQ(read("b.bin"), bytes.substr(0, 15));

    fd = open(path("b.bin"), 0);
    Slot buffer;  // empty: gets a record of exactly the length
    // The result is 1 when the full count was read and 0 for a short read; it is not the number of
    // bytes.
    EXPECT_EQ(call(FREAD, {R(&buffer.v), I(10), I(fd)})->ivalue, 1);
    EXPECT_EQ(binary_bytes(&buffer.v), bytes.substr(0, 10));

    Slot wide;  // long enough: its record and length stay
    ni_var_set_b_2(&wide.v, std::string(20, 'z').data(), 20);
    call(FSEEK, {I(fd), I(0)});
    EXPECT_EQ(call(FREAD, {R(&wide.v), I(10), I(fd)})->ivalue, 1);
    EXPECT_EQ(binary_bytes(&wide.v), bytes.substr(0, 10) + std::string(10, 'z'));

    // A short read into a kept record: its first 8 bytes are the 5 read and 3 zero bytes, and
    // the rest stays as it was (its length too).
    call(FSEEK, {I(fd), I(10)});
    EXPECT_EQ(call(FREAD, {R(&wide.v), I(8), I(fd)})->ivalue, 0);
    // From position 10 the 15-byte file has 5 bytes left of the 8 asked for. The record is then 5
    // read + 3 zero + 2 left from the previous read + 10 of 'z' = 20 bytes.
    EXPECT_EQ(binary_bytes(&wide.v), bytes.substr(10, 5) + std::string(3, '\0') + bytes.substr(8, 2) + std::string(10, 'z'));

    // A short read into a new record: 5 bytes read, the rest of the record is zero.
    call(FSEEK, {I(fd), I(10)});
    // A slot of another type is also accepted: fread replaces the string with a binary record.
    ni_var_set_s(&buffer.v, "was a string");
    EXPECT_EQ(call(FREAD, {R(&buffer.v), I(8), I(fd)})->ivalue, 0);
    EXPECT_EQ(binary_bytes(&buffer.v), bytes.substr(10, 5) + std::string(3, '\0'));
    close(fd);
}

TEST_F(FileBuiltins, WholeFileContents) {
    write("t.txt", std::string("héllo\nwörld\0after", 19));
    // The text ends at the zero byte, after 13 of the 19 bytes; the binary variant below returns
    // the full 19.
    EXPECT_EQ(text_of(call(FFILE_GET_CONTENTS_TEXT, {S(path("t.txt"))})), "héllo\nwörld");
    write("big.txt", std::string(30000, 'q'));
    EXPECT_EQ(text_of(call(FFILE_GET_CONTENTS_TEXT, {S(path("big.txt"))})), std::string(30000, 'q'));

    Slot contents;
    // The old record has 32 bytes and the file 19. Unlike fread, which keeps a longer record's
    // length, this call must leave exactly the file's length.
    ni_var_set_b_2(&contents.v, "old record, longer than the file", 32);
    call(FFILE_GET_CONTENTS_BINARY, {S(path("t.txt")), R(&contents.v)});
    EXPECT_EQ(binary_bytes(&contents.v), std::string("héllo\nwörld\0after", 19));
    write("empty", "");
    call(FFILE_GET_CONTENTS_BINARY, {S(path("empty")), R(&contents.v)});
    // An empty file gives a record of length 0; a slot with no record would show as "<no record>".
    EXPECT_EQ(binary_bytes(&contents.v), "");
}

TEST_F(FileBuiltins, FileAndFolderFacts) {
    write("f.txt", "12345");
    // The link points to a real folder, yet the table below expects 0 for it: the folder check
    // does not follow links.
    ASSERT_EQ(symlink(dir.c_str(), path("link").c_str()), 0);
    call(MKDIR, {S(path("sub")), I(0750)});
    call(MKDIR, {S(path("sub")), I(0750)});  // exists: ignored
    call(MKDIR, {S(path("no/such/parent")), I(0777)});  // fails: ignored
    struct stat st;
    ASSERT_EQ(stat(path("sub").c_str(), &st), 0);
    // The process umask may clear permission bits, so the check is limited to the owner's.
    EXPECT_EQ(st.st_mode & 0700, 0700u);

    struct Case { int number; std::string name; int_64 expected; };
    const Case cases[] = {
        {FEXISTS, "f.txt", 1}, {FEXISTS, "sub", 0}, {FEXISTS, "none", 0},  // a folder is no file
        {FIS_A_DIRECTORY, "sub", 1}, {FIS_A_DIRECTORY, "f.txt", 0}, {FIS_A_DIRECTORY, "link", 0},
        {FIS_A_DIRECTORY, "none", 0}, {FSIZE, "f.txt", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " " << c.name);
        EXPECT_EQ(call(c.number, {S(path(c.name))})->ivalue, c.expected);
    }

    call(FDELETE, {S(path("f.txt"))});
    call(FDELETE, {S(path("f.txt"))});  // missing: ignored
    call(FDELETE, {S(path("sub"))});    // an empty folder goes too
    EXPECT_EQ(call(FEXISTS, {S(path("f.txt"))})->ivalue, 0);
    EXPECT_EQ(call(FEXISTS, {S(path("sub"))})->ivalue, 0);
}

TEST_F(FileBuiltins, LastModifiedIsLocalTime) {
    const char* old_tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old_tz != nullptr ? old_tz : "";
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    write("f", "x");
    utimbuf times{1709296496, 1709296496};  // 2024-03-01 12:34:56 UTC
    ASSERT_EQ(utime(path("f").c_str(), &times), 0);
    // Paris is one hour ahead of UTC on 1 March, before summer time starts, so 12:34:56 becomes
    // 13:34:56. A missing file gives the fixed text below instead of an error.
    EXPECT_EQ(text_of(call(FLAST_MODIFIED_DATETIME, {S(path("f"))})), "2024-03-01 13:34:56");
    EXPECT_EQ(text_of(call(FLAST_MODIFIED_DATETIME, {S(path("none"))})), "0000-00-00 99:99:99");
    // The time zone belongs to the whole process, so it is put back for later tests; an unset TZ
    // is removed again, since an empty value is not the same as none.
    if (old_tz != nullptr) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST_F(FileBuiltins, FilesInFolder) {
    for (const char* name : {"one", "twö", "three"}) write(name, "");
    Slot names;
    // One element more than there are names, to show that elements past the last name are left
    // alone.
    make_array(&names.v, 4);
    ni_var_set_s(static_cast<rarray*>(names.v.pvalue)->datap + 3, "kept");
    EXPECT_EQ(call(FFILES_IN_FOLDER, {S(dir), R(&names.v)})->ivalue, 3);
    // A folder lists its entries in no fixed order, so the names are compared as a set.
    std::set<std::string> got{element_text(&names.v, 0), element_text(&names.v, 1), element_text(&names.v, 2)};
    EXPECT_EQ(got, (std::set<std::string>{"one", "twö", "three"}));
    EXPECT_EQ(element_text(&names.v, 3), "kept");

    EXPECT_EQ(call(FFILES_IN_FOLDER, {S(path("none")), R(&names.v)})->ivalue, 0);
    EXPECT_EQ(call(FFILES_IN_FOLDER, {S(""), R(&names.v)})->ivalue, 0);
    // A listing without names must not leave a name from the earlier call in the first element.
    EXPECT_EQ(element_text(&names.v, 0), "");

    // A full array is allowed; error 39 starts when a name has no element, as with 3 names and 2
    // elements below.
    Slot exact;  // exactly as many elements as names
    make_array(&exact.v, 3);
    EXPECT_EQ(call(FFILES_IN_FOLDER, {S(dir), R(&exact.v)})->ivalue, 3);

    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Slot small;
            make_array(&small.v, 2);
            call(FFILES_IN_FOLDER, {S(dir), R(&small.v)});
        },
        testing::ExitedWithCode(1),
        report(39, "The number of items exceeds the number of items in the output array"));
}

TEST(ConsoleBuiltins, PrintAndOutput) {
    const std::string long_text = std::string(30000, 'a') + "\u00e9";  // texts of any length
    testing::internal::CaptureStdout();
    call(PRINT, {S("é")});
    call(OUTPUT, {S("no line end")});
    call(PRINT, {S(long_text)});
    // This is a global, so it is reset right after the call to keep web mode out of the later
    // output and tests.
    is_web_page = 1;  // print in a web run still ends with a newline
    call(PRINT, {S("a")});
    is_web_page = 0;
    call(OUTPUT, {S(long_text)});
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "é\nno line end" + long_text + "\na\n" + long_text);
}

TEST(ConsoleBuiltins, InputStringReadsLines) {
    char name[] = "/tmp/norv_input_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string input = "first\n" + std::string(100005, 'y') + "\nlast";
    ASSERT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fd);
    // A read returns at most 99999 bytes: the 100005 'y' split into 99999 and 6 plus the newline.
    // "last" comes without a newline, and a read at the end of input gives an empty text.
    const std::vector<std::string> expected{"first\n", std::string(99999, 'y'), "yyyyyy\n", "last", ""};
    auto read_lines = [&] {
        // Runs in the death-test child, so the parent's standard input is not redirected. Exit
        // code 3 means the file could not be opened and 4 that the lines differ.
        if (std::freopen(name, "r", stdin) == nullptr) std::exit(3);
        std::vector<std::string> got;
        for (int k = 0; k < 5; ++k) got.push_back(text_of(call(INPUT_STRING, {})));
        std::exit(got == expected ? 0 : 4);
    };
    EXPECT_EXIT(read_lines(), testing::ExitedWithCode(0), "");
    unlink(name);
}

}  // namespace
}  // namespace norvi::test
