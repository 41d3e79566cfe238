// Draws a position (50 letters, square 1 first) as a 10×10 board, black at the top.
"use strict";
const Diagram = {
  make(element) {
    element.textContent = "";
    const cells = [];
    for (let row = 0; row < 10; ++row)
      for (let col = 0; col < 10; ++col) {
        const cell = document.createElement("div");
        const dark = (row + col) % 2 === 1;
        cell.className = dark ? "c d" : "c";
        element.appendChild(cell);
        if (dark) cells.push(cell);
      }
    element.cells = cells;  // dark cells in square order
    element.shown = "";
  },
  show(element, position) {
    if (!element.cells) Diagram.make(element);
    if (element.shown === position) return;
    for (let i = 0; i < 50; ++i) {
      const piece = position[i] || ".";
      if (element.shown[i] !== piece) element.cells[i].className = piece === "." ? "c d" : "c d " + piece;
    }
    element.shown = position;
  },
};
function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, c => ({"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;"}[c]));
}
function clockClass(board, side) {
  return "clock" + (board.clockState === side + "running" ? " running" : "");
}
// The pages run the clocks: an event carries a clock's state only when it starts, stops or drifts.
function clockMs(text) {
  if (!/^\d+([:.]\d+){0,2}$/.test(text || "")) return null;
  return text.split(/[:.]/).reduce((s, part) => s * 60 + Number(part), 0) * 1000;
}
function clockShown(board, side) {
  const text = side === "white" ? board.clockWhite : board.clockBlack;
  let left = clockMs(text);
  if (left === null) return text || "–";
  if (board.clockState === side + "running" && board.clockAt) left -= Date.now() - board.clockAt;
  const s = Math.ceil(Math.max(0, left) / 1000);
  const two = n => String(n).padStart(2, "0");
  return Math.floor(s / 3600) + ":" + two(Math.floor(s / 60) % 60) + "." + two(s % 60);
}
