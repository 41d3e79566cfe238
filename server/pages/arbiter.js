// The arbiter's console: every board live, with its corrections. Every text from the
// server goes into text nodes; every change carries the session's CSRF token.
"use strict";
const PIECES = [".", "P", "p", "B", "b"];
const RESULTS = ["*", "2-0", "1-1", "0-2"];
const cards = new Map();
const container = document.getElementById("boards");
let csrf = "";

function say(text, bad) {
  const message = document.getElementById("message");
  message.textContent = text;
  message.className = "message" + (bad ? " error" : "");
}

// `encoded` is added to the form as it stands (fields already percent-encoded).
async function post(path, fields, encoded = "") {
  const answer = await fetch(path, {
    method: "POST", credentials: "same-origin",
    headers: {"X-CSRF-Token": csrf, "Content-Type": "application/x-www-form-urlencoded;charset=UTF-8"},
    body: new URLSearchParams(fields).toString() + encoded,
  });
  if (answer.status === 401) { location.href = "/arbiter/login"; return null; }
  const body = await answer.json().catch(() => ({}));
  return {ok: answer.ok, status: answer.status, body};
}

async function correct(path, fields, done) {
  const answer = await post(path, fields);
  if (!answer) return;
  if (answer.ok) say(done + " (" + fields.board + ")");
  else say(answer.body.error || "refused (" + answer.status + ")", true);
}

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

function button(text, action) {
  const b = element("button", "", text);
  b.type = "button";
  b.addEventListener("click", action);
  return b;
}

function makeCard(name) {
  const card = element("article", "card");
  card.dataset.name = name;
  const head = element("div", "head");
  head.append(element("span", "table"), element("span", "result"), element("span", "mark"));
  const link = element("a", "name");
  link.href = "/board/" + encodeURIComponent(name);
  const players = element("div", "players");
  players.append(element("span", "white"), element("span", "black"));
  const clocks = element("div", "clocks");
  clocks.append(element("span", "cw"), element("span", "count"), element("span", "cb"));
  const controls = element("div", "controls");
  const result = element("select", "result-choice");
  for (const r of RESULTS) result.append(new Option(r, r));
  const plies = element("input", "plies");
  plies.type = "number"; plies.min = 1; plies.max = 999; plies.value = 1;
  controls.append(
    result,
    button("Set result", () => correct("/arbiter/result", {board: name, result: result.value}, "Result set")),
    plies,
    button("Take back", () => correct("/arbiter/takeback", {board: name, plies: plies.value}, "Taken back")),
    button("Set position…", () => Editor.open(name)),
    button("End game", () => confirm("End the game of " + name + "?") &&
      correct("/arbiter/end", {board: name}, "Game ended")),
    button("New game", () => correct("/arbiter/newgame", {board: name}, "New game begun")));
  // Moves the board did not show in their order: the first moves of a game seen first under way, or
  // those made while the hall program was away. The arbiter types them from the scoresheet.
  const first = element("div", "first-moves");
  const moves = element("input", "moves");
  moves.maxLength = 4000;
  moves.placeholder = "1. 32-28 18-22 2. …";
  moves.setAttribute("aria-label", "missing moves from the scoresheet");
  first.append(moves, button("Enter moves",
    () => correct("/arbiter/firstmoves", {board: name, moves: moves.value}, "Moves entered")));
  card.append(head, link, players, element("div", "diagram"), clocks, element("div", "last"), controls, first);
  cards.set(name, card);
  const names = [...cards.keys()].sort();
  const next = names[names.indexOf(name) + 1];
  container.insertBefore(card, next ? cards.get(next) : null);
  return card;
}

function render(board) {
  const card = cards.get(board.name) || makeCard(board.name);
  card.board = board;
  card.querySelector(".table").textContent = board.table ? "Table " + board.table : "Board";
  card.querySelector(".name").textContent = board.name;
  card.querySelector(".white").textContent = "○ " + (board.white || "White");
  card.querySelector(".black").textContent = "● " + (board.black || "Black");
  card.querySelector(".result").textContent = board.gameRunning ? "Result " + (board.result || "*") : "";
  card.querySelector(".cw").textContent = board.clockWhite || "–";
  card.querySelector(".cb").textContent = board.clockBlack || "–";
  card.querySelector(".count").textContent = board.gameRunning ? board.moveCount + " moves" : "no game";
  card.querySelector(".last").textContent = (board.lastMoves || []).map((m, i) => {
    const ply = board.lastMovesFrom + i;
    return (ply % 2 === 0 ? Math.floor(ply / 2) + 1 + ". " : "") + m;
  }).join(" ");
  const gap = board.gameRunning && !!board.gapTo;
  card.querySelector(".first-moves").hidden = !gap && (!board.gameRunning || board.fromStart !== false);
  card.querySelector(".first-moves input").placeholder = gap
    ? "moves after move " + (Math.floor(board.moveCount / 2) + 1) + " from the scoresheet"
    : "1. 32-28 18-22 2. …";
  card.classList.toggle("unexplained", !!board.unexplained);
  card.querySelector(".mark").textContent =
    gap ? "⚠ unexplained: moves to enter" : board.unexplained ? "⚠ unexplained" : "";
  if (board.gameRunning && board.result) card.querySelector(".result-choice").value = board.result;
  Diagram.show(card.querySelector(".diagram"), board.position);
  document.getElementById("summary").textContent = cards.size + " boards";
}

// The diagram editor: a click cycles a square's piece.
const Editor = {
  board: "",
  position: ".".repeat(50),
  element: document.getElementById("editor-diagram"),
  open(name) {
    this.board = name;
    document.getElementById("editor-board").textContent = name;
    document.getElementById("editor").hidden = false;
    this.load(cards.get(name).board.position);
    document.getElementById("editor").scrollIntoView({behavior: "smooth"});
  },
  load(position) {
    this.position = position;
    document.getElementById("fen").value = "";
    Diagram.show(this.element, position);
  },
  click(square) {
    const now = PIECES.indexOf(this.position[square]);
    const piece = PIECES[(now + 1) % PIECES.length];
    this.position = this.position.slice(0, square) + piece + this.position.slice(square + 1);
    document.getElementById("fen").value = "";
    Diagram.show(this.element, this.position);
  },
  fen() {
    const typed = document.getElementById("fen").value.trim();
    if (typed) return typed;
    const side = document.querySelector("input[name=side]:checked").value;
    const list = letters => [...this.position].map((p, i) => letters.includes(p) ? (p === p.toLowerCase() ?
      "K" : "") + (i + 1) : null).filter(x => x);
    return side + ":W" + list("Pp").join(",") + ":B" + list("Bb").join(",");
  },
};
Diagram.make(Editor.element);
Editor.element.cells.forEach((cell, i) => cell.addEventListener("click", () => Editor.click(i)));
document.getElementById("editor-board-position").addEventListener("click",
  () => Editor.load(cards.get(Editor.board).board.position));
document.getElementById("editor-clear").addEventListener("click", () => Editor.load(".".repeat(50)));
document.getElementById("editor-close").addEventListener("click",
  () => { document.getElementById("editor").hidden = true; });
document.getElementById("editor-set").addEventListener("click", async () => {
  await correct("/arbiter/position", {board: Editor.board, fen: Editor.fen()}, "Position set");
});

document.getElementById("round").addEventListener("submit", async event => {
  event.preventDefault();
  const form = event.target;
  const list = document.getElementById("problems");
  const message = document.getElementById("round-message");
  list.textContent = "";
  message.textContent = "";
  const file = form.file.files[0];
  if (file.size > 256 * 1024) { message.textContent = "the file is larger than 256 KiB"; return; }
  // The file's bytes as they are: the server reads one that is not UTF-8 as Windows-1252.
  const bytes = new Uint8Array(await file.arrayBuffer());
  const csv = Array.from(bytes, b => "%" + b.toString(16).padStart(2, "0")).join("");
  const answer = await post("/arbiter/round", {round: form.round.value}, "&csv=" + csv);
  if (!answer) return;
  if (answer.ok) {
    message.textContent = "Round " + answer.body.round + " is current" +
      (answer.body.windows1252 ? " (the file is not UTF-8: read as Windows-1252)" : "");
    document.getElementById("current-round").textContent = answer.body.round;
    return;
  }
  message.textContent = answer.body.error || "refused (" + answer.status + ")";
  for (const problem of answer.body.problems || [])
    list.append(element("li", "", (problem.line ? "line " + problem.line + ": " : "") + problem.reason));
});

document.getElementById("logout").addEventListener("click", async () => {
  await post("/arbiter/logout", {});
  location.href = "/arbiter/login";
});

(async () => {
  const session = await fetch("/arbiter/api/session", {credentials: "same-origin"});
  if (!session.ok) { location.href = "/arbiter/login"; return; }
  const me = await session.json();
  csrf = me.csrf;
  document.getElementById("who").textContent = "Arbiter: " + me.arbiter;
  document.getElementById("current-round").textContent = me.round || "–";
  if (me.notice) {
    const notice = document.getElementById("hall-notice");
    notice.textContent = me.notice;
    notice.hidden = false;
  }
  const boards = await (await fetch("/arbiter/api/boards", {credentials: "same-origin"})).json();
  boards.forEach(render);
  const live = document.getElementById("live");
  const stream = new EventSource("/arbiter/events");
  // An event carries only what changed of a board; the first one whole boards.
  stream.onmessage = e => JSON.parse(e.data).forEach(b => render(Object.assign({}, (cards.get(b.name) || {}).board, b)));
  stream.onopen = () => live.className = "live on";
  stream.onerror = () => live.className = "live off";
})();
