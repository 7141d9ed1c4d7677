#!/usr/bin/python3
"""Prints what python3-icalendar reads from an iCalendar file, as JSON."""
import json
import sys

import icalendar


def main(path):
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    events = []
    for ev in cal.walk("VEVENT"):
        item = {
            "summary": str(ev.get("summary", "")),
            "description": str(ev.get("description", "")),
            "location": str(ev.get("location", "")),
            "dtstart": ev.decoded("dtstart").isoformat(),
            "dtend": ev.decoded("dtend").isoformat(),
            "alarms": [str(a.get("trigger").to_ical(), "ascii") for a in ev.walk("VALARM")],
        }
        events.append(item)
    print(json.dumps({"version": str(cal.get("version")), "events": events}, ensure_ascii=False))


if __name__ == "__main__":
    main(sys.argv[1])
