// Drives headless Chromium over its DevTools pipe: opens the operator page,
// reads its tiles every 300 ms until the gang ends (or a minute passes), and
// saves one screenshot while the station named by SHOT_STATION programs.
//   node operator_page_browser.mjs CHROMIUM PROFILE URL SCREENSHOT [EXTRA-FLAGS...]
// Prints a JSON array of samples: [{station: {percent, step, result}}, ...].
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";

const [browser, profile, url, screenshot, ...extra] = process.argv.slice(2);
const shotStation = process.env.SHOT_STATION || "";
const child = spawn(browser, ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
  "--remote-debugging-pipe", "--window-size=1000,700", ...extra, "about:blank"],
{ stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
const toBrowser = child.stdio[3];
const fromBrowser = child.stdio[4];

let nextId = 1;
const waiting = new Map();
let pending = Buffer.alloc(0);
fromBrowser.on("data", (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  for (let end = pending.indexOf(0); end >= 0; end = pending.indexOf(0)) {
    const message = JSON.parse(pending.subarray(0, end).toString("utf8"));
    pending = pending.subarray(end + 1);
    if (message.id && waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  }
});
function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  return new Promise((resolve, reject) => {
    waiting.set(id, (m) => (m.error ? reject(new Error(`${method}: ${m.error.message}`)) : resolve(m.result)));
  });
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const read = `(() => {
  const tiles = {};
  for (const t of document.querySelectorAll("#tiles .tile")) {
    tiles[t.dataset.station] = { percent: Number(t.dataset.percent), result: t.dataset.result,
      phase: t.dataset.phase, step: t.querySelector(".step").textContent };
  }
  const status = document.getElementById("status");
  return status ? { done: status.dataset.state === "done", tiles } : null;
})()`;

const samples = [];
try {
  const { targetId } = await send("Target.createTarget", { url });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  let shot = false;
  for (const started = Date.now(); Date.now() - started < 60000;) {
    const { result } = await send("Runtime.evaluate", { expression: read, returnByValue: true }, sessionId);
    const state = result && result.value;
    if (!state) {  // the page not loaded yet
      await sleep(300);
      continue;
    }
    samples.push(state.tiles);
    const watched = state.tiles[shotStation];
    if (!shot && watched && watched.step.startsWith("program") && watched.percent > 0) {
      const { data } = await send("Page.captureScreenshot", { format: "png" }, sessionId);
      writeFileSync(screenshot, Buffer.from(data, "base64"));
      shot = true;
    }
    if (state.done) break;
    await sleep(300);
  }
} catch (e) {
  console.error(e.message);
} finally {
  child.kill("SIGKILL");
}
console.log(JSON.stringify(samples));
