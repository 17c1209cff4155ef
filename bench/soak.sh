#!/usr/bin/env bash
# Memory over a long session: the assembled program runs for MINUTES (default 10) while its page
# calls a mix of bridge commands in a loop (bench/soak_page.js: page-built menus made, popped up
# and closed, the menu bar replaced, window, app, path and webview queries, events, clipboard text,
# images, notifications where a server answers). Every INTERVAL seconds (default 5) it samples the
# RSS and PSS of each process of the tree (UI, WebKit's web and network processes, the node
# server), and reports each one's growth in MiB per hour: the least-squares slope over the samples
# after WARM-UP seconds (default a quarter of the run, at most 120 s), when caches have filled. It
# ends with the calls the page made, and fails when the program ended before the time was up.
#
# The page is the GUI tests' fixture page (tests/fixtures/window-pages.cjs, in place of the bundled
# server): it runs the loop from its control folder, as the GUI tests drive it (VEMO_TEST_CONTROL).
# So the server process here is that fixture, not the product's server.
#   bench/soak.sh [build] [minutes] [interval seconds] [warm-up seconds]
set -euo pipefail
build=${1:-build}
minutes=${2:-10}
interval=${3:-5}
warmup=${4:-}
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $build = /* ]] || build=$top/$build
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec "$top/scripts/with-display" "$0" "$build" "$minutes" "$interval" "$warmup"
fi
[[ -x $build/bundle/bin/vemo-agent ]] || {
  echo "missing $build/bundle/bin/vemo-agent (build, then scripts/assemble-bundle)" >&2
  exit 1
}

work=$(mktemp -d)
program=
sampler=
# The program runs in a process group of its own; however this script ends, it is stopped with
# everything it started (its server's group included), and the sampler with it.
finish() {
  [[ -z $sampler ]] || kill "$sampler" 2>/dev/null || true
  [[ -z $program ]] || python3 "$top/bench/proctree.py" stop "$program" 30
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

cp -a "$build/bundle" "$work/bundle"
server=$work/bundle/lib/vemo-agent/resources/server
rm -rf "$server"
mkdir -p "$server" "$work/home" "$work/control"
cp "$top/tests/fixtures/window-pages.cjs" "$server/desktop-server.cjs"
cp "$top/bench/soak_page.js" "$work/control/initial.js"

HOME=$work/home SHELL=/bin/sh VEMO_TEST_CONTROL=$work/control \
  setsid "$work/bundle/bin/vemo-agent" >"$work/output.txt" 2>&1 &
program=$!

# In the background, so that a signal to this script stops the run at once.
python3 - "$program" "$work" "$minutes" "$interval" "$warmup" "$top/bench" <<'EOF' &
import json, os, sys, time

root, work = int(sys.argv[1]), sys.argv[2]
minutes, interval = float(sys.argv[3]), float(sys.argv[4])
warmup = float(sys.argv[5]) if sys.argv[5] else min(120.0, minutes * 60 / 4)
sys.path.insert(0, sys.argv[6])
sys.dont_write_bytecode = True  # no cache folder left in the source tree
import proctree

reports = os.path.join(work, "control", "reports.jsonl")
log = os.path.join(work, "home", ".local/share/app.vemo.agent/logs/desktop.log")

def role(pid):
    if pid == root:
        return "UI"
    name = proctree.comm(pid)
    for prefix, known in (("WebKitWeb", "web"), ("WebKitNetwork", "network"), ("node", "server")):
        if name.startswith(prefix):
            return known
    return name

def soak_reports():
    found = []
    try:
        with open(reports, encoding="utf-8", errors="replace") as f:
            for line in f:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if isinstance(entry, dict) and entry.get("event") == "soak":
                    found.append(entry)
    except OSError:
        pass
    return found

def give_up(why):
    tail = ""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            tail = "".join(f.readlines()[-15:])
    except OSError:
        pass
    sys.exit(f"soak: {why}\nlast lines of desktop.log:\n{tail}")

# The loop reports first 5 s after the page loaded and the window was shown.
end = time.monotonic() + 90
while not soak_reports():
    if time.monotonic() > end or not proctree.alive(root):
        give_up("the page's loop never reported")
    time.sleep(0.5)

start = time.monotonic()
samples = []  # (seconds since start, {role: [rss KiB, pss KiB]})
while True:
    t = time.monotonic() - start
    if not proctree.alive(root):
        give_up(f"the program ended after {t / 60:.1f} min")
    each = {}
    for pid in proctree.tree(root):
        got = proctree.memory_kib(pid)
        sums = each.setdefault(role(pid), [0, 0])
        sums[0] += got["Rss"]
        sums[1] += got["Pss"]
    samples.append((t, each))
    if t >= minutes * 60:
        break
    time.sleep(max(0.0, start + len(samples) * interval - time.monotonic()))
# The last count of calls, sent after the last sample.
time.sleep(5.5)
last = soak_reports()[-1]

def slope(points):
    """Least-squares slope of (hours, MiB)."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / sxx if sxx else 0.0

# Every sample, for a closer look: VEMO_SOAK_SAMPLES=FILE (JSON lines).
if os.environ.get("VEMO_SOAK_SAMPLES"):
    with open(os.environ["VEMO_SOAK_SAMPLES"], "w") as f:
        for t, each in samples:
            f.write(json.dumps({"t": round(t, 1), "KiB": each}) + "\n")

steady = [s for s in samples if s[0] >= warmup]
if len(steady) < 3:
    sys.exit(f"soak: {len(steady)} samples after the {warmup:g} s warm-up; run longer")
roles = ["UI", "web", "network", "server"]
roles += sorted({r for _, each in steady for r in each} - set(roles))
for _, each in steady:
    each["whole tree"] = [sum(v[0] for v in each.values()), sum(v[1] for v in each.values())]
roles.append("whole tree")

def series(name, i):
    return [(t / 3600, each.get(name, [0, 0])[i] / 1024) for t, each in steady]

print(f"soak: {minutes:g} min, {len(samples)} samples every {interval:g} s; growth from the "
      f"{len(steady)} samples after a {warmup:g} s warm-up (least-squares slope)")
# A shared page counts towards the PSS of every process that maps it, this tree's or not.
print("  (PSS also falls while other programs map the same libraries, another WebKit program"
      " starting for one; on a busy machine read RSS)")
print(f"  {'process':<12} {'RSS first':>10} {'RSS last':>10} {'RSS MiB/h':>10}"
      f" {'PSS first':>10} {'PSS last':>10} {'PSS MiB/h':>10}")
growth = {}
for name in roles:
    rss, pss = series(name, 0), series(name, 1)
    growth[name] = (slope(rss), slope(pss))
    print(f"  {name:<12} {rss[0][1]:10.1f} {rss[-1][1]:10.1f} {growth[name][0]:+10.2f}"
          f" {pss[0][1]:10.1f} {pss[-1][1]:10.1f} {growth[name][1]:+10.2f}")

counts = last.get("counts", {})
answered = sum(c.get("ok", 0) for c in counts.values())
refused = sum(c.get("err", 0) for c in counts.values())
seconds = samples[-1][0]
print(f"\ncalls over the soak: {answered} answered, {refused} refused, in {last.get('cycles', 0)}"
      f" cycles ({(answered + refused) / seconds:.0f} a second); notifications:"
      f" {last.get('notifications')}")
for command in sorted(counts):
    c = counts[command]
    refusal = f"  last refusal: {c['error']}" if c.get("err") else ""
    print(f"  {command:<44} {c.get('ok', 0):8} answered {c.get('err', 0):6} refused{refusal}")
for what, n in sorted(last.get("checks", {}).items()):
    print(f"  wrong answer {n} times: {what}")

summary = os.environ.get("VEMO_BENCH_SOAK_SUMMARY")
if summary:
    with open(summary, "a") as f:
        for name in roles:
            f.write(f"{name}\t{growth[name][0]:+.2f}\t{growth[name][1]:+.2f}\n")
        f.write(f"#\t{minutes:g} min, warm-up {warmup:g} s, {answered + refused} calls\n")
EOF
sampler=$!
wait "$sampler"
