#!/usr/bin/env python3
"""What a ctest run's JUnit file (ctest --output-junit) tells beyond pass
and fail: the tests that were skipped, each with its reason, and the tests
that passed only after a retry (each retry path of the end-to-end scripts
prints one line holding "retry: ").

  ctest_report.py retries FILE   the number of retry lines in the run
  ctest_report.py list FILE...   the skipped tests with their reasons, then
                                 the retried tests with their retry lines
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

RETRY = re.compile(r"\bretry: ")


def cases(path):
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"{path}: no ctest results ({error})", file=sys.stderr)
        return []
    return root.iter("testcase")


def output(case):
    out = case.find("system-out")
    return out.text or "" if out is not None else ""


def skip_reason(case):
    """Why a test did not run: GoogleTest's text after "Skipped", or the
    last line a script printed before it left with the skip status."""
    text = output(case)
    found = re.search(r": Skipped\n(.*?)\n\[  SKIPPED \]", text, re.S)
    if found and found.group(1).strip():
        return " ".join(found.group(1).split())
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    for line in reversed(lines):
        if not line.startswith("[") and "XDG_RUNTIME_DIR" not in line:
            return line
    skipped = case.find("skipped")
    if skipped is not None and skipped.get("message"):
        return skipped.get("message")
    return "no reason given"


def skipped(case):
    return case.get("status") in ("notrun", "disabled") or case.find("skipped") is not None


def retries(case):
    return [line.strip() for line in output(case).splitlines() if RETRY.search(line)]


def main(argv):
    if len(argv) >= 3 and argv[1] == "retries":
        print(sum(len(retries(case)) for case in cases(argv[2])))
        return 0
    if len(argv) >= 3 and argv[1] == "list":
        skips, retried = [], []
        for path in argv[2:]:
            folder = os.path.basename(os.path.dirname(os.path.abspath(path)))
            for case in cases(path):
                name = f"{folder}: {case.get('name')}"
                if skipped(case):
                    skips.append(f"  {name}: {skip_reason(case)}")
                lines = retries(case)
                if lines:
                    retried.append((f"  {name}: {len(lines)}", lines))
        print(f"{len(skips)} tests skipped" + (":" if skips else ""))
        for line in skips:
            print(line)
        print(f"{len(retried)} tests passed or failed after retries" + (":" if retried else ""))
        for head, lines in retried:
            print(head)
            for line in lines:
                print(f"    {line}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
