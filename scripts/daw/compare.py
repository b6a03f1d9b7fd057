#!/usr/bin/env python3
"""Judges one format's runs in the host for scripts/daw-check.

usage: compare.py FORMAT REFERENCE FIRST ROLLED1 SECOND ROLLED2 STATUS CC STEP SESSION

REFERENCE is glimmerax-render's output for the same settings (VST 2.x entry point, exact
frames); FIRST and SECOND are the events captured after the plugin in the new session and
after reloading it ("<sample> <STATUS> <data1> <data2>"); ROLLED1/2 the transport position
where each run stopped; SESSION the saved session file. Prints one line per check and a last line "<FORMAT>: PASS|FAIL".
"""
import re
import sys

# what scripts/daw/gx_generate.lua sends into the plugin: (sample, status, data1, data2, kind)
PASS_THROUGH = [
    (4196, "90", 60, 100, "note on"),
    (4197, "B1", 7, 100, "control change"),
    (4198, "D2", 40, 0, "channel pressure"),
    (4199, "E3", 0, 64, "pitch bend"),
    (4200, "A4", 60, 30, "poly pressure"),
    (4201, "C5", 5, 0, "program change"),
    (4202, "80", 60, 0, "note off"),
]
TOLERANCE = 6  # the host rounds its beat position to 1/1920 beat: a few samples at 48 kHz


def read(path):
    events = []
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) == 4:
                events.append((int(p[0]), p[1].upper(), int(p[2]), int(p[3])))
    return events


def main():
    fmt, ref_path, p1, rolled1, p2, rolled2, status, cc, step, session = sys.argv[1:11]
    rolled1, rolled2, cc, step = int(rolled1), int(rolled2), int(cc), int(step)
    status = status.upper()
    ref, run1, run2 = read(ref_path), read(p1), read(p2)
    ok = True

    def check(cond, text):
        nonlocal ok
        print(f"  {'ok  ' if cond else 'FAIL'} {text}")
        ok = ok and cond

    def seq(events):
        return [e for e in events if e[1] == status and e[2] == cc]

    s1, s2 = seq(run1), seq(run2)
    check(len(s1) >= 100, f"{len(s1)} sequence CCs ({status} {cc}) while rolling {rolled1} samples")

    # every CC on the step grid, one per step, none missing: the n-th near the reference's n-th
    devs = []
    grid_ok = True
    for i, e in enumerate(s1):
        if i >= len(ref) or ref[i][1:] != e[1:]:
            grid_ok = False
            print(f"       event {i}: {e} but the VST 2.x build sends {ref[i] if i < len(ref) else 'nothing'}")
            break
        devs.append(e[0] - ref[i][0])
    if devs:
        lo, hi = min(devs), max(devs)
        grid_ok = grid_ok and max(-lo, hi) <= TOLERANCE
        check(grid_ok, f"same bytes as the VST 2.x build, sample times {lo:+d}..{hi:+d} from its "
                       f"(step {step}, allowed ±{TOLERANCE})")
    else:
        check(False, "no sequence CCs to compare")
    expected = sum(1 for e in ref if e[1] == status and e[2] == cc and e[0] < rolled1 - TOLERANCE)
    check(abs(len(s1) - expected) <= 1, f"{len(s1)} CCs where the VST 2.x build sends {expected} in as many samples")

    # pass-through: each message unchanged at its own sample
    passed = [p for p in PASS_THROUGH if p[:4] in run1]
    lost = [p for p in PASS_THROUGH if p[:4] not in run1]
    for p in lost:
        near = [e for e in run1 if abs(e[0] - p[0]) <= 8 and e[1] == p[1]]
        print(f"       {p[4]} {p[1]} {p[2]} {p[3]} at {p[0]}: "
              + (f"arrives as {near}" if near else "does not arrive"))
    check(not lost, f"MIDI passed through: {len(passed)} of {len(PASS_THROUGH)} messages unchanged at their samples")
    expected_through = [p[:4] for p in PASS_THROUGH]

    other1 = [e for e in run1 if not (e[1] == status and e[2] == cc) and e not in expected_through
              and abs(e[0] - 4199) > 8]
    check(not other1, f"no other events in the new session ({len(other1)})")

    # reload: the same output over the stretch both runs covered
    end = min(rolled1, rolled2) - 1024
    a = [e for e in run1 if e[0] < end]
    b = [e for e in run2 if e[0] < end]
    sa, sb = seq(a), seq(b)
    check(len(sb) >= 100 and sa == sb, f"after the reload: {len(sb)} sequence CCs, identical to the first run's "
                                      f"{len(sa)} (samples and bytes, up to sample {end})")
    check([e for e in a if e in expected_through] == [e for e in b if e in expected_through],
          "after the reload: the same messages passed through")
    other2 = [e for e in b if not (e[1] == status and e[2] == cc) and e not in expected_through
              and abs(e[0] - 4199) > 8]
    if other2:
        kinds = {}
        for e in other2:
            k = f"{e[1]}" if e[1][0] in "EDC" else f"{e[1]} CC"
            kinds[k] = kinds.get(k, 0) + 1
        at = sorted({e[0] for e in other2})
        print(f"       extra events after the reload at samples {at[:5]}{'...' if len(at) > 5 else ''}: "
              + ", ".join(f"{n} x {k}" for k, n in sorted(kinds.items())))
        print(f"       first: {other2[:4]}")
    check(not other2, f"after the reload: no other events ({len(other2)}); output identical")

    # the host's automation: every one of the plugin's parameters offered for it
    with open(session) as f:
        controls = re.findall(r'<Controllable name="Seq\d [^"]*"[^>]*>', f.read())
    fixed = [c for c in controls if "NotAutomatable" in c]
    check(len(controls) == 72 and not fixed,
          f"the host offers {len(controls) - len(fixed)} of the plugin's {len(controls)} parameters for automation")

    print(f"{fmt}: {'PASS' if ok else 'FAIL'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
