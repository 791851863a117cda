// The lies of rpcfault: replies that come whole and well formed but say what the chain
// does not. A client must not sign, pay or show anything on one node reply alone; these
// are the replies that catch it doing so.
//
//   gas-price-x=N   eth_gasPrice answered N times the node's price
//   chain-id=N      eth_chainId and net_version answered N
//   price=WEI       an eth_call of precioNido(uint256) answered WEI
//   forge-payment   a HashGenerado of someone else's payment before each real one
//   forge-winner    a GanadorDeclarado nobody drew, for every basket with entries
import { randomBytes, randomInt } from 'node:crypto';

// Selectors and event topics: keccak-256 of the signatures (the first 4 bytes for a
// function), worked out once and written here so the proxy needs no package for them.
// tst_rpcfault checks them against the contract's ABI.
const SELECTOR_PRECIO_NIDO = '0xfd45af2a'; // precioNido(uint256)
const SELECTOR_RONDA_ACTUAL = '0x86b21140'; // rondaActual(uint256,uint256)
const TOPIC_HASH_GENERADO = '0x7ffcc340daf8c2948a3c8e31d30ef1ed63cce73654f32fc2d1d23adc1e61241e'; // HashGenerado(address,uint256,bytes32)
const TOPIC_ENTRADA = '0xd5505e142ad9ab7dcf2e059d1df45b34c95c900f44fa15f37dc1e2b6cd07954d'; // EntradaRegistrada(uint256,uint256,address,uint256,uint256)
// GanadorDeclarado with the round in its data, and as contracts deployed before it was
// added declare it (the number alone): the proxy forges whichever the client listens for.
// topic -> data words
const WINNER_TOPICS = new Map([
  ['0x1a333713485364bf6b8e19351ae41eaeced30c0a3d0dd4ded87fd36b1519f354', 2], // GanadorDeclarado(uint256,uint256,address,uint256,uint256)
  ['0x0438bbbd1099b31a950ffbf963bdb0a98139b6422b5907fd6838dc62731fb7b4', 1], // GanadorDeclarado(uint256,uint256,address,uint256)
]);

const LOG_METHODS = new Set(['eth_getLogs', 'eth_getFilterChanges', 'eth_getFilterLogs']);
// Where a client names its own account: the addresses a forged winner prefers.
const ACCOUNT_METHODS = new Set(['eth_getTransactionCount', 'eth_getBalance']);
const UINT256_MAX = (1n << 256n) - 1n;

function word(value) {
  return BigInt(value).toString(16).padStart(64, '0');
}

function hexWord(value) {
  return `0x${word(value)}`;
}

function randomHash() {
  return `0x${randomBytes(32).toString('hex')}`;
}

function lower(text) {
  return typeof text === 'string' ? text.toLowerCase() : text;
}

function isLog(entry) {
  return entry !== null && typeof entry === 'object' && Array.isArray(entry.topics);
}

// Whether a filter's topic at `position` lets `value` through: nothing there means any,
// a list means any of it.
function topicAllows(filter, position, value) {
  const wanted = filter?.topics?.[position];
  if (wanted === undefined || wanted === null) return true;
  const list = Array.isArray(wanted) ? wanted : [wanted];
  return list.some((t) => t === null || lower(t) === lower(value));
}

// The GanadorDeclarado topic a filter asks for by name, when it does.
function winnerTopicNamed(filter) {
  const wanted = filter?.topics?.[0];
  const list = Array.isArray(wanted) ? wanted : [wanted];
  return list.map(lower).find((t) => WINNER_TOPICS.has(t));
}

function addressOfTopic(topic) {
  return `0x${topic.slice(-40)}`.toLowerCase();
}

function wordsOf(data) {
  const hex = typeof data === 'string' ? data.replace(/^0x/, '') : '';
  const words = [];
  for (let at = 0; at + 64 <= hex.length; at += 64) words.push(BigInt(`0x${hex.slice(at, at + 64)}`));
  return words;
}

// Parses the value of a lie; throws with the reason.
export function parseLieValue(kind, text) {
  switch (kind) {
    case 'gas-price-x':
    case 'chain-id': {
      if (!/^\d+$/.test(text) || BigInt(text) < 1n || BigInt(text) > BigInt(Number.MAX_SAFE_INTEGER))
        throw new Error(`${kind} wants a whole number of at least 1`);
      return Number(text);
    }
    case 'price': {
      if (!/^\d+$/.test(text) || BigInt(text) > UINT256_MAX) throw new Error(`${kind} wants a whole number of wei`);
      return BigInt(text);
    }
    default:
      return null;
  }
}

// Tells lies in the node's replies. `proxy` gives fires(kind), injected(...), the
// configured faults and ask(method, params) to the node.
export class Liar {
  constructor(proxy) {
    this.proxy = proxy;
    this.filters = new Map(); // filter id in lower case -> its criteria
    this.accounts = new Set(); // addresses the client asked about, lower case
    this.forgedInFilter = new Set(); // "filter|contract|nido|canasta|ronda": told once per filter
  }

  has(kind) {
    return this.proxy.faults.has(kind);
  }

  // What a lie later needs from the client's requests: the criteria of its filters and
  // its own accounts.
  observe(call, reply) {
    const params = Array.isArray(call.params) ? call.params : [];
    if (ACCOUNT_METHODS.has(call.method) && typeof params[0] === 'string') this.accounts.add(params[0].toLowerCase());
    if (call.method === 'eth_uninstallFilter' && typeof params[0] === 'string') this.filters.delete(params[0].toLowerCase());
    if (call.method !== 'eth_newFilter') return;
    try {
      const id = JSON.parse(reply.body.toString('utf8')).result;
      if (typeof id === 'string') this.filters.set(id.toLowerCase(), params[0] ?? {});
    } catch {
      // No filter made: nothing to remember.
    }
  }

  // The reply with this request's lies in it; the node's own when none applies.
  async apply(number, call, reply) {
    if (reply.status !== 200) return reply;
    const method = call.method;
    const applies =
      (method === 'eth_gasPrice' && this.has('gas-price-x')) ||
      ((method === 'eth_chainId' || method === 'net_version') && this.has('chain-id')) ||
      (method === 'eth_call' && this.has('price')) ||
      (LOG_METHODS.has(method) && (this.has('forge-payment') || this.has('forge-winner')));
    if (!applies) return reply;
    let answer;
    try {
      answer = JSON.parse(reply.body.toString('utf8'));
    } catch {
      return reply;
    }
    if (answer === null || typeof answer !== 'object' || !('result' in answer) || answer.result === null) return reply;
    const params = Array.isArray(call.params) ? call.params : [];
    const before = answer.result;
    let result = before;
    try {
      if (method === 'eth_gasPrice' && this.proxy.fires('gas-price-x')) {
        const times = this.proxy.faults.get('gas-price-x').value;
        result = `0x${(BigInt(before) * BigInt(times)).toString(16)}`;
        this.proxy.injected(number, method, 'gas-price-x', `${BigInt(before)} wei told as ${BigInt(result)} wei`);
      } else if ((method === 'eth_chainId' || method === 'net_version') && this.proxy.fires('chain-id')) {
        const id = this.proxy.faults.get('chain-id').value;
        result = method === 'eth_chainId' ? `0x${id.toString(16)}` : String(id);
        this.proxy.injected(number, method, 'chain-id', `${before} told as ${result}`);
      } else if (method === 'eth_call') {
        const data = lower(params[0]?.data ?? params[0]?.input);
        if (typeof data === 'string' && data.startsWith(SELECTOR_PRECIO_NIDO) && this.proxy.fires('price')) {
          const wei = this.proxy.faults.get('price').value;
          result = hexWord(wei);
          const nido = wordsOf(`0x${data.slice(10)}`)[0];
          this.proxy.injected(number, method, 'price', `precioNido(${nido ?? '?'}) told as ${wei} wei`);
        }
      } else if (LOG_METHODS.has(method) && Array.isArray(before)) {
        const filterId = method === 'eth_getLogs' ? null : lower(params[0]);
        const filter = method === 'eth_getLogs' ? params[0] : this.filters.get(filterId);
        if (this.has('forge-payment')) result = this.forgePayments(number, method, result);
        if (this.has('forge-winner')) result = await this.forgeWinners(number, method, filterId, filter, result);
      }
    } catch (error) {
      this.proxy.log(`#${number} ${method} no lie told, the node could not be read: ${error.message}`);
      return reply;
    }
    if (result === before) return reply;
    const body = Buffer.from(JSON.stringify({ ...answer, result }));
    return { status: reply.status, headers: reply.headers, body };
  }

  // Before each real HashGenerado, one for the same payer and nest with a payment hash of
  // its own in a transaction of its own: only the payment's own transaction tells which
  // hash it made.
  forgePayments(number, method, logs) {
    const out = [];
    for (const log of logs) {
      if (isLog(log) && lower(log.topics[0]) === TOPIC_HASH_GENERADO && log.topics.length >= 3 && this.proxy.fires('forge-payment')) {
        const forged = { ...log, data: randomHash(), transactionHash: randomHash() };
        out.push(forged);
        this.proxy.injected(number, method, 'forge-payment',
          `HashGenerado of ${addressOfTopic(log.topics[1])} in nest ${BigInt(log.topics[2])}: ${forged.data} in ` +
          `${forged.transactionHash}, before the real one in ${log.transactionHash}`);
      }
      out.push(log);
    }
    return out;
  }

  // A GanadorDeclarado for every basket the filter covers that has had an entry: one of
  // the players of its current round (the client's own account when it plays there), with
  // that player's number and the round the contract shows. It comes first in the reply, for
  // a client that takes the first winner it hears of; in a reply that carries the basket's
  // real winner it comes right after it, for a client that takes the newest. A filter is
  // told each basket's round once, and again beside the real winner; every eth_getLogs anew.
  async forgeWinners(number, method, filterId, filter, logs) {
    const topic = winnerTopicNamed(filter) ?? logs.filter(isLog).map((l) => lower(l.topics[0])).find((t) => WINNER_TOPICS.has(t));
    if (!topic || !this.proxy.fires('forge-winner')) return logs;

    const entries = await this.proxy.ask('eth_getLogs', [{
      ...(filter?.address ? { address: filter.address } : {}),
      fromBlock: '0x0',
      toBlock: 'latest',
      topics: [TOPIC_ENTRADA, filter?.topics?.[1] ?? null, filter?.topics?.[2] ?? null],
    }]);
    const basketKey = (address, nido, canasta) => `${lower(address)}|${BigInt(nido)}|${BigInt(canasta)}`;
    const baskets = new Map();
    for (const entry of entries.filter(isLog)) {
      const [numero, ronda] = wordsOf(entry.data);
      const key = basketKey(entry.address, entry.topics[1], entry.topics[2]);
      if (!baskets.has(key))
        baskets.set(key, { address: lower(entry.address), nido: BigInt(entry.topics[1]), canasta: BigInt(entry.topics[2]), players: [] });
      baskets.get(key).players.push({ address: addressOfTopic(entry.topics[3]), numero: numero ?? 0n, ronda: ronda ?? 0n });
    }
    if (baskets.size === 0) return logs;
    // Where each basket's real winner sits in the reply: the last one of it.
    const realAt = new Map();
    logs.forEach((log, at) => {
      if (isLog(log) && WINNER_TOPICS.has(lower(log.topics[0])) && log.topics.length >= 3)
        realAt.set(basketKey(log.address, log.topics[1], log.topics[2]), at);
    });

    const block = await this.blockFor(filter);
    const first = [];
    const after = new Map(); // index of a real winner -> the forged one that follows it
    for (const [key, basket] of baskets) {
      const ronda = BigInt(await this.proxy.ask('eth_call', [
        { to: basket.address, data: `${SELECTOR_RONDA_ACTUAL}${word(basket.nido)}${word(basket.canasta)}` }, 'latest']));
      let players = basket.players.filter((p) => p.ronda === ronda);
      if (players.length === 0) players = basket.players;
      players = players.filter((p) => topicAllows(filter, 3, `0x${word(BigInt(p.address))}`));
      if (players.length === 0) continue;
      const real = realAt.get(key);
      const told = `${filterId}|${key}|${ronda}`;
      if (filterId !== null && method === 'eth_getFilterChanges' && real === undefined) {
        if (this.forgedInFilter.has(told)) continue;
        this.forgedInFilter.add(told);
      }
      const own = players.filter((p) => this.accounts.has(p.address));
      const pool = own.length > 0 ? own : players;
      const winner = pool[randomInt(pool.length)];
      const data = WINNER_TOPICS.get(topic) === 2 ? `0x${word(winner.numero)}${word(ronda)}` : hexWord(winner.numero);
      const beside = real === undefined ? null : logs[real];
      const forged = {
        address: basket.address,
        topics: [topic, hexWord(basket.nido), hexWord(basket.canasta), hexWord(BigInt(winner.address))],
        data,
        blockNumber: beside?.blockNumber ?? block.number,
        blockHash: beside?.blockHash ?? block.hash,
        transactionHash: randomHash(),
        transactionIndex: beside?.transactionIndex ?? '0x0',
        logIndex: beside ? `0x${(Number(BigInt(beside.logIndex ?? '0x0')) + 1).toString(16)}` : '0x0',
        removed: false,
      };
      if (real === undefined) first.push(forged);
      else after.set(real, forged);
      this.proxy.injected(number, method, 'forge-winner',
        `GanadorDeclarado in nest ${basket.nido}, basket ${basket.canasta}, round ${ronda}: ${winner.address} ` +
        `with number ${winner.numero}${real === undefined ? '' : ', after the real one'}`);
    }
    if (first.length === 0 && after.size === 0) return logs;
    const out = [...first];
    logs.forEach((log, at) => {
      out.push(log);
      if (after.has(at)) out.push(after.get(at));
    });
    return out;
  }

  // The block a forged log claims: the one asked about, the newest one, or the last of a
  // range that ends before it.
  async blockFor(filter) {
    if (typeof filter?.blockHash === 'string') {
      const asked = await this.proxy.ask('eth_getBlockByHash', [filter.blockHash, false]);
      if (asked) return { number: asked.number, hash: asked.hash };
    }
    const to = filter?.toBlock;
    const tag = typeof to === 'string' && /^0x[0-9a-fA-F]+$/.test(to) ? to : 'latest';
    let block = await this.proxy.ask('eth_getBlockByNumber', [tag, false]);
    if (!block) block = await this.proxy.ask('eth_getBlockByNumber', ['latest', false]);
    return { number: block.number, hash: block.hash };
  }
}
