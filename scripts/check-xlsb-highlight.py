#!/usr/bin/python3
"""Highlights .xlsb workbooks with tallowin-batch and reads every output back with
an independent reader: LibreOffice converts the originals and the outputs to .xlsx
(in one call), and openpyxl compares them. Each output must open; the cells that
show yellow in the output and not in the original must be exactly the matched
cells; no cell may lose its yellow, and every cell keeps its value.

usage: check-xlsb-highlight.py [--batch PATH] [--contains TEXT] FILE.xlsb ...

Exits 1 when any check fails, listing what failed; originals LibreOffice cannot
open are reported and skipped.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl

YELLOW = "FFFFFF00"


def yellow(cell):
    return cell.fill is not None and cell.fill.fill_type == "solid" and cell.fill.fgColor.rgb == YELLOW


def cells_of(path):
    """(sheet, coordinate) -> (value, yellow) for every cell openpyxl holds."""
    book = openpyxl.load_workbook(path)
    cells = {}
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                cells[(sheet.title, cell.coordinate)] = (cell.value, yellow(cell))
    return cells


def convert(books, folder, profile):
    """Converts the books to .xlsx in as few LibreOffice calls as it allows: a
    call ends at a file that makes LibreOffice stop, which is left out."""
    pending = list(books)
    while pending:
        subprocess.run(["libreoffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
                        "xlsx", "--outdir", folder] + pending, capture_output=True)
        done = [os.path.exists(os.path.join(folder, os.path.splitext(os.path.basename(b))[0] + ".xlsx"))
                for b in pending]
        first_missing = done.index(False) if False in done else len(pending)
        pending = [b for b, ok in zip(pending[first_missing + 1:], done[first_missing + 1:]) if not ok]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin", "tallowin-batch"))
    parser.add_argument("--contains", default="e")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tallowin-xlsb-check-")
    try:
        originals, outputs, converted = (os.path.join(work, name) for name in ("originals", "outputs", "converted"))
        for folder in (originals, outputs, converted):
            os.makedirs(folder)
        matched = {}
        for index, path in enumerate(args.files):
            name = f"{index:04d}"
            shutil.copy(path, os.path.join(originals, f"o{name}.xlsb"))
            listing = subprocess.run([args.batch, "--contains", args.contains, "--scope", "cells", "--dry-run", path],
                                     capture_output=True)
            matched[name] = set()
            for line in listing.stdout.decode("utf-8", errors="replace").splitlines():
                fields = line.split("\t")
                if len(fields) >= 3:
                    matched[name].add((fields[1], fields[2]))
            with tempfile.TemporaryDirectory() as out:
                subprocess.run([args.batch, "--contains", args.contains, "--scope", "cells", "--output", out, path],
                               capture_output=True)
                written = os.path.join(out, os.path.basename(path))
                if os.path.exists(written):
                    shutil.copy(written, os.path.join(outputs, f"h{name}.xlsb"))
        books = []
        for index in range(len(args.files)):
            books.append(os.path.join(originals, f"o{index:04d}.xlsb"))
            output = os.path.join(outputs, f"h{index:04d}.xlsb")
            if os.path.exists(output):
                books.append(output)
        convert(books, converted, os.path.join(work, "profile"))
        failed = checked = skipped = 0
        for index, path in enumerate(args.files):
            name = f"{index:04d}"
            before_path = os.path.join(converted, f"o{name}.xlsx")
            after_path = os.path.join(converted, f"h{name}.xlsx")
            try:
                before = cells_of(before_path)
            except Exception:
                skipped += 1
                print(f"{path}: skipped, LibreOffice or openpyxl cannot open the original")
                continue
            checked += 1
            problems = []
            if not os.path.exists(os.path.join(outputs, f"h{name}.xlsb")):
                problems = ["not highlighted"]
            elif not os.path.exists(after_path):
                problems = ["the output does not open in LibreOffice"]
            else:
                try:
                    after = cells_of(after_path)
                except Exception as error:
                    after = {}
                    problems = [f"openpyxl cannot read LibreOffice's copy of the output: {error}"]
            if not problems:
                turned = {key for key, (_, shown) in after.items() if shown and not before.get(key, (None, False))[1]}
                lost = {key for key, (_, shown) in before.items() if shown and not after.get(key, (None, False))[1]}
                changed = {key for key, (value, _) in before.items() if after.get(key, (None, False))[0] != value}
                shown = {key for key, (_, yellow_now) in after.items() if yellow_now}
                problems = [f"{s}!{c} matched but not yellow" for s, c in sorted(matched[name] - shown)]
                problems += [f"{s}!{c} yellow but not matched" for s, c in sorted(turned - matched[name])]
                problems += [f"{s}!{c} lost its yellow" for s, c in sorted(lost)]
                problems += [f"{s}!{c} changed its value" for s, c in sorted(changed)]
            if problems:
                failed += 1
                print(f"{path}: {len(problems)} problems")
                for problem in problems[:5]:
                    print(f"    {problem}")
            else:
                print(f"{path}: {len(matched[name])} matched cells yellow, nothing else changed")
        print(f"checked {checked} files, {failed} with problems, {skipped} skipped")
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
