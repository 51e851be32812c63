// The date and time built-ins on real values: results, run-time errors and the time zone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../strings/test_values.h"
#include "norv_dates.h"

using namespace norv_test;

namespace {

// Tables of operands are passed straight to the built-ins, and the tests compare the text left in
// the result or the number returned. The failing moves end the process, so they run in a child
// process and are matched by exit code and message. Two pieces of process-wide state matter: the
// character mode, which the fixture sets before its tests, and the TZ variable, which the Unix
// time test changes and then removes. The cast here only fits the constant id to the char*
// parameters of the built-ins.
char* id() { return const_cast<char*>(kId); }

class DateBuiltins : public ::testing::Test {
protected:
    // Sets the mode before each test of this fixture, so a mode left by another test does not
    // matter.
    void SetUp() override { set_mode(false); }
};

using Mover = char* (*)(var*, var*, var*, long, char*);

TEST_F(DateBuiltins, Arithmetic)
{
    // A month or year move keeps the day where it can and otherwise takes the last day of the
    // month reached: 31 January plus one month is 29 February in 2024 and 28 February in 2023. A
    // bare time wraps at midnight, so 23:30:00 plus 45 minutes is 00:15:00, while a date with a
    // time carries into the date.
    struct {
        Mover f;
        const char* value;
        const char* unit;
        long n;
        const char* want;
    } cases[] = {
        {_norv_dadd, "2024-01-31", "month", 1, "2024-02-29"},
        {_norv_dadd, "2023-01-31", "months", 1, "2023-02-28"},
        {_norv_dadd, "2024-02-29", "year", 1, "2025-02-28"},
        {_norv_dadd, "2024-01-01", "weeks", 2, "2024-01-15"},
        {_norv_dsub, "2024-03-05", "days", 5, "2024-02-29"},
        {_norv_dsub, "2024-03-31", "month", 1, "2024-02-29"},
        {_norv_dtadd, "23:30:00", "minutes", 45, "00:15:00"},
        {_norv_dtsub, "00:15:00", "hours", 1, "23:15:00"},
        {_norv_ddtadd, "2024-12-31 23:00:00", "hours", 1, "2025-01-01 00:00:00"},
        {_norv_ddtsub, "2024-03-01 00:30:00", "minutes", 60, "2024-02-29 23:30:00"},
    };
    for (const auto& c : cases) {
        Value value(c.value), unit(c.unit), r;
        c.f(&r, &value, &unit, c.n, id());
        EXPECT_EQ(r.text(), c.want) << c.value << " " << c.unit << " " << c.n;
    }
}

TEST_F(DateBuiltins, ArithmeticErrors)
{
    // The error texts are regular expressions, hence the escaped parentheses, and ".*" spans what
    // is printed between number and message. Units are matched by case, so "Day" is refused. A
    // negative count is not borrowed from the month before: day 3 plus -5 gives day -2, reported
    // as 2024-01--2.
    struct {
        Mover f;
        const char* value;
        const char* unit;
        long n;
        const char* error;  // number, text and extra text
    } cases[] = {
        {_norv_dadd, "2024-02-30", "day", 1, "1030: .*: Invalid date text 2024-02-30<br>"},
        {_norv_dadd, "2024-01-01", "fortnight", 1, "1031: .*: Invalid date format fortnight<br>"},
        {_norv_dsub, "0000-00-00", "day", 1, "1034: .*: Invalid date text 0000-00-00<br>"},
        {_norv_dsub, "2024-01-01", "Day", 1, "1035: .*: Invalid date format Day<br>"},
        {_norv_dadd, "2024-01-03", "days", -5, "1050: .*: Invalid date text: 2024-01--2<br>"},
        {_norv_dtadd, "24:00:00", "hour", 1, "1032: .*: Invalid time text 24:00:00<br>"},
        {_norv_dtadd, "12:00:00", "day", 1, "1033: .*: Invalid interval in dtadd\\(\\) day<br>"},
        {_norv_dtsub, "12:00:00", "day", 1, "1037: .*: Invalid interval in dtsub\\(\\) day<br>"},
        {_norv_dtadd, "00:15:00", "hour", -1, "1051: .*: Invalid time text:"},
        {_norv_ddtadd, "2024-01-01", "hour", 1, "1030: .*: Invalid date text 2024-01-01<br>"},
        {_norv_ddtsub, "2024-01-01 00:00:00", "days", 1, "1037: .*: Invalid interval in ddtsub\\(\\) days<br>"},
    };
    for (const auto& c : cases) {
        Value value(c.value), unit(c.unit), r;
        // The statement runs in a child process, so its exit does not end the test run. The
        // matcher reads standard error only, which is why standard output is pointed there first;
        // the flush sends text already buffered to its old place.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                c.f(&r, &value, &unit, c.n, id());
            },
            ::testing::ExitedWithCode(1), std::string("Runtime error: ") + c.error)
            << c.value << " " << c.unit;
    }
}

TEST_F(DateBuiltins, DifferencesPartsAndJulian)
{
    Value jan("2024-01-01"), mar("2024-03-01"), y2k("2000-01-01"), monday("2024-01-15"), sunday("2040-01-01");
    // The difference is the second date minus the first: 31 days of January and 29 of February
    // make 60, and swapping the operands turns the sign.
    EXPECT_EQ(_norv_ddiff(&jan, &mar, id()), 60);
    EXPECT_EQ(_norv_ddiff(&mar, &jan, id()), -60);
    EXPECT_EQ(_norv_ddate_to_julian(&y2k, id()), 2451545);
    Value r;
    _norv_djulian_to_date(&r, 2451545, id());
    EXPECT_EQ(r.text(), "2000-01-01");
    // Weekdays count from Sunday as 0, so the Monday gives 1.
    EXPECT_EQ(_norv_dweekday(&monday, id()), 1);
    EXPECT_EQ(_norv_dweekday(&sunday, id()), 0);
    EXPECT_EQ(_norv_dday(&monday, id()), 15);
    EXPECT_EQ(_norv_dmonth(&monday, id()), 1);
    EXPECT_EQ(_norv_dyear(&monday, id()), 2024);
    Value t("09:05:07");
    // Packs the three parts into one number: 9 * 10000 + 5 * 100 + 7 = 90507, so a swapped hour,
    // minute or second changes the sum.
    EXPECT_EQ(_norv_dhour(&t, id()) * 10000 + _norv_dminute(&t, id()) * 100 + _norv_dsecond(&t, id()), 90507);
    Value dt("2024-01-02 15:04:05");
    _norv_ddate_part(&r, &dt, id());
    EXPECT_EQ(r.text(), "2024-01-02");
    _norv_dtime_part(&r, &dt, id());
    EXPECT_EQ(r.text(), "15:04:05");
    Value feb("2024-02-29"), bad("2024-13-01");
    EXPECT_EQ(_norv_dis_last_day_of_the_month(&feb, id()), 1);
    EXPECT_EQ(_norv_dis_last_day_of_the_month(&monday, id()), 0);
    // The same bad date is reported under a different number by each of these three built-ins, so
    // the number tells which one refused it.
    EXPECT_RUNTIME_ERROR(_norv_ddiff(&jan, &bad, id()), 1039);
    EXPECT_RUNTIME_ERROR(_norv_dweekday(&bad, id()), 1040);
    EXPECT_RUNTIME_ERROR(_norv_dis_last_day_of_the_month(&bad, id()), 1029);
    EXPECT_RUNTIME_ERROR(_norv_dsecond(&monday, id()), 1046);
    EXPECT_RUNTIME_ERROR(_norv_dtime_part(&r, &monday, id()), 1049);
}

TEST_F(DateBuiltins, BuildingAndChecks)
{
    Value r, date("2024-06-05"), time("10:00:00");
    // The parts come as day, month, year. A year of two digits gets its century: 24 becomes 2024
    // and 75 becomes 1975.
    _norv_ddate_from_parts(&r, 5, 6, 24, id());
    EXPECT_EQ(r.text(), "2024-06-05");
    _norv_ddate_from_parts(&r, 5, 6, 75, id());
    EXPECT_EQ(r.text(), "1975-06-05");
    _norv_ddatetime_from_parts(&r, 5, 6, 2024, 23, 59, 58, id());
    EXPECT_EQ(r.text(), "2024-06-05 23:59:58");
    _norv_ddatetime_from_vars(&r, &date, &time, id());
    EXPECT_EQ(r.text(), "2024-06-05 10:00:00");
    EXPECT_RUNTIME_ERROR(_norv_ddate_from_parts(&r, 31, 2, 2024, id()), 1050);
    EXPECT_RUNTIME_ERROR(_norv_dtime_from_parts(&r, 24, 0, 0, id()), 1051);

    // The separators of a date need not equal those of the format, as 2024x02x29 passes for
    // yyyy-mm-dd. With ddmmyyyy the outcome depends on the value: "abc" is merely not valid, while
    // 2024-02-29 ends in error 1105.
    Value d1("2024-02-29"), d2("2024x02x29"), d3("2023-02-29"), dmy("31/12/2024"), ymd("yyyy-mm-dd"),
        dd("dd/mm/yyyy"), odd("ddmmyyyy"), abc("abc");
    EXPECT_EQ(_norv_ddatestr_is_valid(&d1, &ymd, id()), 1);
    EXPECT_EQ(_norv_ddatestr_is_valid(&d2, &ymd, id()), 1);
    EXPECT_EQ(_norv_ddatestr_is_valid(&d3, &ymd, id()), 0);
    EXPECT_EQ(_norv_ddatestr_is_valid(&dmy, &dd, id()), 1);
    EXPECT_EQ(_norv_ddatestr_is_valid(&abc, &odd, id()), 0);
    EXPECT_RUNTIME_ERROR(_norv_ddatestr_is_valid(&d1, &odd, id()), 1105);
    Value t1("23:59:59"), t2("12:30:45 pm"), dt1("2024-02-29 23:59:59");
    EXPECT_EQ(_norv_dtimestr_is_valid(&t1, id()), 1);
    EXPECT_EQ(_norv_dtimestr_is_valid(&t2, id()), 0);
    EXPECT_EQ(_norv_ddatetimestr_is_valid(&dt1, id()), 1);
    EXPECT_EQ(_norv_ddatetimestr_is_valid(&d1, id()), 0);
    EXPECT_EQ(_norv_dleap_year(2000, id()), 1);
    EXPECT_EQ(_norv_dleap_year(1900, id()), 0);
    // The arguments are month, then year. Month 13 gives 31 instead of an error, so a caller has
    // to check the month itself.
    EXPECT_EQ(_norv_dlast_day_of_the_month(2, 2024, id()), 29);
    EXPECT_EQ(_norv_dlast_day_of_the_month(2, 1900, id()), 28);
    EXPECT_EQ(_norv_dlast_day_of_the_month(13, 2024, id()), 31);
}

TEST_F(DateBuiltins, Formatting)
{
    // The suffix from %i follows the day number, with 11 taking "th" although 1 takes "st". The %e
    // hour is on a twelve-hour clock, 15:04 giving 3:04 PM.
    struct {
        char* (*f)(var*, var*, var*, char*);
        const char* value;
        const char* format;
        const char* want;
    } cases[] = {
        {_norv_dformat, "2024-01-02", "%A %f%i %B %Y", "Tuesday 2nd January 2024"},
        {_norv_dformat, "2024-01-11", "%f%i", "11th"},
        {_norv_dformat, "2024-01-22", "%f%i", "22nd"},
        {_norv_dformat, "2024-01-22", "%Y-%m-%d", "2024-01-22"},
        {_norv_dtformat, "2024-01-02 15:04:05", "%e:%M %p", "3:04 PM"},
        {_norv_tformat, "09:05:00", "%e:%M", " 9:05"},
    };
    for (const auto& c : cases) {
        Value value(c.value), format(c.format), r;
        c.f(&r, &value, &format, id());
        EXPECT_EQ(r.text(), c.want) << c.value << " " << c.format;
    }
    Value bad("2024-02-30"), fmt("%Y"), r;
    EXPECT_RUNTIME_ERROR(_norv_dformat(&r, &bad, &fmt, id()), 1027);
    EXPECT_RUNTIME_ERROR(_norv_tformat(&r, &bad, &fmt, id()), 1028);
    EXPECT_RUNTIME_ERROR(_norv_dtformat(&r, &bad, &fmt, id()), 1029);
}

TEST_F(DateBuiltins, UnixTimeLeavesTzAsItWas)
{
    Value paris("Europe/Paris"), ny("America/New_York"), utc("UTC"), summer("2024-07-01 12:00:00"),
        epoch("1970-01-01 00:00:00"), r;
    // One pass starts with TZ unset and one with it set, since putting it back means removing it
    // in the first case and restoring its text in the second. The cast gives both list elements
    // the same type, which the deduced list needs.
    for (const char* before : {static_cast<const char*>(nullptr), "Australia/Sydney"}) {
        if (before) setenv("TZ", before, 1);
        else unsetenv("TZ");
        // Paris is two hours ahead of UTC in July, so noon there is 10:00 UTC, or 1719792000 +
        // 36000 seconds.
        EXPECT_EQ(_norv_ddt_to_utime(&summer, &paris, id()), 1719828000);
        EXPECT_EQ(_norv_ddt_to_utime(&epoch, &utc, id()), 0);
        // The count is midnight UTC on 2024-01-01; New York is five hours behind in winter, so the
        // date falls back a year.
        _norv_dutime_to_dt(&r, 1704067200, &ny, id());
        EXPECT_EQ(r.text(), "2023-12-31 19:00:00");
        _norv_dutime_to_dt(&r, 0, &utc, id());
        EXPECT_EQ(r.text(), "1970-01-01 00:00:00");
        const char* after = std::getenv("TZ");
        EXPECT_EQ(after == nullptr, before == nullptr);
        if (before && after) {
            EXPECT_STREQ(after, before);
        }
    }
    // The second pass leaves TZ set to Sydney, which later tests in this process would otherwise
    // inherit.
    unsetenv("TZ");
    Value bad("2024-07-01");
    EXPECT_RUNTIME_ERROR(_norv_ddt_to_utime(&bad, &utc, id()), 1149);
    EXPECT_RUNTIME_ERROR(_norv_dutime_to_dt(&r, INT64_MAX, &utc, id()), 1151);
}

TEST_F(DateBuiltins, CFunctions)
{
    char buf[64];
    EXPECT_EQ(check_date_valid("15/01/2024", "dd/mm/yyyy", kId), 1);
    EXPECT_EQ(convert_date_to_julian(const_cast<char*>("2000-01-01"), id()), 2451545);
    convert_julian_to_date(buf, 2451545);
    EXPECT_STREQ(buf, "2000-01-01");
    // The same numbering from Sunday as 0 applies here: 2000-01-01 was a Saturday, hence 6.
    EXPECT_EQ(jweekday(2451545), 6);
    // Single digits and a short year are accepted although the format spells out dd, mm and yyyy.
    convert_date_to_yyyymmdd(buf, const_cast<char*>("1/2/24"), const_cast<char*>("dd/mm/yyyy"), id());
    EXPECT_STREQ(buf, "2024-02-01");
    EXPECT_RUNTIME_ERROR(convert_date_to_yyyymmdd(buf, const_cast<char*>(""), const_cast<char*>("dd/mm/yyyy"), id()),
                         1088);
    EXPECT_RUNTIME_ERROR(
        convert_date_to_yyyymmdd(buf, const_cast<char*>("31/02/2024"), const_cast<char*>("dd/mm/yyyy"), id()), 1087);
    date_from_parts(buf, 1, 2, 3, id());
    EXPECT_STREQ(buf, "2003-02-01");
}

}  // namespace

namespace {

// Results built from the cells of the arguments follow the character mode of the run.
TEST(DateBuiltinsAsciiOnly, PartsAndJoins)
{
    // This suite has no fixture, so it switches the mode itself, and has to do so before the first
    // built-in is called.
    set_mode(true);
    Value dt("2024-01-02 15:04:05"), date("2024-06-05"), time("10:00:00"), unit("days"), r;
    _norv_dtime_part(&r, &dt, id());
    EXPECT_EQ(r.text(), "15:04:05");
    _norv_ddatetime_from_vars(&r, &date, &time, id());
    EXPECT_EQ(r.text(), "2024-06-05 10:00:00");
    _norv_dadd(&r, &date, &unit, 30, id());
    EXPECT_EQ(r.text(), "2024-07-05");
    // The mode outlives the test, so it is put back for whatever runs next.
    set_mode(false);
}

}  // namespace
