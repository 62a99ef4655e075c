"use strict";
// Runs one ONNX graph for the program with ONNX Runtime. Frames on standard input and output: a kind byte,
// a 64-bit little-endian length, the payload. In: "L" the serialised graph, "R" the input tensors. Out: "H"
// once started, "K" loaded, "O" the output tensors, "E" an error sentence. Tensors: a 32-bit count, then
// each one's element type (1 float, 7 int64), rank, 64-bit dimensions, 64-bit byte length and bytes.

const MAX_FRAME = 4 * 1024 * 1024 * 1024;

function send(kind, payload) {
  const head = Buffer.alloc(9);
  head.write(kind, 0, "latin1");
  head.writeBigUInt64LE(BigInt(payload.length), 1);
  process.stdout.write(Buffer.concat([head, payload]));
}
const sendText = (kind, text) => send(kind, Buffer.from(text, "utf8"));

let ort;
try {
  ort = require("onnxruntime-node");
} catch (e) {
  sendText("E", "ONNX Runtime isn't installed (run scripts/install-deps)");
  process.exit(0);
}
sendText("H", String(ort.env?.versions?.common ?? ""));

const TYPES = { 1: "float32", 7: "int64" };
const CODES = { float32: 1, int64: 7 };

function decodeTensors(buf) {
  let at = 0;
  const count = buf.readUInt32LE(at);
  at += 4;
  const out = [];
  for (let i = 0; i < count; i++) {
    const type = TYPES[buf[at]];
    const rank = buf[at + 1];
    at += 2;
    if (!type) throw new Error("an input of an unknown element type");
    const dims = [];
    for (let d = 0; d < rank; d++, at += 8)
      dims.push(Number(buf.readBigInt64LE(at)));
    const bytes = Number(buf.readBigUInt64LE(at));
    at += 8;
    const copy = buf.buffer.slice(
      buf.byteOffset + at,
      buf.byteOffset + at + bytes,
    );
    at += bytes;
    const data =
      type === "int64" ? new BigInt64Array(copy) : new Float32Array(copy);
    out.push(new ort.Tensor(type, data, dims));
  }
  return out;
}

function encodeTensors(tensors) {
  const parts = [Buffer.alloc(4)];
  parts[0].writeUInt32LE(tensors.length);
  for (const t of tensors) {
    const code = CODES[t.type];
    if (!code)
      throw new Error(
        `an output of type ${t.type}, which the program doesn't read`,
      );
    const head = Buffer.alloc(2 + 8 * t.dims.length + 8);
    head[0] = code;
    head[1] = t.dims.length;
    t.dims.forEach((d, i) => head.writeBigInt64LE(BigInt(d), 2 + 8 * i));
    const data = Buffer.from(
      t.data.buffer,
      t.data.byteOffset,
      t.data.byteLength,
    );
    head.writeBigUInt64LE(BigInt(data.length), 2 + 8 * t.dims.length);
    parts.push(head, data);
  }
  return Buffer.concat(parts);
}

let session = null;

async function handle(kind, payload) {
  if (kind === "L") {
    session = await ort.InferenceSession.create(payload, {
      logSeverityLevel: 3,
      graphOptimizationLevel: "all",
    });
    sendText(
      "K",
      JSON.stringify({
        inputs: session.inputNames,
        outputs: session.outputNames,
      }),
    );
  } else if (kind === "R") {
    if (!session) throw new Error("no graph is loaded");
    const inputs = decodeTensors(payload);
    if (inputs.length !== session.inputNames.length)
      throw new Error(
        `the graph takes ${session.inputNames.length} inputs, not ${inputs.length}`,
      );
    const feeds = {};
    session.inputNames.forEach((name, i) => (feeds[name] = inputs[i]));
    const results = await session.run(feeds);
    send("O", encodeTensors(session.outputNames.map((n) => results[n])));
  } else {
    throw new Error("an unknown request");
  }
}

// Frames are read as they arrive; a large payload is gathered into one buffer of its size.
let head = Buffer.alloc(0);
let body = null;
let filled = 0;
let pending = Promise.resolve();

function take(chunk) {
  while (chunk.length > 0) {
    if (!body) {
      const need = 9 - head.length;
      head = Buffer.concat([head, chunk.subarray(0, need)]);
      chunk = chunk.subarray(need);
      if (head.length < 9) return;
      const size = Number(head.readBigUInt64LE(1));
      if (size > MAX_FRAME) process.exit(2);
      body = Buffer.allocUnsafe(size);
      filled = 0;
    }
    const n = Math.min(chunk.length, body.length - filled);
    chunk.copy(body, filled, 0, n);
    filled += n;
    chunk = chunk.subarray(n);
    if (filled === body.length) {
      const kind = head.toString("latin1", 0, 1);
      const payload = body;
      head = Buffer.alloc(0);
      body = null;
      pending = pending.then(() =>
        handle(kind, payload).catch((e) =>
          sendText("E", String(e?.message ?? e).split("\n")[0]),
        ),
      );
    }
  }
}

process.stdin.on("data", take);
process.stdin.on("end", () => pending.then(() => process.exit(0)));
