#!/usr/bin/python3
"""Prints where an .xlsx workbook shows the highlight's yellow, as openpyxl reads
it: one line per yellow thing, "Sheet!5:5" for a row format, "Sheet!B:B" for a
column format and "Sheet!B5" for a cell, sorted."""
import pathlib
import sys

# The output checks live in the repository's scripts/, wherever this folder sits.
root = next(p for p in pathlib.Path(__file__).resolve().parents if (p / "scripts" / "output_checks").is_dir())
sys.path.insert(0, str(root / "scripts"))
from output_checks.fills import xlsx_yellow_areas  # noqa: E402

if __name__ == "__main__":
    print("\n".join(xlsx_yellow_areas(sys.argv[1])))
