// Date and time built-ins through the dispatch: checks, parts, arithmetic at month ends and
// leap years, day numbers, formatting, the clock and Unix time in named zones.
#include <cstdlib>
#include <ctime>

#include "calls.h"
#include "families.h"

namespace norvi::test {
namespace {

// Checks date and time built-ins by number, mostly from tables of arguments and expected results.
// run() picks the argument count; text_call() and int_call() check the result's kind and return a
// copy, so calls can be chained without losing a value to the shared result slot. Tests that
// depend on the process time zone set TZ through a TzScope, which restores it for later tests.
// Rows that must stop the process run in a child and are matched on exit code and report. Two
// tests near the end call the typed-date rebuild directly.
enum {
    DTODAY = 94, TNOW, DTNOW, DFORMAT, TFORMAT, DTFORMAT, DLAST_DAY_OF_THE_MONTH, DIS_LAST_DAY_OF_THE_MONTH,
    DADD, DTADD, DSUB, DTSUB, DDIFF, DDATESTR_IS_VALID, DTIMESTR_IS_VALID, DDATETIMESTR_IS_VALID, DLEAP_YEAR,
    DWEEKDAY, DDAY, DMONTH, DYEAR, DHOUR, DMINUTE, DSECOND, DDATE_TO_JULIAN, DJULIAN_TO_DATE, DDATE_PART,
    DTIME_PART, DDATE_FROM_PARTS, DTIME_FROM_PARTS, DDATETIME_FROM_PARTS, DDATETIME_FROM_VARS,
    DDTADD = 310, DDTSUB = 311, DDT_TO_UTIME = 337, DUTIME_TO_DT = 338
};

// Bridges a vector to call(), whose initializer_list needs its length in the source. Rows must
// have 0 to 3 or 6 arguments: the default branch reads six elements whatever the size.
ni_var* run(int number, const std::vector<Arg>& a) {
    switch (a.size()) {
        case 0: return call(number, {});
        case 1: return call(number, {a[0]});
        case 2: return call(number, {a[0], a[1]});
        case 3: return call(number, {a[0], a[1], a[2]});
        default: return call(number, {a[0], a[1], a[2], a[3], a[4], a[5]});
    }
}

std::string text_call(int number, const std::vector<Arg>& a) { return text_of(run(number, a)); }

int_64 int_call(int number, const std::vector<Arg>& a) {
    ni_var* r = run(number, a);
    EXPECT_EQ(r->var_type, VAR_INT);
    return r->ivalue;
}

// Sets TZ (or removes it for a null value) for one scope and puts the old state back.
class TzScope {
public:
    explicit TzScope(const char* value) {
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
        if (value) setenv("TZ", value, 1);
        else unsetenv("TZ");
        // Makes the C library take up the new value now; localtime_r is not required to look at TZ
        // by itself.
        tzset();
    }
    // Also runs when a failed ASSERT returns early, so a failure does not leave its zone to later
    // tests.
    ~TzScope() {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    // Tells a TZ that was unset from one set to an empty text; saved_ is empty in both cases.
    bool had_ = false;
};

// With yyyy-mm-dd the check wants two-digit groups but ignores what separates them, so 2024x01x05
// passes and 2024-1-05 fails. Year 0 is accepted with a real month and day, the null date is not.
// Weekdays count from Sunday as 0, so Saturday 2000-01-01 is 6. ddiff is the second date minus the
// first.
TEST(InterpreterDates, ChecksAndCalendarFacts) {
    struct Case { int number; std::vector<Arg> args; int_64 expected; };
    // The year 2^32 + 1900 is 4294969196, which divides by 4 and not by 100, so it is a leap year;
    // cut to 32 bits it would be 1900, which is not. Month 13 gives 31 and no error.
    const Case cases[] = {
        {DDATESTR_IS_VALID, {S("2024-02-29"), S("yyyy-mm-dd")}, 1},
        {DDATESTR_IS_VALID, {S("2023-02-29"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("1900-02-29"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("2000-02-29"), S("yyyy-mm-dd")}, 1},
        {DDATESTR_IS_VALID, {S("2024-04-31"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("0000-00-00"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("0000-01-01"), S("yyyy-mm-dd")}, 1},
        {DDATESTR_IS_VALID, {S("2024-1-05"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("2024x01x05"), S("yyyy-mm-dd")}, 1},
        {DDATESTR_IS_VALID, {S("31/12/2024"), S("dd/mm/yyyy")}, 1},
        {DDATESTR_IS_VALID, {S("12/31/2024"), S("mm/dd/yyyy")}, 1},
        {DDATESTR_IS_VALID, {S("12/31/2024"), S("dd/mm/yyyy")}, 0},
        {DDATESTR_IS_VALID, {S("2024/12/31"), S("yyyy/mm/dd")}, 1},
        {DDATESTR_IS_VALID, {S("2024-01-0é"), S("yyyy-mm-dd")}, 0},
        {DDATESTR_IS_VALID, {S("short"), S("no layout")}, 0},  // length before layout
        {DTIMESTR_IS_VALID, {S("23:59:59")}, 1},
        {DTIMESTR_IS_VALID, {S("24:00:00")}, 0},
        {DTIMESTR_IS_VALID, {S("99:99:99")}, 0},
        {DTIMESTR_IS_VALID, {S("12:60:00")}, 0},
        {DTIMESTR_IS_VALID, {S("12:00:00 ")}, 0},
        {DDATETIMESTR_IS_VALID, {S("2024-01-05 10:00:00")}, 1},
        {DDATETIMESTR_IS_VALID, {S("2024-01-05T10:00:00")}, 0},
        {DDATETIMESTR_IS_VALID, {S("0000-00-00 99:99:99")}, 0},
        {DLEAP_YEAR, {I(2024)}, 1},
        {DLEAP_YEAR, {I(1900)}, 0},
        {DLEAP_YEAR, {I(2000)}, 1},
        {DLEAP_YEAR, {I((int_64{1} << 32) + 1900)}, 1},  // the whole 64-bit year, not 1900
        {DLAST_DAY_OF_THE_MONTH, {I(2), I(2024)}, 29},
        {DLAST_DAY_OF_THE_MONTH, {I(2), I(2100)}, 28},
        {DLAST_DAY_OF_THE_MONTH, {I(4), I(2024)}, 30},
        {DLAST_DAY_OF_THE_MONTH, {I(13), I(2024)}, 31},
        {DIS_LAST_DAY_OF_THE_MONTH, {S("2024-02-29")}, 1},
        {DIS_LAST_DAY_OF_THE_MONTH, {S("2023-02-28")}, 1},
        {DIS_LAST_DAY_OF_THE_MONTH, {S("2024-02-28")}, 0},
        {DIS_LAST_DAY_OF_THE_MONTH, {S("2024-04-30")}, 1},
        {DWEEKDAY, {S("2000-01-01")}, 6},
        {DWEEKDAY, {S("2024-03-03")}, 0},
        {DDAY, {S("2024-03-05")}, 5},
        {DMONTH, {S("2024-03-05")}, 3},
        {DYEAR, {S("0042-03-05")}, 42},
        {DHOUR, {S("23:07:09")}, 23},
        {DMINUTE, {S("23:07:09")}, 7},
        {DSECOND, {S("23:07:09")}, 9},
        {DDATE_TO_JULIAN, {S("2000-01-01")}, 2451545},
        {DDATE_TO_JULIAN, {S("1970-01-01")}, 2440588},
        {DDIFF, {S("2024-01-01"), S("2024-12-31")}, 365},
        {DDIFF, {S("2024-12-31"), S("2024-01-01")}, -365},
        {DDIFF, {S("2034-02-28"), S("2034-03-01")}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        EXPECT_EQ(int_call(c.number, c.args), c.expected);
    }
}

// Month and year steps keep the day where they can and otherwise fall back to the last day of the
// target month: 31 January 2024 plus one month is 29 February. Day steps carry into the next month
// instead. Times without a date wrap at midnight: 1441 minutes is a day and a minute, so 00:00:10
// becomes 00:01:10.
TEST(InterpreterDates, ArithmeticPartsAndBuilding) {
    // With the 60 added in its row this is 49710 days, 6 hours, 29 minutes and 16 seconds. Cut to
    // 32 bits, the count would add just one minute.
    const int_64 two_32 = int_64{1} << 32;
    struct Case { int number; std::vector<Arg> args; std::string expected; };
    // Parts come in the order day, month, year, hour, minute, second. Building from parts
    // completes a short year, 24 to 2024 and 99 or even -1 to 1999, but subtraction that arrives
    // at year 49 leaves it as 0049.
    const Case cases[] = {
        {DADD, {S("2024-01-31"), S("month"), I(1)}, "2024-02-29"},
        {DADD, {S("2023-01-31"), S("months"), I(1)}, "2023-02-28"},
        {DADD, {S("2024-03-31"), S("month"), I(1)}, "2024-04-30"},
        {DADD, {S("2024-11-30"), S("months"), I(14)}, "2026-01-30"},
        {DADD, {S("2024-02-29"), S("year"), I(1)}, "2025-02-28"},
        {DADD, {S("2024-02-29"), S("years"), I(4)}, "2028-02-29"},
        {DADD, {S("2024-12-30"), S("days"), I(3)}, "2025-01-02"},
        {DADD, {S("2024-01-01"), S("weeks"), I(2)}, "2024-01-15"},
        {DADD, {S("2024-01-15"), S("day"), I(-10)}, "2024-01-05"},
        {DDTADD, {S("2000-01-01 06:00:00"), S("seconds"), I(two_32 + 60)}, "2136-02-07 12:29:16"},  // 64-bit count
        {DSUB, {S("2024-03-01"), S("day"), I(1)}, "2024-02-29"},
        {DSUB, {S("2023-03-01"), S("days"), I(366)}, "2022-02-28"},
        {DSUB, {S("2024-01-15"), S("month"), I(1)}, "2023-12-15"},
        {DSUB, {S("2024-05-31"), S("months"), I(3)}, "2024-02-29"},
        {DSUB, {S("2049-06-01"), S("years"), I(2000)}, "0049-06-01"},  // the century is kept
        {DSUB, {S("2024-01-08"), S("week"), I(1)}, "2024-01-01"},
        {DTADD, {S("23:00:00"), S("hours"), I(2)}, "01:00:00"},
        {DTADD, {S("00:00:10"), S("minute"), I(1441)}, "00:01:10"},
        {DTSUB, {S("00:00:10"), S("seconds"), I(20)}, "23:59:50"},
        {DTSUB, {S("12:00:00"), S("hours"), I(-11)}, "23:00:00"},
        {DDTADD, {S("2024-12-31 23:00:00"), S("hour"), I(1)}, "2025-01-01 00:00:00"},
        {DDTADD, {S("2024-02-28 12:00:00"), S("hours"), I(36)}, "2024-03-01 00:00:00"},
        {DDTSUB, {S("2024-03-01 00:30:00"), S("minutes"), I(45)}, "2024-02-29 23:45:00"},
        {DDTSUB, {S("2024-01-01 00:00:00"), S("seconds"), I(86401)}, "2023-12-30 23:59:59"},
        {DDATE_FROM_PARTS, {I(5), I(3), I(24)}, "2024-03-05"},
        {DDATE_FROM_PARTS, {I(31), I(12), I(99)}, "1999-12-31"},
        {DDATE_FROM_PARTS, {I(1), I(1), I(-1)}, "1999-01-01"},
        {DTIME_FROM_PARTS, {I(7), I(5), I(0)}, "07:05:00"},
        {DDATETIME_FROM_PARTS, {I(29), I(2), I(2024), I(23), I(59), I(59)}, "2024-02-29 23:59:59"},
        {DDATETIME_FROM_VARS, {S("2024-03-05"), S("10:15:00")}, "2024-03-05 10:15:00"},
        {DDATETIME_FROM_VARS, {S("é"), S("")}, "é "},  // not checked
        {DDATE_PART, {S("2024-03-05 10:15:00")}, "2024-03-05"},
        {DTIME_PART, {S("2024-03-05 10:15:00")}, "10:15:00"},
        {DJULIAN_TO_DATE, {I(2451545)}, "2000-01-01"},
        {DJULIAN_TO_DATE, {I(1721060)}, "0000-01-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "built-in " << c.number << " -> " << c.expected);
        EXPECT_EQ(text_call(c.number, c.args), c.expected);
    }
}

TEST(InterpreterDates, JulianDayNumbersRoundTrip) {
    // The step of 97 shares no factor with 7, so the sample moves through every weekday.
    for (int_64 j = 1721426; j <= 5373484; j += 97) {  // 0001-01-01 .. 9999-12-31
        std::string date = text_call(DJULIAN_TO_DATE, {I(j)});
        ASSERT_EQ(int_call(DDATE_TO_JULIAN, {S(date)}), j) << date;
        // Ties the weekday to the day number without a table: 2451545 is 2000-01-01, and 2451546
        // leaves 6 when divided by 7, a Saturday.
        ASSERT_EQ(int_call(DWEEKDAY, {S(date)}), (j + 1) % 7) << date;
    }
}

// %f is the day without a leading zero and %i its ordinal ending, where 11 and 13 take th although
// 31 and 23 take st and rd. %e is the hour on the 12-hour clock: 13 gives 1, and 0 gives 12. A
// date alone counts as midnight, so its %e is 12.
TEST(InterpreterDates, Formatting) {
    struct Case { int number; const char* value; const char* format; std::string expected; };
    // tformat pads its leading %e to two places, so 13:07 becomes " 1:07" where dtformat gives
    // "1:07". With no date behind it, %d prints 00 and %a prints Sun, while %f and %i stay in the
    // text.
    const Case cases[] = {
        {DFORMAT, "2024-03-01", "%A %f%i %B %Y", "Friday 1st March 2024"},
        {DFORMAT, "2024-03-22", "%f%i", "22nd"},
        {DFORMAT, "2024-03-23", "%f%i", "23rd"},
        {DFORMAT, "2024-03-11", "%f%i", "11th"},
        {DFORMAT, "2024-03-13", "%f%i", "13th"},
        {DFORMAT, "2024-03-31", "%f%i", "31st"},
        {DFORMAT, "2024-03-05", "%d/%m/%Y", "05/03/2024"},
        {DFORMAT, "2024-03-05", "%f %b %Y", "5 Mar 2024"},
        {DFORMAT, "2024-03-05", "%Y-%m-%d", "2024-03-05"},
        {DFORMAT, "2024-03-05", "%e", "12"},
        {DFORMAT, "2024-12-31", "%j %a", "366 Tue"},
        {DFORMAT, "2024-03-05", "", ""},
        {DTFORMAT, "2024-03-05 13:07:09", "%e:%M %p", "1:07 PM"},
        {DTFORMAT, "2024-03-05 00:30:00", "%e", "12"},
        {DTFORMAT, "2024-03-05 12:30:00", "%e", "12"},
        {DTFORMAT, "2024-03-02 09:30:00", "%a %f%i %H:%M", "Sat 2nd 09:30"},
        {TFORMAT, "13:07:09", "%e:%M", " 1:07"},
        {TFORMAT, "13:07:09", "%H.%M", "13.07"},
        {TFORMAT, "13:07:09", "%H %e", "13  0"},  // only a leading %e is the hour
        {TFORMAT, "13:07:09", "%d %a %f%i", "00 Sun %f%i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.format);
        EXPECT_EQ(text_call(c.number, {S(c.value), S(c.format)}), c.expected);
    }
    // A long result is never cut short.
    std::string format, expected;
    // 150 two-character codes make a 300-character format and a 600-character result, so the
    // output outgrows the format it came from.
    for (int k = 0; k < 150; ++k) format += "%Y", expected += "2024";
    EXPECT_EQ(text_call(DFORMAT, {S("2024-03-05"), S(format)}), expected);
}

// Each row is checked in both directions, so its local time must not fall in an hour that a clock
// change skips or repeats.
TEST(InterpreterDates, UnixTimeInNamedZones) {
    struct Case { const char* datetime; const char* zone; int_64 seconds; };
    // Midnight in London and 19:00 the evening before in New York are the same instant,
    // 1704067200. In July London is an hour ahead of UTC. In a POSIX zone text a positive offset
    // means west of Greenwich, so IST-5:30 is ahead of UTC and 15:30 there is 10:00 UTC.
    const Case cases[] = {
        {"1970-01-01 00:00:00", "UTC", 0},
        {"2024-01-01 00:00:00", "Europe/London", 1704067200},
        {"2023-12-31 19:00:00", "America/New_York", 1704067200},
        {"2024-07-01 01:00:00", "Europe/London", 1719792000},
        {"2024-03-05 15:30:00", "IST-5:30", 1709632800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.datetime << " " << c.zone);
        EXPECT_EQ(int_call(DDT_TO_UTIME, {S(c.datetime), S(c.zone)}), c.seconds);
        EXPECT_EQ(text_call(DUTIME_TO_DT, {I(c.seconds), S(c.zone)}), c.datetime);
    }
}

TEST(InterpreterDates, ZoneConversionsPutTzBackExactly) {
    // The cast gives the null the same type as the literals; with a bare nullptr the element type
    // could not be deduced.
    for (const char* before : {static_cast<const char*>(nullptr), "Asia/Tokyo", ""}) {
        SCOPED_TRACE(before ? before : "(unset)");
        TzScope scope(before);
        // Summer time puts New York four hours behind UTC, so noon is 16:00 UTC and 17:00 in
        // London.
        int_64 at_noon = int_call(DDT_TO_UTIME, {S("2024-06-01 12:00:00"), S("America/New_York")});
        EXPECT_EQ(at_noon, 1717257600);
        EXPECT_EQ(text_call(DUTIME_TO_DT, {I(at_noon), S("Europe/London")}), "2024-06-01 17:00:00");
        // Read before the scope ends, so it shows what the conversions left and not what TzScope
        // restored.
        const char* after = std::getenv("TZ");
        if (before == nullptr) {
            EXPECT_EQ(after, nullptr);
        } else {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, before);
        }
    }
    // The process's own zone is in force again: the clock reads local time in it.
    TzScope tokyo("Asia/Tokyo");
    int_call(DDT_TO_UTIME, {S("2024-06-01 12:00:00"), S("UTC")});
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r may rely on the last tzset, so this shows that the library's own zone state was
    // restored too, not just the variable.
    localtime_r(&now, &local);
    EXPECT_EQ(local.tm_gmtoff, 9 * 3600);
}

// The clock cannot be held still, so the readings are taken between two looks at the system time
// and compared with each other only when the second did not change. The validity checks apply in
// each of up to three attempts.
TEST(InterpreterDates, ClockReadsLocalTime) {
    TzScope zone("Asia/Kolkata");  // not UTC, so a clock read in UTC would show
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::time_t before = std::time(nullptr);
        std::string today = text_call(DTODAY, {});
        std::string now = text_call(TNOW, {});
        std::string both = text_call(DTNOW, {});
        std::time_t after = std::time(nullptr);
        // ASSERT, because a malformed text would make ddt_to_utime stop the whole process further
        // down.
        ASSERT_EQ(int_call(DDATESTR_IS_VALID, {S(today), S("yyyy-mm-dd")}), 1) << today;
        ASSERT_EQ(int_call(DTIMESTR_IS_VALID, {S(now)}), 1) << now;
        ASSERT_EQ(int_call(DDATETIMESTR_IS_VALID, {S(both)}), 1) << both;
        if (before != after) continue;  // a second ticked over between the readings
        EXPECT_EQ(both, today + " " + now);
        // Reading the text back in the same zone ties it to the real time, not just to the other
        // two readings.
        EXPECT_EQ(int_call(DDT_TO_UTIME, {S(both), S("Asia/Kolkata")}), before);
        return;
    }
    FAIL() << "the clock never held still for one second";
}

// Numbers 100 and 101 come from the check on a finished date or time and are shared by several
// built-ins; others name one built-in's own check. A negative count is applied without borrowing
// from the next larger field: day 15 with -10 works in the arithmetic test, but day 5 leaves -5
// and the text 2024-01--5 is rejected.
TEST(InterpreterDatesDeathTest, Errors) {
    // The report is a regular expression: parentheses that belong to the message are escaped, and
    // " *<br>" allows any number of spaces before the tag.
    struct Case { int number; std::vector<Arg> args; std::string report; };
    // Limit rows: 1721059 is the day before 0000-01-01 and 253402300800 is the first second of
    // year 10000, so both leave the four-digit years. A count of 2^32 days cut to 32 bits would be
    // 0 and return the same date instead of stopping.
    const Case cases[] = {
        {DIS_LAST_DAY_OF_THE_MONTH, {S("2024-02-30")}, "Runtime error: 79: Invalid date text 2024-02-30 *<br>"},
        {DADD, {S("2024-13-01"), S("day"), I(1)}, "Runtime error: 80: Invalid date text 2024-13-01 *<br>"},
        {DADD, {S("bad"), S("fortnight"), I(1)}, "Runtime error: 80: "},  // the value first
        {DADD, {S("2024-01-05"), S("fortnight"), I(1)}, "Runtime error: 81: Invalid date format: fortnight *<br>"},
        {DADD, {S("2024-01-05"), S("Days"), I(1)}, "Runtime error: 81: Invalid date format: Days *<br>"},
        {DADD, {S("2024-01-05"), S("day"), I(-10)}, "Runtime error: 100: Invalid date text: 2024-01--5 *<br>"},
        {DADD, {S("2024-03-05"), S("months"), I(-3)}, "Runtime error: 100: "},
        {DADD, {S("9999-12-31"), S("day"), I(1)}, "Runtime error: 100: Invalid date text: 10000-01-01 *<br>"},
        {DADD, {S("2024-01-01"), S("days"), I(int_64{1} << 32)}, "Runtime error: 100: "},  // no 32-bit cut
        {DJULIAN_TO_DATE, {I(1721059)}, "Runtime error: 100: Invalid date text: -001-12-31 *<br>"},
        {DJULIAN_TO_DATE, {I(INT64_MAX)}, "Runtime error: 100: "},
        {DJULIAN_TO_DATE, {I(INT64_MIN)}, "Runtime error: 100: "},
        {DUTIME_TO_DT, {I(253402300800), S("UTC")}, "Runtime error: 100: Invalid date text: 10000-01-01 00:00:00 *<br>"},
        {DDT_TO_UTIME, {S("2024-07-01 12:00:00"), S("Europe/Londn")},
         "Runtime error: 213: Unknown time zone in ddt_to_utime\\(\\): Europe/Londn *<br>"},
        {DUTIME_TO_DT, {I(0), S("Europe/Londn")}, "Runtime error: 214: Error 1 in dutime_to_dt\\(\\): Europe/Londn *<br>"},
        {DTADD, {S("24:00:00"), S("hour"), I(1)}, "Runtime error: 82: Invalid time text 24:00:00 *<br>"},
        {DTADD, {S("10:00:00"), S("day"), I(1)}, "Runtime error: 83: Invalid interval in dtadd\\(\\): day *<br>"},
        {DTADD, {S("00:00:10"), S("seconds"), I(-20)}, "Runtime error: 101: Invalid time text: 00:00:-10 *<br>"},
        {DSUB, {S("0000-00-00"), S("day"), I(1)}, "Runtime error: 84: Invalid date text 0000-00-00 *<br>"},
        {DSUB, {S("2024-01-05"), S("hours"), I(1)}, "Runtime error: 85: Invalid date format: hours *<br>"},
        {DSUB, {S("2024-01-05"), S("days"), I(-30)}, "Runtime error: 100: "},
        {DTSUB, {S("99:99:99"), S("hour"), I(1)}, "Runtime error: 86: Invalid time text 99:99:99 *<br>"},
        {DTSUB, {S("10:00:00"), S("week"), I(1)}, "Runtime error: 87: Invalid interval in dtsub\\(\\): week *<br>"},
        {DTSUB, {S("23:00:00"), S("hours"), I(-2)}, "Runtime error: 101: "},
        {DDIFF, {S("2024-02-30"), S("2024-01-01")}, "Runtime error: 88: Invalid date text 2024-02-30 *<br>"},
        {DDIFF, {S("2024-01-01"), S("2024-02-30")}, "Runtime error: 89: Invalid date text 2024-02-30 *<br>"},
        {DWEEKDAY, {S("2024-01-01 10:00:00")}, "Runtime error: 90: Invalid date text 2024-01-01 10:00:00 *<br>"},
        {DDAY, {S("")}, "Runtime error: 91: "},
        {DMONTH, {S("2024-00-01")}, "Runtime error: 92: "},
        {DYEAR, {S("0000-00-00")}, "Runtime error: 93: "},
        {DHOUR, {S("2024-01-05 10:00:00")}, "Runtime error: 94: Invalid time text 2024-01-05 10:00:00 *<br>"},
        {DMINUTE, {S("10:61:00")}, "Runtime error: 95: "},
        {DSECOND, {S("10:00:60")}, "Runtime error: 96: "},
        {DDATE_TO_JULIAN, {S("2023-02-29")}, "Runtime error: 97: Invalid date text 2023-02-29 *<br>"},
        {DDATE_PART, {S("2024-01-05")}, "Runtime error: 98: Invalid datetime text 2024-01-05 *<br>"},
        {DTIME_PART, {S("2024-01-05T10:00:00")}, "Runtime error: 99: Invalid datetime text 2024-01-05T10:00:00 *<br>"},
        {DDATE_FROM_PARTS, {I(31), I(4), I(2024)}, "Runtime error: 100: Invalid date text: 2024-04-31 *<br>"},
        {DDATE_FROM_PARTS, {I(1), I(1), I(10000)}, "Runtime error: 100: "},
        {DTIME_FROM_PARTS, {I(24), I(0), I(0)}, "Runtime error: 101: Invalid time text: 24:00:00 *<br>"},
        {DDATETIME_FROM_PARTS, {I(1), I(1), I(2024), I(0), I(60), I(0)}, "Runtime error: 101: "},
        {DDATESTR_IS_VALID, {S("2024-01-05"), S("yyyymmdd")},
         "Runtime error: 153: Invalid date format in ni_check_date_valid\\(\\) *<br>"},
        {DDTADD, {S("2024-01-05"), S("hour"), I(1)}, "Runtime error: 205: Invalid datetime text 2024-01-05 *<br>"},
        {DDTADD, {S("2024-01-05 10:00:00"), S("day"), I(1)}, "Runtime error: 206: Invalid interval in ddtadd\\(\\): day *<br>"},
        {DDTADD, {S("2024-01-05 00:00:10"), S("seconds"), I(-20)}, "Runtime error: 101: "},
        {DDTADD, {S("9999-12-31 23:00:00"), S("hours"), I(1)}, "Runtime error: 100: "},
        {DDTSUB, {S("2024-01-05 24:00:00"), S("hour"), I(1)}, "Runtime error: 207: Invalid datetime text 2024-01-05 24:00:00 *<br>"},
        {DDTSUB, {S("2024-01-05 10:00:00"), S("days"), I(1)}, "Runtime error: 208: Invalid interval in ddtsub\\(\\): days *<br>"},
        {DFORMAT, {S("0000-00-00"), S("%Y")}, "Runtime error: 76: Invalid date text 0000-00-00 *<br>"},
        {TFORMAT, {S("25:00:00"), S("%H")}, "Runtime error: 77: Invalid time text 25:00:00 *<br>"},
        {DTFORMAT, {S("2024-03-05"), S("%Y")}, "Runtime error: 78: Invalid datetime text 2024-03-05 *<br>"},
        {DDT_TO_UTIME, {S("2024-03-05 25:00:00"), S("UTC")},
         "Runtime error: 213: Invalid datetime text in ddt_to_utime\\(\\) 2024-03-05 25:00:00 *<br>"},
        {DUTIME_TO_DT, {I(INT64_MAX), S("UTC")}, "Runtime error: 215: Error 2 in dutime_to_dt\\(\\) *<br>"},
        {DFORMAT, {I(5), S("%Y")}, "Runtime error: 161: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                run(c.number, c.args);
            },
            testing::ExitedWithCode(1), c.report);
    }
}

// The typed-date rebuild that cstring_to_date uses for its other layouts.
TEST(InterpreterDates, TypedDatesAreRebuilt) {
    // The layout gives just the order of the groups; the text may be split by a slash, a hyphen or
    // a point. An empty layout gives the null date.
    const struct { const char* text; const char* layout; const char* expected; } cases[] = {
        {"5/3/24", "dd/mm/yyyy", "2024-03-05"},
        {"12-31-99", "mm/dd/yyyy", "1999-12-31"},
        {"2024.1.5", "yyyy/mm/dd", "2024-01-05"},
        {"31/12/2024/7", "dd/mm/yyyy", "2024-12-31"},  // a fourth group is not read
        {"5/3/24", "", "0000-00-00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(builtins::convert_date_to_yyyymmdd(c.text, c.layout), c.expected) << c.text << " " << c.layout;
}

// Stricter than the route through the dispatch: d/m/y stops with 151 here, while cstring_to_date
// gives the null date for it. A missing group, as in 5//24, counts as an invalid date and not as a
// bad layout.
TEST(InterpreterDatesDeathTest, TypedDateErrors) {
    const struct { const char* text; const char* layout; const char* report; } cases[] = {
        {"", "dd/mm/yyyy", "Runtime error: 150: Blank date\\. *<br>"},
        {"5/3/24", "d/m/y", "Runtime error: 151: Invalid date format *<br>"},
        {"2024-03-05", "yyyy-mm-dd", "Runtime error: 151: "},
        {"31/02/2024", "dd/mm/yyyy", "Runtime error: 152: Invalid date\\. *<br>"},
        {"5//24", "dd/mm/yyyy", "Runtime error: 152: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                builtins::convert_date_to_yyyymmdd(c.text, c.layout);
            },
            testing::ExitedWithCode(1), c.report);
    }
}

TEST(InterpreterDates, TextsOfAnyLengthAreTaken) {
    for (size_t length : {4999u, 30000u}) {  // within the inline area and past it
        const std::string format(length, 'x');
        // A format without a % sign comes out as it stands, so it is also the expected result and
        // a cut at either length would show.
        EXPECT_EQ(text_call(DFORMAT, {S("2024-03-05"), S(format)}), format);
        // The check built-in answers 0 for a text far too long to be a time; it does not stop the
        // process as the time parts do.
        EXPECT_EQ(int_call(DTIMESTR_IS_VALID, {S(std::string(length, '1'))}), 0);
    }
}

}  // namespace
}  // namespace norvi::test
