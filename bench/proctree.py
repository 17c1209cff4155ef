#!/usr/bin/env python3
# The process tree of a launched program, for the benchmark scripts: what it consists of (the UI
# process, WebKit's web and network processes, the node server), its memory, and a stop that
# leaves nothing behind. Both programs start their server in a process group of its own, so a
# signal to the program's group alone would miss the server when the program cannot stop it
# itself (killed, hung, or gone with its display and bus before the stop, which leaves its server
# to init). So the scripts start each program in a session of its own (setsid), and the stop
# collects every group of the tree and of that session, before and after the program's end.
#   proctree.py stop PID [grace seconds]     (for the shell scripts' clean-up traps)
import os
import signal
import sys
import time


def _stat_fields(pid):
    """(ppid, pgid, session) of pid, or None once it is gone (or a zombie)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
    fields = stat[stat.rfind(")") + 2:].split()
    if fields[0] in ("Z", "X"):
        return None
    return int(fields[1]), int(fields[2]), int(fields[3])


def _processes():
    """{pid: (ppid, pgid, session)} of every live process."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = _stat_fields(int(entry))
            if fields:
                found[int(entry)] = fields
    return found


def tree(root):
    """root and every live descendant, root first."""
    kids = {}
    for pid, fields in _processes().items():
        kids.setdefault(fields[0], []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(kids.get(pid, []))
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_kib(pid):
    """{"Rss": KiB, "Pss": KiB} of pid from smaps_rollup; zeros once it is gone."""
    got = {"Rss": 0, "Pss": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(":", 1)[0]
                if key in got:
                    got[key] = int(line.split()[1])
    except OSError:
        pass
    return got


def alive(pid):
    return _stat_fields(pid) is not None


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


def _groups(root):
    """The process groups of root's tree and of the session root leads, but this script's."""
    every = _processes()
    found = {every[pid][1] for pid in tree(root) if pid in every}
    found |= {pgid for _, pgid, session in every.values() if session == root}
    found.discard(os.getpgrp())
    return found


def stop(root, grace=10.0):
    """SIGTERM to root's process group (the program stops its server on it), then SIGKILL to
    every group of its tree and session still there after `grace` seconds. Reaps root when it
    is our child."""
    groups = _groups(root)
    own = os.getpgrp()
    fields = _stat_fields(root)
    if fields and fields[1] != own:
        _signal_group(fields[1], signal.SIGTERM)
    elif fields:
        try:
            os.kill(root, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.monotonic() + grace
    while time.monotonic() < end:
        try:
            if os.waitpid(root, os.WNOHANG)[0] == root:
                break
        except ChildProcessError:
            if not alive(root):
                break
        time.sleep(0.05)
    for pgid in groups | _groups(root):
        _signal_group(pgid, signal.SIGKILL)
    try:
        os.waitpid(root, 0)
    except ChildProcessError:
        pass


def exit_on_termination():
    """SIGTERM, SIGHUP and SIGINT end the script through its finally blocks, which stop what it
    launched."""
    def leave(signum, _frame):
        raise SystemExit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, leave)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "stop":
        sys.exit("usage: proctree.py stop PID [grace seconds]")
    stop(int(sys.argv[2]), float(sys.argv[3]) if len(sys.argv) > 3 else 10.0)
