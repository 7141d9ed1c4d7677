#!/usr/bin/env python3
"""Second opinions for the calendar tests, from python3-dateutil and datetime.

Reads one JSON document on stdin and writes one on stdout.

  {"rrule": [case, ...]}  each case: {"freq", "begin", "until", "interval",
      "weekdays" | "monthdays" | "nth" | "months" | "yeardays", "from"}
      -> {"rrule": [[dates...], ...]}  (sorted ISO dates of dtstart < d <= until, d >= from;
      with "keep_begin" dtstart itself counts)
  {"dates": {"first": iso, "days": n}} -> per day: iso weekday, last day of
      month, leap flag, the date moved by -13..13 months (relativedelta)
  {"round": [[msecs, step_msecs], ...]} -> rounded seconds (ties to even)
"""
import datetime as dt
import json
import sys
from fractions import Fraction

from dateutil import rrule
from dateutil.relativedelta import relativedelta

WEEKDAYS = [rrule.MO, rrule.TU, rrule.WE, rrule.TH, rrule.FR, rrule.SA, rrule.SU]
FREQ = {"D": rrule.DAILY, "W": rrule.WEEKLY, "MD": rrule.MONTHLY, "MP": rrule.MONTHLY,
        "YM": rrule.YEARLY, "YD": rrule.YEARLY}


def day(text):
    return dt.datetime.strptime(text, "%Y-%m-%d")


def occurrences(case):
    begin, until, start = day(case["begin"]), day(case["until"]), day(case["from"])
    kw = {"dtstart": begin, "until": until, "interval": case["interval"], "wkst": rrule.MO}
    freq = case["freq"]
    if freq == "W":
        kw["byweekday"] = [WEEKDAYS[w - 1] for w in case["weekdays"]]
    elif freq == "MD":
        kw["bymonthday"] = case["monthdays"]
    elif freq == "MP":
        kw["byweekday"] = [WEEKDAYS[w - 1](n) for n, w in case["nth"]]
    elif freq == "YM":
        kw["bymonth"] = case["months"]
        kw["bymonthday"] = begin.day
    elif freq == "YD":
        kw["byyearday"] = case["yeardays"]
    keep = case.get("keep_begin", False)
    dates = [d for d in rrule.rrule(FREQ[freq], **kw) if (keep or d > begin) and d >= start]
    return sorted(d.strftime("%Y-%m-%d") for d in dates)


def date_facts(spec):
    first = dt.date.fromisoformat(spec["first"])
    out = []
    for i in range(spec["days"]):
        d = first + dt.timedelta(days=i)
        nxt = (d.replace(day=1) + relativedelta(months=1)) - dt.timedelta(days=1)
        leap = d.year % 4 == 0 and (d.year % 100 != 0 or d.year % 400 == 0)
        moved = [(d + relativedelta(months=n)).isoformat() for n in range(-13, 14)]
        out.append([d.isoweekday(), nxt.isoformat(), leap, moved])
    return out


def rounded(pairs):
    out = []
    for msecs, step in pairs:
        v = round(Fraction(msecs, 1000))
        s = round(Fraction(step, 1000))
        out.append(v if s == 0 else round(Fraction(v, s)) * s)
    return out


def main():
    request = json.load(sys.stdin)
    reply = {}
    if "rrule" in request:
        reply["rrule"] = [occurrences(c) for c in request["rrule"]]
    if "dates" in request:
        reply["dates"] = date_facts(request["dates"])
    if "round" in request:
        reply["round"] = rounded(request["round"])
    json.dump(reply, sys.stdout)


if __name__ == "__main__":
    main()
