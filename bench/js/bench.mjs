// The operations of eth_bench in ethers v6; prints one JSON object of nanoseconds per
// operation.
import { randomBytes, randomUUID } from 'node:crypto';
import {
  HDNodeWallet, Interface, Mnemonic, SigningKey, Transaction, getBytes, keccak256, toUtf8Bytes,
} from 'ethers';

function measure(fn, minMillis = 1500) {
  for (let i = 0; i < 20; ++i) fn(); // warm-up for the JIT
  let runs = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  do {
    for (let i = 0; i < 10; ++i) fn();
    runs += 10;
    elapsed = process.hrtime.bigint() - start;
  } while (elapsed < BigInt(minMillis) * 1000000n);
  return Number(elapsed) / runs;
}

const devKey = '0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80';
const iface = new Interface(['function entrarCanasta(string userId, bytes firma, bytes32 hashPago, uint256 nido, uint256 canasta)']);
const args = ['0123456789abk2x9q7m1', '0x' + '11'.repeat(65), '0x' + '22'.repeat(32), 2n, 7n];
const callData = iface.encodeFunctionData('entrarCanasta', args);
const signingKey = new SigningKey(devKey);

const results = {
  walletGeneration: measure(() => {
    const mnemonic = Mnemonic.fromEntropy(randomBytes(16));
    const wallet = HDNodeWallet.fromMnemonic(mnemonic, "m/44'/60'/0'/0/0");
    const userId = randomUUID().replaceAll('-', '').slice(0, 12) + Date.now().toString(36).slice(-8);
    const signature = wallet.signMessageSync(getBytes(keccak256(toUtf8Bytes(userId))));
    if (!wallet.address || signature.length !== 132) throw new Error('bad wallet');
  }, 3000),
  signLegacyTransaction: measure(() => {
    const tx = Transaction.from({
      type: 0, chainId: 56, nonce: 7, gasPrice: 1000000000n, gasLimit: 450000n,
      to: '0xe7f1725e7734ce288f8367e1bb143e90bb3f0512', value: 0n, data: callData,
    });
    tx.signature = signingKey.sign(tx.unsignedHash);
    if (!tx.serialized) throw new Error('bad tx');
  }),
  abiEncodeEntrarCanasta: measure(() => iface.encodeFunctionData('entrarCanasta', args)),
  abiDecodeEntrarCanasta: measure(() => iface.decodeFunctionData('entrarCanasta', callData)),
};
console.log(JSON.stringify(results));
