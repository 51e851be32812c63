// Calendar algorithms: validity rules, month-end arithmetic, formatting codes, time zones.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dates.h"

using namespace norv::core;

// Checks the norv::core calendar functions, which take dates and times as fixed-width text and
// report problems through a bool or a status value. Functions that build text write it to an out
// string, and several leave the rejected text there on failure, so callers must look at the status
// first. Most tests run a table of cases. The last one also changes the TZ variable of the whole
// process and has to clear it afterwards.
TEST(DatesCore, DateCheck)
{
    // Leap years follow the Gregorian rule: 1900 is not one, 2000 is. Year 0000 is accepted, but
    // the null date is not. "2024-1-05" fails on its length, and "2024-01-15" has the right
    // length, so it gets as far as the unknown layout.
    struct {
        const char* text;
        const char* layout;
        DateCheck want;
    } cases[] = {
        {"2024-02-29", "yyyy-mm-dd", DateCheck::Valid},
        {"2024x02x29", "yyyy-mm-dd", DateCheck::Valid},  // separators are not examined
        {"2023-02-29", "yyyy-mm-dd", DateCheck::Invalid},
        {"2024-04-31", "yyyy-mm-dd", DateCheck::Invalid},
        {"2024-1-05", "yyyy-mm-dd", DateCheck::Invalid},
        {"0000-00-00", "yyyy-mm-dd", DateCheck::Invalid},
        {"1900-02-29", "yyyy-mm-dd", DateCheck::Invalid},
        {"2000-02-29", "yyyy-mm-dd", DateCheck::Valid},
        {"0000-01-01", "yyyy-mm-dd", DateCheck::Valid},
        {"31/12/2024", "dd/mm/yyyy", DateCheck::Valid},
        {"12/31/2024", "mm/dd/yyyy", DateCheck::Valid},
        {"12/31/2024", "dd/mm/yyyy", DateCheck::Invalid},
        {"2024/12/31", "yyyy/mm/dd", DateCheck::Valid},
        {"2024-01-15", "ddmmyyyy", DateCheck::BadLayout},
        {"abc", "ddmmyyyy", DateCheck::Invalid},  // the length is checked before the layout
    };
    for (const auto& c : cases) EXPECT_EQ(check_date(c.text, c.layout), c.want) << c.text << " " << c.layout;
}

TEST(DatesCore, TimeAndDatetimeChecks)
{
    for (const char* t : {"23:59:59", "00:00:00"}) EXPECT_TRUE(time_valid(t)) << t;
    // Unlike dates, times have their separators checked, so "12-30-45" fails. The null time
    // 99:99:99 is not valid either.
    for (const char* t : {"24:00:00", "12:60:00", "99:99:99", "9:30:00", "12:30:45 pm", "12-30-45"})
        EXPECT_FALSE(time_valid(t)) << t;
    EXPECT_TRUE(datetime_valid("2024-02-29 23:59:59"));
    EXPECT_FALSE(datetime_valid("2024-02-29T23:59:59"));
    EXPECT_FALSE(datetime_valid("0000-00-00 99:99:99"));
}

TEST(DatesCore, MoveDate)
{
    struct {
        const char* date;
        DateUnit unit;
        int64_t n;
        // Direction is given by this flag, with n normally positive.
        bool back;
        const char* want;
    } cases[] = {
        {"2024-01-31", DateUnit::Months, 1, false, "2024-02-29"},
        {"2023-01-31", DateUnit::Months, 1, false, "2023-02-28"},
        {"2024-03-31", DateUnit::Months, 1, false, "2024-04-30"},
        {"2024-12-15", DateUnit::Months, 2, false, "2025-02-15"},
        {"2024-02-29", DateUnit::Years, 1, false, "2025-02-28"},
        {"2024-12-30", DateUnit::Days, 3, false, "2025-01-02"},
        {"2024-01-01", DateUnit::Weeks, 2, false, "2024-01-15"},
        {"2024-03-05", DateUnit::Days, 5, true, "2024-02-29"},
        {"2024-03-31", DateUnit::Months, 1, true, "2024-02-29"},
        {"2024-01-15", DateUnit::Months, 12, true, "2023-01-15"},
        {"2024-01-15", DateUnit::Months, 13, true, "2022-12-15"},
        {"2024-01-15", DateUnit::Days, -5, false, "2024-01-10"},  // stays inside the month
        {"2049-06-01", DateUnit::Years, 2000, true, "0049-06-01"},  // the century is kept
    };
    // When the target month is shorter, the day is cut to its last day: 31 January plus one month
    // is 29 February in 2024 and 28 February in 2023.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(move_date(out, c.date, c.unit, c.n, c.back), MoveStatus::Ok) << c.date;
        EXPECT_EQ(out, c.want) << c.date << " " << c.n;
    }
    // A negative amount that leaves the month, or a month not brought back, is a bad date.
    std::string out;
    // Day 3 - 5 = -2 is not carried back into December. Going back takes the flag, not a negative
    // amount.
    EXPECT_EQ(move_date(out, "2024-01-03", DateUnit::Days, -5, false), MoveStatus::BadDate);
    EXPECT_EQ(move_date(out, "2024-01-03", DateUnit::Months, -1, false), MoveStatus::BadDate);
    // The rejected text is still written: month 1 - 1 = 0.
    EXPECT_EQ(out, "2024-00-03");
    // Extreme amounts must end in a status and not in integer overflow; INT64_MIN has no positive
    // counterpart to negate to.
    EXPECT_EQ(move_date(out, "2024-01-03", DateUnit::Days, INT64_MAX, false), MoveStatus::BadDate);
    EXPECT_EQ(move_date(out, "2024-01-03", DateUnit::Years, INT64_MIN, true), MoveStatus::BadDate);
}

TEST(DatesCore, MoveTimeAndDatetime)
{
    std::string out;
    // A time alone wraps at midnight and still reports Ok: 23:30 plus 45 minutes is 00:15.
    EXPECT_EQ(move_time(out, "23:30:00", TimeUnit::Minutes, 45, false), MoveStatus::Ok);
    EXPECT_EQ(out, "00:15:00");
    EXPECT_EQ(move_time(out, "00:15:00", TimeUnit::Hours, 1, true), MoveStatus::Ok);
    EXPECT_EQ(out, "23:15:00");
    EXPECT_EQ(move_time(out, "00:15:00", TimeUnit::Hours, 1, false), MoveStatus::Ok);
    EXPECT_EQ(move_time(out, "00:15:00", TimeUnit::Seconds, INT64_MAX, true), MoveStatus::Ok);
    // One hour back from 00:15 wraps when asked for with the flag, but -1 forward leaves a
    // negative time and is refused.
    EXPECT_EQ(move_time(out, "00:15:00", TimeUnit::Hours, -1, false), MoveStatus::BadTime);
    // With a date present, crossing midnight moves the date, here into the next year.
    EXPECT_EQ(move_datetime(out, "2024-12-31 23:00:00", TimeUnit::Hours, 1, false), MoveStatus::Ok);
    EXPECT_EQ(out, "2025-01-01 00:00:00");
    EXPECT_EQ(move_datetime(out, "2024-03-01 00:30:00", TimeUnit::Minutes, 60, true), MoveStatus::Ok);
    EXPECT_EQ(out, "2024-02-29 23:30:00");
    EXPECT_EQ(move_datetime(out, "2024-03-01 00:30:00", TimeUnit::Minutes, -60, false), MoveStatus::BadTime);
    // The time part can wrap, but the number of days carried takes the date out of range, hence
    // BadDate and not BadTime.
    EXPECT_EQ(move_datetime(out, "2024-03-01 00:30:00", TimeUnit::Hours, INT64_MAX, false), MoveStatus::BadDate);
}

TEST(DatesCore, JulianAndWeekday)
{
    // 2451545 is the Julian day number of 1 January 2000, which ties the count to a known date.
    EXPECT_EQ(julian_from_ymd(2000, 1, 1), 2451545);
    // Only the year comes from the reverse conversion here; the loop below covers month and day.
    EXPECT_EQ(ymd_text(ymd_from_julian(2451545).year, 1, 1), "2000-01-01");
    // Weekdays count from Sunday as 0, so this Monday is 1.
    EXPECT_EQ(weekday_from_julian(julian_from_ymd(2024, 1, 15)), 1);
    EXPECT_EQ(weekday_from_julian(julian_from_ymd(2040, 1, 1)), 0);
    // Exact inverses over every valid date of the years 0000 to 9999.
    int64_t first = julian_from_ymd(0, 1, 1), last = julian_from_ymd(9999, 12, 31);
    for (int64_t j = first; j <= last; ++j) {
        Ymd d = ymd_from_julian(j);
        // About 3.65 million days are tried, so ASSERT stops at the first mismatch instead of
        // reporting every later one.
        ASSERT_EQ(julian_from_ymd(d.year, d.month, d.day), j);
        // Two conversions could undo one another and still pass through impossible dates, so the
        // day is also checked against its month.
        ASSERT_TRUE(d.day >= 1 && d.day <= last_day_of_month(d.year, d.month));
    }
}

TEST(DatesCore, Parts)
{
    std::string out;
    // Arguments run day, month, year. Years below 50 gain 2000, and 75 gains 1900.
    EXPECT_TRUE(date_from_parts(out, 5, 6, 24));
    EXPECT_EQ(out, "2024-06-05");
    EXPECT_TRUE(date_from_parts(out, 5, 6, 75));
    EXPECT_EQ(out, "1975-06-05");
    EXPECT_FALSE(date_from_parts(out, 31, 2, 2024));
    // The text is filled in even though the date is refused.
    EXPECT_EQ(out, "2024-02-31");
    EXPECT_TRUE(date_from_parts(out, 1, 1, -5));  // below 50, so 2000 is added
    EXPECT_EQ(out, "1995-01-01");
    // -2001 + 2000 = -1, which is still negative.
    EXPECT_FALSE(date_from_parts(out, 1, 1, -2001));
    EXPECT_FALSE(time_from_parts(out, 24, 0, 0));
    EXPECT_EQ(out, "24:00:00");
    EXPECT_EQ(last_day_of_month(2024, 2), 29);
    EXPECT_EQ(last_day_of_month(1900, 2), 28);
    // A month outside 1 to 12 gets 31 rather than an error.
    EXPECT_EQ(last_day_of_month(2024, 13), 31);
}

TEST(DatesCore, Formatting)
{
    // %f is the day without padding and %i its English ending, where 11 takes "th" although 1, 21
    // and 31 take "st".
    EXPECT_EQ(format_date("2024-01-02", "%A %f%i %B %Y", false), "Tuesday 2nd January 2024");
    EXPECT_EQ(format_date("2024-01-11", "%f%i", false), "11th");
    EXPECT_EQ(format_date("2024-01-22", "%f%i", false), "22nd");
    EXPECT_EQ(format_date("2024-01-23", "%f%i", false), "23rd");
    EXPECT_EQ(format_date("2024-01-31", "%f%i %j", false), "31st 031");
    // The last argument is true when the text carries a time. Hour 0 shows as 12 AM on the 12-hour
    // clock.
    EXPECT_EQ(format_date("2024-01-02 15:04:05", "%e:%M %p", true), "3:04 PM");
    EXPECT_EQ(format_date("2024-01-02 00:04:05", "%e:%M %p", true), "12:04 AM");
    // format_time pads a one-digit hour with a space, whereas format_date above writes it bare.
    EXPECT_EQ(format_time("09:05:00", "%e:%M"), " 9:05");
    EXPECT_EQ(format_time("21:05:00", "%H%%"), "21%");
    // A long result is never cut short.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "%A ";
    // "Tuesday " is 8 characters, repeated 40 times.
    EXPECT_EQ(format_date("2024-01-02", many, false).size(), 40u * 8);
    EXPECT_EQ(format_date("2024-01-02", "", false), "");
}

TEST(DatesCore, RebuildTypedDate)
{
    struct {
        const char* typed;
        DateLayout layout;
        RebuildStatus want;
        const char* text;
    } cases[] = {
        {"15/01/2024", DateLayout::DmySlash, RebuildStatus::Ok, "2024-01-15"},
        {"1/2/24", DateLayout::DmySlash, RebuildStatus::Ok, "2024-02-01"},
        {"1/2/75", DateLayout::MdySlash, RebuildStatus::Ok, "1975-01-02"},
        {"2024.3.9", DateLayout::YmdSlash, RebuildStatus::Ok, "2024-03-09"},
        {"31/02/2024", DateLayout::DmySlash, RebuildStatus::Invalid, "2024-02-31"},
        {"1//2024", DateLayout::DmySlash, RebuildStatus::Invalid, "2024--01"},
        {"", DateLayout::DmySlash, RebuildStatus::Blank, ""},
    };
    // Other separators are accepted, as the dots in "2024.3.9" show. An empty part stays empty, so
    // "1//2024" yields "2024--01" and is invalid.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(rebuild_date(out, c.typed, c.layout), c.want) << c.typed;
        // For blank input only the status is checked, not what out holds.
        if (c.want != RebuildStatus::Blank) {
            EXPECT_EQ(out, c.text) << c.typed;
        }
    }
}

// TZ is put back exactly: its old value, or unset when it was unset.
TEST(DatesCore, UnixTimeRestoresZone)
{
    std::string out;
    // Unset and empty are different states of TZ, so both are tried. The cast gives the list one
    // element type, which a bare nullptr would prevent.
    for (const char* before : {static_cast<const char*>(nullptr), "", "Asia/Tokyo"}) {
        if (before) setenv("TZ", before, 1);
        else unsetenv("TZ");
        // Paris is two hours ahead of UTC in July, so this is 10:00 UTC.
        EXPECT_EQ(datetime_to_unix("2024-07-01 12:00:00", "Europe/Paris"), 1719828000);
        EXPECT_EQ(unix_to_datetime(out, 1704067200, "America/New_York"), UnixToDtStatus::Ok);
        // 1704067200 is midnight UTC on 1 January 2024, five hours ahead of New York in winter.
        EXPECT_EQ(out, "2023-12-31 19:00:00");
        EXPECT_EQ(datetime_to_unix("1970-01-01 00:00:00", "UTC"), 0);
        EXPECT_EQ(unix_to_datetime(out, 0, "UTC"), UnixToDtStatus::Ok);
        EXPECT_EQ(out, "1970-01-01 00:00:00");
        // Read after four conversions in three zones, so a zone left behind by the last of them
        // shows up here.
        const char* after = std::getenv("TZ");
        if (before) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, before);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
    // The loop ends with TZ set to Asia/Tokyo, which would otherwise reach later tests in the
    // process.
    unsetenv("TZ");
    // The year this works out to does not fit the int year of struct tm, so the conversion must
    // report failure.
    EXPECT_EQ(unix_to_datetime(out, INT64_MAX, "UTC"), UnixToDtStatus::LocalTimeFailed);
}
