#!/usr/bin/env bash
# The main job: real games played by hand on e-boards, followed by librumo through rumo-replay; then the
# whole hall on this machine (simulated boards, sornrumo, the reference server).
set -euo pipefail
cd "$(dirname "$0")/.."
replay=build/tools/rumo-replay/rumo-replay
[[ -x "$replay" ]] || { echo "rumo-replay is not built: run make build" >&2; exit 1; }

echo "== Three games of the 2003 world championship, played by hand on e-boards"
echo "   (pieces touched and put back, captured pieces taken off first, in another order or only"
echo "   during the opponent's reply or after it, multiple captures hopped, kings slid, men crowned"
echo "   late, pieces put down on a wrong square, squares flickering). librumo's PDN of each game:"
echo
"$replay" --model hall --seed 2026 --games 1-3 --print-pdn data/games/wk2003.pdn 2>/dev/null
echo
echo "== Every game of data/games (every third board turned round): clean hands (one change at a"
echo "   time), the hall's hands (a quarter of all captured pieces taken off late), a hall where half"
echo "   of them come off late and the server asks only every third move, and that hall with two moves"
echo "   in a hundred taken back (played again, or another move played and taken back first). A wrong"
echo "   move is a move of the PDN that is not the game's:"
"$replay" --model clean --reverse-every 3 data/games/*.pdn 2>/dev/null | tail -n 4
echo
"$replay" --model hall --seed 1 --reverse-every 3 data/games/*.pdn 2>/dev/null | tail -n 4
echo
"$replay" --model hall --seed 1 --reverse-every 3 --late-removal 0.5 --reconstruct-every 3 \
  data/games/*.pdn 2>/dev/null | tail -n 4
echo
"$replay" --model hall --seed 1 --reverse-every 3 --takeback 0.02 --reconstruct-every 3 \
  data/games/*.pdn 2>/dev/null | tail -n 4
echo
echo "== The hall: two simulated e-boards on a serial bus play games of the same championship; sornrumo"
echo "   reads them and publishes every change to the reference tournament server, which rebuilds the"
echo "   games with librumo:"
bash scripts/demo_hall.sh
