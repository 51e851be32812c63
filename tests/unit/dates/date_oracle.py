#!/usr/bin/env python3
"""Independent answers for the date differential test, from Python's datetime.

Reads lines "<op> <value> <argument>" and prints one answer per line. Month and year steps
cut the day to the target month's length, as the language's date arithmetic does."""
import calendar
import datetime as dt
import sys

JDN_OF_ORDINAL_0 = 1721425


def date_of(text):
    return dt.date.fromisoformat(text)


def add_months(d, n):
    y, m = divmod(d.month - 1 + n, 12)
    y += d.year
    return dt.date(y, m + 1, min(d.day, calendar.monthrange(y, m + 1)[1]))


def answer(op, value, arg):
    if op in ("dadd_days", "dsub_days", "dadd_weeks", "dsub_weeks"):
        days = int(arg) * (7 if "weeks" in op else 1)
        sign = -1 if op.startswith("dsub") else 1
        return (date_of(value) + dt.timedelta(days=sign * days)).isoformat()
    if op in ("dadd_months", "dsub_months", "dadd_years", "dsub_years"):
        n = int(arg) * (12 if "years" in op else 1)
        return add_months(date_of(value), -n if op.startswith("dsub") else n).isoformat()
    if op == "ddiff":
        return str((date_of(arg) - date_of(value)).days)
    if op == "jdn":
        return str(date_of(value).toordinal() + JDN_OF_ORDINAL_0)
    if op == "weekday":
        return str(date_of(value).isoweekday() % 7)
    if op in ("tadd", "tsub"):
        t = dt.datetime.combine(dt.date(2000, 1, 1), dt.time.fromisoformat(value))
        sign = -1 if op == "tsub" else 1
        return (t + dt.timedelta(seconds=sign * int(arg))).time().isoformat()
    if op in ("dtadd", "dtsub"):
        t = dt.datetime.fromisoformat(value)
        sign = -1 if op == "dtsub" else 1
        return (t + dt.timedelta(seconds=sign * int(arg))).isoformat(sep=" ")
    raise ValueError(op)


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            op, value, arg = line.rstrip("\n").split("|")
            print(answer(op, value, arg))


main()
