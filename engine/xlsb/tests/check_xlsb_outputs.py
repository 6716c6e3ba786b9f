#!/usr/bin/python3
"""Reads the binary workbooks xlsb_write_test wrote with an independent reader:
LibreOffice converts them all to .xlsx in one call, and openpyxl finds where
each shows yellow, which must be exactly what NAME.expected lists.

usage: check_xlsb_outputs.py OUTPUT_FOLDER YELLOW_AREAS_SCRIPT"""
import glob
import os
import sys


def main(folder, script):
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    import yellow_areas
    books = sorted(glob.glob(os.path.join(folder, "*.xlsb")))
    if not books:
        print("no outputs in", folder)
        return 1
    converted, errors = yellow_areas.libreoffice_yellow_areas(books)
    failures = 0
    for book in books:
        name = os.path.splitext(os.path.basename(book))[0]
        shown = converted[book]
        if shown is None:
            print(f"FAILED: LibreOffice did not open {name}.xlsb: {errors}")
            failures += 1
            continue
        with open(os.path.join(folder, name + ".expected")) as f:
            expected = sorted(line.strip() for line in f if line.strip())
        if shown != expected:
            print(f"FAILED: {name}: yellow on {shown}, expected on {expected}")
            failures += 1
        else:
            print(f"{name}: yellow exactly on {', '.join(shown)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
