#!/usr/bin/env bash
# The table of mutants: each line of tests/mutants.tsv removes one defence of
# the user's data (a check of a damaged or hostile input, of a failing disk, of
# a second run or a signal) from a copy of the tree; the tests that concern it
# must then fail. The copy is built once, then each mutant is applied, built
# incrementally (the mutant before it undone in the same build), and its tests
# run. Each line is reported caught, not caught, stale (its text no longer
# stands once in its file) or not built; anything but caught fails the script.
#
# tests/mutants.tsv: one line a change, tab-separated:
#     name  file  text-as-it-stands  text-with-the-defence-removed  tests(ctest -R)  what-it-removes
# A text must stand once in its file; "\n" in it stands for a line break.
# Consecutive lines of one name are one mutant (a defence kept in two places);
# its first line's tests and words count. Lines starting with "#" and empty
# lines are skipped.
#
# Usage: bash scripts/mutants.sh [NAME-PATTERN]   (copy and build in build-mutants/,
#                                                   or $CFC_MUTANTS_DIR; needs the setup done)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${CFC_MUTANTS_DIR:-$root/build-mutants}"
only="${1:-}"
start=$SECONDS

# The tree as it stands (tracked and new files, not what git ignores) in the
# copy: a file whose bytes differ is copied with its time, so that the build
# redoes only what changed since the last run.
(cd "$root" && git ls-files -z --cached --others --exclude-standard) | python3 -c '
import os, shutil, sys
root, copy = sys.argv[1], sys.argv[2]
for name in sys.stdin.buffer.read().decode().split("\0"):
    source, target = os.path.join(root, name), os.path.join(copy, name)
    if not name or not os.path.isfile(source):
        continue
    if os.path.isfile(target) and open(source, "rb").read() == open(target, "rb").read():
        continue
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copy2(source, target)
' "$root" "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$work/build" >/dev/null
echo "mutants: the copy built in $((SECONDS - start)) s"

python3 - "$root/tests/mutants.tsv" "$work" "$only" <<'PY'
import subprocess, sys, time, os, re

table, work, only = sys.argv[1], sys.argv[2], sys.argv[3]
src, build = os.path.join(work, "src"), os.path.join(work, "build")
mutants = []   # [name, [(file, before, after)], tests, removes]
for number, line in enumerate(open(table, encoding="utf-8"), 1):
    line = line.rstrip("\n")
    if not line.strip() or line.startswith("#"):
        continue
    fields = line.split("\t")
    if len(fields) != 6:
        sys.exit(f"mutants.tsv:{number}: {len(fields)} fields, 6 wanted")
    name, file, before, after, tests, removes = fields
    change = (file, before.replace("\\n", "\n"), after.replace("\\n", "\n"))
    if mutants and mutants[-1][0] == name:
        mutants[-1][1].append(change)
    elif not only or re.search(only, name):
        mutants.append([name, [change], tests, removes])

def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()

def write(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)

def report(name, verdict, seconds, detail):
    results.append((name, verdict))
    print(f"  {name:<34} {verdict:<10} {seconds:5.1f} s  {detail}", flush=True)

results, undo = [], {}   # undo: path -> original text of the mutant in place
for name, changes, tests, removes in mutants:
    began = time.time()
    for path, text in undo.items():
        write(path, text)
    undo = {}
    texts = {}
    for file, before, after in changes:
        path = os.path.join(src, file)
        texts.setdefault(path, read(path) if os.path.exists(path) else "")
    stale = [f"{file}: the text stands {texts[os.path.join(src, file)].count(before)} times"
             for file, before, after in changes if texts[os.path.join(src, file)].count(before) != 1]
    if stale:
        report(name, "STALE", 0.0, "; ".join(stale))
        continue
    mutated = dict(texts)
    for file, before, after in changes:
        path = os.path.join(src, file)
        mutated[path] = mutated[path].replace(before, after)
    for path, text in mutated.items():
        write(path, text)
    undo = texts
    built = subprocess.run(["ninja", "-C", build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode != 0:
        report(name, "NOT BUILT", time.time() - began, " ".join(built.stdout.strip().splitlines()[-2:]))
        continue
    # A mutant may make a test wait for ever: a minute is enough for any.
    ran = subprocess.run(["ctest", "--test-dir", build, "-R", tests, "-j2", "--timeout", "60"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    count = re.search(r"out of (\d+)", ran.stdout)
    if count is None or count.group(1) == "0":
        report(name, "NO TESTS", time.time() - began, tests)
    elif ran.returncode != 0:
        failed = re.findall(r"\d+ - (\S+) \(", ran.stdout)
        report(name, "caught", time.time() - began, ", ".join(failed[:2]))
    else:
        report(name, "NOT CAUGHT", time.time() - began, removes)
for path, text in undo.items():
    write(path, text)
if undo:
    subprocess.run(["ninja", "-C", build], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

bad = [r for r in results if r[1] != "caught"]
print(f"mutants: {len(results)} in the table, {len(results) - len(bad)} caught, {len(bad)} not caught, stale or not built")
sys.exit(1 if bad else 0)
PY
echo "mutants: $((SECONDS - start)) s in all"
