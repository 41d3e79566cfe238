#!/usr/bin/env python3
"""Figures of the hall server under a full hall: BUSES simulated serial buses of 12 boards,
sornrumo reading them all, rumo-server keeping the games and serving its web view.

Prints rumo-server's CPU share and memory, the response times of "/" and "/api/boards",
and how long a board's new position takes from the server's API to its event stream.
Run from the repository after `make build`:  python3 scripts/hall_figures.py [BUSES] [SECONDS]
With --streams N, a crowd of N spectators (tools/rumo-crowd) holds event streams open meanwhile and reports
how late the changes reach them; --server names another rumo-server binary to compare with.
"""
import argparse, json, os, re, signal, statistics, subprocess, sys, tempfile, threading, time, urllib.request

parser = argparse.ArgumentParser()
parser.add_argument("buses", nargs="?", type=int, default=16)
parser.add_argument("seconds", nargs="?", type=int, default=60)
parser.add_argument("--streams", type=int, default=0, help="spectators' event streams held open by rumo-crowd")
parser.add_argument("--server", default="build/server/rumo-server", help="rumo-server binary")
arguments = parser.parse_args()
BUSES, SECONDS = arguments.buses, arguments.seconds
BUILD = "build"
GAMES = "data/games/book-sur01.pdn"

work = tempfile.mkdtemp(prefix="hall-figures-")
children = []


def start(args, **kw):
    process = subprocess.Popen(args, **kw)
    children.append(process)
    return process


def stop_all():
    for process in reversed(children):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
    for process in children:
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory(pid):
    status = open(f"/proc/{pid}/status").read()
    return {k: int(re.search(k + r":\s+(\d+)", status).group(1)) for k in ("VmRSS", "VmHWM")}


def get(url):
    begun = time.monotonic()
    with urllib.request.urlopen(url, timeout=30) as reply:
        body = reply.read()
    return time.monotonic() - begun, body


try:
    server = start([arguments.server, "--port", "0", "--host-name", "127.0.0.1",
                    "--library", f"{BUILD}/library/librumo.so", "--db", f"{work}/rumo-server.db",
                    "--http", "0", "--http-bind", "127.0.0.1"],
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=".")
    port = web = None
    while port is None or web is None:
        line = server.stdout.readline()
        if not line:
            sys.exit("rumo-server did not start")
        if m := re.search(r"listening on port (\d+)", line):
            port = int(m.group(1))
        if m := re.search(r"web view at (http://\S+)", line):
            web = m.group(1).rstrip("/")
    threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()

    opened = []
    for bus in range(BUSES):
        link = f"/dev/shm/hall-figures-{os.getpid()}-{bus}"
        games = ",".join(str((bus * 12 + b) % 77) for b in range(12))
        start([f"{BUILD}/tools/eboard-sim/eboard-sim", "--bus", "12", "--pdn", GAMES, "--games", games,
               "--speed", "4", "--seed", str(bus + 1), "--link", link],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        opened += ["--open", f"shm/{os.path.basename(link)}:serialbus:12"]
    time.sleep(2)
    start([f"{BUILD}/app/qt/sornrumo", "--headless", "--log-dir", f"{work}/logs", "--connect", "--server",
           "127.0.0.1", "--port", str(port)] + opened, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    boards = BUSES * 12
    deadline = time.monotonic() + 300
    while len(json.loads(get(web + "/api/boards")[1])) < boards:
        if time.monotonic() > deadline:
            sys.exit("not every board reached the server")
        time.sleep(1)
    print(f"{boards} boards on the server; measuring for {SECONDS} s", flush=True)
    if arguments.streams:
        crowd = subprocess.run([f"{BUILD}/tools/rumo-crowd/rumo-crowd", "--port", web.rsplit(":", 1)[1],
                                "--streams", str(arguments.streams), "--seconds", str(SECONDS),
                                "--server-pid", str(server.pid)], capture_output=True, text=True)
        print(crowd.stdout + crowd.stderr, end="")
        print(f"load of the machine: {os.getloadavg()[0]:.2f}")
        sys.exit(crowd.returncode)

    # When each (board, position) was first seen in the API, and when the event stream brought it.
    seen_api, seen_stream = {}, {}
    stop = threading.Event()

    def read_stream():
        with urllib.request.urlopen(web + "/events", timeout=60) as stream:
            for raw in stream:
                if stop.is_set():
                    return
                line = raw.decode()
                if line.startswith("data: "):
                    now = time.monotonic()
                    for board in json.loads(line[6:]):
                        seen_stream.setdefault((board["name"], board["position"]), now)

    threading.Thread(target=read_stream, daemon=True).start()
    cpu_before, wall_before = cpu_seconds(server.pid), time.monotonic()
    page_times, api_times = [], []
    end = time.monotonic() + SECONDS
    next_page = 0
    while time.monotonic() < end:
        took, body = get(web + "/api/boards")
        now = time.monotonic()
        for board in json.loads(body):
            seen_api.setdefault((board["name"], board["position"]), now - took / 2)
        api_times.append(took)
        if now >= next_page:
            page_times.append(get(web + "/")[0])
            next_page = now + 2
        time.sleep(0.05)
    cpu = (cpu_seconds(server.pid) - cpu_before) / (time.monotonic() - wall_before)
    mem = memory(server.pid)
    stop.set()

    lags = [seen_stream[k] - t for k, t in seen_api.items() if k in seen_stream and seen_stream[k] >= t - 1]
    lags = [max(0.0, lag) for lag in lags]

    def ms(values):
        values = sorted(values)
        return (f"median {statistics.median(values) * 1000:.1f} ms, 95% {values[int(len(values) * .95)] * 1000:.1f} ms,"
                f" max {values[-1] * 1000:.1f} ms ({len(values)} samples)")

    print(f"rumo-server CPU: {cpu * 100:.1f}% of one core (2 cores on this machine; load {os.getloadavg()[0]:.2f})")
    print(f"rumo-server memory: resident {mem['VmRSS'] / 1024:.1f} MiB, peak {mem['VmHWM'] / 1024:.1f} MiB")
    print(f'"/" response: {ms(page_times)}')
    print(f'"/api/boards" response ({boards} boards): {ms(api_times)}')
    if lags:
        print(f"new position, from the server's API to its event stream: {ms(lags)}")
finally:
    stop_all()
