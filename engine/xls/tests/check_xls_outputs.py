#!/usr/bin/python3
"""Reads the .xls workbooks xls_write_test kept with two independent readers:
Debian's xlrd (formatting_info=True) and LibreOffice, which converts them all
to .xlsx in one call for openpyxl. Each must show yellow exactly where
NAME.expected lists it.

usage: check_xls_outputs.py OUTPUT_FOLDER"""
import pathlib
import sys

# The output checks live in the repository's scripts/, wherever this folder sits.
root = next(p for p in pathlib.Path(__file__).resolve().parents if (p / "scripts" / "output_checks").is_dir())
sys.path.insert(0, str(root / "scripts"))
from output_checks.fills import xls_yellow_areas  # noqa: E402
from output_checks.kept_outputs import check_kept_outputs  # noqa: E402

if __name__ == "__main__":
    sys.exit(check_kept_outputs(sys.argv[1], "xls", {"xlrd": xls_yellow_areas}))
