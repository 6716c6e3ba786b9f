#!/usr/bin/python3
"""Checks that the man pages (and the bash completion) name exactly the long
options that the programs' --help names:
check_options.py --program PROGRAM DOCUMENT... [--program PROGRAM DOCUMENT...]
"""
import re
import subprocess
import sys

LONG_OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")


def options_in(text):
    # roff writes a dash that must stay a dash as "\-".
    return set(LONG_OPTION.findall(text.replace("\\-", "-")))


def main():
    checks, program = {}, None
    args = sys.argv[1:]
    while args:
        arg = args.pop(0)
        if arg == "--program":
            program = args.pop(0)
            checks[program] = []
        elif program is None:
            sys.exit(__doc__)
        else:
            checks[program].append(arg)

    failures = 0
    for program, documents in checks.items():
        shown = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
        expected = options_in(shown)
        if not expected:
            print(f"{program} --help names no option")
            failures += 1
        for document in documents:
            with open(document, encoding="utf-8") as f:
                found = options_in(f.read())
            for option in sorted(expected - found):
                print(f"{document}: lacks {option}, which {program} --help names")
                failures += 1
            for option in sorted(found - expected):
                print(f"{document}: names {option}, which {program} --help does not")
                failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
