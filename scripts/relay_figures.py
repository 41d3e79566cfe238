#!/usr/bin/env python3
"""Figures of the relay under a full hall, all on loopback: BUSES simulated serial buses of 12 boards at twice
the normal pace, sornrumo reading them, rumo-server pushing its public view with --relay to two nginx relay nodes
(from rumo-relay-config) that share one Redis, and a crowd of spectators (tools/rumo-crowd) on both nodes.

Steps of SECONDS each:
  1. no spectator at the relay: the hall's outgoing bytes to the relay (its one connection, read with ss), and a
     few spectators on the hall's own streams ("/events" and "/events/board/NAME");
  2. STREAMS spectators spread over the two relay nodes, half on "/events", half on the boards' streams: the bytes
     each takes, how late each change reaches them after the hall's own stream had it, and the hall's outgoing
     bytes meanwhile; then (2b) no spectator again, since the files the hall sends grow with the games;
  3. with --before SERVER (a rumo-server built from before the clocks went out only on change): the games played
     again from their start and measured as far into them as step 1, served by it: what its "/events" carried per
     spectator, and the part of it that a stream of one board would have carried.
Run from the repository after `make build`:  python3 scripts/relay_figures.py [BUSES] [SECONDS]
"""
import argparse, json, os, re, signal, socket, subprocess, sys, tempfile, threading, time, urllib.parse, urllib.request

parser = argparse.ArgumentParser()
parser.add_argument("buses", nargs="?", type=int, default=16)
parser.add_argument("seconds", nargs="?", type=int, default=60)
parser.add_argument("--streams", type=int, default=10000, help="spectators at the relay in step 2")
parser.add_argument("--speed", type=float, default=2, help="game seconds per real second of eboard-sim")
parser.add_argument("--build", default="build", help="build folder of the programs")
parser.add_argument("--crowd", help="rumo-crowd binary (default: BUILD's)")
parser.add_argument("--relay-config", help="rumo-relay-config binary (default: BUILD's)")
parser.add_argument("--before", help="a rumo-server from before the clock change, for step 3")
arguments = parser.parse_args()
BUILD, BUSES, SECONDS = arguments.build, arguments.buses, arguments.seconds
CROWD = arguments.crowd or f"{BUILD}/tools/rumo-crowd/rumo-crowd"
RELAY_CONFIG = arguments.relay_config or f"{BUILD}/tools/rumo-relay-config/rumo-relay-config"
GAMES = "data/games/book-sur01.pdn"
TOKEN = os.urandom(32).hex()  # as the README makes it: openssl rand -hex 32
BOARDS = BUSES * 12

work = tempfile.mkdtemp(prefix="relay-figures-")
children = []


def start(args, group=False, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    kw.setdefault("stderr", subprocess.DEVNULL)
    process = subprocess.Popen(args, start_new_session=group, **kw)
    children.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()


def stop_all():
    for process in reversed(children):
        stop(process)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def get(url):
    with urllib.request.urlopen(url, timeout=30) as reply:
        return reply.read()


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        try:
            if check():
                return
        except OSError:
            pass
        if time.monotonic() > deadline:
            sys.exit(f"relay_figures: {what}")
        time.sleep(0.5)


def load():
    return "load average " + " ".join(f"{x:.2f}" for x in os.getloadavg())


def hall_sent_bytes(pid, relay_port):
    """Bytes the hall's process has sent on its connections to the relay node (ss's bytes_sent)."""
    out = subprocess.run(["ss", "-tinpH", "state", "established", f"( dport = :{relay_port} )"],
                         capture_output=True, text=True).stdout
    total, lines = 0, out.splitlines()
    for i, line in enumerate(lines):
        if f"pid={pid}," in line and i + 1 < len(lines):
            if m := re.search(r"bytes_sent:(\d+)", lines[i + 1]):
                total += int(m.group(1))
    return total


def published(log):
    """What rumo-server's log says it published to the relay: publishes and their bytes to all boards."""
    total = count = 0
    for m in re.finditer(r"Relay published changes up to version \d+: (\d+) bytes", open(log).read()):
        total += int(m.group(1))
        count += 1
    return count, total


def hall_line(server, relay_port, sent0, published0, began):
    """The hall's outgoing bytes to the relay since `sent0`, and what of them were events."""
    took = time.monotonic() - began
    sent, done = hall_sent_bytes(server.pid, relay_port), published(f"{work}/hall.log")
    sizes = ", ".join(f"{path} {os.path.getsize(f'{work}/root/{path}') / 1000:.0f} kB"
                      for path in ("games.pdn", "api/boards") if os.path.exists(f"{work}/root/{path}"))
    return (f"hall -> relay: {(sent - sent0) / took:.0f} bytes/s on its connection over {took:.0f} s, of which"
            f" {(done[1] - published0[1]) / took:.0f} bytes/s the bodies of {done[0] - published0[0]} publishes to"
            f" all boards' streams (each also to its board's); the rest files put whole when they change"
            f" (now {sizes}) and the requests' headers; {load()}")


def start_server(binary, name, extra):
    server = start([binary, "--port", "0", "--host-name", "127.0.0.1", "--library", f"{BUILD}/library/librumo.so",
                    "--db", f"{work}/{name}.db", "--http", "0", "--http-bind", "127.0.0.1",
                    "--log", f"{work}/{name}.log"] + extra, stdout=subprocess.PIPE, text=True)
    port = web = None
    while port is None or web is None:
        line = server.stdout.readline()
        if not line:
            sys.exit(f"relay_figures: {binary} did not start")
        if m := re.search(r"listening on port (\d+)", line):
            port = int(m.group(1))
        if m := re.search(r"web view at (http://\S+)", line):
            web = m.group(1).rstrip("/")
    threading.Thread(target=lambda: [None for _ in server.stdout], daemon=True).start()
    return server, port, web


def start_hall(port, opened, name):
    return start([f"{BUILD}/app/qt/sornrumo", "--headless", "--log-dir", f"{work}/{name}-logs", "--connect",
                  "--server", "127.0.0.1", "--port", str(port)] + opened)


def crowd(args):
    result = subprocess.run([CROWD] + args, capture_output=True, text=True)
    return result.stdout + result.stderr


def per_board_of_old_stream(web, seconds):
    """Reads the old server's "/events" for `seconds`: the bytes of the whole stream, and for each board the bytes a
    stream of that board alone would have carried (its part of each event, with the event's framing)."""
    total, per_board, stop_at = 0, {}, time.monotonic() + seconds
    with urllib.request.urlopen(web + "/events", timeout=60) as stream:
        event, first = [], True
        for raw in stream:
            if time.monotonic() > stop_at:
                break
            if not first:
                total += len(raw)
            line = raw.decode()
            if line.strip():
                event.append(line)
                continue
            framing = sum(len(x.encode()) for x in event if not x.startswith("data: ")) + len("data: \n\n")
            data = "".join(x[6:].rstrip("\n") for x in event if x.startswith("data: "))
            if data and not first:
                for board in json.loads(data):
                    text = json.dumps(board, separators=(",", ":"), ensure_ascii=False)
                    per_board[board["name"]] = per_board.get(board["name"], 0) + len(text.encode()) + framing
            elif not data and not first:  # a ping goes to every stream
                for name in per_board:
                    per_board[name] += framing
            first = first and not data
            event = []
    return total, per_board


try:
    for program in [f"{BUILD}/server/rumo-server", f"{BUILD}/app/qt/sornrumo", f"{BUILD}/tools/eboard-sim/eboard-sim",
                    RELAY_CONFIG, CROWD]:
        if not os.access(program, os.X_OK):
            sys.exit(f"relay_figures: {program} is not built")
    print(f"{BOARDS} boards on {BUSES} buses at {arguments.speed:g} times the normal pace; {os.cpu_count()} cores;"
          f" {load()}", flush=True)

    # The relay: one Redis, two nginx nodes sharing it and one folder of files.
    open(f"{work}/token", "w").write(TOKEN + "\n")
    redis_port = free_port()
    start(["redis-server", "--port", str(redis_port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
           "--dir", work])
    nodes = []
    for name in ("node-a", "node-b"):
        port = free_port()
        os.makedirs(f"{work}/{name}")
        conf = subprocess.run([RELAY_CONFIG, "--listen", f"127.0.0.1:{port}",
                               "--token-file", f"{work}/token", "--root", f"{work}/root", "--run-dir",
                               f"{work}/{name}", "--redis", f"redis://127.0.0.1:{redis_port}"],
                              capture_output=True, text=True, check=True).stdout
        open(f"{work}/{name}.conf", "w").write(conf)
        start(["nginx", "-c", f"{work}/{name}.conf", "-g", "daemon off;"], group=True)
        nodes.append(port)
    for port in nodes:
        wait_for(lambda: socket.create_connection(("127.0.0.1", port), timeout=5).close() or True, 20,
                 "nginx did not start")

    server, hall_port, web = start_server(f"{BUILD}/server/rumo-server", "hall",
                                          ["--relay", f"http://127.0.0.1:{nodes[0]}", "--relay-token",
                                           f"{work}/token"])
    starts = [0]

    def start_buses():
        """The buses, each board playing its game from the start at the same pace as the last time."""
        buses, opened = [], []
        starts[0] += 1
        for bus in range(BUSES):
            link = f"/dev/shm/relay-figures-{os.getpid()}-{starts[0]}-{bus}"
            games = ",".join(str((bus * 12 + b) % 77) for b in range(12))
            buses.append(start([f"{BUILD}/tools/eboard-sim/eboard-sim", "--bus", "12", "--pdn", GAMES, "--games", games,
                                "--speed", str(arguments.speed), "--seed", str(bus + 1), "--link", link]))
            opened += ["--open", f"shm/{os.path.basename(link)}:serialbus:12"]
        return buses, opened, time.monotonic()

    buses, opened, games_began = start_buses()
    time.sleep(2)
    hall = start_hall(hall_port, opened, "hall")
    wait_for(lambda: len(json.loads(get(f"http://127.0.0.1:{nodes[1]}/api/boards"))) >= BOARDS, 300,
             "not every board reached the relay")
    names = [board["name"] for board in json.loads(get(web + "/api/boards"))]
    web_port = web.rsplit(":", 1)[1]
    board_paths = [f"/events/board/{urllib.parse.quote(name, safe='')}" for name in names]
    print(f"{len(names)} boards at the hall and at both relay nodes", flush=True)

    # 1. No spectator at the relay.
    print(f"\n1. No spectator at the relay ({SECONDS} s); a few on the hall's own streams", flush=True)
    sent0, published0, began = hall_sent_bytes(server.pid, nodes[0]), published(f"{work}/hall.log"), time.monotonic()
    into_games = began - games_began
    own = crowd(["--port", web_port, "--streams", "48", "--ramp", "1", "--seconds", str(SECONDS), "--path", "/events",
                 "--path", board_paths[0], "--path", board_paths[len(board_paths) // 2], "--path", board_paths[-1]])
    print("   " + own.strip().replace("\n", "\n   "))
    print("   " + hall_line(server, nodes[0], sent0, published0, began), flush=True)

    # 2. The crowd at the relay: half on every board, half on one board each.
    print(f"\n2. {arguments.streams} spectators on the two relay nodes ({SECONDS} s measured)", flush=True)
    paths = []
    for path in board_paths:
        paths += ["--path", "/events", "--path", path]
    sent0, published0, began = hall_sent_bytes(server.pid, nodes[0]), published(f"{work}/hall.log"), time.monotonic()
    ramp = 20
    at_relay = crowd(["--port", web_port, "--relay", f"127.0.0.1:{nodes[0]}", "--relay", f"127.0.0.1:{nodes[1]}",
                      "--streams", str(arguments.streams), "--ramp", str(ramp), "--seconds", str(SECONDS),
                      "--server-pid", str(server.pid)] + paths)
    print("   " + at_relay.strip().replace("\n", "\n   "))
    print("   while the crowd was there (with its ramp): " + hall_line(server, nodes[0], sent0, published0, began),
          flush=True)

    # The hall's outgoing bytes grow with the games' files: once more without spectators, to tell the two apart.
    print(f"\n2b. No spectator at the relay again ({SECONDS} s)", flush=True)
    sent0, published0, began = hall_sent_bytes(server.pid, nodes[0]), published(f"{work}/hall.log"), time.monotonic()
    time.sleep(SECONDS)
    print("   " + hall_line(server, nodes[0], sent0, published0, began), flush=True)

    # 3. The same hall served by the server of before.
    if arguments.before:
        print(f"\n3. Before: {arguments.before}, its own \"/events\" ({SECONDS} s)", flush=True)
        # The games again from the start, measured as far into them as step 1 was, so that both see the same moves.
        stop(hall)
        stop(server)
        for bus in buses:
            stop(bus)
        buses, opened, games_began = start_buses()
        old, old_port, old_web = start_server(arguments.before, "before", [])
        time.sleep(2)
        start_hall(old_port, opened, "before")
        wait_for(lambda: len(json.loads(get(old_web + "/api/boards"))) >= BOARDS, 300,
                 "not every board reached the server of before")
        time.sleep(max(0.0, into_games - (time.monotonic() - games_began)))
        print(f"   {time.monotonic() - games_began:.0f} s into the games (step 1: {into_games:.0f} s)", flush=True)
        result = {}
        reader = threading.Thread(target=lambda: result.update(
            zip(("total", "boards"), per_board_of_old_stream(old_web, SECONDS))))
        reader.start()
        print("   " + crowd(["--port", old_web.rsplit(":", 1)[1], "--streams", "24", "--ramp", "1", "--seconds",
                             str(SECONDS)]).strip().replace("\n", "\n   "))
        reader.join()
        boards = result.get("boards", {})
        if boards:
            average = sum(boards.values()) / len(boards) / SECONDS * 60
            print(f"   one reader of \"/events\": {result['total'] / SECONDS * 60:.0f} bytes per minute; a board's"
                  f" part of it (its boards' JSON and the events' framing), averaged over {len(boards)} boards:"
                  f" {average:.0f} bytes per minute; {load()}")
finally:
    stop_all()
    print(f"\nlogs and configurations in {work}")
