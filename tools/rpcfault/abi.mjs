// The little of the contract ABI the lies need: 32-byte words, a tuple of words and
// dynamic arrays of words, and the selectors and event topics of the game contract.
// Selectors and topics are keccak-256 of the signatures (the first 4 bytes for a
// function), worked out once and written here so the proxy needs no package for them;
// tst_rpcfault checks them against the contract's ABI through the lies they drive.
import { randomBytes, randomInt } from 'node:crypto';

export const SELECTORS = {
  precioNido: '0xfd45af2a', // precioNido(uint256)
  rondaActual: '0x86b21140', // rondaActual(uint256,uint256)
  estadoRonda: '0x6d7f37f3', // estadoRonda(uint256)
  ganadorDeRonda: '0x5b289264', // ganadorDeRonda(uint256)
  hashesDeJugador: '0x7a003093', // hashesDeJugador(address,uint256,uint256)
  totalHashesDeJugador: '0x6baf798a', // totalHashesDeJugador(address)
  rondasDeJugador: '0xbf13db1b', // rondasDeJugador(address,uint256,uint256)
  totalRondasDeJugador: '0xf54724f1', // totalRondasDeJugador(address)
  hashesUsados: '0xf764c17c', // hashesUsados(bytes32)
  saldoPendiente: '0x2712bd1c', // saldoPendiente(address)
  pagarEntrada: '0xcf9fee1b', // pagarEntrada(uint256,bytes32,uint256)
  entrarCanasta: '0x9ba855bd', // entrarCanasta(string,bytes,bytes32,uint256,uint256)
  reembolsarHash: '0x8e43435e', // reembolsarHash(bytes32)
  retirar: '0xab228c19', // retirar(address)
};

export const TOPICS = {
  HashGenerado: '0x7ffcc340daf8c2948a3c8e31d30ef1ed63cce73654f32fc2d1d23adc1e61241e', // HashGenerado(address,uint256,bytes32)
  HashReembolsado: '0x16e5d129783006941e871a3e2e7e48f3039a4f9e1675f574d87468b73cef0017', // HashReembolsado(address,uint256,bytes32,uint256)
  EntradaRegistrada: '0xd5505e142ad9ab7dcf2e059d1df45b34c95c900f44fa15f37dc1e2b6cd07954d', // EntradaRegistrada(uint256,uint256,address,uint256,uint256)
  Retirado: '0xfc978782b2370d8fec8127315f22eb3eb3114f4249c0906dca4678f79c027d2a', // Retirado(address,address,uint256)
};

// What the game contract declares and a lie must stay within to look like it.
export const GAME = {
  nidos: 3, // NIDOS
  plazas: 10n, // PLAZAS: a drawn round is full
  numeroMaximo: 999, // NUMERO_MAXIMO: a player's number is 1 to this
  pagada: 2n, // EstadoRonda.Pagada
  sinUsar: 0n, // EstadoHash.SinUsar
};

export const UINT256_MAX = (1n << 256n) - 1n;

export function word(value) {
  return BigInt(value).toString(16).padStart(64, '0');
}

export function hexWord(value) {
  return `0x${word(value)}`;
}

export function randomHash() {
  return `0x${randomBytes(32).toString('hex')}`;
}

export function randomAddress() {
  return `0x${randomBytes(20).toString('hex')}`;
}

export function randomNumero() {
  return BigInt(randomInt(1, GAME.numeroMaximo + 1));
}

export function randomNido() {
  return BigInt(randomInt(1, GAME.nidos + 1));
}

export function lower(text) {
  return typeof text === 'string' ? text.toLowerCase() : text;
}

export function addressOfWord(value) {
  return `0x${word(value).slice(-40)}`;
}

// The words of hex data, whole words only.
export function wordsOf(data) {
  const hex = typeof data === 'string' ? data.replace(/^0x/, '') : '';
  const words = [];
  for (let at = 0; at + 64 <= hex.length; at += 64) words.push(BigInt(`0x${hex.slice(at, at + 64)}`));
  return words;
}

// The arguments of a call's data after its selector.
export function argumentsOf(data) {
  return wordsOf(typeof data === 'string' ? `0x${data.replace(/^0x/, '').slice(8)}` : '');
}

// A function's return data: each member a word (a BigInt) or a dynamic array of words,
// the arrays after the head as the ABI lays them out.
export function encodeTuple(members) {
  let tailWords = 0;
  const head = [];
  const tail = [];
  for (const member of members) {
    if (Array.isArray(member)) {
      head.push(word(BigInt(members.length + tailWords) * 32n));
      tail.push(word(member.length), ...member.map(word));
      tailWords += 1 + member.length;
    } else {
      head.push(word(member));
    }
  }
  return `0x${head.join('')}${tail.join('')}`;
}

// The `count` dynamic arrays of words a function returned; throws when the data does not
// hold them.
export function decodeArrays(data, count) {
  const words = wordsOf(data);
  const arrays = [];
  for (let i = 0; i < count; ++i) {
    const offset = words[i];
    if (offset === undefined || offset % 32n !== 0n) throw new Error('not an ABI tuple of arrays');
    const at = Number(offset / 32n);
    const length = words[at];
    if (length === undefined || BigInt(at) + 1n + length > BigInt(words.length)) throw new Error('an array past the data');
    arrays.push(words.slice(at + 1, at + 1 + Number(length)));
  }
  return arrays;
}

// A call's data: the selector and its arguments, each one word.
export function callData(selector, ...args) {
  return `${selector}${args.map(word).join('')}`;
}

// The return data of a view of `target` ({ to, tag }: the contract and the block the
// client asked at), read from the node by the proxy itself.
export function readView(proxy, target, selector, ...args) {
  return proxy.ask('eth_call', [{ to: target.to, data: callData(selector, ...args) }, target.tag]);
}
