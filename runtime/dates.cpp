// The date and time built-ins: clock, formatting, arithmetic by unit, differences, Unix time
// under a named zone, checks, parts and building from parts; and the C date functions that
// the conversions use. The calendar itself lives in core/dates; this file maps its statuses
// to the run-time errors of each built-in.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "builtin_support.h"
#include "dates.h"
#include "norv_dates.h"

namespace core = norv::core;
using norv::rt::store_cells;
using norv::rt::store_same;
using norv::rt::store_text;
using norv::rt::Utf8Arg;

namespace {

// String built-ins hand back the address of the var they filled, so a call can stand as an operand
// of the expression around it; nothing is allocated or copied here.
char* as_result(var* result) { return reinterpret_cast<char*>(result); }

// The id given to each built-in is the source location that runtime_error prints, which is why it
// travels down through every helper.
char* store_string(var* result, const std::string& text, const char* id)
{
    store_text(result, text, id);
    return as_result(result);
}

// Ends the program with error `number` and the value as extra text unless `ok`.
void require(bool ok, const Utf8Arg& value, int number, const char* text, const char* id)
{
    // runtime_error prints its report and exits, so the statements after a require call can rely
    // on the condition without testing it again.
    if (!ok) runtime_error(id, number, text, value.c_str());
}

bool is_date_text(std::string_view t) { return core::date_valid(t, core::DateLayout::YmdDash); }
bool is_date(const Utf8Arg& a) { return is_date_text(a.view()); }

// A date argument that must be valid, or error `number` "Invalid date text".
core::Ymd date_arg(var* v, int number, const char* id)
{
    Utf8Arg a(v, id);
    require(is_date(a), a, number, "Invalid date text", id);
    // The parts are read only after the check above has passed, so read_ymd gets a text in the
    // dashed year-month-day layout. The caller's number is what tells one built-in's failure from
    // another's.
    return core::read_ymd(a.view());
}

core::Hms time_arg(var* v, int number, const char* id)
{
    Utf8Arg a(v, id);
    require(core::time_valid(a.view()), a, number, "Invalid time text", id);
    return core::read_hms(a.view());
}

// Turns a date into a count of days, so differences and weekdays become plain integer work with no
// regard to month lengths or leap years.
int64_t jdn_of(const core::Ymd& d) { return core::julian_from_ymd(d.year, d.month, d.day); }

// What one add or subtract built-in reports for a bad value and for a bad unit. The callers fill
// it with brace lists, so the order of the fields matters: both numbers first, then both texts.
struct MoveErrors {
    int bad_value, bad_unit;
    const char* value_text;
    const char* unit_text;
};

// Shared body of dadd and dsub. The direction travels as a flag beside the amount instead of as a
// negated amount, because negating the lowest long would overflow.
char* move_by_date_unit(var* result, var* value, var* unit, long amount, bool back, const MoveErrors& e,
                        const char* id)
{
    Utf8Arg v(value, id), u(unit, id);
    // The value is checked before the unit, so when both are wrong the report carries the value's
    // number.
    require(is_date(v), v, e.bad_value, e.value_text, id);
    core::DateUnit du = core::parse_date_unit(u.view());
    require(du != core::DateUnit::Bad, u, e.bad_unit, e.unit_text, id);
    std::string out;
    // Valid input can still lead to a date that move_date rejects. In that case out holds the text
    // to report, not a result, and the program ends before anything is stored.
    if (core::move_date(out, v.view(), du, amount, back) != core::MoveStatus::Ok)
        runtime_error(id, 1050, "Invalid date text:", out.c_str());
    return store_string(result, out, id);
}

// Time (is_datetime false) or datetime moved by a time unit.
char* move_by_time_unit(var* result, var* value, var* unit, long amount, bool back, bool is_datetime,
                        const MoveErrors& e, const char* id)
{
    Utf8Arg v(value, id), u(unit, id);
    // The flag selects the check here and the move function below; the two must agree, since the
    // move gets the same text that was checked.
    require(is_datetime ? core::datetime_valid(v.view()) : core::time_valid(v.view()), v, e.bad_value,
            e.value_text, id);
    core::TimeUnit tu = core::parse_time_unit(u.view());
    require(tu != core::TimeUnit::Bad, u, e.bad_unit, e.unit_text, id);
    std::string out;
    core::MoveStatus st = is_datetime ? core::move_datetime(out, v.view(), tu, amount, back)
                                      : core::move_time(out, v.view(), tu, amount, back);
    // A failed move reports the half that went wrong under its own number, 1051 for the time and
    // 1050 for the date, with the text left in out.
    if (st == core::MoveStatus::BadTime) runtime_error(id, 1051, "Invalid time text:", out.c_str());
    if (st == core::MoveStatus::BadDate) runtime_error(id, 1050, "Invalid date text:", out.c_str());
    return store_string(result, out, id);
}

// Takes the parts day first, the reverse of the order in which the text shows them. It returns
// only for a real date; otherwise the program ends with error 1050.
std::string date_of_parts(int64_t day, int64_t month, int64_t year, const char* id)
{
    std::string text;
    if (!core::date_from_parts(text, day, month, year)) runtime_error(id, 1050, "Invalid date text:", text.c_str());
    return text;
}

std::string time_of_parts(int64_t hour, int64_t minute, int64_t second, const char* id)
{
    std::string text;
    if (!core::time_from_parts(text, hour, minute, second))
        runtime_error(id, 1051, "Invalid time text:", text.c_str());
    return text;
}

// Characters [first, first + count) of a datetime argument that must be valid.
char* datetime_slice(var* result, var* arg1, int number, size_t first, size_t count, const char* id)
{
    // The UTF-8 copy serves the check only; the slice itself is taken from the record's own cells,
    // so no conversion back is needed.
    Utf8Arg a(arg1, id);
    require(core::datetime_valid(a.view()), a, number, "Invalid datetime text", id);
    size_t w = static_cast<size_t>(_norvsys_bytes_per_char);
    // Positions count characters while the record counts bytes, hence the factor w. For the time
    // part with four-byte cells, first 11 and count 8 give 32 bytes starting at byte 44. The check
    // above guarantees that the record reaches that far.
    store_cells(result, norv::rt::record_bytes(arg1->data.svalue) + first * w, count * w, id);
    return as_result(result);
}

}  // namespace

extern "C" {

char* _norv_dtoday(var* result, char* id) { return store_string(result, core::clock_text("%Y-%m-%d"), id); }
char* _norv_tnow(var* result, char* id) { return store_string(result, core::clock_text("%H:%M:%S"), id); }
char* _norv_dtnow(var* result, char* id)
{
    // Both halves come from one call; joining the results of dtoday and tnow could pair a date
    // with a time from the other side of midnight.
    return store_string(result, core::clock_text("%Y-%m-%d %H:%M:%S"), id);
}

char* _norv_dformat(var* result, var* arg1, var* arg2, char* id)
{
    Utf8Arg date(arg1, id), format(arg2, id);
    require(is_date(date), date, 1027, "Invalid date text", id);
    // This format is the layout the argument has just been checked against, so the argument is
    // stored as it stands and no formatting is done.
    if (format.view() == "%Y-%m-%d") {
        store_same(result, arg1, id);
        return as_result(result);
    }
    // The final flag tells format_date whether the value carries a time: false for a plain date
    // here, true in dtformat.
    return store_string(result, core::format_date(date.view(), format.view(), false), id);
}

char* _norv_tformat(var* result, var* arg1, var* arg2, char* id)
{
    Utf8Arg time(arg1, id), format(arg2, id);
    require(core::time_valid(time.view()), time, 1028, "Invalid time text", id);
    return store_string(result, core::format_time(time.view(), format.view()), id);
}

char* _norv_dtformat(var* result, var* arg1, var* arg2, char* id)
{
    Utf8Arg value(arg1, id), format(arg2, id);
    require(core::datetime_valid(value.view()), value, 1029, "Invalid datetime text", id);
    return store_string(result, core::format_date(value.view(), format.view(), true), id);
}

char* _norv_dadd(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_date_unit(result, arg1, arg2, arg3, false,
                             {1030, 1031, "Invalid date text", "Invalid date format"}, id);
}

char* _norv_dsub(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_date_unit(result, arg1, arg2, arg3, true,
                             {1034, 1035, "Invalid date text", "Invalid date format"}, id);
}

// Works on a plain time, not on a datetime, as the first of the two flags after the amount's
// direction shows; ddtadd is the one that takes a datetime.
char* _norv_dtadd(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_time_unit(result, arg1, arg2, arg3, false, false,
                             {1032, 1033, "Invalid time text", "Invalid interval in dtadd()"}, id);
}

char* _norv_dtsub(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_time_unit(result, arg1, arg2, arg3, true, false,
                             {1036, 1037, "Invalid time text", "Invalid interval in dtsub()"}, id);
}

// The datetime pair shares its numbers with other built-ins: 1030 is also dadd's bad value and
// 1037 also dtsub's bad unit. Only the text tells the unit errors apart.
char* _norv_ddtadd(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_time_unit(result, arg1, arg2, arg3, false, true,
                             {1030, 1037, "Invalid date text", "Invalid interval in ddtadd()"}, id);
}

char* _norv_ddtsub(var* result, var* arg1, var* arg2, long arg3, char* id)
{
    return move_by_time_unit(result, arg1, arg2, arg3, true, true,
                             {1030, 1037, "Invalid date text", "Invalid interval in ddtsub()"}, id);
}

long _norv_ddiff(var* arg1, var* arg2, char* id)
{
    Utf8Arg a(arg1, id), b(arg2, id);
    require(is_date(a), a, 1038, "Invalid date text", id);
    require(is_date(b), b, 1039, "Invalid date text", id);
    // Second date minus first, in days: 2024-01-31 and 2024-02-01 give 1, and swapping them gives
    // -1.
    return jdn_of(core::read_ymd(b.view())) - jdn_of(core::read_ymd(a.view()));
}

long _norv_ddt_to_utime(var* arg1, var* arg2, char* id)
{
    Utf8Arg value(arg1, id), zone(arg2, id);
    require(core::datetime_valid(value.view()), value, 1149, "Invalid datetime text in ddt_to_utime()", id);
    // The zone name is verified before the conversion, because datetime_to_unix returns a plain
    // number and leaves no status to test here. Both checks use 1149 and differ only in their
    // text.
    require(core::zone_known(zone.c_str()), zone, 1149, "Unknown time zone in ddt_to_utime()", id);
    return core::datetime_to_unix(value.view(), zone.c_str());
}

char* _norv_dutime_to_dt(var* result, long arg1, var* arg2, char* id)
{
    Utf8Arg zone(arg2, id);
    std::string out;
    // The failing cases need no break, since runtime_error does not return; only Ok reaches the
    // store below.
    switch (core::unix_to_datetime(out, arg1, zone.c_str())) {
    case core::UnixToDtStatus::SetZoneFailed: runtime_error(id, 1150, "Error 1 in dutime_to_dt()", zone.c_str());
    case core::UnixToDtStatus::LocalTimeFailed: runtime_error(id, 1151, "Error 2 in dutime_to_dt()", "");
    case core::UnixToDtStatus::OutOfRange: runtime_error(id, 1050, "Invalid date text:", out.c_str());
    case core::UnixToDtStatus::Ok: break;
    }
    return store_string(result, out, id);
}

char _norv_ddatestr_is_valid(var* arg1, var* arg2, char* id)
{
    Utf8Arg text(arg1, id), layout(arg2, id);
    // A text that is no date gives 0, but an unknown layout ends the program with error 1105
    // inside check_date_valid.
    return check_date_valid(text.c_str(), layout.c_str(), id) ? 1 : 0;
}

char _norv_dtimestr_is_valid(var* arg1, char* id)
{
    Utf8Arg text(arg1, id);
    return core::time_valid(text.view()) ? 1 : 0;
}

char _norv_ddatetimestr_is_valid(var* arg1, char* id)
{
    Utf8Arg text(arg1, id);
    return core::datetime_valid(text.view()) ? 1 : 0;
}

long _norv_dleap_year(long arg1, char*) { return core::is_leap_year(arg1) ? 1 : 0; }

char _norv_dlast_day_of_the_month(long arg1, long arg2, char*)
{
    // The built-in takes the month first and the core function the year first, so the arguments
    // are swapped: (2, 2024) asks for February 2024 and gives 29.
    return static_cast<char>(core::last_day_of_month(arg2, arg1));
}

long _norv_dis_last_day_of_the_month(var* arg1, char* id)
{
    core::Ymd d = date_arg(arg1, 1029, id);
    // The month's length depends on the year, so 2023-02-28 gives 1 while 2024-02-28 gives 0.
    return d.day == core::last_day_of_month(d.year, d.month) ? 1 : 0;
}

long _norv_dday(var* arg1, char* id) { return date_arg(arg1, 1041, id).day; }
long _norv_dmonth(var* arg1, char* id) { return date_arg(arg1, 1042, id).month; }
long _norv_dyear(var* arg1, char* id) { return date_arg(arg1, 1043, id).year; }
long _norv_dhour(var* arg1, char* id) { return time_arg(arg1, 1044, id).hour; }
long _norv_dminute(var* arg1, char* id) { return time_arg(arg1, 1045, id).minute; }
long _norv_dsecond(var* arg1, char* id) { return time_arg(arg1, 1046, id).second; }

char* _norv_ddate_part(var* result, var* arg1, char* id) { return datetime_slice(result, arg1, 1048, 0, 10, id); }
// The date fills characters 0 to 9 and the separator is character 10, so the time starts at 11 and
// ends with character 18.
char* _norv_dtime_part(var* result, var* arg1, char* id) { return datetime_slice(result, arg1, 1049, 11, 8, id); }

long _norv_dweekday(var* arg1, char* id) { return core::weekday_from_julian(jdn_of(date_arg(arg1, 1040, id))); }

long _norv_ddate_to_julian(var* arg1, char* id) { return jdn_of(date_arg(arg1, 1047, id)); }

char* _norv_djulian_to_date(var* result, long arg1, char* id)
{
    core::Ymd d = core::ymd_from_julian(arg1);
    std::string text = core::ymd_text(d.year, d.month, d.day);
    // Any long is accepted as a day number, so the finished text is checked again: a result
    // outside what the dashed layout can hold ends in error 1050 instead of being stored.
    if (!is_date_text(text)) runtime_error(id, 1050, "Invalid date text:", text.c_str());
    return store_string(result, text, id);
}

char* _norv_ddate_from_parts(var* result, long arg1, long arg2, long arg3, char* id)
{
    return store_string(result, date_of_parts(arg1, arg2, arg3, id), id);
}

char* _norv_dtime_from_parts(var* result, long arg1, long arg2, long arg3, char* id)
{
    return store_string(result, time_of_parts(arg1, arg2, arg3, id), id);
}

char* _norv_ddatetime_from_parts(var* result, long arg1, long arg2, long arg3, long arg4, long arg5, long arg6,
                                 char* id)
{
    // The date is built in a statement of its own so that its error comes first when both halves
    // are bad; within one expression the order of the two calls would be unspecified.
    std::string date = date_of_parts(arg1, arg2, arg3, id);
    return store_string(result, date + " " + time_of_parts(arg4, arg5, arg6, id), id);
}

char* _norv_ddatetime_from_vars(var* result, var* arg1, var* arg2, char* id)
{
    var_check_s(arg1, id);
    var_check_s(arg2, id);
    // The cells are read only after both vars passed the string check. Working on cells keeps the
    // text in the run's character width, with no trip through UTF-8.
    norv::core::Cells a = norv::rt::cells_of(arg1), b = norv::rt::cells_of(arg2);
    std::string bytes(a.p, a.len);
    // The explicit length is needed because the literal contains zero bytes, at which append would
    // otherwise stop: width 1 takes just the blank, width 4 the blank and three zeros.
    bytes.append(" \0\0\0", a.w);  // one blank character cell
    bytes.append(b.p, b.len);
    // The joined text lives in a buffer of its own, so the result may be the same var as either
    // argument.
    store_cells(result, bytes.data(), bytes.size(), id);
    return as_result(result);
}

// The null value of its string result: the empty text, a whole value that every reader takes.
char* _norv_lnull(var* result, var*, var*, char* id) { return store_string(result, "", id); }

int check_date_valid(const char* date_text2, const char* format, const char* id)
{
    switch (core::check_date(date_text2, format)) {
    case core::DateCheck::Valid: return 1;
    case core::DateCheck::Invalid: return 0;
    case core::DateCheck::BadLayout: break;
    }
    // Reached only for an unknown layout, which is the caller's mistake and not a property of the
    // date. No return follows, because runtime_error exits.
    runtime_error(id, 1105, "Invalid date format in check_date_valid()", format);
}

int check_time_valid(const char* time_text) { return core::time_valid(time_text) ? 1 : 0; }

int check_datetime_valid(const char* datetime_text, const char*) { return core::datetime_valid(datetime_text) ? 1 : 0; }

int is_digit(char ch) { return ch >= '0' && ch <= '9' ? 1 : 0; }

int is_leap_year(int year) { return core::is_leap_year(year) ? 1 : 0; }

int last_day_of_the_month(int year, int month) { return core::last_day_of_month(year, month); }

long convert_date_to_julian(char* this_date, char*)
{
    // A text too short for a full date gives 0 instead of an error, and keeps read_ymd from
    // reading beyond its end.
    if (std::strlen(this_date) < 10) return 0;
    return jdn_of(core::read_ymd(this_date));
}

void convert_julian_to_date(char* str, long J)
{
    core::Ymd d = core::ymd_from_julian(J);
    // The caller owns the buffer; at most 64 bytes are written, the terminating zero included.
    std::snprintf(str, 64, "%s", core::ymd_text(d.year, d.month, d.day).c_str());
}

int jweekday(long julian_date) { return core::weekday_from_julian(julian_date); }

// Cuts toward zero, unlike floor: 2.7 gives 2 and -2.7 gives -2.
double jtrunc(double num) { return std::trunc(num); }

void date_from_parts(char* text, int day, int month, int year, char* id)
{
    // Bad parts end the program inside date_of_parts, so the caller's buffer is written only with
    // a valid date.
    std::snprintf(text, 64, "%s", date_of_parts(day, month, year, id).c_str());
}

void time_from_parts(char* text, int hour, int minute, int second, char* id)
{
    std::snprintf(text, 64, "%s", time_of_parts(hour, minute, second, id).c_str());
}

void convert_date_to_yyyymmdd(char* dt, char* this_date, char* date_format, char* id)
{
    // The answer of parse_date_layout is not looked at, so this preset applies whenever that call
    // leaves the layout untouched.
    core::DateLayout layout = core::DateLayout::DmySlash;
    core::parse_date_layout(date_format, layout);
    std::string text;
    switch (core::rebuild_date(text, this_date, layout)) {
    case core::RebuildStatus::Blank: runtime_error(id, 1088, "Blank date.", "");
    case core::RebuildStatus::Invalid: runtime_error(id, 1087, "Invalid date.", text.c_str());
    case core::RebuildStatus::Ok: break;
    }
    // The size plus one carries the terminating zero along, and dt must have room for it. Since
    // the text was built separately, dt may be the same buffer as this_date.
    std::memcpy(dt, text.c_str(), text.size() + 1);
}

}  // extern "C"
