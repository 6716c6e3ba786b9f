"""The cells a tallowin-batch run matches, and the run itself."""
import os
import subprocess

from openpyxl.utils.cell import coordinate_to_tuple


def matched_cells(batch, contains, scope, path):
    """{(sheet name, (row, column))}, 1-based, of the cells a run with these options matches in `path`,
    as its --dry-run lists them."""
    listing = subprocess.run([batch, "--contains", contains, "--scope", scope, "--dry-run", path],
                             capture_output=True)
    matched = set()
    for line in listing.stdout.decode("utf-8", errors="replace").splitlines():
        fields = line.split("\t")
        if len(fields) >= 3:
            matched.add((fields[1], coordinate_to_tuple(fields[2])))
    return matched


def highlight(batch, contains, scope, path, out_folder):
    """Highlights `path` into `out_folder`: (the output, None), or (None, why) when
    the run wrote none. A run that reports a failed step (a match on a hidden
    sheet, which cannot be selected) still writes its output."""
    run = subprocess.run([batch, "--contains", contains, "--scope", scope, "--output", out_folder, path],
                         capture_output=True)
    output = os.path.join(out_folder, os.path.basename(path))
    if not os.path.exists(output):
        return None, run.stderr.decode(errors="replace").strip()
    return output, None
