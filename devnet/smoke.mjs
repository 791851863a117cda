#!/usr/bin/env node
// End-to-end run of the devnet contracts on a throwaway anvil, over plain JSON-RPC:
// deploys the VRF v2.5 coordinator mock (with the gas lane and gas maximum the game reads)
// and the game at the devnet's address, wires a
// native-funded subscription to the game, checks the entry refusals,
// plays one round to a paid winner and one round whose winner refuses payment, and
// prints the gas each step used. Uses anvil's unlocked default accounts (well-known
// development keys), so it needs nothing but node and devnet/node_modules.
//
//   node devnet/smoke.mjs [--port N]      (default port 18545)
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const devnetDir = dirname(fileURLToPath(import.meta.url));
const anvilBin = join(devnetDir, 'node_modules/@foundry-rs/anvil-linux-amd64/bin/anvil');
const portArg = process.argv.indexOf('--port');
const port = portArg > 0 ? Number(process.argv[portArg + 1]) : 18545;
const url = `http://127.0.0.1:${port}`;

// The coordinator of the deployer of Chainlink's part (accounts[18], its nonce 0).
let COORDINATOR_ADDRESS = null;
const GAME_ADDRESS = '0xe7f1725e7734ce288f8367e1bb143e90bb3f0512';
const ETHER = 10n ** 18n;
const PRICES = [ETHER / 100n, (2n * ETHER) / 100n, (3n * ETHER) / 100n];
// A gas lane of the mock's, registered before the game, which refuses a key hash of no lane.
const KEY_HASH = `0x${'5e'.repeat(32)}`;
const CONFIRMATIONS = 3;
const CALLBACK_GAS_LIMIT = 1_500_000;
// The mock hands the callback its whole limit; an estimate would settle on a cut-short one.
const FULFILMENT_GAS = CALLBACK_GAS_LIMIT + 300_000;

const artefact = (name) => JSON.parse(readFileSync(join(devnetDir, 'build', `${name}.json`), 'utf8'));

// ------------------------------------------------------------------ JSON-RPC

let rpcId = 0;
async function rpc(method, params = []) {
  const reply = await fetch(url, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ jsonrpc: '2.0', id: ++rpcId, method, params }),
  });
  const body = await reply.json();
  if (body.error) throw new Error(`${method}: ${body.error.message}`);
  return body.result;
}

async function waitForNode() {
  for (let i = 0; i < 100; ++i) {
    try {
      return await rpc('eth_chainId');
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`anvil did not answer on ${url}`);
}

// ------------------------------------------------------------------ ABI, just what the checks need

const hex = (n, bytes = 32) => BigInt(n).toString(16).padStart(bytes * 2, '0');
const strip = (h) => h.replace(/^0x/, '');
const utf8Hex = (text) => Buffer.from(text, 'utf8').toString('hex');
const keccak = (dataHex) => rpc('web3_sha3', [`0x${strip(dataHex)}`]);
const selector = async (signature) => (await keccak(utf8Hex(signature))).slice(0, 10);
const topicOf = (signature) => keccak(utf8Hex(signature));

function encodeWord(type, value) {
  if (type === 'address') return strip(value).toLowerCase().padStart(64, '0');
  if (type === 'bytes32') return strip(value).padStart(64, '0');
  return hex(value);
}

function encodeDynamic(type, value) {
  const data = type === 'string' ? utf8Hex(value) : strip(value);
  const padded = data.padEnd(Math.ceil(data.length / 64) * 64, '0');
  return hex(data.length / 2) + padded;
}

function encode(types, values) {
  let head = '';
  let tail = '';
  for (let i = 0; i < types.length; ++i) {
    if (types[i] === 'string' || types[i] === 'bytes') {
      head += hex(types.length * 32 + tail.length / 2);
      tail += encodeDynamic(types[i], values[i]);
    } else {
      head += encodeWord(types[i], values[i]);
    }
  }
  return head + tail;
}

const words = (data) => strip(data).match(/.{64}/g) ?? [];
const wordToAddress = (w) => `0x${w.slice(24)}`;
const decodeUint = (data) => BigInt(`0x${words(data)[0]}`);
function decodeAddressArray(data) {
  const w = words(data);
  const count = Number(BigInt(`0x${w[1]}`));
  return w.slice(2, 2 + count).map(wordToAddress);
}

async function callData(signature, types = [], values = []) {
  return (await selector(signature)) + encode(types, values);
}

async function view(to, signature, types, values) {
  return rpc('eth_call', [{ to, data: await callData(signature, types, values) }, 'latest']);
}

async function send(from, to, data, value = 0n, gas = null) {
  const tx = { from, data, value: `0x${value.toString(16)}` };
  if (to) tx.to = to;
  if (gas) tx.gas = `0x${gas.toString(16)}`;
  const txHash = await rpc('eth_sendTransaction', [tx]);
  let receipt = null;
  for (let i = 0; i < 200 && !receipt; ++i) {
    receipt = await rpc('eth_getTransactionReceipt', [txHash]);
    if (!receipt) await new Promise((r) => setTimeout(r, 25));
  }
  if (!receipt) throw new Error(`no receipt for ${txHash}`);
  if (receipt.status !== '0x1') throw new Error(`transaction ${txHash} reverted`);
  return receipt;
}

async function transact(from, to, signature, types, values, value = 0n, gas = null) {
  return send(from, to, await callData(signature, types, values), value, gas);
}

// The revert reason a transaction would fail with, or null when it would succeed.
async function refusal(from, to, signature, types, values, value = 0n) {
  const data = await callData(signature, types, values);
  try {
    await rpc('eth_call', [{ from, to, data, value: `0x${value.toString(16)}` }, 'latest']);
    return null;
  } catch (e) {
    return e.message;
  }
}

const balance = async (address) => BigInt(await rpc('eth_getBalance', [address, 'latest']));
const gasCost = (receipt) => BigInt(receipt.gasUsed) * BigInt(receipt.effectiveGasPrice);

// ------------------------------------------------------------------ checks

let failures = 0;
function expect(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) ++failures;
}

const gasSeen = {};
function noteGas(what, receipt) {
  (gasSeen[what] ??= []).push(Number(BigInt(receipt.gasUsed)));
}

const game = {};

async function pay(player, nido) {
  const nonce = decodeUint(await view(GAME_ADDRESS, 'obtenerNonce(address)', ['address'], [player]));
  const compromiso = await keccak(utf8Hex(`${player}${nido}${nonce}`) + hex(BigInt(Math.floor(Math.random() * 2 ** 48))));
  const receipt = await transact(player, GAME_ADDRESS, 'pagarEntrada(uint256,bytes32,uint256)',
    ['uint256', 'bytes32', 'uint256'], [nido, compromiso, nonce], PRICES[nido - 1]);
  noteGas(nonce === 0n ? 'pagarEntrada (first payment)' : 'pagarEntrada (later payment)', receipt);
  const log = receipt.logs.find((l) => l.topics[0] === game.topics.HashGenerado);
  return `0x${words(log.data)[0]}`;
}

async function sign(player, userId) {
  return rpc('eth_sign', [player, await keccak(utf8Hex(userId))]);
}

const userIdOf = (player) => `${strip(player).slice(0, 12)}lz${strip(player).slice(-6)}`;

function enterArgs(userId, firma, hashPago, nido, canasta) {
  return [['string', 'bytes', 'bytes32', 'uint256', 'uint256'], [userId, firma, hashPago, nido, canasta]];
}

async function enter(player, hashPago, nido, canasta, gasLabel) {
  const userId = userIdOf(player);
  const [types, values] = enterArgs(userId, await sign(player, userId), hashPago, nido, canasta);
  const receipt = await transact(player, GAME_ADDRESS, 'entrarCanasta(string,bytes,bytes32,uint256,uint256)', types, values);
  noteGas(gasLabel, receipt);
  return receipt;
}

// Enters `players` one by one; `taken` places of the round are already filled.
async function fillBasket(players, nido, canasta, taken = 0) {
  let last;
  for (const [i, player] of players.entries()) {
    const hashPago = await pay(player, nido);
    const place = taken + i + 1;
    const label = place === 1 ? 'entrarCanasta (first of a round)' : place === 10 ? 'entrarCanasta (tenth, asks the coordinator)' : 'entrarCanasta (2nd to 9th)';
    last = await enter(player, hashPago, nido, canasta, label);
  }
  return last;
}

const FULFIL = 'fulfillRandomWordsWithOverride(uint256,address,uint256[])';
const fulfilArgs = (requestId, word) => [['uint256', 'address', 'uint256', 'uint256', 'uint256'], [requestId, GAME_ADDRESS, 96, 1, word]];

async function fulfil(operator, receiptOfTenth, word) {
  const request = receiptOfTenth.logs.find((l) => l.topics[0] === game.topics.SorteoSolicitado);
  const requestId = decodeUint(request.data);
  for (let i = 0; i < CONFIRMATIONS; ++i) await rpc('evm_mine'); // the coordinator answers after the confirmations
  const receipt = await transact(operator, COORDINATOR_ADDRESS, FULFIL, ...fulfilArgs(requestId, word), 0n, FULFILMENT_GAS);
  return { requestId, receipt };
}

const logsOf = (receipt, topic) => receipt.logs.filter((l) => l.topics[0] === topic);

async function run() {
  const chainId = await waitForNode();
  expect(chainId === '0x38', 'chain id is 56');
  const accounts = (await rpc('eth_accounts')).map((a) => a.toLowerCase());
  const owner = accounts[0];

  game.topics = {};
  for (const sig of [
    'HashGenerado(address,uint256,bytes32)',
    'GanadorDeclarado(uint256,uint256,address,uint256,uint256)',
    'Reembolsado(uint256,uint256,address,uint256,uint256)',
    'PagoFallido(uint256,uint256,address,uint256,uint256)',
    'SorteoSolicitado(uint256,uint256,uint256,uint256)',
    'SubscriptionCreated(uint256,address)',
  ]) {
    game.topics[sig.slice(0, sig.indexOf('('))] = await topicOf(sig);
  }

  // Deployment: Chainlink's part from an account of its own, the owner's nonce 0 on the
  // BlockhashStore as on the devnet; the coordinator mock (base fee, gas price, link price)
  // with its lane and gas maximum; the subscription, owned by an account of its own, before
  // the game, which takes it at creation (nonce 1) and never another.
  const subscriber = accounts[19];
  const chainlink = accounts[18];
  const storeReceipt = await send(owner, null, artefact('BlockhashStore').bytecode);
  expect(storeReceipt.status === '0x1', 'BlockhashStore deployed');
  const mockArgs = encode(['uint256', 'uint256', 'uint256'], [10n ** 14n, 10n ** 9n, 4n * 10n ** 15n]);
  const coordinatorReceipt = await send(chainlink, null, artefact('CoordinadorConPalabra').bytecode + mockArgs);
  COORDINATOR_ADDRESS = coordinatorReceipt.contractAddress;
  expect(Boolean(COORDINATOR_ADDRESS), `coordinator deployed at ${COORDINATOR_ADDRESS}`);
  await transact(chainlink, COORDINATOR_ADDRESS, 'fijarLimites(uint16,uint32)', ['uint256', 'uint256'], [CONFIRMATIONS, 2_500_000]);
  await transact(chainlink, COORDINATOR_ADDRESS, 'registrarClave(bytes32,uint64)', ['bytes32', 'uint256'], [KEY_HASH, 200n * 10n ** 9n]);
  const created = await transact(subscriber, COORDINATOR_ADDRESS, 'createSubscription()', [], []);
  const subId = BigInt(created.logs.find((l) => l.topics[0] === game.topics.SubscriptionCreated).topics[1]);
  const gameArgs = encode(['address', 'bytes32', 'uint256', 'uint256', 'uint256'], [COORDINATOR_ADDRESS, KEY_HASH, subId, CONFIRMATIONS, CALLBACK_GAS_LIMIT]);
  const gameReceipt = await send(owner, null, artefact('YemaroGame').bytecode + gameArgs);
  expect(gameReceipt.contractAddress === GAME_ADDRESS, `game deployed at ${gameReceipt.contractAddress}`);
  noteGas('deploy CoordinadorConPalabra', coordinatorReceipt);
  noteGas('deploy YemaroGame', gameReceipt);
  await transact(subscriber, COORDINATOR_ADDRESS, 'fundSubscriptionWithNative(uint256)', ['uint256'], [subId], 100n * ETHER);
  await transact(subscriber, COORDINATOR_ADDRESS, 'addConsumer(uint256,address)', ['uint256', 'address'], [subId, GAME_ADDRESS]);
  expect(decodeUint(await view(GAME_ADDRESS, 'subscriptionId()')) === subId, `game draws through subscription ${subId}`);

  for (const nido of [1, 2, 3]) {
    const price = decodeUint(await view(GAME_ADDRESS, 'precioNido(uint256)', ['uint256'], [nido]));
    expect(price === PRICES[nido - 1], `precioNido(${nido}) = ${price}`);
  }

  // Payment refusals.
  const payRefusals = [
    ['a nonce other than obtenerNonce', [1, `0x${hex(1)}`, 5], PRICES[0], 'Nonce invalido'],
    ['a value other than the price', [1, `0x${hex(1)}`, 0], PRICES[1], 'Monto incorrecto'],
    ['nest 4', [4, `0x${hex(1)}`, 0], PRICES[0], 'Nido invalido'],
  ];
  for (const [what, values, value, reason] of payRefusals) {
    const got = await refusal(accounts[1], GAME_ADDRESS, 'pagarEntrada(uint256,bytes32,uint256)',
      ['uint256', 'bytes32', 'uint256'], values, value);
    expect(got?.includes(reason), `pagarEntrada with ${what} refused: ${got}`);
  }

  // Entry refusals, each from its own cause.
  const [p1, p2] = [accounts[1], accounts[2]];
  const h1 = await pay(p1, 1);
  const sig1 = await sign(p1, userIdOf(p1));
  const sig2 = await sign(p2, userIdOf(p2));
  expect(sig1.length === 132 && ['1b', '1c'].includes(sig1.slice(-2)), 'eth_sign gives 65 bytes with v 27/28');
  const badV = `${sig1.slice(0, -2)}${sig1.endsWith('1b') ? '1d' : '1e'}`;
  const entryRefusals = [
    ['a hash never issued', p1, enterArgs(userIdOf(p1), sig1, `0x${'ab'.repeat(32)}`, 1, 1), 'Hash no pertenece al remitente'],
    ['a hash of nest 1 in nest 2', p1, enterArgs(userIdOf(p1), sig1, h1, 2, 1), 'Hash no corresponde al nido'],
    ["another player's hash", p2, enterArgs(userIdOf(p2), sig2, h1, 1, 1), 'Hash no pertenece al remitente'],
    ["another player's signature", p1, enterArgs(userIdOf(p1), sig2, h1, 1, 1), 'Firma no validada'],
    ['a signature of another user id', p1, enterArgs('otroUsuario', sig1, h1, 1, 1), 'Firma no validada'],
    ['v = 29', p1, enterArgs(userIdOf(p1), badV, h1, 1, 1), 'Firma no validada'],
    ['a 64-byte signature', p1, enterArgs(userIdOf(p1), sig1.slice(0, -2), h1, 1, 1), 'Firma no validada'],
    ['basket 11', p1, enterArgs(userIdOf(p1), sig1, h1, 1, 11), 'Canasta invalida'],
  ];
  for (const [what, from, [types, values], reason] of entryRefusals) {
    const got = await refusal(from, GAME_ADDRESS, 'entrarCanasta(string,bytes,bytes32,uint256,uint256)', types, values);
    expect(got?.includes(reason), `entrarCanasta with ${what} refused: ${got}`);
  }
  expect(!decodeUint(await view(GAME_ADDRESS, 'hashesUsados(bytes32)', ['bytes32'], [h1])), 'an unspent hash is not used');
  await enter(p1, h1, 1, 1, 'entrarCanasta (first of a round)');
  expect(!!decodeUint(await view(GAME_ADDRESS, 'hashesUsados(bytes32)', ['bytes32'], [h1])), 'a spent hash is used');
  const spent = await refusal(p1, GAME_ADDRESS, 'entrarCanasta(string,bytes,bytes32,uint256,uint256)', ...enterArgs(userIdOf(p1), sig1, h1, 1, 2));
  expect(spent?.includes('Hash ya utilizado'), `a spent hash refused: ${spent}`);
  const again = await refusal(p1, GAME_ADDRESS, 'entrarCanasta(string,bytes,bytes32,uint256,uint256)', ...enterArgs(userIdOf(p1), sig1, await pay(p1, 1), 1, 1));
  expect(again?.includes('Ya estas en esta canasta'), `a second place in one round refused: ${again}`);

  // Round 1: ten players in nest 1, basket 3, the draw pays 90 % and 10 %.
  const round1 = accounts.slice(1, 11);
  const tenth = await fillBasket(round1, 1, 3);
  const numbers = [];
  for (const p of round1) numbers.push(decodeUint(await view(GAME_ADDRESS, 'numeroDeJugador(address,uint256,uint256)', ['address', 'uint256', 'uint256'], [p, 1, 3])));
  expect(numbers.every((n) => n > 0n) && new Set(numbers).size === 10, `ten distinct numbers above 0: ${numbers.join(' ')}`);

  const notCoordinator = await refusal(owner, GAME_ADDRESS, 'rawFulfillRandomWords(uint256,uint256[])', ['uint256', 'uint256', 'uint256', 'uint256'], [1, 64, 1, 7]);
  expect(notCoordinator !== null, `callback not from the coordinator refused: ${notCoordinator}`);

  const before = Object.fromEntries(await Promise.all(accounts.map(async (a) => [a, await balance(a)])));
  const word = 0x5eed_0000_0000_0007n;
  const { requestId: firstRequest, receipt: draw } = await fulfil(owner, tenth, word);
  noteGas('fulfillRandomWords (winner paid)', draw);
  const declared = logsOf(draw, game.topics.GanadorDeclarado);
  const winner = wordToAddress(strip(declared[0]?.topics[3] ?? '0x'));
  const pot = PRICES[0] * 10n;
  expect(declared.length === 1 && winner === round1[Number(word % 10n)], `GanadorDeclarado for ${winner}`);
  expect(BigInt(declared[0].topics[1]) === 1n && BigInt(declared[0].topics[2]) === 3n && decodeUint(declared[0].data) === numbers[Number(word % 10n)],
    'GanadorDeclarado names nest 1, basket 3 and the winner\'s number');
  expect((await balance(winner)) - before[winner] === (pot * 90n) / 100n, 'winner received 90 % of the pot');
  // The commission is credited, never sent inside the draw: a receiver's hook cannot weigh on it.
  expect((await balance(owner)) - before[owner] + gasCost(draw) === 0n, 'owner was sent nothing inside the draw');
  const commission = decodeUint(await view(GAME_ADDRESS, 'saldoPendiente(address)', ['address'], [owner]));
  expect(commission === pot / 10n, 'owner was credited 10 % of the pot');
  expect(decodeUint(await view(GAME_ADDRESS, 'jugadoresEnCanasta(uint256,uint256)', ['uint256', 'uint256'], [1, 3])) === 10n, 'a finished basket still counts 10');
  const shown = decodeAddressArray(await view(GAME_ADDRESS, 'obtenerJugadores(uint256,uint256)', ['uint256', 'uint256'], [1, 3]));
  expect(shown.join() === round1.join(), 'a finished basket lists its ten players');
  const stale = await refusal(owner, COORDINATOR_ADDRESS, FULFIL, ...fulfilArgs(firstRequest, 7n));
  expect(stale !== null, `a second answer refused: ${stale}`);

  // Round 2 in the same basket: the winner is an account whose code is an EIP-7702
  // delegation to RechazaPagos, so it keeps sending transactions but refuses payments.
  const rejectReceipt = await send(owner, null, artefact('RechazaPagos').bytecode);
  const rejecter = rejectReceipt.contractAddress;
  const bot = accounts[15];
  await rpc('anvil_setCode', [bot, `0xef0100${strip(rejecter)}`]);
  const round2 = accounts.slice(11, 21);
  const firstHash = await pay(round2[0], 1);
  await enter(round2[0], firstHash, 1, 3, 'entrarCanasta (first of a round)');
  expect(decodeUint(await view(GAME_ADDRESS, 'jugadoresEnCanasta(uint256,uint256)', ['uint256', 'uint256'], [1, 3])) === 1n, 'the next entry starts a new round');
  const tenth2 = await fillBasket(round2.slice(1), 1, 3, 1);
  const botIndex = round2.indexOf(bot);
  const before2 = Object.fromEntries(await Promise.all(accounts.map(async (a) => [a, await balance(a)])));
  const { receipt: voided } = await fulfil(owner, tenth2, 1000n + BigInt(botIndex));
  noteGas('fulfillRandomWords (winner refuses, nine refunds)', voided);
  const declared2 = logsOf(voided, game.topics.GanadorDeclarado);
  const failed = logsOf(voided, game.topics.PagoFallido);
  const refunds = logsOf(voided, game.topics.Reembolsado);
  expect(declared2.length === 1 && wordToAddress(strip(declared2[0].topics[3])) === bot, 'GanadorDeclarado names the refusing account');
  expect(failed.length === 1 && wordToAddress(strip(failed[0].topics[3])) === bot && decodeUint(failed[0].data) === PRICES[0], 'one PagoFallido for the winner, its entry owed');
  const refunded = refunds.map((l) => wordToAddress(strip(l.topics[3])));
  expect(refunds.length === 9 && round2.filter((p) => p !== bot).every((p) => refunded.includes(p)), 'nine Reembolsado, one per other player');
  expect(refunds.every((l) => decodeUint(l.data) === PRICES[0]), 'each refund is the entry price');
  const deltas = await Promise.all(round2.filter((p) => p !== bot).map(async (p) => (await balance(p)) - before2[p]));
  expect(deltas.every((d) => d === PRICES[0]), 'each other player got their entry back');
  expect((await balance(owner)) - before2[owner] + gasCost(voided) === 0n, 'owner took no commission from a void draw');
  const owed = decodeUint(await view(GAME_ADDRESS, 'saldoPendiente(address)', ['address'], [bot]));
  expect(owed === PRICES[0], `the refusing winner may withdraw ${owed}`);
  const gameBalance = await balance(GAME_ADDRESS);
  const totalOwed = decodeUint(await view(GAME_ADDRESS, 'totalPendiente()'));
  // Besides what it owes, the contract holds two open entries of nest 1: the hash paid for
  // the second-place check and the lone player of basket 1.
  const open = 2n * PRICES[0];
  expect(gameBalance === totalOwed + open, `contract holds what it owes plus the open entries (${gameBalance} wei)`);

  // The refusing account withdraws to another address, and the game goes on.
  const elsewhere = accounts[0];
  const beforeWithdraw = await balance(elsewhere);
  await transact(bot, GAME_ADDRESS, 'retirar(address)', ['address'], [elsewhere]);
  expect((await balance(elsewhere)) - beforeWithdraw === PRICES[0], 'withdrawal reached the chosen address');
  expect((await balance(GAME_ADDRESS)) === open + commission, 'only the open entries and the commission are left in the contract');
  expect(decodeUint(await view(GAME_ADDRESS, 'totalPendiente()')) === commission, 'nothing but the commission owed any more');
  const h3 = await pay(accounts[3], 1);
  await enter(accounts[3], h3, 1, 3, 'entrarCanasta (first of a round)');
  expect(decodeUint(await view(GAME_ADDRESS, 'jugadoresEnCanasta(uint256,uint256)', ['uint256', 'uint256'], [1, 3])) === 1n, 'the basket takes entries after a void draw');

  console.log('\ngas used:');
  for (const [what, list] of Object.entries(gasSeen)) {
    const lo = Math.min(...list);
    const hi = Math.max(...list);
    console.log(`  ${what}: ${lo === hi ? lo : `${lo}..${hi}`}`);
  }
}

const anvil = spawn(anvilBin, ['--chain-id', '56', '--host', '127.0.0.1', '--port', String(port), '--accounts', '21', '--quiet'], {
  stdio: ['ignore', 'ignore', 'inherit'],
});
try {
  await run();
} catch (e) {
  console.error(`smoke: ${e.stack ?? e}`);
  ++failures;
} finally {
  anvil.kill('SIGTERM');
}
console.log(failures === 0 ? '\nsmoke: all checks passed' : `\nsmoke: ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
