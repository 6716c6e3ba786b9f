"""LibreOffice's .xlsx export of workbooks (soffice headless, a private profile),
which openpyxl then reads: how LibreOffice sees formats openpyxl cannot open."""
import os
import subprocess

TIMEOUT_SECONDS = 1800


def convert_to_xlsx(paths, folder):
    """Converts the files in as few soffice calls as LibreOffice allows (a call ends
    at a file that makes it stop; that file is left out, the rest go to the next
    call). Gives ({path: its .xlsx export} for the files converted, what
    LibreOffice printed on its error stream). Work files stay in `folder`."""
    staged = os.path.join(folder, "staged")
    converted = os.path.join(folder, "converted")
    os.makedirs(staged, exist_ok=True)
    os.makedirs(converted, exist_ok=True)
    # Links of distinct names, so that files of the same name in different
    # folders do not overwrite each other's export.
    links = []
    for index, path in enumerate(paths):
        link = os.path.join(staged, f"{index:05d}{os.path.splitext(path)[1]}")
        os.symlink(os.path.abspath(path), link)
        links.append(link)

    def export_of(link):
        return os.path.join(converted, os.path.splitext(os.path.basename(link))[0] + ".xlsx")

    profile = "file://" + os.path.abspath(os.path.join(folder, "profile"))
    errors = []
    pending = links
    while pending:
        run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", "xlsx",
                              "--outdir", converted] + pending, capture_output=True, timeout=TIMEOUT_SECONDS)
        errors.append(run.stderr.decode(errors="replace"))
        done = [os.path.exists(export_of(link)) for link in pending]
        first_missing = done.index(False) if False in done else len(pending)
        pending = [link for link, ok in zip(pending[first_missing + 1:], done[first_missing + 1:]) if not ok]
    exports = {path: export_of(link) for path, link in zip(paths, links) if os.path.exists(export_of(link))}
    return exports, "".join(errors)
