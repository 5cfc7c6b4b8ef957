#!/usr/bin/env python3
"""Counts of a ctest JUnit file (ctest --output-junit).

Prints "PASSED FAILED SKIPPED" on the first line, then one line per failed
test: "name (status: message)". ctest writes a test that could not start
(a missing executable, a failed fixture) as "notrun" with a <skipped>
element, like a test that skipped itself; only the skips that ctest itself
counts as skips (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION, DISABLED) are
skips here, every other "notrun" is a failure, as in ctest's own exit code.
Exits 2 when the file cannot be read as JUnit.
"""
import sys
import xml.etree.ElementTree as ET


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"junit_counts: {path}: {error}", file=sys.stderr)
        return 2
    if root.tag not in ("testsuite", "testsuites"):
        print(f"junit_counts: {path}: not a JUnit file (root <{root.tag}>)", file=sys.stderr)
        return 2
    passed, skipped, failed = 0, 0, []
    for case in root.iter("testcase"):
        status = case.get("status", "")
        detail = case.find("failure")
        if detail is None:
            detail = case.find("skipped")
        message = detail.get("message", "") if detail is not None else ""
        if status == "run" and detail is None:
            passed += 1
        elif status == "disabled" or (status == "notrun" and message.startswith("SKIP_")):
            skipped += 1
        else:
            failed.append(f"{case.get('name', '?')} ({status}{': ' + message if message else ''})")
    print(passed, len(failed), skipped)
    for line in failed:
        print(line)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: junit_counts.py FILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
