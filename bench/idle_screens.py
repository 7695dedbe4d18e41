#!/usr/bin/env python3
"""CPU and memory of the real program at rest, under a private Xvfb (1400x900, no window manager).

For each build, alternating between them run by run (a fresh data folder every time):
  - the sign-in screen shown and idle (its animated backdrop running): CPU to 10 s and
    to 30 s after the first window showed, RSS and PSS at 30 s;
  - signed in against a local lumeko-test-server (the build's end-to-end copy of the
    program, which has the server's endpoint built in) as a returning account: its
    settings say the tour was closed and this version's notes were seen, the look is
    the default one (landscape and fox). The home screen at rest: CPU to 60 s after
    the first window showed, RSS and PSS at 60 s; then, unless --no-asleep, the CPU
    from 4 to 5 minutes (the fox asleep) and, with --ten-minutes, RSS and PSS at
    10 minutes;
  - an open group chat holding 50 posts, at rest: CPU over --measure seconds after
    --settle seconds, RSS and PSS then;
  - the time from the start to the first window.
CPU is all threads' CPU time over wall time, in % of one core. Prints the medians
per build and the ratio of each build to the first one.

  bench/idle_screens.py [--runs 3] [--baseline BUILD] [--no-asleep] [--ten-minutes]
                        [--measure 10] [--settle 10] [--only sign-in,home,chat]
                        BUILD [BUILD ...]

BUILD is a build folder (holding src/app/lumeko, tests/lumeko_desktop_e2e_program,
tests/server/lumeko-test-server and e2e-desktop-server/server.key), optionally
named: "main=/path/to/build". --baseline adds a build measured after each of the
others in every run (e.g. a clean build of an older commit); a build without the
end-to-end program measures the sign-in screen only. Run by hand; nothing here is
asserted.
"""

import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

W, H = 1136, 754  # the program's first window
SCREEN = "1400x900x24"
BACKGROUND = (0x11, 0x17, 0x24)
ACCENT = (0x74, 0xAD, 0xFF)
TICKS = os.sysconf("SC_CLK_TCK")
VERSION = "1.0.4"  # the program's version: its start-up notes count as seen
POSTS = 50


class Build:
    def __init__(self, spec):
        name, _, path = spec.rpartition("=")
        self.path = os.path.abspath(path)
        self.name = name or os.path.basename(os.path.dirname(self.path)) or self.path
        self.program = os.path.join(self.path, "src/app/lumeko")
        self.e2e_program = os.path.join(self.path, "tests/lumeko_desktop_e2e_program")
        self.server = os.path.join(self.path, "tests/server/lumeko-test-server")
        self.server_key = os.path.join(self.path, "e2e-desktop-server/server.key")
        header = os.path.join(self.path, "e2e-desktop-endpoint/lumeko_build/endpoint.h")
        self.port = self.server_static = None
        if os.path.exists(header):
            m = re.search(r"127\.0\.0\.1:(\d+)#([0-9a-fA-F]+)", open(header).read())
            if m:
                self.port, self.server_static = m.group(1), m.group(2)
        if not os.path.exists(self.server):
            found = shutil.which("lumeko-test-server", path=os.path.join(self.path, "tests/server"))
            self.server = found or self.server

    def can_sign_in(self):
        return all(os.path.exists(p) for p in (self.e2e_program, self.server, self.server_key)) \
            and self.port is not None


class Processes:
    """Children of one run; all of them end with it."""

    def __init__(self):
        self.children = []

    def start(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env, start_new_session=True, **kw)
        self.children.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.children):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for p in reversed(self.children):
            try:
                p.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        self.children.clear()


def wait_until(cond, limit=60.0, step=0.1):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        v = cond()
        if v:
            return v
        time.sleep(step)
    return cond()


def shell(display, cmd, timeout=20):
    env = dict(os.environ, DISPLAY=display)
    try:
        r = subprocess.run(["/bin/sh", "-c", cmd], env=env, capture_output=True, text=True,
                           timeout=timeout)
        return r.stdout.strip()
    except subprocess.TimeoutExpired:
        return ""


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime (all threads)


def memory_mib(pid):
    """RSS and PSS of the process, MiB."""
    rss = pss = float("nan")
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    rss = int(line.split()[1]) / 1024
                elif line.startswith("Pss:"):
                    pss = int(line.split()[1]) / 1024
    except OSError:
        pass
    return rss, pss


class Clock:
    """CPU of one process counted from a starting moment (the first window)."""

    def __init__(self, pid):
        self.pid = pid
        self.cpu0, self.t0 = cpu_seconds(pid), time.monotonic()

    def since_start(self):
        return time.monotonic() - self.t0

    def sleep_until(self, seconds):
        time.sleep(max(0.0, seconds - self.since_start()))

    def share_to(self, seconds):
        """CPU per second from the start to the given moment."""
        self.sleep_until(seconds)
        return (cpu_seconds(self.pid) - self.cpu0) / self.since_start()

    def share_between(self, start, end):
        self.sleep_until(start)
        c0, t0 = cpu_seconds(self.pid), time.monotonic()
        self.sleep_until(end)
        return (cpu_seconds(self.pid) - c0) / (time.monotonic() - t0)


class Display:
    """A private Xvfb without a window manager: the pointer gives the focus."""

    def __init__(self, procs):
        r, w = os.pipe()
        self.xvfb = procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", SCREEN,
                                 "-nolisten", "tcp"], pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.name = ":" + number.decode().strip()

    def main_window(self):
        return shell(self.name, "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
                     f"xdotool getwindowgeometry --shell $w | grep -q 'WIDTH={W}' && echo $w; "
                     "done | head -n1")

    def pixel(self, window, x, y):
        s = shell(self.name, f"import -window {window} -crop 1x1+{int(x)}+{int(y)} -depth 8 "
                  "txt:- | tail -n1")
        m = re.search(r"\((\d+),(\d+),(\d+)", s)
        return tuple(int(v) for v in m.groups()) if m else None

    def focus(self, window):
        shell(self.name, f"xdotool mousemove --window {window} {W // 2} {H // 2} "
              f"windowfocus {window}")

    def click(self, window, x, y):
        shell(self.name, f"xdotool mousemove --window {window} {int(x)} {int(y)} click 1")
        time.sleep(0.25)

    def type(self, text):
        shell(self.name, f"xdotool type --delay 20 -- '{text}'")
        time.sleep(0.2)

    def key(self, name):
        shell(self.name, f"xdotool key {name}")


def program_env(display, home):
    return dict(os.environ, DISPLAY=display, HOME=home, LOCALAPPDATA=home,
                XDG_CONFIG_HOME=os.path.join(home, ".config"))


def start_program(procs, d, argv, home):
    """Starts the program; its first window and the seconds it took to show, or None."""
    started = time.monotonic()
    app = procs.start(argv, env=program_env(d.name, home), stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL)
    window = wait_until(d.main_window, 30, step=0.01)
    if not window:
        return None
    return app, window, time.monotonic() - started


def sign_in_screen_run(build, args):
    procs = Processes()
    home = tempfile.mkdtemp(prefix="lumeko-bench-")
    try:
        d = Display(procs)
        shown = start_program(procs, d, [build.program], home)
        if not shown:
            return None
        app, window, first_window = shown
        clock = Clock(app.pid)
        d.focus(window)
        row = {"first_window": first_window, "sign_in_cpu_10": clock.share_to(10),
               "sign_in_cpu_30": clock.share_to(30)}
        row["sign_in_rss"], row["sign_in_pss"] = memory_mib(app.pid)
        return row
    finally:
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


def returning_account(build, home, name):
    """Settings of an account that signed in here before: tour closed, notes of this
    version seen, everything else (the look included) at its defaults."""
    folder = os.path.join(home, "Lumeko", "online")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{build.server_static}-{name.encode().hex()}.json")
    with open(path, "w") as f:
        json.dump({"tour_seen": True, "last_version": VERSION}, f)


def sign_in(build, procs, d, home):
    """Starts the server and the program and signs in as "anna"; the program, its
    window and the CPU clock started at its first window, or None."""
    state = os.path.join(home, "server")
    os.makedirs(state)
    shutil.copy(build.server_key, os.path.join(state, "server.key"))
    seed, rooms = os.path.join(home, "seed.json"), os.path.join(home, "rooms.json")
    with open(seed, "w") as f:
        json.dump([{"name": "anna", "password": "anna-password"}], f)
    with open(rooms, "w") as f:
        json.dump([{"room": "g:bench", "members": ["anna"], "channels": ["general"]}], f)
    server = procs.start([build.server, "--listen", f"127.0.0.1:{build.port}", "--state",
                          state, "--seed", seed, "--rooms", rooms], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    if not server.stdout.readline().startswith("endpoint "):
        print("the test server did not start", file=sys.stderr)
        return None
    returning_account(build, home, "anna")
    shown = start_program(procs, d, [build.e2e_program], home)
    if not shown:
        return None
    app, window, _ = shown
    clock = Clock(app.pid)
    d.focus(window)
    if not wait_until(lambda: d.pixel(window, W - 20, 700) == BACKGROUND, 30):
        return None
    c = min(max(0.443 * W, 425.0), 530.0)
    x0, y0 = (W - c + W - 350) / 2, (H + 37) / 2 - 414 / 2
    d.click(window, x0 + 175, y0 + 171)
    d.type("anna")
    d.click(window, x0 + 150, y0 + 232)
    d.type("anna-password")
    d.click(window, x0 + 175, y0 + 414 - 44)
    # The rules of this computer's first sign-in, then the home page: the direct
    # chats tab and the card's "Новый чат" button in the accent colour.
    w = min(W - 80, 690.0)
    rx = W / 2 - w / 2
    home_shown = lambda: d.pixel(window, 36, 70) == ACCENT and d.pixel(window, 660, 545) == ACCENT
    rules = lambda: d.pixel(window, rx + w - 20, H - 30) == ACCENT
    if not wait_until(lambda: home_shown() or rules(), 30):
        return None
    if not home_shown():
        d.click(window, rx + w - 155, H - 44)
    if not wait_until(home_shown, 30):
        print("the home page did not show", file=sys.stderr)
        return None
    # The pointer rests over the empty part of the window, as a user's would.
    shell(d.name, f"xdotool mousemove --window {window} 1000 300")
    return app, window, clock


def home_run(build, args):
    procs = Processes()
    home = tempfile.mkdtemp(prefix="lumeko-bench-")
    try:
        d = Display(procs)
        signed = sign_in(build, procs, d, home)
        if not signed:
            return None
        app, _, clock = signed
        row = {"home_cpu_60": clock.share_to(60)}
        row["home_rss_60"], row["home_pss_60"] = memory_mib(app.pid)
        if not args.no_asleep:
            row["home_cpu_asleep"] = clock.share_between(240, 300)
            row["home_rss_300"], row["home_pss_300"] = memory_mib(app.pid)
        if args.ten_minutes:
            clock.sleep_until(600)
            row["home_rss_600"], row["home_pss_600"] = memory_mib(app.pid)
        return row
    finally:
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


def chat_run(build, args):
    procs = Processes()
    home = tempfile.mkdtemp(prefix="lumeko-bench-")
    try:
        d = Display(procs)
        signed = sign_in(build, procs, d, home)
        if not signed:
            return None
        app, window, _ = signed
        d.click(window, 36, 150)  # the groups tab
        d.click(window, 160, 220)  # its only chat
        d.click(window, 700, 698)  # the composer
        for i in range(POSTS):
            d.type(f"post {i + 1} of {POSTS}")
            d.key("Return")
        shell(d.name, f"xdotool mousemove --window {window} 700 400")
        time.sleep(args.settle)
        clock = Clock(app.pid)
        row = {"chat_cpu": clock.share_to(args.measure)}
        row["chat_rss"], row["chat_pss"] = memory_mib(app.pid)
        return row
    finally:
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


LABELS = {
    "first_window": ("first window", "s", 1),
    "sign_in_cpu_10": ("CPU, sign-in screen, to 10 s", "%", 100),
    "sign_in_cpu_30": ("CPU, sign-in screen, to 30 s", "%", 100),
    "sign_in_rss": ("RSS, sign-in screen, 30 s", "MiB", 1),
    "sign_in_pss": ("PSS, sign-in screen, 30 s", "MiB", 1),
    "home_cpu_60": ("CPU, home screen (returning account), to 60 s", "%", 100),
    "home_rss_60": ("RSS, home screen, 60 s", "MiB", 1),
    "home_pss_60": ("PSS, home screen, 60 s", "MiB", 1),
    "home_cpu_asleep": ("CPU, home screen, 4 to 5 min (fox asleep)", "%", 100),
    "home_rss_300": ("RSS, home screen, 5 min", "MiB", 1),
    "home_pss_300": ("PSS, home screen, 5 min", "MiB", 1),
    "home_rss_600": ("RSS, home screen, 10 min", "MiB", 1),
    "home_pss_600": ("PSS, home screen, 10 min", "MiB", 1),
    "chat_cpu": (f"CPU, open chat with {POSTS} posts at rest", "%", 100),
    "chat_rss": ("RSS, open chat", "MiB", 1),
    "chat_pss": ("PSS, open chat", "MiB", 1),
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--baseline", help="a build measured after the others in every run")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--measure", type=float, default=10.0,
                    help="seconds of CPU measured in the open chat")
    ap.add_argument("--settle", type=float, default=10.0,
                    help="seconds at rest in the open chat before measuring")
    ap.add_argument("--no-asleep", action="store_true",
                    help="stop the home screen at 60 s (no 4 to 5 minutes figure)")
    ap.add_argument("--ten-minutes", action="store_true",
                    help="keep the home screen to 10 minutes for its memory then")
    ap.add_argument("--only", default="sign-in,home,chat",
                    help="comma-separated screens: sign-in, home, chat")
    args = ap.parse_args()
    # A termination ends the run's children too (the runs' finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    builds = [Build(b) for b in args.builds + ([args.baseline] if args.baseline else [])]
    screens = set(args.only.split(","))
    results = {b.name: {} for b in builds}
    for run in range(args.runs):
        for b in builds:
            rows = []
            if "sign-in" in screens:
                rows.append(sign_in_screen_run(b, args))
            if b.can_sign_in():
                if "home" in screens:
                    rows.append(home_run(b, args))
                if "chat" in screens:
                    rows.append(chat_run(b, args))
            for row in rows:
                for k, v in (row or {}).items():
                    results[b.name].setdefault(k, []).append(v)
            print(f"run {run + 1} {b.name}: " + ", ".join(
                f"{k} {v[-1]:.3f}" for k, v in results[b.name].items()), file=sys.stderr)
    first = builds[0].name
    print(f"medians of {args.runs} runs (CPU: % of one core, since the first window unless "
          "a span is given)")
    print("| | " + " | ".join(b.name for b in builds) + " | ratio to " + first + " |")
    print("|---|" + "---|" * (len(builds) + 1))
    for key, (label, unit, scale) in LABELS.items():
        cells, medians = [], []
        for b in builds:
            v = results[b.name].get(key)
            m = statistics.median(v) * scale if v else None
            medians.append(m)
            cells.append(f"{m:.{2 if unit == 's' else 1}f} {unit}" if m is not None else "-")
        if all(m is None for m in medians):
            continue
        ratios = [f"{m / medians[0]:.2f}" if m is not None and medians[0] else "-"
                  for m in medians[1:]]
        print(f"| {label} | " + " | ".join(cells) + " | " + " / ".join(ratios) + " |")


if __name__ == "__main__":
    main()
