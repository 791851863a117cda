// Lies in eth_call replies of the game contract's views, where a client reads the state
// it keeps and shows: a round drawn and paid to someone else, a state the round is not
// in, a wallet's indexes padded with hashes and rounds it never had, totals no wallet
// reaches, pages longer than asked, a fresh hash called spent. Every reply stays ABI-correct
// for the view's declared outputs, so only a client that compares endpoints or bounds what
// it reads can tell.
import { randomBytes, randomInt } from 'node:crypto';

import {
  GAME, SELECTORS, TOPICS, addressOfWord, argumentsOf, decodeArrays, encodeTuple, hexWord, lower, randomAddress,
  randomHash, randomNido, randomNumero, readView, wordsOf,
} from './abi.mjs';

// What endless-pages calls a wallet's total: more than any wallet can have made.
const ENDLESS_TOTAL = 10n ** 12n;
// The most entries the proxy puts in one page, whatever the page size asked.
const PAGE_CAP = 10_000n;
// How many more ids than asked a long page carries.
const LONG_PAGE_EXTRA = 1000n;
// Round ids the proxy invents start here, far past any round the devnet opens.
const FIRST_INVENTED_ROUND = 1_000_000_000n;

// The per-player index views, whose first argument is the wallet the client reads: its own.
const INDEX_SELECTORS = new Set([
  SELECTORS.hashesDeJugador, SELECTORS.totalHashesDeJugador, SELECTORS.rondasDeJugador, SELECTORS.totalRondasDeJugador,
]);

export const CALL_LIES = ['false-winner', 'false-state', 'fake-hashes', 'endless-pages', 'huge-total', 'long-page', 'hash-used'];

function randomQuantity() {
  return BigInt(`0x${randomBytes(8).toString('hex')}`) | 1n;
}

function pageSize(cuantos) {
  return Number(cuantos < PAGE_CAP ? cuantos : PAGE_CAP);
}

export class CallLiar {
  // `accounts`: the addresses the client showed as its own, lower case (shared with the
  // other lies).
  constructor(proxy, accounts) {
    this.proxy = proxy;
    this.accounts = accounts;
    this.winners = new Map(); // "contract|round" -> { address, numero }: one false winner per round
    this.invented = new Map(); // "contract|player" -> [{ hash, nido, monto }] after the real hashes
    this.nextRound = FIRST_INVENTED_ROUND;
  }

  observe(call) {
    const data = lower(call.params?.[0]?.data ?? call.params?.[0]?.input);
    if (typeof data === 'string' && INDEX_SELECTORS.has(data.slice(0, 10)))
      this.accounts.add(addressOfWord(argumentsOf(data)[0] ?? 0n));
  }

  // The result with this call's lies in it, or `result` itself.
  async lie(number, call, result, book) {
    const request = call.params?.[0];
    const data = lower(request?.data ?? request?.input);
    if (typeof data !== 'string' || typeof result !== 'string' || typeof request.to !== 'string') return result;
    const target = { to: request.to, tag: call.params[1] ?? 'latest' };
    const args = argumentsOf(data);
    const at = { number, book, target, args };
    switch (data.slice(0, 10)) {
      case SELECTORS.estadoRonda: return this.roundState(at, result);
      case SELECTORS.ganadorDeRonda: return this.roundWinner(at, result);
      case SELECTORS.hashesUsados: return this.hashUsed(at, result);
      case SELECTORS.totalHashesDeJugador: return this.total(at, result, 'totalHashesDeJugador', true);
      case SELECTORS.totalRondasDeJugador: return this.total(at, result, 'totalRondasDeJugador', false);
      case SELECTORS.hashesDeJugador: return this.hashPage(at, result);
      case SELECTORS.rondasDeJugador: return this.roundPage(at, result);
      default: return result;
    }
  }

  told(at, kind, detail) {
    at.book.injected(at.number, 'eth_call', kind, detail);
  }

  // estadoRonda(id): (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud,
  // estado, precio). A false winner makes the round full, drawn and paid, with a request
  // and its block where it had none.
  async roundState(at, result) {
    const winner = at.book.fires('false-winner');
    const state = at.book.fires('false-state');
    const real = wordsOf(result);
    if ((!winner && !state) || real.length !== 8) return result;
    const id = at.args[0] ?? 0n;
    const told = [...real];
    if (winner) {
      await this.falseWinner(at.target, id, real[0], real[1]);
      told[2] = GAME.plazas;
      told[3] = 1n;
      if (told[4] === 0n) told[4] = randomQuantity();
      if (told[5] === 0n) told[5] = BigInt(await this.proxy.blockNumber());
      told[6] = GAME.pagada;
      if (told.some((value, i) => value !== real[i]))
        this.told(at, 'false-winner', `estadoRonda(${id}) told as drawn and paid: ${real[2]} players, ` +
          `drawn ${real[3] === 1n}, state ${real[6]} told as ${GAME.plazas}, true, ${GAME.pagada}`);
    }
    if (state) {
      const before = told[6];
      told[6] = BigInt(at.book.value('false-state'));
      if (told[6] !== before) this.told(at, 'false-state', `estadoRonda(${id}) state ${before} told as ${told[6]}`);
    }
    return told.some((value, i) => value !== real[i]) ? encodeTuple(told) : result;
  }

  // ganadorDeRonda(id): (ganador, numero), the same false winner estadoRonda implies.
  async roundWinner(at, result) {
    const real = wordsOf(result);
    if (!at.book.fires('false-winner') || real.length !== 2) return result;
    const id = at.args[0] ?? 0n;
    const [nido, canasta] = wordsOf(await readView(this.proxy, at.target, SELECTORS.estadoRonda, id));
    const chosen = await this.falseWinner(at.target, id, nido ?? 0n, canasta ?? 0n, addressOfWord(real[0]));
    this.told(at, 'false-winner', `ganadorDeRonda(${id}): ${addressOfWord(real[0])} with number ${real[1]} told as ` +
      `${chosen.address} with number ${chosen.numero}`);
    return encodeTuple([BigInt(chosen.address), chosen.numero]);
  }

  // A player of the round who neither won it nor is the client; someone from outside
  // when there is none. Kept per round, so estadoRonda and ganadorDeRonda agree.
  async falseWinner(target, id, nido, canasta, realWinner = null) {
    const key = `${lower(target.to)}|${id}`;
    let real = realWinner;
    if (real === null) real = addressOfWord(wordsOf(await readView(this.proxy, target, SELECTORS.ganadorDeRonda, id))[0] ?? 0n);
    const kept = this.winners.get(key);
    if (kept && kept.address !== real && !this.accounts.has(kept.address)) return kept;
    const players = [];
    if (nido !== 0n) {
      const entries = await this.proxy.ask('eth_getLogs', [{
        address: target.to, fromBlock: '0x0', toBlock: 'latest',
        topics: [TOPICS.EntradaRegistrada, hexWord(nido), hexWord(canasta)],
      }]);
      for (const entry of entries) {
        const [numero, ronda] = wordsOf(entry.data);
        if (ronda === id) players.push({ address: addressOfWord(BigInt(entry.topics[3])), numero });
      }
    }
    const pool = players.filter((p) => p.address !== real && !this.accounts.has(p.address));
    const chosen = pool.length > 0 ? pool[randomInt(pool.length)] : { address: randomAddress(), numero: randomNumero() };
    this.winners.set(key, chosen);
    return chosen;
  }

  hashUsed(at, result) {
    const [used] = wordsOf(result);
    if (!at.book.fires('hash-used') || used !== 0n) return result;
    this.told(at, 'hash-used', `hashesUsados(${hexWord(at.args[0] ?? 0n)}) told as true`);
    return hexWord(1n);
  }

  // One more unused hash of the player's, in a nest of the game at that nest's price.
  async inventHash(at, player) {
    const nido = randomNido();
    const [monto] = wordsOf(await readView(this.proxy, at.target, SELECTORS.precioNido, nido));
    const invented = { hash: BigInt(randomHash()), nido, monto: monto ?? 0n };
    const key = `${lower(at.target.to)}|${player}`;
    if (!this.invented.has(key)) this.invented.set(key, []);
    this.invented.get(key).push(invented);
    return this.invented.get(key);
  }

  async total(at, result, view, ofHashes) {
    const fake = ofHashes && at.book.fires('fake-hashes');
    const endless = at.book.fires('endless-pages');
    const huge = at.book.fires('huge-total');
    const [real] = wordsOf(result);
    if (real === undefined) return result;
    const player = addressOfWord(at.args[0] ?? 0n);
    let told = real;
    let kind = null;
    if (huge) [told, kind] = [at.book.value('huge-total'), 'huge-total'];
    else if (endless) [told, kind] = [ENDLESS_TOTAL, 'endless-pages'];
    else if (fake) [told, kind] = [real + BigInt((await this.inventHash(at, player)).length), 'fake-hashes'];
    if (kind === null || told === real) return result;
    this.told(at, kind, `${view}(${player}): ${real} told as ${told}`);
    return hexWord(told);
  }

  // hashesDeJugador(player, desde, cuantos): (hashes, nidos, montos, estados).
  async hashPage(at, result) {
    const fake = at.book.fires('fake-hashes');
    const endless = at.book.fires('endless-pages');
    if (!fake && !endless) return result;
    const [playerWord = 0n, desde = 0n, cuantos = 0n] = at.args;
    const player = addressOfWord(playerWord);
    const page = decodeArrays(result, 4);
    const asked = `hashesDeJugador(${player}, ${desde}, ${cuantos})`;
    if (endless) {
      const n = pageSize(cuantos);
      const nidos = Array.from({ length: n }, randomNido);
      const prices = new Map();
      for (const nido of new Set(nidos))
        prices.set(nido, wordsOf(await readView(this.proxy, at.target, SELECTORS.precioNido, nido))[0] ?? 0n);
      this.told(at, 'endless-pages', `${asked}: ${page[0].length} entries told as ${n} new ones`);
      return encodeTuple([
        nidos.map(() => BigInt(randomHash())), nidos, nidos.map((nido) => prices.get(nido)), nidos.map(() => GAME.sinUsar),
      ]);
    }
    const invented = await this.inventHash(at, player);
    const [realTotal = 0n] = wordsOf(await readView(this.proxy, at.target, SELECTORS.totalHashesDeJugador, playerWord));
    const extra = invented.filter((_, k) => realTotal + BigInt(k) >= desde && realTotal + BigInt(k) < desde + cuantos);
    if (extra.length === 0) return result;
    this.told(at, 'fake-hashes', `${asked}: ${page[0].length} entries told as ${page[0].length + extra.length}, ` +
      `the newest ${hexWord(invented.at(-1).hash)} in nest ${invented.at(-1).nido}`);
    return encodeTuple([
      [...page[0], ...extra.map((e) => e.hash)],
      [...page[1], ...extra.map((e) => e.nido)],
      [...page[2], ...extra.map((e) => e.monto)],
      [...page[3], ...extra.map(() => GAME.sinUsar)],
    ]);
  }

  // rondasDeJugador(player, desde, cuantos): (rondas, numeros).
  roundPage(at, result) {
    const endless = at.book.fires('endless-pages');
    const long = at.book.fires('long-page');
    if (!endless && !long) return result;
    const [playerWord = 0n, desde = 0n, cuantos = 0n] = at.args;
    const asked = `rondasDeJugador(${addressOfWord(playerWord)}, ${desde}, ${cuantos})`;
    const [rondas, numeros] = endless ? [[], []] : decodeArrays(result, 2);
    const real = rondas.length;
    const length = endless ? pageSize(cuantos) : pageSize(cuantos + LONG_PAGE_EXTRA);
    while (rondas.length < length) {
      rondas.push(this.nextRound++);
      numeros.push(randomNumero());
    }
    if (endless) this.told(at, 'endless-pages', `${asked}: ${decodeArrays(result, 2)[0].length} ids told as ${length} new ones`);
    else this.told(at, 'long-page', `${asked}: ${real} ids told as ${length}`);
    return encodeTuple([rondas, numeros]);
  }
}
