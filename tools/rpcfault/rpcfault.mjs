#!/usr/bin/env node
// rpcfault: a JSON-RPC proxy on loopback in front of one node, which answers like the
// public nodes a player meets: refusing log queries, forgetting filters, rate limiting
// with web pages, dropping connections, answering late or not at all, or lying in well
// formed replies (lies.mjs). Clean requests pass through byte for byte. Faults given for
// one address alone (--faults-on) make it one liar among honest nodes. See README.md for
// the fault list.
//
//   node tools/rpcfault/rpcfault.mjs --upstream URL [--listen HOST]... [--port N]
//        [--faults LIST]... [--faults-on HOST=LIST]... [--seed N] [--log-requests]
//        [--reset-pause MS]
//
// Standard output carries one line, "ready http://HOST:PORT", once it listens; standard
// error one line per injected fault and a summary at the end.
import http from 'node:http';
import { isIP } from 'node:net';
import { randomInt } from 'node:crypto';

import { faultBooks, runningFault } from './book.mjs';
import { FaultSyntaxError, KINDS, PROFILES, SlidingCount, parseFaultList, valueForm } from './faults.mjs';
import { Liar } from './lies.mjs';

const MAX_BODY_BYTES = 16 * 1024 * 1024;
// GET here reads the proxy's counts; every other request goes to the node.
const COUNTS_PATH = '/rpcfault/counts';
const FILTER_METHODS = new Set(['eth_getFilterChanges', 'eth_getFilterLogs', 'eth_uninstallFilter']);
// Headers of one connection, not of the reply: not passed on.
const HOP_BY_HOP = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'proxy-connection', 'upgrade']);
const NEW_FILTER_METHODS = new Set(['eth_newFilter', 'eth_newBlockFilter', 'eth_newPendingTransactionFilter']);
// What nginx in front of a public node sends when it rate limits.
const HTML_429 =
  '<html>\r\n<head><title>429 Too Many Requests</title></head>\r\n<body>\r\n' +
  '<center><h1>429 Too Many Requests</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n';

const USAGE = `usage: rpcfault.mjs --upstream URL [--listen HOST]... [--port N] [--faults LIST]...
                   [--faults-on HOST=LIST]... [--seed N] [--log-requests] [--reset-pause MS]

  --upstream URL    the node, e.g. http://127.0.0.1:8546
  --listen HOST     loopback address to listen on (repeatable; default 127.0.0.1)
  --port N          port on every address (default 0: a free one, told on the ready line)
  --faults LIST     comma-separated KIND[=VALUE][@TRIGGER] (repeatable), TRIGGER being a
                    rate (5%, 0.05) or a period (every 20 = each 20th request,
                    every 30s = the first request after each 30 s)
  --faults-on HOST=LIST
                    faults of one listening address alone (repeatable), beside those
                    of --faults on every address; HOST may be localhost, the requests
                    that come to 127.0.0.1 or ::1 under that name
  --seed N          seed of the rates (default: random, told at start)
  --log-requests    one line per request too (method, time taken)
  --reset-pause MS  how long reset-mid lets the client read half a reply (default 100)

faults:
${Object.entries(KINDS)
  .map(([kind, shape]) => `  ${(kind + (shape.value ? `=${valueForm(kind)}` : '')).padEnd(18)}${shape.about}`)
  .join('\n')}

profiles (usable in LIST as one item):
${Object.entries(PROFILES).map(([name, list]) => `  ${name.padEnd(18)}${list}`).join('\n')}
`;

class UsageError extends Error {}

function parseArguments(argv) {
  const options = {
    upstream: null, hosts: [], port: 0, faultLists: [], faultsOnLists: [], seed: null, logRequests: false, resetPauseMs: 100,
  };
  const valueOf = (i, name) => {
    if (i + 1 >= argv.length) throw new UsageError(`${name} wants a value`);
    return argv[i + 1];
  };
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    switch (arg) {
      case '-h':
      case '--help':
        return null;
      case '--upstream': options.upstream = valueOf(i++, arg); break;
      case '--listen': options.hosts.push(valueOf(i++, arg)); break;
      case '--port': options.port = Number(valueOf(i++, arg)); break;
      case '--faults': options.faultLists.push(valueOf(i++, arg)); break;
      case '--faults-on': options.faultsOnLists.push(valueOf(i++, arg)); break;
      case '--seed': options.seed = valueOf(i++, arg); break;
      case '--log-requests': options.logRequests = true; break;
      case '--reset-pause': options.resetPauseMs = Number(valueOf(i++, arg)); break;
      default: throw new UsageError(`unknown argument: ${arg}`);
    }
  }
  if (!options.upstream) throw new UsageError('--upstream is required');
  let upstream;
  try {
    upstream = new URL(options.upstream);
  } catch {
    throw new UsageError(`--upstream is not a URL: ${options.upstream}`);
  }
  if (upstream.protocol !== 'http:') throw new UsageError('--upstream wants an http:// URL');
  options.upstream = upstream;
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535)
    throw new UsageError('--port wants a number from 0 to 65535');
  if (!Number.isInteger(options.resetPauseMs) || options.resetPauseMs < 0)
    throw new UsageError('--reset-pause wants milliseconds');
  if (options.hosts.length === 0) options.hosts.push('127.0.0.1');
  // Faults are for one machine's tests: a proxy that forwards to a node must not be
  // reachable from the network.
  for (const host of options.hosts) {
    const loopback = host === 'localhost' || host === '::1' || (isIP(host) === 4 && host.startsWith('127.'));
    if (!loopback) throw new UsageError(`--listen wants a loopback address (127.x.x.x, ::1, localhost): ${host}`);
  }
  if (options.seed === null) options.seed = String(randomInt(1, 2 ** 31));
  if (!/^\d+$/.test(options.seed)) throw new UsageError('--seed wants a whole number');
  options.faults = parseFaultList(options.faultLists);
  options.faultsOn = parseFaultsOn(options.faultsOnLists, options.hosts, options.faults);
  return options;
}

// The addresses a request can come to: each listening host, and the name localhost for
// what comes to 127.0.0.1 or ::1 under it (the program lists it as an endpoint of its own).
function addressesOf(hosts) {
  const addresses = new Set(hosts);
  if (hosts.some((host) => host === '127.0.0.1' || host === '::1')) addresses.add('localhost');
  return addresses;
}

// "HOST=LIST" items -> address -> faults of that address alone. A kind already given for
// every address cannot be given again for one: the reader would have to guess which holds.
function parseFaultsOn(items, hosts, shared) {
  const addresses = addressesOf(hosts);
  const lists = new Map();
  for (const item of items) {
    const match = /^([^=]+)=(.*)$/s.exec(item);
    if (!match) throw new UsageError(`--faults-on wants HOST=LIST: ${item}`);
    const address = match[1].trim().toLowerCase();
    if (!addresses.has(address))
      throw new UsageError(`--faults-on names ${address}, where the proxy does not listen (${[...addresses].join(', ')})`);
    lists.set(address, [...(lists.get(address) ?? []), match[2]]);
  }
  const own = new Map();
  for (const [address, texts] of lists) {
    const faults = parseFaultList(texts);
    for (const fault of faults)
      if (shared.some((f) => f.kind === fault.kind))
        throw new FaultSyntaxError(`${fault.kind} given twice (in --faults and in --faults-on ${address})`);
    own.set(address, faults);
  }
  return own;
}

// ------------------------------------------------------------------ the proxy

class FaultProxy {
  constructor(options) {
    this.options = options;
    this.startMs = Date.now();
    // The faults of every address share one trigger (and one quota) each, as before any
    // address had faults of its own: a seed repeats its run whatever the addresses.
    const shared = new Map(options.faults.map((fault) => [fault.kind, runningFault(fault, options.seed, fault.kind, this.startMs)]));
    const addresses = addressesOf(options.hosts);
    this.books = faultBooks(addresses, shared, options.faultsOn, options.seed, this.startMs,
      (...told) => this.injected(...told));
    this.perAddress = options.faultsOn.size > 0;
    this.filters = new Map(); // id in lower case -> { created, forgotten }
    this.requestCount = 0;
    this.methodCounts = new Map();
    this.faultCounts = new Map();
    this.addressCounts = new Map([...addresses].map((address) => [address, { requests: 0, faults: new Map() }]));
    // Every call, refused or not, counts against a quota, as at a provider; the peak over
    // 5 minutes is kept whatever the faults, for runs that measure their own cost.
    this.fiveMinutes = new SlidingCount(5 * 60_000);
    this.agent = new http.Agent({ keepAlive: true, maxSockets: 32 });
    this.servers = [];
    this.liar = new Liar(this);
  }

  log(text) {
    const seconds = ((Date.now() - this.startMs) / 1000).toFixed(3);
    process.stderr.write(`rpcfault ${seconds.padStart(9)}s ${text}\n`);
  }

  // Whether any address serves `kind`.
  serves(kind) {
    return [...this.books.values()].some((book) => book.has(kind));
  }

  // With faults of single addresses, each line names the address that told it.
  injected(address, number, method, kind, detail) {
    this.faultCounts.set(kind, (this.faultCounts.get(kind) ?? 0) + 1);
    const at = this.addressCounts.get(address).faults;
    at.set(kind, (at.get(kind) ?? 0) + 1);
    this.log(`#${number} ${this.perAddress ? `${address} ` : ''}${method} ${kind}${detail ? `: ${detail}` : ''}`);
  }

  // One request to the node; resolves with { status, headers, body } or rejects. A kept
  // connection the node closed meanwhile fails at once; that request is sent once more.
  forward(body, contentType, retried = false) {
    const { upstream } = this.options;
    return new Promise((resolve, reject) => {
      const request = http.request(
        upstream,
        {
          method: 'POST',
          agent: this.agent,
          headers: { 'content-type': contentType || 'application/json', 'content-length': body.length },
        },
        (reply) => {
          const chunks = [];
          reply.on('data', (chunk) => chunks.push(chunk));
          reply.on('end', () => resolve({ status: reply.statusCode, headers: reply.headers, body: Buffer.concat(chunks) }));
          reply.on('error', reject);
        },
      );
      request.on('error', (error) => {
        if (request.reusedSocket && error.code === 'ECONNRESET' && !retried)
          resolve(this.forward(body, contentType, true));
        else
          reject(error);
      });
      request.end(body);
    });
  }

  // One question of the proxy's own to the node; its result, or an error when the node
  // answers with one.
  async ask(method, params) {
    const reply = await this.forward(Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1, method, params })));
    const answer = JSON.parse(reply.body.toString('utf8'));
    if (answer.error) throw new Error(`${method}: ${answer.error.message ?? JSON.stringify(answer.error)}`);
    return answer.result;
  }

  async blockNumber() {
    const reply = await this.forward(Buffer.from('{"jsonrpc":"2.0","id":1,"method":"eth_blockNumber","params":[]}'));
    return Number(BigInt(JSON.parse(reply.body.toString('utf8')).result));
  }

  // The number of blocks an eth_getLogs filter covers, or null when it names a block by
  // hash (no range at all).
  async logRange(filter) {
    if (!filter || typeof filter !== 'object' || filter.blockHash !== undefined) return null;
    let latest = null;
    const resolve = async (tag) => {
      if (tag === undefined || tag === null) tag = 'latest';
      if (tag === 'earliest') return 0;
      if (typeof tag === 'string' && /^0x[0-9a-fA-F]+$/.test(tag)) return Number(BigInt(tag));
      latest ??= await this.blockNumber(); // latest, pending, safe, finalized
      return latest;
    };
    const from = await resolve(filter.fromBlock);
    const to = await resolve(filter.toBlock);
    return to >= from ? to - from + 1 : 0;
  }

  errorBody(call, code, message) {
    return JSON.stringify({ jsonrpc: '2.0', id: call.id ?? null, error: { code, message } });
  }

  // A refusal of the proxy's own, in place of the node's reply.
  refusal(call, code, message) {
    return { status: 200, headers: { 'content-type': 'application/json' }, body: Buffer.from(this.errorBody(call, code, message)) };
  }

  // The refusal one of `book`'s faults for this method gives instead of forwarding, or null.
  async refuse(number, call, book) {
    const method = call.method;
    if (method === 'eth_newFilter' && book.fires('filters-limit')) {
      book.injected(number, method, 'filters-limit', '-32005 limit exceeded');
      return this.refusal(call, -32005, 'limit exceeded');
    }
    if (method === 'eth_getLogs') {
      if (book.fires('logs-limit')) {
        book.injected(number, method, 'logs-limit', '-32005 limit exceeded');
        return this.refusal(call, -32005, 'limit exceeded');
      }
      const cap = book.entry('logs-range');
      if (cap) {
        const span = await this.logRange(Array.isArray(call.params) ? call.params[0] : undefined);
        if (span !== null && span > cap.value && book.fires('logs-range')) {
          book.injected(number, method, 'logs-range', `${span} blocks, at most ${cap.value}`);
          return this.refusal(call, -32000, `exceed maximum block range: ${cap.value}`);
        }
      }
    }
    const ttl = book.entry('filter-ttl');
    if (ttl && FILTER_METHODS.has(method) && Array.isArray(call.params) && typeof call.params[0] === 'string') {
      const id = call.params[0].toLowerCase();
      const filter = this.filters.get(id);
      if (filter && (filter.forgotten || Date.now() - filter.created > ttl.value)) {
        if (!filter.forgotten) {
          filter.forgotten = true;
          // The node forgets it too, or it would keep collecting logs nobody reads.
          this.forward(Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'eth_uninstallFilter', params: [id] })))
            .catch(() => {});
        }
        const age = ((Date.now() - filter.created) / 1000).toFixed(1);
        // Like geth: reading a forgotten filter is an error, uninstalling it says false.
        if (method === 'eth_uninstallFilter') {
          book.injected(number, method, 'filter-ttl', `${id} is ${age} s old: false`);
          return { status: 200, headers: { 'content-type': 'application/json' },
                   body: Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: call.id ?? null, result: false })) };
        }
        book.injected(number, method, 'filter-ttl', `${id} is ${age} s old: filter not found`);
        return this.refusal(call, -32000, 'filter not found');
      }
    }
    return null;
  }

  remember(call, reply) {
    if (!NEW_FILTER_METHODS.has(call.method) || !this.serves('filter-ttl')) return;
    try {
      const id = JSON.parse(reply.body.toString('utf8')).result;
      if (typeof id === 'string') this.filters.set(id.toLowerCase(), { created: Date.now(), forgotten: false });
    } catch {
      // Not a reply with an id: nothing to forget later.
    }
  }

  // One request that came to `address`, with that address's faults.
  async handle(req, res, body, address) {
    const book = this.books.get(address);
    const number = ++this.requestCount;
    this.addressCounts.get(address).requests += 1;
    const started = Date.now();
    let call = null;
    try {
      const parsed = JSON.parse(body.toString('utf8'));
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed) && typeof parsed.method === 'string') call = parsed;
    } catch {
      // Not JSON: passed on as it is, for the node to answer.
    }
    // Batches and whatever is no single call meet the transport faults only.
    const method = call ? call.method : '(batch or not a call)';
    this.methodCounts.set(method, (this.methodCounts.get(method) ?? 0) + 1);
    let calls = 1;
    try {
      const parsed = JSON.parse(body.toString('utf8'));
      if (Array.isArray(parsed)) calls = Math.max(1, parsed.length);
    } catch {
      // Counted as one.
    }
    const now = Date.now();
    this.fiveMinutes.add(now, calls);
    const quota = book.entry('rate-limit');
    const overQuota = quota !== undefined && quota.window.add(now, calls) > quota.value.count;

    // Every transport fault draws on every request, fired or not, so one fault's stream
    // does not depend on the others.
    const rateLimited = book.fires('http-429');
    const reset = book.fires('reset');
    const resetMid = book.fires('reset-mid');
    const hang = book.fires('hang');
    const delayed = book.fires('delay');

    let reply = null;
    if (rateLimited) {
      book.injected(number, method, 'http-429', 'HTML page');
      reply = { status: 429, headers: { 'content-type': 'text/html' }, body: Buffer.from(HTML_429) };
    } else if (overQuota) {
      const { count, ms } = quota.value;
      book.injected(number, method, 'rate-limit', `over ${count} in ${ms / 1000} s: -32005 limit exceeded`);
      reply = call
        ? this.refusal(call, -32005, 'limit exceeded')
        : { status: 200, headers: { 'content-type': 'application/json' },
            body: Buffer.from(JSON.stringify({ jsonrpc: '2.0', id: null, error: { code: -32005, message: 'limit exceeded' } })) };
    } else {
      if (call) reply = await this.refuse(number, call, book);
      if (!reply) {
        try {
          reply = await this.forward(body, req.headers['content-type']);
        } catch (error) {
          this.log(`#${number} ${method} upstream failed: ${error.message}`);
          reply = { status: 502, headers: { 'content-type': 'text/plain' }, body: Buffer.from(`upstream failed: ${error.message}\n`) };
        }
        if (call) {
          this.remember(call, reply);
          this.liar.observe(call, reply);
          reply = await this.liar.apply(number, call, reply, book);
        }
      }
    }

    if (hang && !rateLimited) {
      // The node did the work; the answer is lost. The connection stays open until the
      // client gives up.
      book.injected(number, method, 'hang', 'no reply');
      return;
    }
    if (delayed) {
      const ms = book.value('delay');
      book.injected(number, method, 'delay', `${ms} ms`);
      await new Promise((resolve) => setTimeout(resolve, ms));
    }
    if (reset && !rateLimited) {
      book.injected(number, method, 'reset', 'before the reply');
      req.socket.resetAndDestroy();
      return;
    }

    const headers = {};
    for (const [name, value] of Object.entries(reply.headers))
      if (!HOP_BY_HOP.has(name)) headers[name] = value;
    headers['content-length'] = reply.body.length;
    if (resetMid && !rateLimited) {
      const half = Math.max(1, Math.floor(reply.body.length / 2));
      book.injected(number, method, 'reset-mid', `after ${half} of ${reply.body.length} bytes`);
      res.writeHead(reply.status, headers);
      res.write(reply.body.subarray(0, half));
      setTimeout(() => req.socket.resetAndDestroy(), this.options.resetPauseMs);
      return;
    }
    res.writeHead(reply.status, headers);
    res.end(reply.body);
    if (this.options.logRequests) this.log(`#${number} ${method} ${reply.status} ${Date.now() - started} ms`);
  }

  // `host`: the listening address the request came to.
  onRequest(req, res, host) {
    if (req.method === 'GET' && req.url === COUNTS_PATH) {
      // Not a request to the node, and not counted: callers diff two readings to learn
      // what one stretch of their run asked for.
      const body = JSON.stringify({
        requests: Object.fromEntries(this.methodCounts),
        faults: Object.fromEntries(this.faultCounts),
        // The most calls that came in any 5 minutes so far.
        peak5m: this.fiveMinutes.peak,
        // The same by the address each came to.
        addresses: Object.fromEntries([...this.addressCounts].map(([address, counts]) =>
          [address, { requests: counts.requests, faults: Object.fromEntries(counts.faults) }])),
      });
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(body) });
      res.end(body);
      return;
    }
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        res.writeHead(413, { 'content-type': 'text/plain' });
        res.end('request too large\n');
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => {
      if (size > MAX_BODY_BYTES) return;
      // The Host header only tells localhost from 127.0.0.1, two endpoints on one socket
      // address; any other name counts as the address listened on.
      const named = String(req.headers.host ?? '').replace(/:\d+$/, '').toLowerCase();
      const address = named === 'localhost' && this.books.has(named) ? named : host;
      this.handle(req, res, Buffer.concat(chunks), address).catch((error) => {
        this.log(`proxy error: ${error.stack ?? error}`);
        if (!res.headersSent) {
          res.writeHead(500, { 'content-type': 'text/plain' });
          res.end('proxy error\n');
        }
      });
    });
  }

  // Listens on every host on one port (the first host picks it when the port is 0).
  async listen() {
    let port = this.options.port;
    for (const host of this.options.hosts) {
      const server = http.createServer((req, res) => this.onRequest(req, res, host));
      server.keepAliveTimeout = 30_000;
      await new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, host, () => {
          server.off('error', reject);
          resolve();
        });
      });
      port = server.address().port;
      this.servers.push(server);
    }
    return port;
  }

  summary() {
    const list = (map) => [...map.entries()].sort((a, b) => b[1] - a[1]).map(([k, v]) => `${k}=${v}`).join(' ') || 'none';
    this.log(`${this.requestCount} requests: ${list(this.methodCounts)}`);
    this.log(`faults injected: ${list(this.faultCounts)}`);
    if (this.perAddress)
      for (const [address, counts] of this.addressCounts) this.log(`faults at ${address}: ${list(counts.faults)}`);
    this.log(`most calls in any 5 minutes: ${this.fiveMinutes.peak}`);
  }

  close() {
    for (const server of this.servers) {
      server.close();
      server.closeAllConnections();
    }
    this.agent.destroy();
  }
}

// ------------------------------------------------------------------ main

let options;
try {
  options = parseArguments(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof UsageError || error instanceof FaultSyntaxError)) throw error;
  process.stderr.write(`rpcfault: ${error.message} (--help lists the options and the faults)\n`);
  process.exit(2);
}
if (options === null) {
  process.stdout.write(USAGE);
  process.exit(0);
}

const proxy = new FaultProxy(options);
let port;
try {
  port = await proxy.listen();
} catch (error) {
  process.stderr.write(`rpcfault: cannot listen on port ${options.port}: ${error.message}\n`);
  process.exit(1);
}
proxy.log(`listening on port ${port} of ${options.hosts.join(', ')}, in front of ${options.upstream.href}; ` +
  `seed ${options.seed}; faults: ${options.faults.map((f) => f.text).join(', ') || 'none'}` +
  [...options.faultsOn].map(([address, faults]) => `; at ${address} alone: ${faults.map((f) => f.text).join(', ') || 'none'}`).join(''));
const readyHost = options.hosts[0].includes(':') ? `[${options.hosts[0]}]` : options.hosts[0];
process.stdout.write(`ready http://${readyHost}:${port}\n`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    proxy.summary();
    proxy.close();
    process.exit(0);
  });
}
