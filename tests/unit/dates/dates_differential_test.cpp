// Date arithmetic, differences, weekdays and Julian day numbers on random dates and offsets,
// checked against Python's datetime run as an independent oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "dates.h"

using namespace norv::core;

namespace {

// Each random case is built and answered at once by make_case, which keeps our result as text in
// got. The test then writes op, value and arg to a file, runs the Python script over it and
// compares the printed lines with got by position. Position is the only link between the two
// sides, so the script has to print one line per case, in the order written. One generator is
// passed by reference through the helpers, so adding or moving a draw changes the cases that
// follow.
struct Case {
    std::string op, value, arg, got;
};

std::string random_date(std::mt19937_64& rng)
{
    // The largest move, 300000 days or about 821 years, keeps a date from years 1000 to 9000
    // within the years 1 to 9999 that Python's datetime can hold.
    std::uniform_int_distribution<int64_t> year(1000, 9000), month(1, 12);
    int64_t y = year(rng), m = month(rng);
    // The day is drawn last, within the length of the drawn month, so 29 February turns up in leap
    // years only.
    std::uniform_int_distribution<int64_t> day(1, last_day_of_month(y, m));
    return ymd_text(y, m, day(rng));
}

std::string random_time(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int64_t> h(0, 23), ms(0, 59);
    return hms_text(h(rng), ms(rng), ms(rng));
}

std::string moved(std::string_view value, DateUnit unit, int64_t n, bool back)
{
    // A refused move becomes a text too, so it shows up as an ordinary mismatch with its reason.
    std::string out;
    return move_date(out, value, unit, n, back) == MoveStatus::Ok ? out : "error " + out;
}

// Builds one random case and computes our answer.
Case make_case(std::mt19937_64& rng)
{
    // The names steer the code below: "sub" anywhere turns the move back, the ending picks the
    // unit, and a leading 't' means a bare time.
    static const char* ops[] = {"dadd_days", "dsub_days", "dadd_weeks", "dsub_weeks", "dadd_months",
                                "dsub_months", "dadd_years", "dsub_years", "ddiff", "jdn",
                                "weekday", "tadd", "tsub", "dtadd", "dtsub"};
    std::string op = ops[std::uniform_int_distribution<size_t>(0, std::size(ops) - 1)(rng)];
    Case c{op, random_date(rng), "", ""};
    auto amount = [&](int64_t hi) { return std::uniform_int_distribution<int64_t>(0, hi)(rng); };
    bool back = op.find("sub") != std::string::npos;
    if (op.ends_with("_days")) {
        int64_t n = amount(300000);
        c.arg = std::to_string(n);
        c.got = moved(c.value, DateUnit::Days, n, back);
    } else if (op.ends_with("_weeks")) {
        int64_t n = amount(40000);
        c.arg = std::to_string(n);
        c.got = moved(c.value, DateUnit::Weeks, n, back);
    } else if (op.ends_with("_months")) {
        int64_t n = amount(6000);
        c.arg = std::to_string(n);
        c.got = moved(c.value, DateUnit::Months, n, back);
    } else if (op.ends_with("_years")) {
        int64_t n = amount(500);
        c.arg = std::to_string(n);
        c.got = moved(c.value, DateUnit::Years, n, back);
    } else if (op == "ddiff") {
        c.arg = random_date(rng);
        Ymd a = read_ymd(c.value), b = read_ymd(c.arg);
        c.got = std::to_string(julian_from_ymd(b.year, b.month, b.day) - julian_from_ymd(a.year, a.month, a.day));
    } else if (op == "jdn" || op == "weekday") {
        Ymd d = read_ymd(c.value);
        int64_t j = julian_from_ymd(d.year, d.month, d.day);
        // The day number is turned back into a date first, so an error in either direction shows.
        Ymd back_again = ymd_from_julian(j);
        if (ymd_text(back_again.year, back_again.month, back_again.day) != c.value) c.got = "no round trip";
        else c.got = std::to_string(op == "jdn" ? j : weekday_from_julian(j));
    } else {
        static const TimeUnit units[] = {TimeUnit::Hours, TimeUnit::Minutes, TimeUnit::Seconds};
        static const int64_t unit_seconds[] = {3600, 60, 1};
        size_t u = std::uniform_int_distribution<size_t>(0, 2)(rng);
        // Hours are cut by 60 to keep the span down: at most 3333 hours for a time, which still
        // passes midnight many times.
        int64_t n = amount(op[0] == 't' ? 200000 : 2000000) / (u == 0 ? 60 : 1);
        // The script gets the offset in seconds whatever the unit: 3 hours are written as 10800.
        c.arg = std::to_string(n * unit_seconds[u]);
        std::string out;
        MoveStatus st;
        if (op[0] == 't') {
            c.value = random_time(rng);
            st = move_time(out, c.value, units[u], n, back);
        } else {
            c.value += " " + random_time(rng);
            st = move_datetime(out, c.value, units[u], n, back);
        }
        c.got = st == MoveStatus::Ok ? out : "error " + out;
    }
    return c;
}

}  // namespace

TEST(DatesDifferential, ArithmeticAgreesWithPythonDatetime)
{
    std::mt19937_64 rng(20240229);
    std::vector<Case> cases;
    for (int i = 0; i < 12000; ++i) cases.push_back(make_case(rng));

    // One file per process: the normal and the sanitizer suites may run this test at once.
    std::string input = testing::TempDir() + "norv_date_cases_" + std::to_string(getpid()) + ".txt";
    {
        // The inner block closes the stream, so the cases are on disk before the script opens the
        // file.
        std::ofstream out(input);
        for (const Case& c : cases) out << c.op << '|' << c.value << '|' << c.arg << '\n';
    }
    std::string command = "python3 '" NORV_DATE_ORACLE "' '" + input + "'";
    FILE* oracle = popen(command.c_str(), "r");
    ASSERT_NE(oracle, nullptr);
    std::vector<std::string> expected;
    char line[256];
    while (std::fgets(line, sizeof line, oracle)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        expected.push_back(s);
    }
    // popen succeeds once the shell starts, so a missing interpreter or a failing script shows
    // only in this exit status.
    ASSERT_EQ(pclose(oracle), 0);
    ASSERT_EQ(expected.size(), cases.size());

    int mismatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].got == expected[i]) continue;
        if (++mismatches <= 10)
            ADD_FAILURE() << cases[i].op << " " << cases[i].value << " " << cases[i].arg << ": got "
                          << cases[i].got << ", Python says " << expected[i];
    }
    EXPECT_EQ(mismatches, 0);
    std::remove(input.c_str());
}
