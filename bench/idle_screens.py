#!/usr/bin/env python3
"""CPU and memory of the real program at rest, under a private Xvfb with openbox.

For each build given, alternating between them run by run:
  - the sign-in screen shown and idle (its animated backdrop running):
    CPU seconds per second of the whole process, all threads;
  - signed in against a local lumeko-test-server (the build's end-to-end copy
    of the program, which has the server's endpoint built in), the home screen
    idle: CPU seconds per second, and the resident memory 60 s after the
    screen showed.
Prints the medians per build, and the ratio of each build to the first one.

  bench/idle_screens.py [--runs 5] [--measure 10] [--settle 10] [--rss-after 60]
                        BUILD [BUILD ...]

BUILD is a build folder (holding src/app/lumeko, tests/lumeko_desktop_e2e_program,
tests/server/lumeko-test-server and e2e-desktop-server/server.key), optionally
named: "main=/path/to/build". Run by hand; nothing here is asserted.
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

W, H = 1136, 754
BACKGROUND = (0x11, 0x17, 0x24)
ACCENT = (0x74, 0xAD, 0xFF)
TICKS = os.sysconf("SC_CLK_TCK")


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
        self.port = None
        if os.path.exists(header):
            m = re.search(r"127\.0\.0\.1:(\d+)#", open(header).read())
            self.port = m and m.group(1)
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


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def cpu_per_second(pid, seconds):
    c0, t0 = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


class Display:
    def __init__(self, procs):
        r, w = os.pipe()
        self.xvfb = procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "1600x1000x24",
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
        env = dict(os.environ, DISPLAY=self.name)
        procs.start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in shell(self.name, "xprop -root _NET_SUPPORTING_WM_CHECK"))

    def main_window(self):
        return shell(self.name, "for w in $(xdotool search --onlyvisible --name '^Lumeko$'); do "
                     "xdotool getwindowgeometry --shell $w | grep -q 'WIDTH=1136' && echo $w; "
                     "done | head -n1")

    def pixel(self, window, x, y):
        s = shell(self.name, f"import -window {window} -crop 1x1+{int(x)}+{int(y)} -depth 8 "
                  "txt:- | tail -n1")
        m = re.search(r"\((\d+),(\d+),(\d+)", s)
        return tuple(int(v) for v in m.groups()) if m else None

    def click(self, window, x, y):
        shell(self.name, f"xdotool mousemove --window {window} {int(x)} {int(y)} click 1")
        time.sleep(0.25)

    def type(self, text):
        shell(self.name, f"xdotool type --delay 20 -- '{text}'")
        time.sleep(0.2)


def program_env(display, home):
    return dict(os.environ, DISPLAY=display, HOME=home, LOCALAPPDATA=home,
                XDG_CONFIG_HOME=os.path.join(home, ".config"))


def sign_in_screen_run(build, args):
    procs = Processes()
    home = tempfile.mkdtemp(prefix="lumeko-bench-")
    try:
        d = Display(procs)
        app = procs.start([build.program], env=program_env(d.name, home),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_until(d.main_window, 30)
        if not window:
            return None
        shell(d.name, f"xdotool windowactivate {window}")
        wait_until(lambda: d.pixel(window, W - 20, 700) == BACKGROUND, 30)
        time.sleep(args.settle)
        return {"sign_in_cpu": cpu_per_second(app.pid, args.measure)}
    finally:
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


def signed_in_run(build, args):
    procs = Processes()
    home = tempfile.mkdtemp(prefix="lumeko-bench-")
    try:
        d = Display(procs)
        state = os.path.join(home, "server")
        os.makedirs(state)
        shutil.copy(build.server_key, os.path.join(state, "server.key"))
        seed = os.path.join(home, "seed.json")
        with open(seed, "w") as f:
            json.dump([{"name": "anna", "password": "anna-password"}], f)
        server = procs.start([build.server, "--listen", f"127.0.0.1:{build.port}", "--state",
                              state, "--seed", seed], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        if not server.stdout.readline().startswith("endpoint "):
            return None
        app = procs.start([build.e2e_program], env=program_env(d.name, home),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_until(d.main_window, 30)
        if not window:
            return None
        shell(d.name, f"xdotool windowactivate {window}")
        if not wait_until(lambda: d.pixel(window, W - 20, 700) == BACKGROUND, 30):
            return None
        c = min(max(0.443 * W, 425.0), 530.0)
        x0, y0 = (W - c + W - 350) / 2, (H + 37) / 2 - 414 / 2
        d.click(window, x0 + 175, y0 + 171)
        d.type("anna")
        d.click(window, x0 + 150, y0 + 232)
        d.type("anna-password")
        d.click(window, x0 + 175, y0 + 414 - 44)
        w = min(W - 80, 690.0)
        rx = W / 2 - w / 2
        if not wait_until(lambda: d.pixel(window, rx + w - 20, H - 30) == ACCENT, 30):
            return None
        d.click(window, rx + w - 155, H - 44)
        if not wait_until(lambda: d.pixel(window, 600, 200) == BACKGROUND, 30):
            return None
        shown = time.monotonic()
        shell(d.name, f"xdotool mousemove --window {window} 600 300")
        time.sleep(args.settle)
        cpu = cpu_per_second(app.pid, args.measure)
        time.sleep(max(0.0, args.rss_after - (time.monotonic() - shown)))
        return {"signed_in_cpu": cpu, "signed_in_rss": rss_mib(app.pid)}
    finally:
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--measure", type=float, default=10.0, help="seconds of CPU measured")
    ap.add_argument("--settle", type=float, default=10.0, help="seconds idle before measuring")
    ap.add_argument("--rss-after", type=float, default=60.0, help="seconds signed in before RSS")
    ap.add_argument("--no-sign-in", action="store_true", help="the sign-in screen only")
    args = ap.parse_args()
    # A termination ends the run's children too (the runs' finally blocks).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    builds = [Build(b) for b in args.builds]
    results = {b.name: {} for b in builds}
    for run in range(args.runs):
        for b in builds:
            rows = [sign_in_screen_run(b, args)]
            if not args.no_sign_in and b.can_sign_in():
                rows.append(signed_in_run(b, args))
            for row in rows:
                for k, v in (row or {}).items():
                    results[b.name].setdefault(k, []).append(v)
            print(f"run {run + 1} {b.name}: " + ", ".join(
                f"{k} {v[-1]:.3f}" for k, v in results[b.name].items()), file=sys.stderr)
    labels = {"sign_in_cpu": ("CPU, sign-in screen idle", "%", 100),
              "signed_in_cpu": ("CPU, signed in, idle", "%", 100),
              "signed_in_rss": ("resident memory, signed in 60 s", "MiB", 1)}
    first = builds[0].name
    print(f"medians of {args.runs} runs (CPU: % of one core)")
    print("| | " + " | ".join(b.name for b in builds) + " | ratio to " + first + " |")
    print("|---|" + "---|" * (len(builds) + 1))
    for key, (label, unit, scale) in labels.items():
        cells, medians = [], []
        for b in builds:
            v = results[b.name].get(key)
            m = statistics.median(v) * scale if v else None
            medians.append(m)
            cells.append(f"{m:.1f} {unit}" if m is not None else "-")
        ratios = [f"{m / medians[0]:.2f}" if m is not None and medians[0] else "-"
                  for m in medians[1:]]
        print(f"| {label} | " + " | ".join(cells) + " | " + " / ".join(ratios) + " |")


if __name__ == "__main__":
    main()
