// The faults one address of the proxy serves: those given for every address, with the
// triggers (and the quota) they share across addresses, and those given for this address
// alone, which draw from streams of their own. So one proxy can be one liar among honest
// nodes, as a client that compares endpoints of different operators meets them.
import { SlidingCount, Trigger } from './faults.mjs';

// A fault of the list as it runs: its trigger, and its window for a quota.
export function runningFault(fault, seed, streamName, startMs) {
  return {
    ...fault,
    trigger: new Trigger(fault.trigger, seed, streamName, startMs),
    window: fault.kind === 'rate-limit' ? new SlidingCount(fault.value.ms) : null,
  };
}

export class FaultBook {
  // `entries`: kind -> running fault; `injected(address, number, method, kind, detail)`
  // logs and counts a fault told at this address.
  constructor(address, entries, injected) {
    this.address = address;
    this.entries = entries;
    this.onInjected = injected;
  }

  has(kind) {
    return this.entries.has(kind);
  }

  value(kind) {
    return this.entries.get(kind)?.value;
  }

  entry(kind) {
    return this.entries.get(kind);
  }

  // Whether `kind` fires on this request; false when it is not served here. Each call is
  // one draw of the fault's stream.
  fires(kind) {
    const fault = this.entries.get(kind);
    return fault !== undefined && fault.trigger.fires(Date.now());
  }

  injected(number, method, kind, detail) {
    this.onInjected(this.address, number, method, kind, detail);
  }
}

// One book per address: `shared` (kind -> running fault, the same objects in every book)
// and `own` (address -> list of faults for it alone, none of a kind `shared` has).
export function faultBooks(addresses, shared, own, seed, startMs, injected) {
  const books = new Map();
  for (const address of addresses) {
    const entries = new Map(shared);
    for (const fault of own.get(address) ?? [])
      entries.set(fault.kind, runningFault(fault, seed, `${fault.kind}@${address}`, startMs));
    books.set(address, new FaultBook(address, entries, injected));
  }
  return books;
}
