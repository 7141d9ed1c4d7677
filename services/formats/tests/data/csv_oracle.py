#!/usr/bin/python3
"""Python's csv module as a second opinion.

  csv_oracle.py read FILE    prints the rows of FILE as JSON
  csv_oracle.py write FILE   writes the JSON rows read from stdin to FILE
"""
import csv
import json
import sys


def read(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        print(json.dumps(list(csv.reader(f)), ensure_ascii=False))


def write(path):
    rows = json.load(sys.stdin)
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)


if __name__ == "__main__":
    {"read": read, "write": write}[sys.argv[1]](sys.argv[2])
