// The operator page: a tile per station, redrawn from each state the gang
// sends (server-sent events). Texts are set as text, never as markup.
"use strict";

const tiles = document.getElementById("tiles");
const template = document.getElementById("tile");
const status = document.getElementById("status");

function tileFor(name) {
  for (const tile of tiles.children) {
    if (tile.dataset.station === name) return tile;
  }
  const tile = template.content.firstElementChild.cloneNode(true);
  tile.dataset.station = name;
  tiles.appendChild(tile);
  return tile;
}

function set(tile, selector, text) {
  tile.querySelector(selector).textContent = text;
}

function stepText(s) {
  if (s.phase === "waiting") return "waiting for the next board";
  if (s.phase === "starting") return "starting";
  return s.step ? s.step + " " + s.percent + "%" : s.phase;
}

function rateText(rate) {
  if (!rate) return "";
  if (rate >= 1024) return " at " + (rate / 1024).toFixed(1) + " kB/s";
  return " at " + rate.toFixed(0) + " B/s";
}

function show(state) {
  for (const s of state.stations) {
    const tile = tileFor(s.name);
    tile.dataset.result = s.result;
    tile.dataset.percent = String(s.percent);
    tile.dataset.phase = s.phase;
    set(tile, ".name", s.name);
    set(tile, ".part", s.part);
    set(tile, ".step", stepText(s) + (s.phase === "running" ? rateText(s.rate) : ""));
    tile.querySelector(".fill").style.width = s.percent + "%";
    set(tile, ".result", s.result || "");
    set(tile, ".counts", s.passes + " passed, " + s.failures + " failed");
    set(tile, ".serial", s.serial ? "serial " + s.serial : "");
    set(tile, ".message", s.result && s.result !== "pass" ? s.message : "");
  }
  status.dataset.state = state.done ? "done" : "live";
  status.textContent = state.done ? "the gang has ended" : "live";
}

// The token, when the page has one, goes with every request for data.
const events = new EventSource("events" + window.location.search);
events.onmessage = (message) => show(JSON.parse(message.data));
events.onerror = () => {
  if (status.dataset.state !== "done") {
    status.dataset.state = "lost";
    status.textContent = "connection lost; retrying";
  }
};
