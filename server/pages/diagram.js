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
