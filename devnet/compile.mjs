#!/usr/bin/env node
// Compiles devnet/contracts/*.sol and the VRF v2.5 coordinator mock with the solc pinned in
// devnet/package.json, and Chainlink's real VRF v2.5 coordinator and its BlockhashStore
// with the compiler Chainlink pins them to (0.8.19, also pinned there), and writes the
// committed artefacts:
//   devnet/build/<Contract>.json   abi, creation bytecode and runtime bytecode
//   assets/contract_abi.json       the game contract's ABI, read by the program
//
//   node devnet/compile.mjs           write the artefacts
//   node devnet/compile.mjs --check   compile in memory and fail when a committed
//                                     artefact differs from the fresh output
//
// Every setting is fixed here and the output is formatted one way, so the same sources
// always give byte-identical files.
import { readFileSync, writeFileSync, readdirSync, mkdirSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const devnetDir = dirname(fileURLToPath(import.meta.url));
const repoDir = resolve(devnetDir, '..');
const contractsDir = join(devnetDir, 'contracts');
const buildDir = join(devnetDir, 'build');
const abiAsset = join(repoDir, 'assets', 'contract_abi.json');
const gameContract = 'YemaroGame';
const nodeModules = join(devnetDir, 'node_modules');
// Library contracts that get an artefact of their own besides the ones in devnet/contracts.
const libraryContracts = {
  VRFCoordinatorV2_5Mock: '@chainlink/contracts/src/v0.8/vrf/mocks/VRFCoordinatorV2_5Mock.sol',
};
// Chainlink's own coordinator as it runs on BNB Smart Chain: its sources pin solc 0.8.19
// exactly, and that compiler knows no EVM past Paris.
const chainlinkContracts = {
  VRFCoordinatorV2_5: '@chainlink/contracts/src/v0.8/vrf/dev/VRFCoordinatorV2_5.sol',
  BlockhashStore: '@chainlink/contracts/src/v0.8/vrf/dev/BlockhashStore.sol',
};
// Chainlink imports versioned OpenZeppelin paths that npm installs under aliased names.
const importAliases = [['@openzeppelin/contracts@4.9.6/', '@openzeppelin/contracts-4.9.6/']];

// Part of the compiler input and recorded in every artefact.
const settings = {
  // BNB Smart Chain runs Cancun; set explicitly so a compiler update cannot move it.
  evmVersion: 'cancun',
  optimizer: { enabled: true, runs: 200 },
  // No metadata hash in the bytecode: comment-only edits leave the artefacts unchanged.
  metadata: { bytecodeHash: 'none' },
  outputSelection: { '*': { '*': ['abi', 'evm.bytecode.object', 'evm.deployedBytecode.object'] } },
};

function fail(message) {
  console.error(`compile.mjs: ${message}`);
  process.exit(1);
}

// The two compiler runs: ours, and Chainlink's coordinator with its own compiler.
const units = [
  { solcPackage: 'solc', version: '0.8.30', settings, ownSources: true, libraries: libraryContracts },
  {
    solcPackage: 'solc-0.8.19',
    version: '0.8.19',
    settings: { ...settings, evmVersion: 'paris' },
    ownSources: false,
    libraries: chainlinkContracts,
  },
];

function loadSolc(solcPackage) {
  const require = createRequire(join(devnetDir, 'package.json'));
  try {
    return require(solcPackage);
  } catch {
    fail(`${solcPackage} is not installed in devnet/node_modules; run scripts/setup (or \`npm ci\` in devnet/)`);
  }
}

function readSources(unit) {
  const sources = {};
  if (unit.ownSources) {
    const names = readdirSync(contractsDir).filter((n) => n.endsWith('.sol')).sort();
    if (names.length === 0) fail(`no .sol files in ${contractsDir}`);
    for (const name of names) sources[name] = { content: readFileSync(join(contractsDir, name), 'utf8') };
  }
  for (const path of Object.values(unit.libraries)) {
    const found = findImport(path);
    if (found.error) fail(found.error);
    sources[path] = { content: found.contents };
  }
  return sources;
}

// Imports resolve inside devnet/contracts and the packages the lockfile pins in
// devnet/node_modules, so nothing but the repository and its lockfile can change the output.
function findImport(path) {
  let name = path;
  for (const [from, to] of importAliases) if (name.startsWith(from)) name = to + name.slice(from.length);
  for (const base of [contractsDir, nodeModules]) {
    const full = resolve(base, name);
    if (!relative(base, full).startsWith('..') && existsSync(full)) return { contents: readFileSync(full, 'utf8') };
  }
  return { error: `import not in devnet/contracts nor devnet/node_modules: ${path}` };
}

function compile() {
  const files = new Map();
  for (const unit of units) compileUnit(unit, files);
  if (!files.has(abiAsset)) fail(`contract ${gameContract} not found in devnet/contracts`);
  return files;
}

function compileUnit(unit, files) {
  const { libraries } = unit;
  const solc = loadSolc(unit.solcPackage);
  const version = solc.version();
  if (!version.startsWith(`${unit.version}+`)) {
    fail(`solc ${version} found, ${unit.version} expected; run \`npm ci\` in devnet/`);
  }
  const input = { language: 'Solidity', sources: readSources(unit), settings: unit.settings };
  const output = JSON.parse(solc.compile(JSON.stringify(input), { import: findImport }));
  const errors = (output.errors ?? []).filter((e) => e.severity === 'error');
  for (const e of output.errors ?? []) console.error(e.formattedMessage.trimEnd());
  if (errors.length > 0) fail(`${errors.length} compile error(s)`);

  const compilerVersion = version.replace(/\.Emscripten.*$/, '');
  const wanted = new Set(Object.keys(input.sources));
  for (const sourceName of Object.keys(output.contracts).sort()) {
    if (!wanted.has(sourceName)) continue; // imported library code
    const fromLibrary = sourceName.startsWith('@');
    for (const [name, contract] of Object.entries(output.contracts[sourceName]).sort(([a], [b]) => a.localeCompare(b))) {
      const bytecode = contract.evm.bytecode.object;
      if (bytecode.length === 0) continue; // interfaces and abstract contracts
      if (fromLibrary && libraries[name] !== sourceName) continue;
      if (files.has(join(buildDir, `${name}.json`))) fail(`two contracts named ${name}`);
      const artefact = {
        contractName: name,
        sourceName: fromLibrary ? sourceName : `contracts/${sourceName}`,
        compiler: compilerVersion,
        settings: {
          evmVersion: unit.settings.evmVersion,
          optimizer: unit.settings.optimizer,
          metadata: unit.settings.metadata,
        },
        abi: contract.abi,
        bytecode: `0x${bytecode}`,
        deployedBytecode: `0x${contract.evm.deployedBytecode.object}`,
      };
      files.set(join(buildDir, `${name}.json`), format(artefact));
      if (name === gameContract) files.set(abiAsset, format(contract.abi));
    }
  }
}

function format(value) {
  return `${JSON.stringify(value, null, 2)}\n`;
}

function check(files) {
  const problems = [];
  for (const [path, text] of files) {
    const shown = relative(repoDir, path);
    if (!existsSync(path)) problems.push(`${shown} is missing`);
    else if (readFileSync(path, 'utf8') !== text) problems.push(`${shown} differs from a fresh compile`);
  }
  if (existsSync(buildDir)) {
    for (const name of readdirSync(buildDir).sort()) {
      if (name.endsWith('.json') && !files.has(join(buildDir, name))) {
        problems.push(`devnet/build/${name} belongs to no contract in devnet/contracts`);
      }
    }
  }
  if (problems.length > 0) {
    for (const p of problems) console.error(`compile.mjs --check: ${p}`);
    fail('the committed artefacts are stale: run `node devnet/compile.mjs` and commit the result');
  }
  console.log(`compile.mjs --check: ${files.size} artefacts match a fresh compile`);
}

function write(files) {
  mkdirSync(buildDir, { recursive: true });
  mkdirSync(dirname(abiAsset), { recursive: true });
  for (const [path, text] of files) {
    const old = existsSync(path) ? readFileSync(path, 'utf8') : null;
    if (old !== text) writeFileSync(path, text);
    console.log(`${old === text ? 'unchanged' : 'wrote    '} ${relative(repoDir, path)}`);
  }
}

const args = process.argv.slice(2);
const unknown = args.filter((a) => a !== '--check');
if (unknown.length > 0) fail(`unknown argument ${unknown[0]}; usage: compile.mjs [--check]`);
const files = compile();
if (args.includes('--check')) check(files);
else write(files);
