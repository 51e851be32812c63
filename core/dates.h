// Calendar and clock algorithms shared by the compiled runtime, the interpreter and the
// compiler's lexer: validity of date, time and datetime texts, Julian day numbers, date and
// time arithmetic with the language's month-end rules, formatting with the extra codes
// "%i", "%e", "%f", and Unix-time conversion under a temporarily set TZ.
// Nothing here knows value records or error numbers: each operation returns a status that the
// caller maps to its own run-time error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norv::core {

// Layouts a date text may be checked in.
enum class DateLayout { YmdDash, YmdSlash, DmySlash, MdySlash };

// "yyyy-mm-dd", "yyyy/mm/dd", "dd/mm/yyyy", "mm/dd/yyyy"; false for any other text.
bool parse_date_layout(std::string_view name, DateLayout& layout);

bool is_leap_year(int64_t year);
// 29 or 28 for month 2, 30 for months 4, 6, 9 and 11, 31 for every other number.
int last_day_of_month(int64_t year, int64_t month);

// Exactly 10 characters, not "0000-00-00", eight digit fields, a real calendar day of the
// years 0000 to 9999. The separators are not examined.
bool date_valid(std::string_view text, DateLayout layout);
enum class DateCheck { Valid, Invalid, BadLayout };
// The date check with the layout given by name. A text that is not 10 characters long, or is
// the null date, is Invalid before the layout is looked at.
DateCheck check_date(std::string_view text, std::string_view layout);
// "HH:MM:SS" with hours 0-23, minutes and seconds 0-59.
bool time_valid(std::string_view text);
// "YYYY-MM-DD HH:MM:SS", both halves valid.
bool datetime_valid(std::string_view text);

struct Ymd {
    int64_t year, month, day;
};
struct Hms {
    int64_t hour, minute, second;
};
// Field readers for texts that passed the matching check (layout "yyyy-mm-dd").
Ymd read_ymd(std::string_view valid_date);
Hms read_hms(std::string_view valid_time);

// Astronomical Julian day number (2000-01-01 is 2451545); exact inverses on valid dates.
// ymd_from_julian accepts any day number.
int64_t julian_from_ymd(int64_t year, int64_t month, int64_t day);
Ymd ymd_from_julian(int64_t jdn);
// 0 Sunday ... 6 Saturday.
int weekday_from_julian(int64_t jdn);

// "%04d-%02d-%02d" and "%02d:%02d:%02d" of the numbers as given (any sign, any size).
std::string ymd_text(int64_t year, int64_t month, int64_t day);
std::string hms_text(int64_t hour, int64_t minute, int64_t second);

// The date text of (day, month, year), years below 50 with 2000 added (0-49 are 2000-2049,
// -1 is 1999) and 50-99 as 1950-1999.
// `text` receives the text built; false when it is not a valid date.
bool date_from_parts(std::string& text, int64_t day, int64_t month, int64_t year);
// "%02d:%02d:%02d"; false when the text built is not a valid time.
bool time_from_parts(std::string& text, int64_t hour, int64_t minute, int64_t second);

// Units of the arithmetic built-ins, exactly as written.
enum class DateUnit { Days, Weeks, Months, Years, Bad };
enum class TimeUnit { Hours, Minutes, Seconds, Bad };
DateUnit parse_date_unit(std::string_view word);
TimeUnit parse_time_unit(std::string_view word);

// Outcome of an arithmetic step. `text` holds the result, or for BadDate/BadTime the text
// that failed the check.
enum class MoveStatus { Ok, BadDate, BadTime };

// Moves a valid "YYYY-MM-DD" date by `amount` units forward (or back); the result keeps its
// century (no two-digit year rule as in date_from_parts). The amount moves in
// the operation's own direction; a negative amount that leaves the month by days, or a month
// step that is not brought back into 1-12, gives BadDate. After a month or year step the day
// is cut to the month's length.
MoveStatus move_date(std::string& text, std::string_view valid_date, DateUnit unit,
                     int64_t amount, bool backward);
// Moves a valid time by amount units modulo one day.
MoveStatus move_time(std::string& text, std::string_view valid_time, TimeUnit unit,
                     int64_t amount, bool backward);
// Moves a valid datetime, carrying whole days into the date.
MoveStatus move_datetime(std::string& text, std::string_view valid_datetime, TimeUnit unit,
                         int64_t amount, bool backward);

// Formats a valid date (has_time false) or datetime with the C library's strftime after
// rewriting "%i" (ordinal suffix of the day), "%e" (12-hour hour without padding) and "%f"
// (day without padding). The result is never cut short.
std::string format_date(std::string_view valid_value, std::string_view format, bool has_time);
// Formats a valid time; a leading "%e" becomes the blank-padded 12-hour hour. The date
// fields strftime sees are all zero.
std::string format_time(std::string_view valid_time, std::string_view format);

// The local clock in strftime's `format` ("%Y-%m-%d", "%H:%M:%S", ...).
std::string clock_text(const char* format);

// Seconds since the epoch of a valid datetime read as local time in `zone`; -1 when the C
// library cannot place it. TZ is restored exactly afterwards (its value, or unset).
int64_t datetime_to_unix(std::string_view valid_datetime, const std::string& zone);

// True when `zone` names a zone the system knows: a regular file of the zone database (TZDIR or
// /usr/share/zoneinfo, or a full path), "UTC" (with or without zone files) or a rule with its
// UTC offset written out ("EST5EDT") that no other kind of file of that name hides.
// The C library takes any other name silently as UTC.
bool zone_known(const std::string& zone);

enum class UnixToDtStatus { Ok, SetZoneFailed, LocalTimeFailed, OutOfRange };
// The datetime of `seconds` as local time in `zone`; TZ is restored exactly afterwards. An
// unknown zone is SetZoneFailed; a moment outside the years 0000-9999 is OutOfRange, with
// `text` holding what was built.
UnixToDtStatus unix_to_datetime(std::string& text, int64_t seconds, const std::string& zone);

enum class RebuildStatus { Ok, Blank, Invalid };
// Rebuilds a date typed as up to three digit groups in layout "dd/mm/yyyy", "mm/dd/yyyy" or
// "yyyy/mm/dd" as "YYYY-MM-DD": one-digit day and month get a leading 0, two-digit years get
// "19" (50 and over) or "20" in front. `text` holds the rebuilt text, valid or not.
RebuildStatus rebuild_date(std::string& text, std::string_view typed, DateLayout layout);

}  // namespace norv::core
