// Regenerates ../../data/probe-contract.json (ABI and creation bytecode) with the solc of
// devnet/node_modules:  node tests/eth/contracts/compile.js
const fs = require('fs');
const path = require('path');
const solc = require(path.join(__dirname, '../../../devnet/node_modules/solc'));

const source = fs.readFileSync(path.join(__dirname, 'Probe.sol'), 'utf8');
const input = {
  language: 'Solidity',
  sources: { 'Probe.sol': { content: source } },
  settings: {
    evmVersion: 'paris',
    optimizer: { enabled: true, runs: 200 },
    outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object'] } },
  },
};
const output = JSON.parse(solc.compile(JSON.stringify(input)));
const errors = (output.errors || []).filter((e) => e.severity === 'error');
if (errors.length) {
  console.error(errors.map((e) => e.formattedMessage).join('\n'));
  process.exit(1);
}
const probe = output.contracts['Probe.sol'].Probe;
const artefact = { abi: probe.abi, bytecode: '0x' + probe.evm.bytecode.object };
fs.writeFileSync(path.join(__dirname, '../../data/probe-contract.json'), JSON.stringify(artefact, null, 1) + '\n');
