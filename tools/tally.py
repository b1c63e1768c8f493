#!/usr/bin/env python3
"""How many tests one part of tools/test.sh passed and failed, from its output:
those of the last summary line of ctest or pytest in it, else the part counts
as one test, passed when it exited 0. A part that failed outside the tests it
counted (its build, say) counts one failure more.

    tools/tally.py OUTPUT_FILE EXIT_STATUS     prints "PASSED FAILED"
"""
import re
import sys


def tally(output: str, status: int) -> tuple:
    ctest = re.findall(r"tests passed, (\d+) tests failed out of (\d+)", output)
    pytest = re.findall(r"^=*\s*(.*\b(?:passed|failed|errors?)\b.*) in [\d.]+s", output, re.M)
    if ctest:
        failed, total = map(int, ctest[-1])
        passed = total - failed
    elif pytest:
        found = {word: int(n) for n, word in re.findall(r"(\d+) (passed|failed|errors?)\b", pytest[-1])}
        passed = found.get("passed", 0)
        failed = found.get("failed", 0) + found.get("error", 0) + found.get("errors", 0)
    else:
        passed, failed = (1, 0) if status == 0 else (0, 1)
    if status != 0 and failed == 0:
        failed = 1
    return passed, failed


if __name__ == "__main__":
    with open(sys.argv[1], errors="replace") as f:
        print(*tally(f.read(), int(sys.argv[2])))
