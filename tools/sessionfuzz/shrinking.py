"""Shrinking a session that shows a violation: the run's length, then its key
presses (delta debugging), then its starting files."""

from promises import play
from sessions import session_start_data


def ddmin(items, test, budget):
    """A smallest-found sublist of items for which test holds (test(items)
    is known to hold).  budget[0] counts down the runs allowed."""
    n = 2
    while len(items) >= 2 and budget[0] > 0:
        chunk = max(1, len(items) // n)
        reduced = False
        for i in range(0, len(items), chunk):
            if budget[0] <= 0:
                break
            rest = items[:i] + items[i + chunk:]
            budget[0] -= 1
            if rest and test(rest):
                items = rest
                n = max(n - 1, 2)
                reduced = True
                break
        if not reduced:
            if chunk == 1:
                break
            n = min(len(items), n * 2)
    return items


def shrink(sim, tree, case, kind, known, runs):
    budget = [runs]

    def shows(c):
        _, v = play(sim, tree, c, "shrink", known)
        return any(x.kind == kind for x in v)

    case = dict(case)
    holds = [h for h in case["holds"] if h.start < case["frames"]]
    case["holds"] = holds

    # The run's length first: the violation's frame bounds it.
    lo, hi = 1, case["frames"]
    while hi - lo > 8 and budget[0] > 0:
        mid = (lo + hi) // 2
        budget[0] -= 1
        c = dict(case, frames=mid, holds=[h for h in holds if h.start < mid])
        if shows(c):
            hi = mid
        else:
            lo = mid
    case["frames"] = hi
    case["holds"] = [h for h in holds if h.start < hi]

    # Then the key presses: a chord's two holds go together.
    groups = {}
    for h in case["holds"]:
        groups.setdefault(("c", h.chord) if h.chord else ("h", id(h)), []).append(h)
    units = list(groups.values())
    units = ddmin(units, lambda u: shows(dict(case, holds=[h for g in u for h in g])), budget)
    case["holds"] = [h for g in units for h in g]

    # Then the starting files.
    start = case["start"]
    for kind_of, names in (("slots", list(start["slots"])), ("entries", list(start["entries"]))):
        for name in names:
            if budget[0] <= 0:
                break
            trial = session_start_data(start)
            del trial[kind_of][name]
            budget[0] -= 1
            if shows(dict(case, start=trial)):
                start = trial
    case["start"] = start
    return case

