"""Starts Debian's Orca for one test, with Orca's own arguments (see qv_e2e.Orca).

Three things of the installed starter script are changed, for tests only:
- its debug log is written line by line: Orca opens it with Python's default buffering, so
  what it spoke reached the file only once 8 KiB more had piled up (a key or more late);
- it looks for no other Orca: the starter refuses to run (or, with --replace, kills every
  process named orca of this user, on the whole machine) when another one runs, and tests on
  other displays run their own at the same time;
- its process keeps its own name, so that no other Orca's start finds it and kills it."""

import builtins
import runpy
import sys

ORCA = "/usr/bin/orca"


def main():
    sys.argv = [ORCA] + sys.argv[1:]
    starter = runpy.run_path(ORCA, run_name="orca_starter")
    space = starter["main"].__globals__

    def line_buffered_open(path, mode="r", *args, **kwargs):
        if "w" in mode and not args and "buffering" not in kwargs:
            kwargs["buffering"] = 1
        return builtins.open(path, mode, *args, **kwargs)

    space["open"] = line_buffered_open
    space["otherOrcas"] = lambda: []
    space["setProcessName"] = lambda name: None
    return starter["main"]()


if __name__ == "__main__":
    sys.exit(main())
