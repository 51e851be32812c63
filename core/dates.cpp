// Calendar and clock algorithms: validity, Julian day numbers, arithmetic, formatting and
// Unix time. The epoch of the day numbers is the astronomical Julian Day (noon of
// 4713-11-24 BC proleptic Gregorian is day 0); the conversions are the integer formulas of
// Fliegel and Van Flandern, exact for every valid date of the years 0000 to 9999.
#include "dates.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "open_file.h"

namespace norv::core {

namespace {

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

// Value of the digits text[pos, pos + n); the caller has checked they are digits.
int64_t field(std::string_view text, size_t pos, size_t n)
{
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text[pos + i] - '0');
    return v;
}

bool all_digits(std::string_view text, size_t pos, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!is_digit_char(text[pos + i])) return false;
    return true;
}

// Amounts beyond this many days, months or years always leave the years 0000-9999; clamping
// them keeps every later product inside 64 bits.
constexpr int64_t kAmountLimit = 1000000000000LL;

int64_t clamp_amount(__int128 v)
{
    if (v > kAmountLimit) return kAmountLimit;
    if (v < -kAmountLimit) return -kAmountLimit;
    return static_cast<int64_t>(v);
}

int64_t clamp64(__int128 v)
{
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(v);
}

int64_t seconds_of(const Hms& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

int64_t unit_seconds(TimeUnit unit)
{
    switch (unit) {
    case TimeUnit::Hours: return 3600;
    case TimeUnit::Minutes: return 60;
    default: return 1;
    }
}

// The date text of a date that arithmetic reached, its year as it is (no two-digit rule);
// false when it is not a valid date.
bool date_of_ymd(std::string& text, const Ymd& d)
{
    text = ymd_text(d.year, d.month, d.day);
    return date_valid(text, DateLayout::YmdDash);
}

bool time_of_seconds(std::string& text, int64_t s)
{
    return time_from_parts(text, s / 3600, (s % 3600) / 60, s % 60);
}

// The day step: `days` >= 0 moves in the operation's direction; a negative count only ever
// changes the day of the month (and so leaves it when it crosses the month's bounds).
Ymd move_days(const Ymd& d, int64_t days, bool backward)
{
    if (days < 0) return {d.year, d.month, backward ? d.day - days : d.day + days};
    int64_t jdn = julian_from_ymd(d.year, d.month, d.day);
    return ymd_from_julian(backward ? jdn - days : jdn + days);
}

Ymd move_months(Ymd d, int64_t n, bool backward)
{
    if (!backward) {
        d.month += n;
        if (d.month > 12) {
            d.year += (d.month - 1) / 12;
            d.month = (d.month - 1) % 12 + 1;
        }
    } else {
        d.month -= n;
        if (d.month <= 0) {
            int64_t k = (-d.month) / 12 + 1;
            d.year -= k;
            d.month += 12 * k;
        }
    }
    if (d.day == 31 && (d.month == 4 || d.month == 6 || d.month == 9 || d.month == 11)) d.day = 30;
    return d;
}

Ymd cut_february(Ymd d)
{
    if (d.month == 2) {
        if (d.day > 29) d.day = 29;
        if (d.day > 28 && !is_leap_year(d.year)) d.day = 28;
    }
    return d;
}

const char* ordinal_suffix(int64_t day)
{
    switch (day) {
    case 1: case 21: case 31: return "st";
    case 2: case 22: return "nd";
    case 3: case 23: return "rd";
    default: return "th";
    }
}

void replace_all(std::string& s, std::string_view what, std::string_view with)
{
    std::string out;
    size_t from = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, from)) {
        out.append(s, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    if (from == 0) return;
    out.append(s, from, std::string::npos);
    s.swap(out);
}

std::tm broken_down(const Ymd& d, const Hms& t)
{
    std::tm tm{};
    int64_t jdn = julian_from_ymd(d.year, d.month, d.day);
    tm.tm_year = static_cast<int>(d.year - 1900);
    tm.tm_mon = static_cast<int>(d.month - 1);
    tm.tm_mday = static_cast<int>(d.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    tm.tm_wday = weekday_from_julian(jdn);
    tm.tm_yday = static_cast<int>(jdn - julian_from_ymd(d.year, 1, 1));
    return tm;
}

// strftime into a buffer that grows until the text fits: a zero count means either an empty
// text or no room, so the buffer doubles up to a bound well past any sensible format.
std::string run_strftime(const std::string& format, const std::tm& tm)
{
    if (format.empty()) return {};
    std::vector<char> buf(256 + format.size() * 32);
    for (;;) {
        size_t n = std::strftime(buf.data(), buf.size(), format.c_str(), &tm);
        if (n > 0) return std::string(buf.data(), n);
        if (buf.size() >= (1u << 24)) return {};
        buf.resize(buf.size() * 2);
    }
}

// Sets TZ for the lifetime of the object and puts back exactly what was there: the same
// value, or no TZ at all.
class ZoneScope {
public:
    explicit ZoneScope(const std::string& zone)
    {
        if (const char* old = std::getenv("TZ")) {
            had_ = true;
            saved_ = old;
        }
        ok_ = setenv("TZ", zone.c_str(), 1) == 0;
        tzset();
    }
    ~ZoneScope()
    {
        tzset();
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;
    bool ok() const { return ok_; }

private:
    bool had_ = false;
    bool ok_ = false;
    std::string saved_;
};

}  // namespace

bool parse_date_layout(std::string_view name, DateLayout& layout)
{
    if (name == "yyyy-mm-dd") layout = DateLayout::YmdDash;
    else if (name == "yyyy/mm/dd") layout = DateLayout::YmdSlash;
    else if (name == "dd/mm/yyyy") layout = DateLayout::DmySlash;
    else if (name == "mm/dd/yyyy") layout = DateLayout::MdySlash;
    else return false;
    return true;
}

bool is_leap_year(int64_t year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int last_day_of_month(int64_t year, int64_t month)
{
    if (month == 2) return is_leap_year(year) ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

bool date_valid(std::string_view text, DateLayout layout)
{
    if (text.size() != 10 || text == "0000-00-00") return false;
    size_t ypos = 0, mpos = 5, dpos = 8;
    if (layout == DateLayout::DmySlash) {
        dpos = 0; mpos = 3; ypos = 6;
    } else if (layout == DateLayout::MdySlash) {
        mpos = 0; dpos = 3; ypos = 6;
    }
    if (!all_digits(text, ypos, 4) || !all_digits(text, mpos, 2) || !all_digits(text, dpos, 2))
        return false;
    int64_t year = field(text, ypos, 4), month = field(text, mpos, 2), day = field(text, dpos, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= last_day_of_month(year, month);
}

DateCheck check_date(std::string_view text, std::string_view layout_name)
{
    if (text.size() != 10 || text == "0000-00-00") return DateCheck::Invalid;
    DateLayout layout;
    if (!parse_date_layout(layout_name, layout)) return DateCheck::BadLayout;
    return date_valid(text, layout) ? DateCheck::Valid : DateCheck::Invalid;
}

bool time_valid(std::string_view text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    if (!all_digits(text, 0, 2) || !all_digits(text, 3, 2) || !all_digits(text, 6, 2)) return false;
    return field(text, 0, 2) <= 23 && field(text, 3, 2) <= 59 && field(text, 6, 2) <= 59;
}

bool datetime_valid(std::string_view text)
{
    return text.size() == 19 && text[10] == ' ' && date_valid(text.substr(0, 10), DateLayout::YmdDash) &&
           time_valid(text.substr(11));
}

Ymd read_ymd(std::string_view d) { return {field(d, 0, 4), field(d, 5, 2), field(d, 8, 2)}; }

Hms read_hms(std::string_view t) { return {field(t, 0, 2), field(t, 3, 2), field(t, 6, 2)}; }

int64_t julian_from_ymd(int64_t y, int64_t m, int64_t d)
{
    int64_t a = (m - 14) / 12;
    return (1461 * (y + 4800 + a)) / 4 + (367 * (m - 2 - 12 * a)) / 12 -
           (3 * ((y + 4900 + a) / 100)) / 4 + d - 32075;
}

Ymd ymd_from_julian(int64_t jdn)
{
    // Wide arithmetic: the language hands any int in as a day number, and 4 x J overflows 64
    // bits long before the year does.
    __int128 j = jdn;
    __int128 f = j + 1401 + (((4 * j + 274277) / 146097) * 3) / 4 - 38;
    __int128 e = 4 * f + 3;
    int64_t g = static_cast<int64_t>((e % 1461) / 4);
    int64_t h = 5 * g + 2;
    int64_t day = (h % 153) / 5 + 1;
    int64_t month = ((h / 153 + 2) % 12) + 1;
    int64_t year = static_cast<int64_t>(e / 1461 - 4716 + (14 - month) / 12);
    return {year, month, day};
}

int weekday_from_julian(int64_t jdn)
{
    int64_t w = (jdn + 1) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string ymd_text(int64_t y, int64_t m, int64_t d)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y),
                  static_cast<long long>(m), static_cast<long long>(d));
    return buf;
}

std::string hms_text(int64_t h, int64_t m, int64_t s)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s));
    return buf;
}

bool date_from_parts(std::string& text, int64_t day, int64_t month, int64_t year)
{
    // Every year below 50 is taken as 20xx, negative ones too (-1 is 1999).
    if (year < 50) year += 2000;
    else if (year < 100) year += 1900;
    text = ymd_text(year, month, day);
    return date_valid(text, DateLayout::YmdDash);
}

bool time_from_parts(std::string& text, int64_t hour, int64_t minute, int64_t second)
{
    text = hms_text(hour, minute, second);
    return time_valid(text);
}

DateUnit parse_date_unit(std::string_view w)
{
    if (w == "day" || w == "days") return DateUnit::Days;
    if (w == "week" || w == "weeks") return DateUnit::Weeks;
    if (w == "month" || w == "months") return DateUnit::Months;
    if (w == "year" || w == "years") return DateUnit::Years;
    return DateUnit::Bad;
}

TimeUnit parse_time_unit(std::string_view w)
{
    if (w == "hour" || w == "hours") return TimeUnit::Hours;
    if (w == "minute" || w == "minutes") return TimeUnit::Minutes;
    if (w == "second" || w == "seconds") return TimeUnit::Seconds;
    return TimeUnit::Bad;
}

MoveStatus move_date(std::string& text, std::string_view valid_date, DateUnit unit, int64_t amount,
                     bool backward)
{
    Ymd d = read_ymd(valid_date);
    switch (unit) {
    case DateUnit::Weeks:
        d = move_days(d, clamp_amount(static_cast<__int128>(amount) * 7), backward);
        break;
    case DateUnit::Days:
        d = move_days(d, clamp_amount(amount), backward);
        break;
    case DateUnit::Months:
        d = cut_february(move_months(d, clamp_amount(amount), backward));
        break;
    case DateUnit::Years:
        d.year += backward ? -clamp_amount(amount) : clamp_amount(amount);
        d = cut_february(d);
        break;
    case DateUnit::Bad:
        return MoveStatus::BadDate;
    }
    return date_of_ymd(text, d) ? MoveStatus::Ok : MoveStatus::BadDate;
}

MoveStatus move_time(std::string& text, std::string_view valid_time, TimeUnit unit, int64_t amount,
                     bool backward)
{
    __int128 s = seconds_of(read_hms(valid_time));
    __int128 interval = static_cast<__int128>(amount) * unit_seconds(unit);
    if (!backward) {
        s = (s + interval) % 86400;  // the remainder keeps the sign of the total
    } else {
        s -= interval;
        if (s < 0) {
            s %= 86400;
            if (s < 0) s += 86400;
        }
    }
    return time_of_seconds(text, clamp64(s)) ? MoveStatus::Ok : MoveStatus::BadTime;
}

MoveStatus move_datetime(std::string& text, std::string_view valid_datetime, TimeUnit unit,
                         int64_t amount, bool backward)
{
    __int128 total = seconds_of(read_hms(valid_datetime.substr(11)));
    __int128 interval = static_cast<__int128>(amount) * unit_seconds(unit);
    __int128 days = 0;
    if (!backward) {
        total += interval;
        if (total >= 86400) {
            days = total / 86400;
            total %= 86400;
        }
    } else {
        total -= interval;
        if (total < 0) {
            days = (-total + 86399) / 86400;
            total += days * 86400;
        }
    }
    std::string time;
    if (!time_of_seconds(time, clamp64(total))) {
        text = time;
        return MoveStatus::BadTime;
    }
    Ymd d = move_days(read_ymd(valid_datetime), clamp_amount(days), backward);
    if (!date_of_ymd(text, d)) return MoveStatus::BadDate;
    text += ' ';
    text += time;
    return MoveStatus::Ok;
}

std::string format_date(std::string_view value, std::string_view format, bool has_time)
{
    Ymd d = read_ymd(value);
    Hms t = has_time ? read_hms(value.substr(11)) : Hms{0, 0, 0};
    int64_t hour12 = t.hour > 12 ? t.hour - 12 : (t.hour == 0 ? 12 : t.hour);
    std::string fmt(format);
    replace_all(fmt, "%i", ordinal_suffix(d.day));
    replace_all(fmt, "%e", std::to_string(hour12));
    replace_all(fmt, "%f", std::to_string(d.day));
    return run_strftime(fmt, broken_down(d, t));
}

std::string format_time(std::string_view valid_time, std::string_view format)
{
    std::string fmt(format);
    if (fmt.compare(0, 2, "%e") == 0) fmt[1] = 'l';
    // A time gives only the time of day; every date field stays zero (day 0 of January
    // 1900, a Sunday), as a cleared broken-down time filled from "%H:%M:%S" has it.
    Hms t = read_hms(valid_time);
    std::tm tm{};
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    return run_strftime(fmt, tm);
}

std::string clock_text(const char* format)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

int64_t datetime_to_unix(std::string_view valid_datetime, const std::string& zone)
{
    ZoneScope scope(zone);
    Ymd d = read_ymd(valid_datetime);
    Hms t = read_hms(valid_datetime.substr(11));
    std::tm tm{};
    tm.tm_year = static_cast<int>(d.year - 1900);
    tm.tm_mon = static_cast<int>(d.month - 1);
    tm.tm_mday = static_cast<int>(d.day);
    tm.tm_hour = static_cast<int>(t.hour);
    tm.tm_min = static_cast<int>(t.minute);
    tm.tm_sec = static_cast<int>(t.second);
    tm.tm_isdst = -1;  // the zone's own rules decide on summer time
    return static_cast<int64_t>(std::mktime(&tm));
}

UnixToDtStatus unix_to_datetime(std::string& text, int64_t seconds, const std::string& zone)
{
    if (!zone_known(zone)) return UnixToDtStatus::SetZoneFailed;
    ZoneScope scope(zone);
    if (!scope.ok()) return UnixToDtStatus::SetZoneFailed;
    std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&when, &tm) == nullptr) return UnixToDtStatus::LocalTimeFailed;
    // Written field by field: strftime's "%Y" leaves out the zeros of a year below 1000.
    text = ymd_text(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday) + ' ' + hms_text(tm.tm_hour, tm.tm_min, tm.tm_sec);
    return datetime_valid(text) ? UnixToDtStatus::Ok : UnixToDtStatus::OutOfRange;
}

bool zone_known(const std::string& zone)
{
    std::string_view name(zone);
    if (!name.empty() && name[0] == ':') name.remove_prefix(1);
    if (name.empty()) return false;
    // A file of the zone database, named relative to it or by a full path. Only a regular file
    // is read: the C library would read a FIFO there too, and wait for a writer for good.
    std::string path(name);
    if (name[0] != '/') {
        const char* dir = std::getenv("TZDIR");
        path = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + path;
    }
    if (files::exists_but_not_regular(path.c_str())) return false;
    if (std::FILE* f = files::open_regular_file(path.c_str())) {
        char magic[4] = {};
        bool is_zone_file = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "TZif", 4) == 0;
        std::fclose(f);
        if (is_zone_file) return true;
    }
    // UTC needs no zone file: the C library takes a name it cannot find or read as UTC.
    if (name == "UTC") return true;
    // Otherwise a rule written out: a name of at least three letters (or one in angle
    // brackets) followed by its offset from UTC, as in "EST5EDT" or "<+0530>-5:30".
    size_t i = 0;
    if (name[0] == '<') {
        i = name.find('>');
        if (i == std::string_view::npos || i < 4) return false;
        ++i;
    } else {
        while (i < name.size() && ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) ++i;
        if (i < 3) return false;
    }
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
    return i < name.size() && is_digit_char(name[i]);
}

RebuildStatus rebuild_date(std::string& text, std::string_view typed, DateLayout layout)
{
    if (typed.empty()) return RebuildStatus::Blank;
    std::string groups[3];
    size_t g = 0;
    for (char c : typed) {
        if (is_digit_char(c)) {
            groups[g] += c;
        } else if (++g == 3) {
            break;
        }
    }
    std::string *day = &groups[0], *month = &groups[1], *year = &groups[2];
    if (layout == DateLayout::MdySlash) {
        month = &groups[0]; day = &groups[1];
    } else if (layout == DateLayout::YmdSlash || layout == DateLayout::YmdDash) {
        year = &groups[0]; month = &groups[1]; day = &groups[2];
    }
    if (day->size() == 1) day->insert(0, "0");
    if (month->size() == 1) month->insert(0, "0");
    if (year->size() == 2) year->insert(0, field(*year, 0, 2) >= 50 ? "19" : "20");
    text = *year + "-" + *month + "-" + *day;
    return date_valid(text, DateLayout::YmdDash) ? RebuildStatus::Ok : RebuildStatus::Invalid;
}

}  // namespace norv::core
