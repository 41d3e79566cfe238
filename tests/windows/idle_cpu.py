#!/usr/bin/env python3
"""Idle CPU of sornrumo.exe --headless under wine with four open ports.

Four pseudo-terminals that no board answers are linked as COM11..COM14 in the
wine prefix; the program opens them (a bus of four boards each) and runs
without a server. After a settling time the CPU time of the program and of
wineserver is sampled from /proc over a window. A measuring tool, not a test.

usage: idle_cpu.py SORNRUMO_EXE WINE_PREFIX [SECONDS]
"""
import os
import pty
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pids_named(name):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as f:
                    if f.read().strip() == name:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def main():
    exe, prefix = sys.argv[1], sys.argv[2]
    window = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0
    masters, links = [], []
    for number in range(11, 15):
        master, slave = pty.openpty()
        masters.append(master)
        link = os.path.join(prefix, "dosdevices", f"com{number}")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(os.ttyname(slave), link)
        links.append(link)
    logs = tempfile.TemporaryDirectory(prefix="sornrumo-idle-logs-")
    args = [os.path.join(HERE, "wine-run.sh"), prefix, exe, "--headless", "--log-dir", logs.name]
    for number in range(11, 15):
        args += ["--open", f"COM{number}:serialbus:4"]
    program = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(15)  # start-up and the first open of every port
        servers = pids_named("wineserver") + pids_named("wineserver64")
        watched = [program.pid] + servers
        before = sum(cpu_seconds(p) for p in watched)
        start = time.monotonic()
        time.sleep(window)
        used = sum(cpu_seconds(p) for p in watched) - before
        elapsed = time.monotonic() - start
        print(f"sornrumo.exe + wineserver, 4 open ports, idle: {100.0 * used / elapsed:.1f} % of one core "
              f"({used:.2f} s CPU in {elapsed:.1f} s)")
    finally:
        program.terminate()
        try:
            program.wait(30)
        except subprocess.TimeoutExpired:
            program.kill()
        for link in links:
            os.unlink(link)


if __name__ == "__main__":
    main()
