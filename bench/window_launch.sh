#!/usr/bin/env bash
# Launch to visible window: the assembled program (launch to its "window shown after" line) with
# SHELL=/bin/bash (the login-shell cost of the user's own profile included, as in real use) and
# with SHELL=/bin/sh, beside bench/bare_webkit_main (launch to the page's first painted frame) on
# the same server and page. The baseline is the bare program in the program's own rendering mode
# on this machine (it asks the program's decision, see bare_webkit_main.cpp); the bare program at
# WebKit's default compositing runs too, as a row of its own that tells what that decision saves.
# Every kind runs in turn in each round, each with a fresh temporary HOME; prints the medians, the
# ratios to the bare program, and the program's time split by its own log lines.
#   bench/window_launch.sh [build] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
top=$(cd "$(dirname "$0")/.." && pwd)
[[ $build = /* ]] || build=$top/$build
if [[ -z ${DISPLAY:-} || -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  exec "$top/scripts/with-display" "$0" "$build" "$runs"
fi
exe=$build/bundle/bin/vemo-agent
bare=$build/bench/bare_webkit_main
server_js=$top/server/desktop-server.cjs
for needed in "$exe" "$bare"; do
  [[ -x $needed ]] || { echo "missing $needed (build, then scripts/assemble-bundle)" >&2; exit 1; }
done

results=$(mktemp)
# The launch under way, in a process group of its own: stopped with everything it started (its
# server's group included) however this script ends.
current=
finish() {
  [[ -z $current ]] || python3 "$top/bench/proctree.py" stop "$current" 30
  rm -f "$results"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

# Stops the launch under way (SIGTERM to its group, as the desktop quits it; SIGKILL to every group
# of its tree that is left after the grace time) and reaps it.
stop_current() {
  python3 "$top/bench/proctree.py" stop "$current" "$1"
  wait "$current" 2>/dev/null || true
  current=
}

now_ms() { date +%s%3N; }

# A fresh HOME has no shell profile, which would make the login shell nearly free. For the bash
# launches the fresh HOME gets a profile that runs the user's own one under the user's HOME (tools
# set up there find their folders), so the login shell costs what it costs in real use.
real_home=$HOME
give_user_profile() {
  cat >"$1/.bash_profile" <<PROFILE
__bench_home=\$HOME
HOME='$real_home'
for __f in "\$HOME/.bash_profile" "\$HOME/.bash_login" "\$HOME/.profile"; do
  [ -r "\$__f" ] && { . "\$__f"; break; }
done
HOME=\$__bench_home
unset __bench_home __f
PROFILE
}

# One launch of the program: "program SHELL t0 <desktop.log lines>" on one line of $results.
launch_program() {
  local shell=$1 home log pid t0
  home=$(mktemp -d)
  [[ $shell != /bin/bash ]] || give_user_profile "$home"
  log=$home/.local/share/app.vemo.agent/logs/desktop.log
  t0=$(now_ms)
  HOME=$home SHELL=$shell setsid "$exe" >/dev/null 2>&1 &
  current=$!
  for ((t = 0; t < 600; t++)); do
    grep -q 'window shown after' "$log" 2>/dev/null && break
    sleep 0.02
  done
  stop_current 30
  printf 'program\t%s\t%s\t%s\n' "$shell" "$t0" "$(tr '\n' '\037' <"$log" 2>/dev/null)" >>"$results"
  rm -rf "$home"
}

# "visible": the baseline. "masked": the shell's reveal copied (shown at opacity 0 once loaded,
# then two animation frames), to tell WebKit's own first-frame time from the shell's. Both in the
# program's rendering mode; "default" is "visible" at WebKit's default compositing.
launch_bare() {
  local kind=$1 home t0 out reveal=$1 compositing=as-program
  if [[ $kind = default ]]; then reveal=visible compositing=webkit-default; fi
  home=$(mktemp -d)
  out=$home/result
  t0=$(now_ms)
  HOME=$home setsid "$bare" "$server_js" --reveal "$reveal" --compositing "$compositing" \
    >"$out" 2>/dev/null &
  current=$!
  wait "$current" || true
  current=
  printf 'bare\t%s\t%s\t%s\n' "$kind" "$t0" "$(cat "$out")" >>"$results"
  rm -rf "$home"
}

for ((i = 0; i < runs; i++)); do
  launch_program /bin/bash
  launch_bare visible
  launch_program /bin/sh
  launch_bare masked
  launch_bare default
done

python3 - "$results" "$runs" <<'EOF'
import datetime, os, re, statistics, sys

def epoch_ms(stamp):
    t = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ")
    return t.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000

STEPS = [  # (key, log text before " (+Nms)")
    ("server_ready", "startup timing: server ready"),
    ("built", "window built, hidden"),
    ("load_started", "page load started"),
    ("load_finished", "page load finished"),
]

def program_run(t0, text):
    lines = [l for l in text.split("\x1f") if l.strip()]
    at, offset = {}, {}
    for line in lines:
        stamp, _, message = line.partition(" ")
        if message.startswith("startup v"):
            at["startup"] = epoch_ms(stamp)
        m = re.match(r"(.*) \(\+(\d+)ms\)$", message)
        if m:
            for key, text_ in STEPS:
                if m.group(1) == text_:
                    offset[key] = int(m.group(2))
                    at[key] = epoch_ms(stamp)
            if m.group(1).startswith("main window revealed by"):
                offset["revealed"] = int(m.group(2))
                at["revealed"] = epoch_ms(stamp)
        m = re.match(r"window shown after (\d+)ms \((.*)\)$", message)
        if m:
            at["shown"], offset["mask"], offset["how"] = epoch_ms(stamp), int(m.group(1)), m.group(2)
    if not {"startup", "shown", "server_ready", "built", "load_started", "load_finished",
            "revealed"} <= at.keys():
        return None
    # The +Nms offsets count from the launch instant; each timestamped line places that instant.
    launch = statistics.median(at[k] - offset[k] for k in
                               ("server_ready", "built", "load_started", "load_finished", "revealed"))
    startup = at["startup"] - launch
    return {
        "total": at["shown"] - t0,
        "exec -> launch instant": launch - t0,
        "launch instant -> startup line": startup,
        "startup -> server ready (login shell, node, readiness)": offset["server_ready"] - startup,
        "server ready -> window built": offset["built"] - offset["server_ready"],
        "window built -> page load started": offset["load_started"] - offset["built"],
        "page load started -> finished": offset["load_finished"] - offset["load_started"],
        "page load finished -> revealed (app_ready)": offset["revealed"] - offset["load_finished"],
        "revealed -> window shown (paint mask)": offset["mask"],
        "timed_out": offset["how"] == "timed out",
    }

def bare_run(t0, text):
    values = dict(kv.split("=") for kv in text.split()[1:]) if text.startswith("bare ") else {}
    if not values or float(values.get("first_paint_ms", -1)) < 0:
        return None
    v = {k: float(x) for k, x in values.items()}
    return {
        "total": float(values["epoch_ms"]) - t0 if "epoch_ms" in values else None,
        "exec -> own start": float(values["started_epoch_ms"]) - t0,
        "own start -> server listening": v["server_listening_ms"],
        "server listening -> window built": v["window_built_ms"] - v["server_listening_ms"],
        "window built -> page load started": v["load_started_ms"] - v["window_built_ms"],
        "page load started -> finished": v["load_finished_ms"] - v["load_started_ms"],
        "page load finished -> first paint": v["first_paint_ms"] - v["load_finished_ms"],
        "show -> second animation frame": v["show_to_paint_ms"],
    }

runs = {"/bin/bash": [], "/bin/sh": [], "bare": [], "masked": [], "default": []}
modes = set()  # compositing_off of the bare program in the program's mode: 1 off, 0 WebKit's
failed = 0
for row in open(sys.argv[1], encoding="utf-8", errors="replace"):
    kind, shell, t0, text = (row.rstrip("\n").split("\t", 3) + [""])[:4]
    parsed = program_run(float(t0), text) if kind == "program" else bare_run(float(t0), text)
    if parsed is None:
        failed += 1
        last = [l for l in text.split("\x1f") if l.strip()][-1:] or ["(nothing)"]
        print(f"no measurement from {kind} {shell}: last output {last[0]!r}", file=sys.stderr)
        continue
    if kind == "bare" and shell != "default":
        modes.add(int("compositing_off=1" in text))
    runs[shell if kind == "program" else ("bare" if shell == "visible" else shell)].append(parsed)

def med(items, key):
    return statistics.median(r[key] for r in items)

print(f"launch -> window shown, {sys.argv[2]} alternating launches each, fresh HOME per launch"
      + (f" ({failed} launches gave no measurement)" if failed else ""))
if not all(runs.values()):
    sys.exit("not every kind of launch measured")
mode = ("compositing off" if modes == {1} else "WebKit's compositing" if modes == {0}
        else "the mode differed between launches")
baseline = f"bare WebKitGTK in the program's mode, {mode}, first paint"
bare_total = med(runs["bare"], "total")
default_total = med(runs["default"], "total")
summary = os.environ.get("VEMO_BENCH_SUMMARY")
print(f"  bare WebKitGTK, the program's mode ({mode}), first paint")
print(f"                                    median {bare_total:7.1f} ms  "
      f"min {min(r['total'] for r in runs['bare']):.0f}  max {max(r['total'] for r in runs['bare']):.0f}")
print(f"  bare WebKitGTK, WebKit's default compositing, first paint")
print(f"                                    median {default_total:7.1f} ms  "
      f"min {min(r['total'] for r in runs['default']):.0f}  "
      f"max {max(r['total'] for r in runs['default']):.0f}  "
      f"ratio to the program's mode {default_total / bare_total:.2f}")
for shell in ("/bin/bash", "/bin/sh"):
    items = runs[shell]
    total = med(items, "total")
    timed_out = sum(r["timed_out"] for r in items)
    print(f"  vemo-agent SHELL={shell:<10}     median {total:7.1f} ms  "
          f"min {min(r['total'] for r in items):.0f}  max {max(r['total'] for r in items):.0f}  "
          f"ratio to bare {total / bare_total:.2f}  (paint mask timed out {timed_out}/{len(items)})")
    if summary:
        what = "bash login profile" if shell == "/bin/bash" else "/bin/sh"
        with open(summary, "a") as f:
            f.write(f"launch -> window shown, SHELL {what}\t{total / bare_total:.2f}\t"
                    f"{total:.0f} ms / {bare_total:.0f} ms ({baseline});"
                    f" mask timed out {timed_out}/{len(items)}\n")
if summary:
    with open(summary, "a") as f:
        f.write(f"launch -> first paint, bare: WebKit's default compositing / the program's mode\t"
                f"{default_total / bare_total:.2f}\t{default_total:.0f} ms / {bare_total:.0f} ms"
                f" (bare WebKitGTK at WebKit's default compositing / {baseline})\n")
for shell in ("/bin/bash", "/bin/sh"):
    print(f"\nvemo-agent SHELL={shell}, median of each step (ms):")
    for key in runs[shell][0]:
        if key not in ("total", "timed_out"):
            print(f"  {key:<56} {med(runs[shell], key):7.1f}")
for kind, what in (("bare", "the program's mode"), ("default", "WebKit's default compositing")):
    print(f"\nbare WebKitGTK, {what}, median of each step (ms):")
    for key in runs[kind][0]:
        if key not in ("total", "show -> second animation frame"):
            print(f"  {key:<56} {med(runs[kind], key):7.1f}")
masked = [r["show -> second animation frame"] for r in runs["masked"]]
painted = [r["revealed -> window shown (paint mask)"] for s in ("/bin/bash", "/bin/sh")
           for r in runs[s] if not r["timed_out"]]
print("\npaint mask: masked show -> second animation frame (ms)")
print(f"  bare WebKitGTK, opacity 0 after load   median {statistics.median(masked):6.1f}  "
      f"min {min(masked):.0f}  max {max(masked):.0f}  over 300 ms: {sum(m > 300 for m in masked)}/{len(masked)}")
if painted:
    print(f"  vemo-agent, launches that painted      median {statistics.median(painted):6.1f}  "
          f"min {min(painted):.0f}  max {max(painted):.0f}  ({len(painted)} launches)")
EOF
