"""The cells a tallowin-batch run matches, as its --dry-run lists them."""
import subprocess

from openpyxl.utils.cell import coordinate_to_tuple


def matched_cells(batch, contains, scope, out_folder, path):
    """{(sheet name, (row, column))}, 1-based, of the cells a run with these options matches in `path`."""
    listing = subprocess.run([batch, "--contains", contains, "--scope", scope, "--dry-run", "--output",
                              out_folder, path], capture_output=True)
    matched = set()
    for line in listing.stdout.decode("utf-8", errors="replace").splitlines():
        fields = line.split("\t")
        if len(fields) >= 3:
            matched.add((fields[1], coordinate_to_tuple(fields[2])))
    return matched
