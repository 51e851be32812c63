// Date and time built-ins: validity checks, calendar facts, parts, building from parts,
// arithmetic by unit, formatting, the clock and conversions to and from Unix time in a named
// zone. The calendar itself is the shared core one; this file reads the arguments the
// interpreter's way and maps every failure to the interpreter's own run-time error.
#include <cstdint>
#include <string>
#include <string_view>

#include "dates.h"
#include "errors.h"
#include "families.h"

namespace norvi::builtins {

namespace core = norv::core;

namespace {

// The UTF-8 text of string argument k (0 or 1: no built-in here takes a text later on), of any
// length: a form's date and time fields hand on what visitors typed. The view stays good until
// the next built-in call; the interpreter runs one call at a time.
std::string_view text_arg(const t_call& c, int k) {
    static char areas[2][20000];
    static std::string spills[2];
    return ni_str_u32_to_utf8(c.s(k), areas[k], sizeof areas[k], spills[k]);
}

bool date_ok(std::string_view t) { return core::date_valid(t, core::DateLayout::YmdDash); }

void require(bool ok, int number, const char* text) {
    if (!ok) ni_runtime_error(number, text);
}

// As require, the report naming the value refused (as the compiled runtime's does).
void require_valid(bool ok, std::string_view value, int number, const char* text) {
    if (!ok) ni_runtime_error(number, std::string(text) + " " + std::string(value));
}

// The value, stopping with error `error` unless it is a valid date / time / datetime.
std::string_view checked_date(std::string_view t, int error) {
    require_valid(date_ok(t), t, error, "Invalid date text");
    return t;
}

std::string_view checked_time(std::string_view t, int error) {
    require_valid(core::time_valid(t), t, error, "Invalid time text");
    return t;
}

std::string_view checked_datetime(std::string_view t, int error, const char* text = "Invalid datetime text") {
    require_valid(core::datetime_valid(t), t, error, text);
    return t;
}

t_word text_result(t_call& c, std::string_view text) {
    set_utf8(c.result, text);
    return word_none();
}

int_64 julian_of(std::string_view valid_date) {
    core::Ymd d = core::read_ymd(valid_date);
    return core::julian_from_ymd(d.year, d.month, d.day);
}

// The text built is named, as the compiled 1050 and 1051 do.
[[noreturn]] void bad_built_date(const std::string& text) { ni_runtime_error(100, "Invalid date text: " + text); }
[[noreturn]] void bad_built_time(const std::string& text) { ni_runtime_error(101, "Invalid time text: " + text); }

// A unit word the arithmetic does not take, named.
[[noreturn]] void bad_unit(int number, const char* text, std::string_view unit) {
    ni_runtime_error(number, std::string(text) + ": " + std::string(unit));
}

std::string date_of_parts(int_64 day, int_64 month, int_64 year) {
    std::string text;
    if (!core::date_from_parts(text, day, month, year)) bad_built_date(text);
    return text;
}

std::string time_of_parts(int_64 hour, int_64 minute, int_64 second) {
    std::string text;
    if (!core::time_from_parts(text, hour, minute, second)) bad_built_time(text);
    return text;
}

// dadd / dsub: the date, a date unit and a count.
t_word move_date(t_call& c, bool backward, int bad_value, int unit_error) {
    std::string_view date = text_arg(c, 0), unit_text = text_arg(c, 1);
    checked_date(date, bad_value);
    core::DateUnit unit = core::parse_date_unit(unit_text);
    if (unit == core::DateUnit::Bad) bad_unit(unit_error, "Invalid date format", unit_text);
    std::string out;
    if (core::move_date(out, date, unit, c.i(2), backward) != core::MoveStatus::Ok) bad_built_date(out);
    return text_result(c, out);
}

struct t_time_move_errors {
    int bad_value;
    const char* value_text;
    int bad_unit;
    const char* unit_text;
};

// dtadd / dtsub / ddtadd / ddtsub: the value, a time unit and a count, an int of 64 bits as
// compiled.
t_word move_time(t_call& c, bool backward, bool is_datetime, const t_time_move_errors& e) {
    std::string_view value = text_arg(c, 0), unit_text = text_arg(c, 1);
    require_valid(is_datetime ? core::datetime_valid(value) : core::time_valid(value), value, e.bad_value, e.value_text);
    core::TimeUnit unit = core::parse_time_unit(unit_text);
    if (unit == core::TimeUnit::Bad) bad_unit(e.bad_unit, e.unit_text, unit_text);
    std::string out;
    core::MoveStatus status = is_datetime ? core::move_datetime(out, value, unit, c.i(2), backward)
                                          : core::move_time(out, value, unit, c.i(2), backward);
    if (status == core::MoveStatus::BadTime) bad_built_time(out);
    if (status == core::MoveStatus::BadDate) bad_built_date(out);
    return text_result(c, out);
}

}  // namespace

bool ni_check_date_valid(std::string_view text, std::string_view layout) {
    core::DateCheck check = core::check_date(text, layout);
    require(check != core::DateCheck::BadLayout, 153, "Invalid date format in ni_check_date_valid()");
    return check == core::DateCheck::Valid;
}

std::string convert_date_to_yyyymmdd(std::string_view text, std::string_view layout) {
    require(!text.empty(), 150, "Blank date.");
    if (layout.empty()) return "0000-00-00";
    core::DateLayout parsed{};
    require(layout != "yyyy-mm-dd" && core::parse_date_layout(layout, parsed), 151, "Invalid date format");
    std::string out;
    require(core::rebuild_date(out, text, parsed) == core::RebuildStatus::Ok, 152, "Invalid date.");
    return out;
}

// Checks and calendar facts.

t_word _ni_norv_ddatestr_is_valid(t_call& c) {
    std::string_view text = text_arg(c, 0), layout = text_arg(c, 1);
    return word_i(ni_check_date_valid(text, layout) ? 1 : 0);
}

t_word _ni_norv_dtimestr_is_valid(t_call& c) { return word_i(core::time_valid(text_arg(c, 0)) ? 1 : 0); }

t_word _ni_norv_ddatetimestr_is_valid(t_call& c) { return word_i(core::datetime_valid(text_arg(c, 0)) ? 1 : 0); }

t_word _ni_norv_dleap_year(t_call& c) { return word_i(core::is_leap_year(c.i(0)) ? 1 : 0); }

// The month comes first.
t_word _ni_norv_dlast_day_of_the_month(t_call& c) {
    return word_i(core::last_day_of_month(c.i(1), c.i(0)));
}

t_word _ni_norv_dis_last_day_of_the_month(t_call& c) {
    core::Ymd d = core::read_ymd(checked_date(text_arg(c, 0), 79));
    return word_i(d.day == core::last_day_of_month(d.year, d.month) ? 1 : 0);
}

// Parts.

t_word _ni_norv_dday(t_call& c) { return word_i(core::read_ymd(checked_date(text_arg(c, 0), 91)).day); }
t_word _ni_norv_dmonth(t_call& c) { return word_i(core::read_ymd(checked_date(text_arg(c, 0), 92)).month); }
t_word _ni_norv_dyear(t_call& c) { return word_i(core::read_ymd(checked_date(text_arg(c, 0), 93)).year); }
t_word _ni_norv_dhour(t_call& c) { return word_i(core::read_hms(checked_time(text_arg(c, 0), 94)).hour); }
t_word _ni_norv_dminute(t_call& c) { return word_i(core::read_hms(checked_time(text_arg(c, 0), 95)).minute); }
t_word _ni_norv_dsecond(t_call& c) { return word_i(core::read_hms(checked_time(text_arg(c, 0), 96)).second); }

t_word _ni_norv_ddate_part(t_call& c) {
    return text_result(c, checked_datetime(text_arg(c, 0), 98).substr(0, 10));
}

t_word _ni_norv_dtime_part(t_call& c) {
    return text_result(c, checked_datetime(text_arg(c, 0), 99).substr(11));
}

// Day numbers.

t_word _ni_norv_dweekday(t_call& c) { return word_i(core::weekday_from_julian(julian_of(checked_date(text_arg(c, 0), 90)))); }

t_word _ni_norv_ddate_to_julian(t_call& c) { return word_i(julian_of(checked_date(text_arg(c, 0), 97))); }

// A day number outside the years 0000-9999 stops with the text built, as date arithmetic does.
t_word _ni_norv_djulian_to_date(t_call& c) {
    core::Ymd d = core::ymd_from_julian(c.i(0));
    std::string text = core::ymd_text(d.year, d.month, d.day);
    if (!date_ok(text)) bad_built_date(text);
    return text_result(c, text);
}

t_word _ni_norv_ddiff(t_call& c) {
    std::string_view a = text_arg(c, 0), b = text_arg(c, 1);
    checked_date(a, 88);
    checked_date(b, 89);
    return word_i(julian_of(b) - julian_of(a));
}

// Building values.

t_word _ni_norv_ddate_from_parts(t_call& c) { return text_result(c, date_of_parts(c.i(0), c.i(1), c.i(2))); }

t_word _ni_norv_dtime_from_parts(t_call& c) { return text_result(c, time_of_parts(c.i(0), c.i(1), c.i(2))); }

t_word _ni_norv_ddatetime_from_parts(t_call& c) {
    std::string text = date_of_parts(c.i(0), c.i(1), c.i(2));
    text += ' ';
    text += time_of_parts(c.i(3), c.i(4), c.i(5));
    return text_result(c, text);
}

// Neither half is checked; the halves are joined as they stand, whatever their length.
t_word _ni_norv_ddatetime_from_vars(t_call& c) {
    std::string text(text_arg(c, 0));
    text += ' ';
    text += text_arg(c, 1);
    return text_result(c, text);
}

// Arithmetic.

t_word _ni_norv_dadd(t_call& c) { return move_date(c, false, 80, 81); }
t_word _ni_norv_dsub(t_call& c) { return move_date(c, true, 84, 85); }

t_word _ni_norv_dtadd(t_call& c) {
    return move_time(c, false, false, {82, "Invalid time text", 83, "Invalid interval in dtadd()"});
}
t_word _ni_norv_dtsub(t_call& c) {
    return move_time(c, true, false, {86, "Invalid time text", 87, "Invalid interval in dtsub()"});
}
t_word _ni_norv_ddtadd(t_call& c) {
    return move_time(c, false, true, {205, "Invalid datetime text", 206, "Invalid interval in ddtadd()"});
}
t_word _ni_norv_ddtsub(t_call& c) {
    return move_time(c, true, true, {207, "Invalid datetime text", 208, "Invalid interval in ddtsub()"});
}

// The clock, in the process's local zone.

t_word _ni_norv_dtoday(t_call& c) { return text_result(c, core::clock_text("%Y-%m-%d")); }
t_word _ni_norv_tnow(t_call& c) { return text_result(c, core::clock_text("%H:%M:%S")); }
t_word _ni_norv_dtnow(t_call& c) { return text_result(c, core::clock_text("%Y-%m-%d %H:%M:%S")); }

// Formatting. Results are never cut short, whatever their length.

t_word _ni_norv_dformat(t_call& c) {
    std::string_view date = text_arg(c, 0), format = text_arg(c, 1);
    checked_date(date, 76);
    if (format == "%Y-%m-%d") {
        norv::core::Cells same = c.cells(0);
        set_cells(c.result, same.p, same.len);
        return word_none();
    }
    return text_result(c, core::format_date(date, format, false));
}

t_word _ni_norv_tformat(t_call& c) {
    std::string_view time = text_arg(c, 0), format = text_arg(c, 1);
    return text_result(c, core::format_time(checked_time(time, 77), format));
}

t_word _ni_norv_dtformat(t_call& c) {
    std::string_view value = text_arg(c, 0), format = text_arg(c, 1);
    return text_result(c, core::format_date(checked_datetime(value, 78), format, true));
}

// Unix time in a named zone. TZ is set for the length of the call and then put back exactly
// as it was, unset or with the same value.

t_word _ni_norv_ddt_to_utime(t_call& c) {
    std::string_view value = text_arg(c, 0);
    std::string zone(text_arg(c, 1));
    checked_datetime(value, 213, "Invalid datetime text in ddt_to_utime()");
    if (!core::zone_known(zone)) ni_runtime_error(213, "Unknown time zone in ddt_to_utime(): " + zone);
    return word_i(core::datetime_to_unix(value, zone));
}

t_word _ni_norv_dutime_to_dt(t_call& c) {
    std::string zone(text_arg(c, 1));
    std::string out;
    switch (core::unix_to_datetime(out, c.i(0), zone)) {
        case core::UnixToDtStatus::SetZoneFailed: ni_runtime_error(214, "Error 1 in dutime_to_dt(): " + zone);
        case core::UnixToDtStatus::LocalTimeFailed: ni_runtime_error(215, "Error 2 in dutime_to_dt()");
        case core::UnixToDtStatus::OutOfRange: bad_built_date(out);
        case core::UnixToDtStatus::Ok: break;
    }
    return text_result(c, out);
}

}  // namespace norvi::builtins
