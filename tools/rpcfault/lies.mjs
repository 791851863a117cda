// The lies of rpcfault: replies that come whole and well formed but say what the chain
// does not. A client must not sign, pay or show anything on one node reply alone; these
// are the replies that catch it doing so.
//
//   gas-price-x=N   eth_gasPrice answered N times the node's price
//   chain-id=N      eth_chainId and net_version answered N
//   price=WEI       an eth_call of precioNido(uint256) answered WEI
//   forge-payment   a HashGenerado of someone else's payment before each real one
//   forge-winner    a GanadorDeclarado nobody drew, for every basket with entries
//
// and those of the contract's views (call-lies.mjs: false-winner, false-state, fake-hashes,
// endless-pages, huge-total, long-page, hash-used) and of the client's receipts
// (receipt-lies.mjs: fake-receipt, failed-receipt, empty-tx-hash).
import { randomInt } from 'node:crypto';

import { SELECTORS, TOPICS, UINT256_MAX, hexWord, lower, randomHash, word, wordsOf } from './abi.mjs';
import { CALL_LIES, CallLiar } from './call-lies.mjs';
import { RECEIPT_LIES, ReceiptLiar } from './receipt-lies.mjs';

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

// Parses the value of a lie; throws with the reason.
export function parseLieValue(kind, text) {
  switch (kind) {
    case 'false-state': {
      if (!/^\d+$/.test(text) || Number(text) > 255) throw new Error(`${kind} wants a state from 0 to 255`);
      return Number(text);
    }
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
    case 'huge-total': {
      if (!/^\d+$/.test(text) || BigInt(text) > UINT256_MAX) throw new Error(`${kind} wants a whole number below 2^256`);
      return BigInt(text);
    }
    default:
      return null;
  }
}

// Tells lies in the node's replies. `proxy` gives serves(kind) (whether any address
// serves it), ask(method, params) to the node, blockNumber() and log(text); each request's
// book (book.mjs) the lies of the address it came to. What the client shows of itself on
// any address (its accounts, its filters, the transactions it sends) serves the lies of
// every address.
export class Liar {
  constructor(proxy) {
    this.proxy = proxy;
    this.filters = new Map(); // filter id in lower case -> its criteria
    this.accounts = new Set(); // addresses the client asked about, lower case
    this.forgedInFilter = new Set(); // "filter|contract|nido|canasta|ronda": told once per filter
    this.calls = new CallLiar(proxy, this.accounts);
    this.receipts = new ReceiptLiar(proxy, this.accounts);
  }

  // What a lie later needs from the client's requests: the criteria of its filters and
  // its own accounts.
  observe(call, reply) {
    const params = Array.isArray(call.params) ? call.params : [];
    if (ACCOUNT_METHODS.has(call.method) && typeof params[0] === 'string') this.accounts.add(params[0].toLowerCase());
    if (call.method === 'eth_call') this.calls.observe(call);
    this.receipts.observe(call, reply);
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
  async apply(number, call, reply, book) {
    if (reply.status !== 200) return reply;
    const method = call.method;
    const applies =
      (method === 'eth_gasPrice' && book.has('gas-price-x')) ||
      ((method === 'eth_chainId' || method === 'net_version') && book.has('chain-id')) ||
      (method === 'eth_call' && (book.has('price') || CALL_LIES.some((kind) => book.has(kind)))) ||
      (method === 'eth_getTransactionReceipt' && RECEIPT_LIES.some((kind) => book.has(kind))) ||
      (LOG_METHODS.has(method) && (book.has('forge-payment') || book.has('forge-winner')));
    if (!applies) return reply;
    let answer;
    try {
      answer = JSON.parse(reply.body.toString('utf8'));
    } catch {
      return reply;
    }
    // A receipt not there yet is null, and a forged one may stand in for it.
    if (answer === null || typeof answer !== 'object' || !('result' in answer)) return reply;
    if (answer.result === null && method !== 'eth_getTransactionReceipt') return reply;
    const params = Array.isArray(call.params) ? call.params : [];
    const before = answer.result;
    let result = before;
    try {
      if (method === 'eth_gasPrice' && book.fires('gas-price-x')) {
        const times = book.value('gas-price-x');
        result = `0x${(BigInt(before) * BigInt(times)).toString(16)}`;
        book.injected(number, method, 'gas-price-x', `${BigInt(before)} wei told as ${BigInt(result)} wei`);
      } else if ((method === 'eth_chainId' || method === 'net_version') && book.fires('chain-id')) {
        const id = book.value('chain-id');
        result = method === 'eth_chainId' ? `0x${id.toString(16)}` : String(id);
        book.injected(number, method, 'chain-id', `${before} told as ${result}`);
      } else if (method === 'eth_call') {
        const data = lower(params[0]?.data ?? params[0]?.input);
        if (typeof data === 'string' && data.startsWith(SELECTORS.precioNido) && book.fires('price')) {
          const wei = book.value('price');
          result = hexWord(wei);
          const nido = wordsOf(`0x${data.slice(10)}`)[0];
          book.injected(number, method, 'price', `precioNido(${nido ?? '?'}) told as ${wei} wei`);
        } else {
          result = await this.calls.lie(number, call, result, book);
        }
      } else if (method === 'eth_getTransactionReceipt') {
        result = await this.receipts.lie(number, call, result, book);
      } else if (LOG_METHODS.has(method) && Array.isArray(before)) {
        const filterId = method === 'eth_getLogs' ? null : lower(params[0]);
        const filter = method === 'eth_getLogs' ? params[0] : this.filters.get(filterId);
        if (book.has('forge-payment')) result = this.forgePayments(number, method, result, book);
        if (book.has('forge-winner')) result = await this.forgeWinners(number, method, filterId, filter, result, book);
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
  forgePayments(number, method, logs, book) {
    const out = [];
    for (const log of logs) {
      if (isLog(log) && lower(log.topics[0]) === TOPICS.HashGenerado && log.topics.length >= 3 && book.fires('forge-payment')) {
        const forged = { ...log, data: randomHash(), transactionHash: randomHash() };
        out.push(forged);
        book.injected(number, method, 'forge-payment',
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
  async forgeWinners(number, method, filterId, filter, logs, book) {
    const topic = winnerTopicNamed(filter) ?? logs.filter(isLog).map((l) => lower(l.topics[0])).find((t) => WINNER_TOPICS.has(t));
    if (!topic || !book.fires('forge-winner')) return logs;

    const entries = await this.proxy.ask('eth_getLogs', [{
      ...(filter?.address ? { address: filter.address } : {}),
      fromBlock: '0x0',
      toBlock: 'latest',
      topics: [TOPICS.EntradaRegistrada, filter?.topics?.[1] ?? null, filter?.topics?.[2] ?? null],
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
        { to: basket.address, data: `${SELECTORS.rondaActual}${word(basket.nido)}${word(basket.canasta)}` }, 'latest']));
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
      book.injected(number, method, 'forge-winner',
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
