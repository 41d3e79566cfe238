// The audit trail, newest first; every field as text.
"use strict";
fetch("/arbiter/api/log", {credentials: "same-origin"}).then(r => {
  if (r.status === 401) { location.href = "/arbiter/login"; return []; }
  return r.json();
}).then(entries => {
  const body = document.getElementById("entries");
  for (const entry of entries) {
    const row = body.insertRow();
    for (const key of ["time", "arbiter", "board", "action", "before", "after"]) {
      const cell = row.insertCell();
      if (key === "before" || key === "after") {
        const pre = document.createElement("pre");
        pre.textContent = entry[key];
        cell.appendChild(pre);
      } else {
        cell.textContent = entry[key];
      }
    }
  }
});
