// Starts each subject (the bare window, the bare window with the home texts in Spanish
// and in English, the program in Spanish and in English) RUNS times, alternating, and times exec → first rendered frame.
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

function once({ executable, args = [], extraEnv = {} }) {
  return new Promise((resolve, reject) => {
    const env = {
      ...process.env,
      ...extraEnv,
      QSG_RENDER_TIMING: "1",
      QT_MESSAGE_PATTERN: "%{time process} %{category} %{message}",
    };
    const started = performance.now();
    const child = spawn(executable, args, { env, stdio: ["ignore", "ignore", "pipe"] });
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

// The program speaks the system's language: Spanish from a language-less system, English
// from an English one.
const spanish = { LC_ALL: "C.UTF-8", LANGUAGE: "" };
const english = { LC_ALL: "en_US.UTF-8", LANGUAGE: "" };
const subjects = [
  { name: "bare Material window", executable: bare },
  { name: "bare, home texts (es)", executable: bare, args: ["texts-es"] },
  { name: "bare, home texts (en)", executable: bare, args: ["texts-en"] },
  { name: "Yemaro_2_5 (es)", executable: program, extraEnv: spanish },
  { name: "Yemaro_2_5 (en)", executable: program, extraEnv: english },
];
const results = subjects.map(() => []);
// One unmeasured start of each warms the file cache, as a player's second start would be.
for (const subject of subjects) await once(subject);
for (let i = 0; i < runs; ++i) {
  for (const [k, subject] of subjects.entries()) results[k].push(await once(subject));
}

const row = (name, r) => {
  const ms = median(r.map((x) => x.ms)), inside = median(r.map((x) => x.inside)), rss = median(r.map((x) => x.rss)) / 1024;
  console.log(`${name.padEnd(22)} ${ms.toFixed(0).padStart(8)} ${inside.toFixed(0).padStart(12)} ${rss.toFixed(1).padStart(12)}`);
  return { ms, inside, rss };
};
console.log(`${runs} alternating runs each, medians`);
console.log("                       exec→frame  Qt's clock    peak RSS");
console.log("                               ms          ms         MiB");
const m = subjects.map((subject, k) => row(subject.name, results[k]));
// Qt's clock leaves out what comes before Qt starts in the process: loading and linking the
// shared libraries, where the program (more of them) differs most from the bare window.
const ratio = (p, b, aim) =>
  `time ${(p.ms / b.ms).toFixed(2)}× (Qt's clock ${(p.inside / b.inside).toFixed(2)}×)   ` +
  `peak RSS ${(p.rss / b.rss).toFixed(2)}×   (aim ≤ ${aim.toFixed(2)}×)`;
const [b, textsEs, textsEn, gameEs, gameEn] = m;
console.log(`Spanish, against the bare window:     ${ratio(gameEs, b, 1.3)}`);
console.log(`Spanish, against the home texts (es): ${ratio(gameEs, textsEs, 1.02)}`);
console.log(`English, against the bare window:     ${ratio(gameEn, b, 1.3)}`);
console.log(`English, against the home texts (en): ${ratio(gameEn, textsEn, 1.02)}`);
