"""The outputs a C++ write test keeps in a folder, NAME.EXTENSION beside
NAME.expected (the yellow areas it expects, one a line, in fills' notation)."""
import glob
import os
import tempfile

from .fills import xlsx_yellow_areas
from .libreoffice import convert_to_xlsx


def check_kept_outputs(folder, extension, other_readers=None):
    """LibreOffice's conversion, and each of `other_readers` (name -> function of
    a path giving its yellow areas), must show yellow exactly where each book's
    .expected lists it. Prints a line per book and reader; gives the exit status."""
    books = sorted(glob.glob(os.path.join(folder, "*." + extension)))
    if not books:
        print("no outputs in", folder)
        return 1
    with tempfile.TemporaryDirectory() as work:
        exports, errors = convert_to_xlsx(books, work)
        converted = {book: xlsx_yellow_areas(export) for book, export in exports.items()}
    failures = 0
    for book in books:
        name = os.path.splitext(os.path.basename(book))[0]
        with open(os.path.join(folder, name + ".expected"), encoding="utf-8") as f:
            expected = sorted(line.strip() for line in f if line.strip())
        shown = {reader_name: reader(book) for reader_name, reader in (other_readers or {}).items()}
        if book in converted:
            shown["LibreOffice"] = converted[book]
        else:
            print(f"FAILED: LibreOffice did not open {name}.{extension}: {errors}")
            failures += 1
        for reader_name, areas in shown.items():
            if areas != expected:
                print(f"FAILED: {name}: {reader_name} shows yellow on {areas}, expected on {expected}")
                failures += 1
            else:
                print(f"{name}: {reader_name} shows yellow exactly on {', '.join(areas)}")
    return 1 if failures else 0
