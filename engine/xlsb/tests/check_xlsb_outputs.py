#!/usr/bin/python3
"""Reads the binary workbooks xlsb_write_test wrote with an independent reader:
LibreOffice converts them all to .xlsx in one call, and openpyxl finds where
each shows yellow, which must be exactly what NAME.expected lists.

usage: check_xlsb_outputs.py OUTPUT_FOLDER"""
import pathlib
import sys

# The output checks live in the repository's scripts/, wherever this folder sits.
root = next(p for p in pathlib.Path(__file__).resolve().parents if (p / "scripts" / "output_checks").is_dir())
sys.path.insert(0, str(root / "scripts"))
from output_checks.kept_outputs import check_kept_outputs  # noqa: E402

if __name__ == "__main__":
    sys.exit(check_kept_outputs(sys.argv[1], "xlsb"))
