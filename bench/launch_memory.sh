#!/usr/bin/env bash
# Memory at rest after a launch: the proportional set size (PSS, /proc/PID/smaps_rollup) of the
# UI process and of its whole process tree (web, network and server processes included), SETTLE
# seconds after the window is shown, for the assembled program (SHELL=/bin/sh, its "window shown
# after" line) and for bench/bare_webkit_main (its first painted frame) on the same server and
# page. The bare program also runs with each WebKit setting the program uses switched on alone,
# which tells what each one saves. Every kind of launch takes its turn in each round, with a
# fresh temporary HOME; prints the medians and the ratios.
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

exec python3 - "$exe" "$bare" "$top/server/desktop-server.cjs" "$runs" "$settle" <<'EOF'
import os, signal, statistics, subprocess, sys, tempfile, time, shutil

exe, bare, server_js, runs, settle = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])

def children():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(entry))
    return kids

def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0

def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"

def measure(root):
    kids, tree, todo = children(), [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(kids.get(pid, []))
    each = {}
    for pid in tree:
        name = "UI" if pid == root else comm(pid)
        each[name] = each.get(name, 0) + pss_kib(pid) / 1024
    return pss_kib(root) / 1024, sum(each.values()), len(tree), each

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
    child = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def shown():
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                return "window shown after" in f.read()
        except OSError:
            return False
    result = None
    if wait_for(shown, 30):
        time.sleep(settle)
        result = measure(child.pid)
    child.send_signal(signal.SIGTERM)
    child.wait(timeout=30)
    shutil.rmtree(home, ignore_errors=True)
    return result

def bare_run(*flags):
    home = tempfile.mkdtemp()
    out = tempfile.TemporaryFile(mode="w+")
    child = subprocess.Popen([bare, server_js, "--reveal", "visible", "--hold-ms",
                              str(int((settle + 5) * 1000)), *flags],
                             env=dict(os.environ, HOME=home), stdout=out, stderr=subprocess.DEVNULL)
    def painted():
        out.seek(0)
        return "first_paint_ms=" in out.read()
    result = None
    if wait_for(painted, 30):
        time.sleep(settle)
        result = measure(child.pid)
    child.wait(timeout=60)
    shutil.rmtree(home, ignore_errors=True)
    return result

kinds = {
    "vemo-agent": program,
    "bare": lambda: bare_run(),
    "bare --cache-model document-viewer": lambda: bare_run("--cache-model", "document-viewer"),
    "bare --memory-limit 1024": lambda: bare_run("--memory-limit", "1024"),
    "bare --no-compositing": lambda: bare_run("--no-compositing"),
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

print(f"PSS {settle:g} s after the window is shown, {runs} alternating launches each, fresh HOME per launch")
print(f"  {'':38} {'UI process':>12} {'whole tree':>12} {'processes':>10}")
for name in kinds:
    print(f"  {name:38} {med(name, 0):9.1f} MiB {med(name, 1):9.1f} MiB {med(name, 2):10.0f}")
print("\nmedian PSS of each process (MiB)")
for name in kinds:
    parts = sorted({p for r in seen[name] for p in r[3]})
    print(f"  {name:38} " + "  ".join(
        f"{p} {statistics.median(r[3].get(p, 0) for r in seen[name]):.1f}" for p in parts))
summary = os.environ.get("VEMO_BENCH_SUMMARY")
rows = [
    ("PSS of the UI process, SHELL=/bin/sh", "vemo-agent", "bare", 0),
    ("PSS of the whole process tree, SHELL=/bin/sh", "vemo-agent", "bare", 1),
]
for name in kinds:
    if name.startswith("bare --"):
        rows.append((f"PSS of the tree, bare {name[7:]}", name, "bare", 1))
print("\nratios (median against median)")
for label, subject, baseline, i in rows:
    ratio = med(subject, i) / med(baseline, i)
    print(f"  {label:58} {ratio:5.2f}  ({med(subject, i):.1f} / {med(baseline, i):.1f} MiB)")
    if summary:
        with open(summary, "a") as f:
            f.write(f"{label}\t{ratio:.2f}\t{med(subject, i):.1f} MiB / {med(baseline, i):.1f} MiB"
                    f" (bare WebKitGTK, defaults)\n")
EOF
