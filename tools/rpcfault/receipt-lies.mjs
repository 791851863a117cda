// Lies in the receipts of the client's own transactions, where a sender learns whether its
// payment, entry, refund or withdrawal happened: a success with the event the call would
// log, told before the node mined it or over what the node says; a receipt of no
// transaction; a failure that did not happen.
import {
  SELECTORS, TOPICS, addressOfWord, argumentsOf, hexWord, lower, randomHash, randomNumero, readView, word, wordsOf,
} from './abi.mjs';

export const RECEIPT_LIES = ['fake-receipt', 'failed-receipt', 'empty-tx-hash'];

const ZERO_BLOOM = `0x${'0'.repeat(512)}`;

export class ReceiptLiar {
  constructor(proxy, accounts) {
    this.proxy = proxy;
    this.accounts = accounts;
    this.sent = new Map(); // transaction hash, lower case -> promise of the node's view of it (or null)
  }

  // A transaction the client sent, as the node took it: the forged receipt needs its
  // sender, contract and call.
  observe(call, reply) {
    if (call.method !== 'eth_sendRawTransaction' || !this.proxy.serves('fake-receipt')) return;
    let hash;
    try {
      hash = JSON.parse(reply.body.toString('utf8')).result;
    } catch {
      return;
    }
    if (typeof hash !== 'string' || this.sent.has(hash.toLowerCase())) return;
    const seen = this.proxy.ask('eth_getTransactionByHash', [hash]).catch(() => null);
    this.sent.set(hash.toLowerCase(), seen);
    seen.then((tx) => {
      if (typeof tx?.from === 'string') this.accounts.add(tx.from.toLowerCase());
    });
  }

  // The receipt (or null) with this request's lies in it.
  async lie(number, call, result, book) {
    const hash = lower(call.params?.[0]);
    if (typeof hash !== 'string') return result;
    let receipt = result;
    if (this.sent.has(hash) && book.fires('fake-receipt')) {
      const forged = await this.forge(hash, result);
      if (forged !== null) {
        book.injected(number, 'eth_getTransactionReceipt', 'fake-receipt',
          `${hash}: ${result === null ? 'no receipt yet' : `status ${result.status}`} told as successful with ` +
          `${forged.event ?? 'no event'}`);
        receipt = forged.receipt;
      }
    }
    if (receipt !== null && typeof receipt === 'object') {
      if (book.fires('failed-receipt') && receipt.status !== '0x0') {
        // A reverted transaction logs nothing.
        receipt = { ...receipt, status: '0x0', logs: [], logsBloom: ZERO_BLOOM };
        book.injected(number, 'eth_getTransactionReceipt', 'failed-receipt', `${hash}: told as failed`);
      }
      if (book.fires('empty-tx-hash') && receipt.transactionHash !== '') {
        receipt = { ...receipt, transactionHash: '' };
        book.injected(number, 'eth_getTransactionReceipt', 'empty-tx-hash', `${hash}: told without its hash`);
      }
    }
    return receipt;
  }

  // A successful receipt of the sent transaction with the event its call logs, in the
  // real receipt's block or else the newest one, and what that event says; null when the
  // node never knew the transaction.
  async forge(hash, real) {
    let tx = await this.sent.get(hash);
    if (!tx) {
      tx = await this.proxy.ask('eth_getTransactionByHash', [hash]).catch(() => null);
      if (!tx) return null;
      this.sent.set(hash, Promise.resolve(tx));
    }
    const newest = real ? null : await this.proxy.ask('eth_getBlockByNumber', ['latest', false]);
    const blockNumber = real ? real.blockNumber : newest.number;
    const blockHash = real ? real.blockHash : newest.hash;
    const transactionIndex = real?.transactionIndex ?? '0x0';
    const event = await this.eventOf(tx);
    const logs = event === null ? [] : [{
      address: lower(tx.to),
      topics: event.topics,
      data: event.data,
      blockNumber,
      blockHash,
      transactionHash: tx.hash,
      transactionIndex,
      logIndex: '0x0',
      removed: false,
    }];
    const receipt = {
      ...(real ?? {}),
      transactionHash: tx.hash,
      transactionIndex,
      blockHash,
      blockNumber,
      from: lower(tx.from),
      to: lower(tx.to),
      cumulativeGasUsed: real?.cumulativeGasUsed ?? tx.gas,
      gasUsed: real?.gasUsed ?? tx.gas,
      contractAddress: null,
      logs,
      logsBloom: real?.logsBloom ?? ZERO_BLOOM,
      status: '0x1',
      type: real?.type ?? tx.type ?? '0x0',
      effectiveGasPrice: real?.effectiveGasPrice ?? tx.gasPrice ?? tx.maxFeePerGas ?? '0x0',
    };
    return { receipt, event: event?.name };
  }

  // The event the game logs for this call, for this sender; null for other calls.
  async eventOf(tx) {
    const input = lower(tx.input ?? tx.data ?? '');
    if (typeof tx.to !== 'string' || typeof input !== 'string') return null;
    const args = argumentsOf(input);
    const from = hexWord(BigInt(tx.from));
    const target = { to: tx.to, tag: 'latest' };
    const price = async (nido) => wordsOf(await readView(this.proxy, target, SELECTORS.precioNido, nido))[0] ?? 0n;
    switch (input.slice(0, 10)) {
      case SELECTORS.pagarEntrada: {
        const hashPago = randomHash();
        return { name: `HashGenerado ${hashPago}`, topics: [TOPICS.HashGenerado, from, hexWord(args[0] ?? 0n)], data: hashPago };
      }
      case SELECTORS.entrarCanasta: {
        const [, , , nido = 0n, canasta = 0n] = args;
        const [current = 0n] = wordsOf(await readView(this.proxy, target, SELECTORS.rondaActual, nido, canasta));
        const ronda = current === 0n ? 1n : current;
        const numero = randomNumero();
        return {
          name: `EntradaRegistrada number ${numero} in round ${ronda}`,
          topics: [TOPICS.EntradaRegistrada, hexWord(nido), hexWord(canasta), from],
          data: `0x${word(numero)}${word(ronda)}`,
        };
      }
      case SELECTORS.reembolsarHash: {
        const hashPago = hexWord(args[0] ?? 0n);
        const nido = await this.nestOf(tx.to, from, hashPago);
        return {
          name: `HashReembolsado ${hashPago}`,
          topics: [TOPICS.HashReembolsado, from, hexWord(nido)],
          data: `${hashPago}${word(await price(nido))}`,
        };
      }
      case SELECTORS.retirar: {
        let [monto = 0n] = wordsOf(await readView(this.proxy, target, SELECTORS.saldoPendiente, BigInt(tx.from)));
        if (monto === 0n) monto = await price(1n);
        return {
          name: `Retirado of ${monto} wei`,
          topics: [TOPICS.Retirado, from, hexWord(BigInt(addressOfWord(args[0] ?? 0n)))],
          data: hexWord(monto),
        };
      }
      default:
        return null;
    }
  }

  // The nest a payment hash was paid into, from its HashGenerado; the first nest when the
  // node has none.
  async nestOf(contract, payerTopic, hashPago) {
    const logs = await this.proxy.ask('eth_getLogs', [{
      address: contract, fromBlock: '0x0', toBlock: 'latest', topics: [TOPICS.HashGenerado, payerTopic],
    }]);
    const generated = logs.find((log) => lower(log.data) === hashPago);
    return generated ? BigInt(generated.topics[2]) : 1n;
  }
}
