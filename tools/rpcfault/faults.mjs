// The fault list of rpcfault: its grammar, the triggers that decide when a fault fires and
// the seeded random streams behind the rates.
//
//   LIST    := FAULT { "," FAULT }
//   FAULT   := KIND [ "=" VALUE ] [ "@" TRIGGER ]
//   TRIGGER := RATE | "every" COUNT | "every" DURATION
//   RATE    := "5%" | "0.05"            (chance per request the fault applies to)
//   COUNT   := "20"                      (every 20th such request)
//   DURATION:= "300ms" | "20s" | "1.5s" | "2m"   (the first such request after each period)
//
// A profile stands for a whole list: "public" is what BNB Smart Chain's built-in public
// endpoints do every day (PROFILES below).

import { parseLieValue } from './lies.mjs';

// What each kind needs. `value`: what follows "="; `trigger`: "required" when the kind
// makes no sense without one, "always" when it fires on every request it applies to
// unless told otherwise, "none" when it takes none.
export const KINDS = {
  'logs-limit': { value: null, trigger: 'required', about: 'eth_getLogs refused with -32005 "limit exceeded"' },
  'logs-range': { value: 'blocks', trigger: 'always', about: 'eth_getLogs over more than N blocks refused' },
  'filters-limit': { value: null, trigger: 'required', about: 'eth_newFilter refused with -32005 "limit exceeded"' },
  'rate-limit': { value: 'quota', trigger: 'none', about: 'past N requests in any T, each answered -32005 "limit exceeded"' },
  'filter-ttl': { value: 'duration', trigger: 'none', about: 'filters older than T forgotten ("filter not found")' },
  'http-429': { value: null, trigger: 'required', about: 'HTTP 429 with an HTML page instead of a reply' },
  reset: { value: null, trigger: 'required', about: 'connection reset before the reply (the node did the work)' },
  'reset-mid': { value: null, trigger: 'required', about: 'connection reset in the middle of the reply' },
  delay: { value: 'duration', trigger: 'always', about: 'reply held back T' },
  hang: { value: null, trigger: 'required', about: 'the reply never comes (the node did the work)' },
  // Lies: the reply comes, well formed, and says what the chain does not.
  'gas-price-x': { value: 'lie', trigger: 'always', about: 'eth_gasPrice answered N times the node\'s price' },
  'chain-id': { value: 'lie', trigger: 'always', about: 'eth_chainId and net_version answered N' },
  price: { value: 'lie', trigger: 'always', about: 'eth_call of precioNido(uint256) answered WEI' },
  'forge-payment': { value: null, trigger: 'always', about: 'a forged HashGenerado before each real one' },
  'forge-winner': { value: null, trigger: 'always', about: 'a forged GanadorDeclarado for every basket with entries' },
  'false-winner': { value: null, trigger: 'always', about: 'estadoRonda drawn and paid, ganadorDeRonda another player' },
  'false-state': { value: 'lie', trigger: 'always', about: 'estadoRonda answered with state N' },
  'fake-hashes': { value: null, trigger: 'always', about: 'hashesDeJugador pages with a new unused hash each time' },
  'endless-pages': { value: null, trigger: 'always', about: 'every index page full of new entries, a huge total' },
  'huge-total': { value: 'lie', trigger: 'always', about: 'totalRondasDeJugador and totalHashesDeJugador answered N' },
  'long-page': { value: null, trigger: 'always', about: 'rondasDeJugador pages far longer than asked' },
  'hash-used': { value: null, trigger: 'always', about: 'hashesUsados answered true' },
  'fake-receipt': { value: null, trigger: 'always', about: 'a sent transaction\'s receipt forged, successful, with its event' },
  'empty-tx-hash': { value: null, trigger: 'always', about: 'receipts with an empty transactionHash' },
  'failed-receipt': { value: null, trigger: 'always', about: 'receipts with status 0x0' },
};

// How the value of a kind is written ("N" for logs-range=N), for the usage and the
// complaint when it is missing; null for kinds without one.
const VALUE_FORMS = {
  blocks: 'N', duration: 'T', quota: 'N/T', 'gas-price-x': 'N', 'chain-id': 'N', price: 'WEI', 'false-state': 'N',
  'huge-total': 'N',
};
export function valueForm(kind) {
  const shape = KINDS[kind];
  return shape?.value ? VALUE_FORMS[shape.value] ?? VALUE_FORMS[kind] : null;
}

export class FaultSyntaxError extends Error {}

// Lists that stand for what a kind of endpoint does. The chain's own public data seeds and
// the nodereal endpoint have refused every log query since late 2022, allow 10 000 requests
// per 5 minutes, and answer from far away.
export const PROFILES = {
  public: 'logs-limit@100%, filters-limit@100%, rate-limit=10000/5m, delay=150ms',
};

// "300ms", "20s", "1.5s", "2m" → milliseconds.
export function parseDuration(text) {
  const match = /^(\d+(?:\.\d+)?)\s*(ms|s|m)$/.exec(text.trim());
  if (!match) throw new FaultSyntaxError(`not a duration (like 300ms, 20s, 2m): "${text}"`);
  const scale = { ms: 1, s: 1000, m: 60_000 }[match[2]];
  return Math.round(Number(match[1]) * scale);
}

function parseTrigger(text) {
  const trimmed = text.trim();
  const every = /^every\s*(.+)$/.exec(trimmed);
  if (every) {
    const period = every[1].trim();
    if (/^\d+$/.test(period)) {
      const count = Number(period);
      if (count < 1) throw new FaultSyntaxError(`"every" wants a count of at least 1: "${text}"`);
      return { type: 'count', count };
    }
    const ms = parseDuration(period);
    if (ms < 1) throw new FaultSyntaxError(`"every" wants a period above zero: "${text}"`);
    return { type: 'time', ms };
  }
  const percent = /^(\d+(?:\.\d+)?)\s*%$/.exec(trimmed);
  const rate = percent ? Number(percent[1]) / 100 : /^\d*\.?\d+$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!(rate > 0 && rate <= 1))
    throw new FaultSyntaxError(`not a rate (5%, 0.05) or a period (every 20, every 30s): "${text}"`);
  return { type: 'rate', rate };
}

// One fault of the list: { kind, value, trigger, text }.
function parseFault(text) {
  const match = /^([a-z0-9-]+)\s*(?:=\s*([^@]+?))?\s*(?:@\s*(.+))?$/.exec(text.trim());
  if (!match) throw new FaultSyntaxError(`not a fault (KIND[=VALUE][@TRIGGER]): "${text}"`);
  const [, kind, valueText, triggerText] = match;
  const shape = KINDS[kind];
  if (!shape) throw new FaultSyntaxError(`unknown fault "${kind}" (known: ${Object.keys(KINDS).join(', ')})`);

  let value = null;
  if (shape.value === null && valueText !== undefined)
    throw new FaultSyntaxError(`${kind} takes no value: "${text}"`);
  if (shape.value !== null && valueText === undefined)
    throw new FaultSyntaxError(`${kind} wants a value (${kind}=${valueForm(kind)}): "${text}"`);
  if (shape.value === 'blocks') {
    if (!/^\d+$/.test(valueText) || Number(valueText) < 1)
      throw new FaultSyntaxError(`${kind} wants a number of blocks of at least 1: "${text}"`);
    value = Number(valueText);
  } else if (shape.value === 'duration') {
    value = parseDuration(valueText);
  } else if (shape.value === 'quota') {
    const quota = /^(\d+)\s*\/\s*(.+)$/.exec(valueText.trim());
    if (!quota || Number(quota[1]) < 1)
      throw new FaultSyntaxError(`${kind} wants a count of at least 1 and a period (${kind}=10000/5m): "${text}"`);
    value = { count: Number(quota[1]), ms: parseDuration(quota[2]) };
    if (value.ms < 1) throw new FaultSyntaxError(`${kind} wants a period above zero: "${text}"`);
  } else if (shape.value === 'lie') {
    try {
      value = parseLieValue(kind, valueText.trim());
    } catch (error) {
      throw new FaultSyntaxError(`${error.message}: "${text}"`);
    }
  }

  let trigger = { type: 'always' };
  if (triggerText !== undefined) {
    if (shape.trigger === 'none') throw new FaultSyntaxError(`${kind} takes no rate or period: "${text}"`);
    trigger = parseTrigger(triggerText);
  } else if (shape.trigger === 'required') {
    throw new FaultSyntaxError(`${kind} wants a rate or a period (${kind}@5%, ${kind}@every 20): "${text}"`);
  }
  return { kind, value, trigger, text: text.trim() };
}

// Every fault of one or more lists ("none" adds nothing). A kind may appear once: two rates of the same fault
// would leave the reader guessing which one holds.
export function parseFaultList(lists) {
  const faults = [];
  for (const list of lists) {
    const items = list.split(',').flatMap((item) => {
      const profile = PROFILES[item.trim()];
      return profile === undefined ? [item] : profile.split(',');
    });
    for (const item of items) {
      // "none" asks for a proxy that only counts, to learn which requests a run makes.
      if (item.trim() === '' || item.trim() === 'none') continue;
      const fault = parseFault(item);
      if (faults.some((f) => f.kind === fault.kind))
        throw new FaultSyntaxError(`${fault.kind} given twice`);
      faults.push(fault);
    }
  }
  return faults;
}

// Requests in a sliding window: how many came in the last `ms`, and the most there ever
// were in any such window (the figure a provider's quota is measured against).
export class SlidingCount {
  constructor(ms) {
    this.ms = ms;
    this.times = [];
    this.head = 0;
    this.peak = 0;
  }

  // Counts `n` requests at `nowMs`; the count of the window ending now, these included.
  add(nowMs, n = 1) {
    while (this.head < this.times.length && this.times[this.head] <= nowMs - this.ms) ++this.head;
    // Drop what slid out now and then, so a long run does not keep every time it saw.
    if (this.head > 4096 && this.head * 2 > this.times.length) {
      this.times = this.times.slice(this.head);
      this.head = 0;
    }
    for (let i = 0; i < n; ++i) this.times.push(nowMs);
    const count = this.times.length - this.head;
    this.peak = Math.max(this.peak, count);
    return count;
  }
}

// ------------------------------------------------------------------ seeded randomness

// FNV-1a over the text, so each fault draws from a stream of its own: adding a fault to
// the list does not change when the others fire.
function hash32(text) {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; ++i) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

// mulberry32: small, fast and good enough to spread faults; not for secrets.
export function randomStream(seed, name) {
  let state = hash32(`${seed}:${name}`);
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Decides, request by request, whether one fault fires. Each call stands for one request
// the fault applies to, so the same seed and the same sequence of requests give the same
// faults.
export class Trigger {
  constructor(trigger, seed, name, startMs) {
    this.trigger = trigger;
    this.random = randomStream(seed, name);
    this.seen = 0;
    this.startMs = startMs;
    this.lastWindow = 0;
  }

  fires(nowMs) {
    const t = this.trigger;
    switch (t.type) {
      case 'always':
        return true;
      case 'rate':
        return this.random() < t.rate;
      case 'count':
        this.seen += 1;
        return this.seen % t.count === 0;
      case 'time': {
        const window = Math.floor((nowMs - this.startMs) / t.ms);
        if (window <= this.lastWindow) return false;
        this.lastWindow = window;
        return true;
      }
      default:
        return false;
    }
  }
}
