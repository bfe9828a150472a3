#!/usr/bin/env python3
"""One-line changes to the source, each tried against the test suite.

  tools/mutate.py list FILE... > changes.txt
      Writes candidate changes for the given source files, one per line:
      FILE<TAB>LINE<TAB>OLD<TAB>NEW, where OLD is a piece of that line and
      NEW replaces its first occurrence there. The kinds: a comparison or an
      arithmetic or logical operator exchanged for its opposite, a numeric
      constant nudged, a call that stands alone as a statement removed.
      Lines may be edited or deleted before the list is run.

  tools/mutate.py run changes.txt [--jobs N] [--keep DIR]
      Clones the repository (its committed state) into a temporary folder,
      builds it once, then for each change: applies it, rebuilds, runs the
      test program (stopping at the first failure) and puts the file back.
      Prints each change with "killed" or "SURVIVED" and a summary; a change
      that no longer builds counts as killed by the compiler, one that makes
      the suite run ten times its usual time as killed by a hang.

Slow by nature (one rebuild and one test run per change): not part of CI.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# Operators and what each becomes. Binary operators are matched with the
# spaces the code puts around them, which leaves templates, arrows, shifts
# and unary signs alone; longer ones come first so that "<=" is not taken
# for "<".
OPERATORS = [
    (" <= ", " > "), (" >= ", " < "), (" == ", " != "), (" != ", " == "),
    (" && ", " || "), (" || ", " && "), (" += ", " -= "), (" -= ", " += "),
    (" *= ", " /= "), (" /= ", " *= "), (" < ", " >= "), (" > ", " <= "),
    (" + ", " - "), (" - ", " + "), (" * ", " / "), (" / ", " * "),
]
NUMBER = re.compile(r"(?<![\w.])(\d+\.\d*(?:e[-+]?\d+)?|\d+e[-+]?\d+|\d+)(?![\w.])")
CALL_STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:.]*(->\w+)?\s*\(.*\)\s*;\s*$")
SKIP = re.compile(r"\b(for|while|if|return|sizeof)\b")


def nudged(number):
    if re.fullmatch(r"\d+", number):
        return str(int(number) + 1)
    value = float(number)
    return repr(value * 1.001) if value != 0 else "1e-300"


def candidates(path):
    """The changes of one file: at most one operator change, one constant
    nudge and one call removal per line."""
    out = []
    with open(path) as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        code = line.split("//")[0]
        if not code.strip() or code.lstrip().startswith(("#", "*", "/*")):
            continue
        if '"' in code and code.count('"') >= 2:
            code_only = re.sub(r'"(\\.|[^"\\])*"', '""', code)
        else:
            code_only = code
        for old, new in OPERATORS:
            if old in code_only and old in line:
                out.append((path, number, old, new))
                break
        m = NUMBER.search(code_only)
        if m and m.group(1) in line and "[" not in code_only[:m.start()][-2:]:
            out.append((path, number, m.group(1), nudged(m.group(1))))
        if CALL_STATEMENT.match(code_only) and not SKIP.search(code_only):
            out.append((path, number, code.strip(), ";"))
    return out


def run(cmd, cwd, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=timeout, text=True)


def test_passes(build, jobs, timeout):
    """Runs the test program in `jobs` shards at once; False at the first
    failure of any shard, which stops the others at once."""
    program = os.path.join(build, "tests", "zoravy_tests")
    shards = []
    for k in range(jobs):
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(jobs), GTEST_SHARD_INDEX=str(k),
                   GTEST_FAIL_FAST="1")
        shards.append(subprocess.Popen([program, "--gtest_brief=1"], cwd=build, env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    ok = True
    deadline = time.monotonic() + timeout
    running = list(shards)
    while running and ok:
        time.sleep(0.05)
        for p in list(running):
            if p.poll() is not None:
                running.remove(p)
                ok = ok and p.returncode == 0
        if time.monotonic() > deadline:
            ok = False
    for p in running:
        p.kill()
        p.wait()
    return ok


def main_run(list_file, jobs, keep):
    top = run(["git", "rev-parse", "--show-toplevel"], cwd=os.getcwd()).stdout.strip()
    changes = []
    with open(list_file) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            path, number, old, new = line.split("\t")
            changes.append((path, int(number), old, new))
    work = keep or tempfile.mkdtemp(prefix="zoravy_mutate_")
    clone = os.path.join(work, "src")
    if not os.path.isdir(clone):
        subprocess.run(["git", "clone", "-q", top, clone], check=True)
    build = os.path.join(clone, "build")
    r = run(["cmake", "-S", ".", "-B", "build"], cwd=clone)
    r = run(["cmake", "--build", "build", "-j", str(jobs)], cwd=clone)
    started = time.monotonic()
    if r.returncode != 0 or not test_passes(build, jobs, 1200):
        sys.exit("the unchanged tree does not build or pass its tests")
    # A change that makes the suite hang is killed once the suite has taken
    # ten times as long as it takes unchanged.
    timeout = max(60.0, 10.0 * (time.monotonic() - started))
    survivors = []
    for path, number, old, new in changes:
        source = os.path.join(clone, path)
        with open(source) as f:
            original = f.read()
        lines = original.split("\n")
        if old not in lines[number - 1]:
            print(f"{path}:{number}: not found: {old}")
            continue
        lines[number - 1] = lines[number - 1].replace(old, new, 1)
        with open(source, "w") as f:
            f.write("\n".join(lines))
        try:
            built = run(["cmake", "--build", "build", "-j", str(jobs)], cwd=clone).returncode == 0
            killed = not built or not test_passes(build, jobs, timeout)
        finally:
            with open(source, "w") as f:
                f.write(original)
        verdict = "killed" if killed else "SURVIVED"
        print(f"{verdict:8} {path}:{number}: {old!r} -> {new!r}", flush=True)
        if not killed:
            survivors.append((path, number, old, new))
    run(["cmake", "--build", "build", "-j", str(jobs)], cwd=clone)
    print(f"\n{len(changes)} changes tried, {len(survivors)} survived")
    if not keep:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "list":
        for path in sys.argv[2:]:
            for c in candidates(path):
                print("\t".join(str(x) for x in c))
        return
    if len(sys.argv) >= 3 and sys.argv[1] == "run":
        jobs, keep = 2, None
        args = sys.argv[3:]
        while args:
            if args[0] == "--jobs":
                jobs = int(args[1])
                args = args[2:]
            elif args[0] == "--keep":
                keep = args[1]
                args = args[2:]
            else:
                sys.exit(f"unknown argument {args[0]}")
        main_run(sys.argv[2], jobs, keep)
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
