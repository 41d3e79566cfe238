// The hall page: a card per board, kept up to date by the server's event stream.
"use strict";
const cards = new Map();
const container = document.getElementById("boards");

function boardLink(name) { return "/board/" + encodeURIComponent(name); }

function render(board) {
  let card = cards.get(board.name);
  if (!card) {
    card = document.createElement("a");
    card.className = "card";
    card.href = boardLink(board.name);
    card.innerHTML = '<div class="head"><span class="table"></span><span class="mark"></span></div>' +
      '<div class="name"></div><div class="players"><span class="white"></span><span class="black"></span></div>' +
      '<div class="diagram"></div><div class="clocks"><span class="cw"></span><span class="count"></span>' +
      '<span class="cb"></span></div><div class="last"></div>';
    card.dataset.name = board.name;
    cards.set(board.name, card);
    const after = [...cards.keys()].sort(compareBoards).indexOf(board.name);
    const next = [...cards.keys()].sort(compareBoards)[after + 1];
    container.insertBefore(card, next ? cards.get(next) : null);
  }
  card.board = board;
  card.querySelector(".table").textContent = board.table ? "Table " + board.table : "Board";
  card.querySelector(".name").textContent = board.name;
  card.querySelector(".white").textContent = "○ " + (board.white || "White");
  card.querySelector(".black").textContent = "● " + (board.black || "Black");
  const cw = card.querySelector(".cw"), cb = card.querySelector(".cb");
  cw.textContent = clockShown(board, "white"); cw.className = "cw " + clockClass(board, "white");
  cb.textContent = clockShown(board, "black"); cb.className = "cb " + clockClass(board, "black");
  card.querySelector(".count").textContent = board.gameRunning ? board.moveCount + " moves" : "no game yet";
  card.querySelector(".last").textContent = board.lastMoves.map((m, i) => {
    const ply = board.lastMovesFrom + i;
    return (ply % 2 === 0 ? Math.floor(ply / 2) + 1 + ". " : "") + m;
  }).join(" ");
  card.classList.toggle("unexplained", board.unexplained);
  card.querySelector(".mark").textContent = board.unexplained ? "⚠ unexplained" : "";
  Diagram.show(card.querySelector(".diagram"), board.position);
}

function compareBoards(a, b) {
  const x = cards.get(a).board || {}, y = cards.get(b).board || {};
  const tx = parseInt(x.table, 10), ty = parseInt(y.table, 10);
  if (!isNaN(tx) && !isNaN(ty) && tx !== ty) return tx - ty;
  if (isNaN(tx) !== isNaN(ty)) return isNaN(tx) ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

function summary() {
  const all = [...cards.values()].map(c => c.board);
  const games = all.filter(b => b.gameRunning).length;
  document.getElementById("summary").textContent = all.length + " boards, " + games + " games";
}

// An event carries only what changed of a board; "/api/boards" whole boards. A change the page
// has already (an older version) is skipped.
function take(boards) {
  boards.forEach(b => {
    const had = (cards.get(b.name) || {}).board;
    if (!had || b.version > had.version) render(Object.assign({}, had, b));
  });
  summary();
}

// The boards are fetched whole once the stream stands, so that no change falls between the two;
// the changes that come meanwhile wait for them.
let pending = null;
const live = document.getElementById("live");
const stream = new EventSource("/events");
stream.onmessage = e => pending ? pending.push(JSON.parse(e.data)) : take(JSON.parse(e.data));
stream.onopen = () => {
  live.className = "live on";
  pending = [];
  fetch("/api/boards", {cache: "no-cache"}).then(r => r.json()).then(boards => {
    take(boards);
    const waiting = pending;
    pending = null;
    waiting.forEach(take);
  });
};
stream.onerror = () => live.className = "live off";
setInterval(() => cards.forEach(card => {
  if (!card.board || !/running/.test(card.board.clockState)) return;
  card.querySelector(".cw").textContent = clockShown(card.board, "white");
  card.querySelector(".cb").textContent = clockShown(card.board, "black");
}), 250);
