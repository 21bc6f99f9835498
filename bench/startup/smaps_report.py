"""Where a process's memory lies, from copies of /proc/PID/smaps (measure_screens.py keeps
them with QV_BENCH_SMAPS_DIR): RSS, PSS and private pages summed per mapped file, with the
heap, the thread stacks and other anonymous memory each on a line of their own. Given two
copies, the second is set beside the first (e.g. the program hidden against the floor).

usage: smaps_report.py <smaps> [<smaps to compare with>] [--top N]
"""

import collections
import os
import sys


def read(path):
    """{mapping name: {"rss", "pss", "private", "swap"}} in KiB."""
    totals = collections.defaultdict(lambda: collections.Counter())
    name = None
    with open(path) as f:
        for line in f:
            head = line.split(None, 5)
            if len(head) >= 5 and "-" in head[0] and not head[0].endswith(":"):
                path_part = head[5].strip() if len(head) == 6 else ""
                if not path_part:
                    name = "[anonymous]"
                elif path_part.startswith("["):
                    # Thread stacks are anonymous; [heap] and [stack] are the main ones.
                    name = path_part
                else:
                    name = os.path.basename(path_part.replace(" (deleted)", ""))
                continue
            key, _, value = line.partition(":")
            figures = totals[name]
            if key == "Rss":
                figures["rss"] += int(value.split()[0])
            elif key == "Pss":
                figures["pss"] += int(value.split()[0])
            elif key in ("Private_Clean", "Private_Dirty"):
                figures["private"] += int(value.split()[0])
            elif key == "Swap":
                figures["swap"] += int(value.split()[0])
    return totals


def main():
    args = sys.argv[1:]
    top = 30
    if "--top" in args:
        at = args.index("--top")
        top = int(args[at + 1])
        del args[at:at + 2]
    first = read(args[0])
    second = read(args[1]) if len(args) > 1 else None
    names = set(first) | set(second or {})
    weight = lambda n: first[n]["pss"] - (second[n]["pss"] if second else 0)
    ranked = sorted(names, key=lambda n: -abs(weight(n)))
    columns = "%-44s %9s %9s %9s" % ("mapping (KiB)", "RSS", "PSS", "private")
    if second is not None:
        columns += " | %9s %9s %9s | %9s" % ("RSS", "PSS", "private", "PSS diff")
    print(columns)
    for name in ranked[:top]:
        a = first[name]
        line = "%-44s %9d %9d %9d" % (name[:44], a["rss"], a["pss"], a["private"])
        if second is not None:
            b = second[name]
            line += " | %9d %9d %9d | %+9d" % (b["rss"], b["pss"], b["private"], weight(name))
        print(line)
    total = lambda t, k: sum(v[k] for v in t.values())
    line = "%-44s %9d %9d %9d" % ("total", total(first, "rss"), total(first, "pss"),
                                   total(first, "private"))
    if second is not None:
        line += " | %9d %9d %9d | %+9d" % (total(second, "rss"), total(second, "pss"),
                                           total(second, "private"),
                                           total(first, "pss") - total(second, "pss"))
    print(line)


if __name__ == "__main__":
    main()
