#!/usr/bin/env bash
# Memory at rest after a launch: the proportional set size (PSS, /proc/PID/smaps_rollup) of the
# UI process and of its whole process tree (web, network and server processes included), SETTLE
# seconds after the window is shown, for the assembled program (SHELL=/bin/sh, its "window shown
# after" line) and for bench/bare_webkit_main (its first painted frame) on the same server and
# page. The baseline is the bare program in the program's own rendering mode on this machine (it
# asks the program's decision, see bare_webkit_main.cpp). The bare program at WebKit's default
# compositing is a row of its own, which tells what that decision saves, and so is the bare
# program with each other WebKit setting the program uses switched on alone. Every kind of launch
# takes its turn in each round, with a fresh temporary HOME; prints the medians and the ratios.
#   bench/launch_memory.sh [build] [runs] [settle seconds]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
settle=${3:-4}
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $build = /* ]] || build=$top/$build
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec "$top/scripts/with-display" "$0" "$build" "$runs" "$settle"
fi
exe=$build/bundle/bin/vemo-agent
bare=$build/bench/bare_webkit_main
for needed in "$exe" "$bare"; do
  [[ -x $needed ]] || { echo "missing $needed (build, then scripts/assemble-bundle)" >&2; exit 1; }
done

# Each launch runs in a process group of its own; Python stops every one it started on its way
# out, interrupted or not (proctree.stop, in a finally).
exec python3 - "$exe" "$bare" "$top/server/desktop-server.cjs" "$runs" "$settle" "$top/bench" <<'EOF'
import os, statistics, subprocess, sys, tempfile, time, shutil

exe, bare, server_js, runs, settle = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
sys.path.insert(0, sys.argv[6])
sys.dont_write_bytecode = True  # no cache folder left in the source tree
import proctree
proctree.exit_on_termination()

def measure(root):
    pids = proctree.tree(root)
    each = {}
    for pid in pids:
        name = "UI" if pid == root else proctree.comm(pid)
        each[name] = each.get(name, 0) + proctree.memory_kib(pid)["Pss"] / 1024
    return each["UI"], sum(each.values()), len(pids), each

def wait_for(check, limit):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.02)
    return False

def program():
    home = tempfile.mkdtemp()
    log = os.path.join(home, ".local/share/app.vemo.agent/logs/desktop.log")
    env = dict(os.environ, HOME=home, SHELL="/bin/sh")
    child = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    def shown():
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                return "window shown after" in f.read()
        except OSError:
            return False
    try:
        if wait_for(shown, 30):
            time.sleep(settle)
            return measure(child.pid)
        return None
    finally:
        # SIGTERM is the desktop's quit: the program stops its server's group itself.
        proctree.stop(child.pid, 30)
        shutil.rmtree(home, ignore_errors=True)

# Whether the bare program in the program's mode painted without compositing (1) or not (0).
modes = set()

def bare_run(*flags):
    home = tempfile.mkdtemp()
    out = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen([bare, server_js, "--reveal", "visible", "--hold-ms",
                              str(int((settle + 5) * 1000)), *flags],
                             env=dict(os.environ, HOME=home), stdout=out, stderr=subprocess.DEVNULL,
                             start_new_session=True)
    def painted():
        out.seek(0)
        return "first_paint_ms=" in out.read()
    try:
        if not wait_for(painted, 30):
            return None
        time.sleep(settle)
        result = measure(child.pid)
        out.seek(0)
        if "as-program" in flags:
            modes.add(int("compositing_off=1" in out.read()))
        child.wait(timeout=60)
        return result
    finally:
        proctree.stop(child.pid, 10)
        shutil.rmtree(home, ignore_errors=True)

kinds = {
    "vemo-agent": program,
    "bare": lambda: bare_run("--compositing", "as-program"),
    "bare --compositing webkit-default": lambda: bare_run("--compositing", "webkit-default"),
    "bare --cache-model document-viewer": lambda: bare_run("--cache-model", "document-viewer"),
    "bare --memory-limit 1024": lambda: bare_run("--memory-limit", "1024"),
}
seen = {k: [] for k in kinds}
for _ in range(runs):
    for name, launch in kinds.items():
        got = launch()
        if got:
            seen[name].append(got)
        else:
            print(f"no measurement from {name}", file=sys.stderr)
if not all(seen.values()):
    sys.exit("not every kind of launch measured")

def med(name, i):
    return statistics.median(r[i] for r in seen[name])

mode = ("compositing off" if modes == {1} else "WebKit's compositing" if modes == {0}
        else "the mode differed between launches")
print(f"PSS {settle:g} s after the window is shown, {runs} alternating launches each, fresh HOME per launch")
print(f"  baseline \"bare\": bare WebKitGTK in the program's rendering mode on this machine ({mode})")
print(f"  {'':38} {'UI process':>12} {'whole tree':>12} {'processes':>10}")
for name in kinds:
    print(f"  {name:38} {med(name, 0):9.1f} MiB {med(name, 1):9.1f} MiB {med(name, 2):10.0f}")
print("\nmedian PSS of each process (MiB)")
for name in kinds:
    parts = sorted({p for r in seen[name] for p in r[3]})
    print(f"  {name:38} " + "  ".join(
        f"{p} {statistics.median(r[3].get(p, 0) for r in seen[name]):.1f}" for p in parts))

baseline = f"bare WebKitGTK in the program's mode, {mode}"
default = "bare WebKitGTK at WebKit's default compositing"
rows = [  # label, subject, baseline, 0 UI / 1 tree, what the baseline was
    ("PSS of the UI process, SHELL=/bin/sh", "vemo-agent", "bare", 0, baseline),
    ("PSS of the whole process tree, SHELL=/bin/sh", "vemo-agent", "bare", 1, baseline),
    ("PSS of the UI process, bare: WebKit's default compositing / the program's mode",
     "bare --compositing webkit-default", "bare", 0, f"{default} / {baseline}"),
    ("PSS of the tree, bare: WebKit's default compositing / the program's mode",
     "bare --compositing webkit-default", "bare", 1, f"{default} / {baseline}"),
    ("PSS of the tree, bare + DOCUMENT_VIEWER cache model", "bare --cache-model document-viewer",
     "bare", 1, baseline),
    ("PSS of the tree, bare + 1 GiB memory limit", "bare --memory-limit 1024", "bare", 1, baseline),
]
summary = os.environ.get("VEMO_BENCH_SUMMARY")
print("\nratios (median against median)")
for label, subject, base, i, against in rows:
    ratio = med(subject, i) / med(base, i)
    print(f"  {label:80} {ratio:5.2f}  ({med(subject, i):.1f} / {med(base, i):.1f} MiB)")
    if summary:
        with open(summary, "a") as f:
            f.write(f"{label}\t{ratio:.2f}\t{med(subject, i):.1f} MiB / {med(base, i):.1f} MiB"
                    f" ({against})\n")
EOF
