// One board: its game move by move, stepped through with the buttons, the keys or a click on a move.
"use strict";
const name = decodeURIComponent(location.pathname.replace(/^\/board\//, ""));
const diagram = document.getElementById("diagram");
let game = null;
let ply = -1;       // moves shown; -1 follows the board as it stands
let version = -1;

document.getElementById("title").textContent = name;
document.getElementById("pdn").href = "/board/" + encodeURIComponent(name) + ".pdn";

function show() {
  if (!game) return;
  const count = game.moves.length;
  const at = ply < 0 ? count : ply;
  const position = ply < 0 ? game.position : at === 0 ? game.start : game.positions[at - 1];
  Diagram.show(diagram, position || game.position);
  document.getElementById("ply").textContent = ply < 0 ? "now (" + count + ")" : at + " / " + count;
  document.querySelectorAll("#moves span").forEach(span => {
    span.classList.toggle("now", Number(span.dataset.ply) === at - 1);
  });
}

function render() {
  document.title = (game.table ? "Table " + game.table + " – " : "") + name;
  document.getElementById("title").textContent = (game.table ? "Table " + game.table + ": " : "") + name;
  document.getElementById("players").innerHTML =
    "<span>○ " + escapeHtml(game.white || "White") + "</span><span>● " + escapeHtml(game.black || "Black") + "</span>" +
    (game.unexplained ? '<span class="mark">⚠ unexplained changes</span>' : "");
  showClocks();
  const list = document.getElementById("moves");
  list.innerHTML = "";
  const blackFirst = !game.whiteStarts;
  for (let i = 0; i < game.moves.length; i += 2) {
    const li = document.createElement("li");
    const pair = blackFirst ? [i === 0 ? -1 : i - 1, i] : [i, i + 1];
    pair.forEach(p => {
      if (p < 0) { li.appendChild(document.createTextNode("… ")); return; }
      if (p >= game.moves.length) return;
      const span = document.createElement("span");
      span.textContent = game.moves[p];
      span.dataset.ply = p;
      span.onclick = () => { ply = p + 1; show(); };
      li.appendChild(span);
      li.appendChild(document.createTextNode(" "));
    });
    list.appendChild(li);
  }
  show();
}

function showClocks() {
  document.getElementById("clocks").innerHTML =
    '<span class="' + clockClass(game, "white") + '">' + escapeHtml(clockShown(game, "white")) + "</span>" +
    '<span class="' + clockClass(game, "black") + '">' + escapeHtml(clockShown(game, "black")) + "</span>";
}

function load() {
  fetch("/api/board/" + encodeURIComponent(name), {cache: "no-cache"}).then(r => r.ok ? r.json() : null).then(board => {
    if (!board) { document.getElementById("players").textContent = "No such board."; return; }
    game = board;
    version = board.version;
    render();
  });
}

function step(to) {
  if (!game) return;
  const count = game.moves.length;
  ply = Math.max(0, Math.min(count, to));
  show();
}
document.getElementById("first").onclick = () => step(0);
document.getElementById("back").onclick = () => step((ply < 0 ? game.moves.length : ply) - 1);
document.getElementById("forward").onclick = () => { if (ply >= 0) step(ply + 1); };
document.getElementById("last").onclick = () => { ply = -1; show(); };
document.addEventListener("keydown", e => {
  if (e.key === "ArrowLeft") document.getElementById("back").click();
  if (e.key === "ArrowRight") document.getElementById("forward").click();
  if (e.key === "Home") document.getElementById("first").click();
  if (e.key === "End") document.getElementById("last").click();
});

// The stream carries this board's changes; a change of its clocks alone is shown here, any
// other fetches the game anew.
const clockFields = ["name", "version", "clockWhite", "clockBlack", "clockState", "clockAt"];
const live = document.getElementById("live");
const stream = new EventSource("/events/board/" + encodeURIComponent(name));
stream.onmessage = e => {
  const change = JSON.parse(e.data);
  if (!game || change.version <= version) return;
  if (Object.keys(change).some(key => !clockFields.includes(key))) return load();
  Object.assign(game, change);
  version = change.version;
  showClocks();
};
stream.onopen = () => { live.className = "live on"; load(); };
stream.onerror = () => live.className = "live off";
setInterval(() => { if (game && /running/.test(game.clockState)) showClocks(); }, 250);
