// The login form: the session comes back as an HttpOnly cookie.
"use strict";
document.getElementById("clear").hidden = location.protocol === "https:";
document.getElementById("login").addEventListener("submit", async event => {
  event.preventDefault();
  const message = document.getElementById("message");
  message.textContent = "";
  const answer = await fetch("/arbiter/login", {
    method: "POST", credentials: "same-origin",
    body: new URLSearchParams(new FormData(event.target)),
  });
  if (answer.ok) { location.href = "/arbiter"; return; }
  const body = await answer.json().catch(() => ({}));
  message.textContent = body.error || "login failed (" + answer.status + ")";
});
