// The reference translator under Node, one text per stdin line, one JSON string per stdout line.
// usage: node translate.mjs --model FILE (--vocab FILE | --srcvocab FILE --trgvocab FILE) [--lex FILE]
// The package's worker is CommonJS inside an ES-module package, so it runs from a copy named .cjs
// beside links to the files it loads.
import {Worker} from 'node:worker_threads';
import {copyFileSync, mkdtempSync, readFileSync, rmSync, symlinkSync} from 'node:fs';
import {createInterface} from 'node:readline';
import {dirname, join} from 'node:path';
import {tmpdir} from 'node:os';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const pkg = dirname(require.resolve('@browsermt/bergamot-translator/package.json'));
const args = Object.fromEntries(process.argv.slice(2).reduce((acc, arg, i, all) =>
  arg.startsWith('--') ? [...acc, [arg.slice(2), all[i + 1]]] : acc, []));

const dir = mkdtempSync(join(tmpdir(), 'marian-oracle-'));
copyFileSync(join(pkg, 'worker/translator-worker.js'), join(dir, 'translator-worker.cjs'));
for (const name of ['bergamot-translator-worker.js', 'bergamot-translator-worker.wasm'])
  symlinkSync(join(pkg, 'worker', name), join(dir, name));

const worker = new Worker(join(dir, 'translator-worker.cjs'));
let nextId = 1;
const pending = new Map();
worker.on('message', ({id, result, error}) => {
  const {resolve, reject} = pending.get(id);
  pending.delete(id);
  if (error) reject(new Error(error.message)); else resolve(result);
});
const call = (name, ...callArgs) => new Promise((resolve, reject) => {
  const id = nextId++;
  pending.set(id, {resolve, reject});
  worker.postMessage({id, name, args: callArgs});
});

const buffer = path => { const b = readFileSync(path); return b.buffer.slice(b.byteOffset, b.byteOffset + b.length); };
try {
  await call('initialize', {cacheSize: 0});
  rmSync(dir, {recursive: true});
  const vocabs = args.vocab ? [buffer(args.vocab)] : [buffer(args.srcvocab), buffer(args.trgvocab)];
  const model = {from: 'xx', to: 'yy'};
  await call('loadTranslationModel', model, {
    model: buffer(args.model), shortlist: args.lex ? buffer(args.lex) : new ArrayBuffer(0), vocabs});
  const lines = createInterface({input: process.stdin, crlfDelay: Infinity});
  for await (const text of lines) {
    const [answer] = await call('translate', {models: [model], texts: [{text, html: false}]});
    process.stdout.write(JSON.stringify(answer.target.text) + '\n');
  }
} finally {
  rmSync(dir, {recursive: true, force: true});
  await worker.terminate();
}
