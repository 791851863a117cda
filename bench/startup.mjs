// Starts each program RUNS times, alternating, and times exec → first rendered frame.
// The frame is the scene graph's own report (QSG_RENDER_TIMING: "frame rendered in N ms,
// sync=…, render=…, swap=…"), the first one that drew or swapped anything (the render loop
// reports an empty pass before the window is exposed), read from the program's log as it
// comes; at that moment the peak RSS (VmHWM) is read from /proc and the program stopped. Usage: node startup.mjs RUNS BARE PROGRAM
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import readline from "node:readline";

const [runs, bare, program] = [Number(process.argv[2]), process.argv[3], process.argv[4]];

function peakRssKiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]);
}

function once(executable) {
  return new Promise((resolve, reject) => {
    const env = {
      ...process.env,
      QSG_RENDER_TIMING: "1",
      QT_MESSAGE_PATTERN: "%{time process} %{category} %{message}",
    };
    const started = performance.now();
    const child = spawn(executable, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    const timer = setTimeout(() => { child.kill("SIGKILL"); reject(new Error(`${executable}: no frame within 60 s`)); }, 60000);
    let done = false;
    readline.createInterface({ input: child.stderr }).on("line", (line) => {
      const frame = /frame rendered in \d+ms, sync=\d+, render=(\d+), swap=(\d+)/.exec(line);
      if (done || !frame || Number(frame[1]) + Number(frame[2]) === 0) return;
      done = true;
      const ms = performance.now() - started;
      // Qt's own clock, from its start inside the process, for comparison.
      const inside = Number(line.trim().split(" ")[0]) * 1000;
      const rss = peakRssKiB(child.pid);
      child.kill("SIGTERM");
      clearTimeout(timer);
      child.on("exit", () => resolve({ ms, inside, rss }));
    });
    child.on("error", reject);
    child.on("exit", (code) => { if (!done) { clearTimeout(timer); reject(new Error(`${executable} ended (${code}) before its first frame`)); } });
  });
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

const results = { bare: [], program: [] };
// One unmeasured start of each warms the file cache, as a player's second start would be.
await once(bare);
await once(program);
for (let i = 0; i < runs; ++i) {
  results.bare.push(await once(bare));
  results.program.push(await once(program));
}

const row = (name, r) => {
  const ms = median(r.map((x) => x.ms)), inside = median(r.map((x) => x.inside)), rss = median(r.map((x) => x.rss)) / 1024;
  console.log(`${name.padEnd(22)} ${ms.toFixed(0).padStart(8)} ${inside.toFixed(0).padStart(12)} ${rss.toFixed(1).padStart(12)}`);
  return { ms, rss };
};
console.log(`${runs} alternating runs each, medians`);
console.log("                       exec→frame  Qt's clock    peak RSS");
console.log("                               ms          ms         MiB");
const b = row("bare Material window", results.bare);
const p = row("Yemaro_2_5", results.program);
console.log(`ratio time ${(p.ms / b.ms).toFixed(2)}×   ratio peak RSS ${(p.rss / b.rss).toFixed(2)}×   (aim ≤ 1.30×)`);
