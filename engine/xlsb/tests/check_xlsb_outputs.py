#!/usr/bin/python3
"""Reads the binary workbooks xlsb_write_test wrote with an independent reader:
LibreOffice converts them all to .xlsx in one call, and openpyxl finds where
each shows yellow, which must be exactly what NAME.expected lists.

usage: check_xlsb_outputs.py OUTPUT_FOLDER YELLOW_AREAS_SCRIPT"""
import os
import sys


def main(folder, script):
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    import yellow_areas
    return yellow_areas.check_outputs(folder, "xlsb")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
