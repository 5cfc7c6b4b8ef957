// tinyusdz (its WebAssembly build from npm) parses every .usda export (and
// every .usdz, whose one file must be the layer, stored and aligned): the
// layer it reads back holds the stage's unit, up axis and rate, and time
// samples of the Xform's translate and rotateXYZ on exactly the render's
// frame numbers; the stage it composes puts the Xform (and the Camera under
// it) at the first key's pose. The planted axis and time faults must be
// caught.
//
//   node tinyusdz_parse.mjs CASES_JSON
import fs from 'node:fs';
import path from 'node:path';

// The package is built for browsers: it takes node for one when told it is a
// renderer with a window, and the WebAssembly binary handed to it.
process.type = 'renderer';
globalThis.window ??= globalThis;
const { default: initTinyUSDZ } = await import('tinyusdz/tinyusdz.js');
const native = await initTinyUSDZ({ wasmBinary: fs.readFileSync(new URL('./node_modules/tinyusdz/tinyusdz.wasm', import.meta.url)) });

const POSE_TOLERANCE = 1e-5;

// The time codes of one attribute's timeSamples in the layer's text.
function timeCodes(text, attribute) {
  const start = text.indexOf(`${attribute}.timeSamples`);
  if (start < 0) return null;
  const block = text.slice(start, text.indexOf('}', start));
  return [...block.matchAll(/^\s*(-?[\d.]+):/gm)].map((m) => Number(m[1]));
}

function metadata(text, name) {
  const m = text.match(new RegExp(`^\\s*${name} = (.*)$`, 'm'));
  return m ? m[1].trim() : undefined;
}

function parse(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  const layer = new native.TinyUSDZLoaderNative();
  if (!layer.loadAsLayerFromBinary(bytes, path.basename(file))) throw new Error(`not parsed as a layer: ${layer.error()}`);
  const stage = new native.TinyUSDZLoaderNative();
  if (!stage.loadFromBinary(bytes, path.basename(file))) throw new Error(`not loaded as a stage: ${stage.error()}`);
  return { text: layer.layerToString(), root: stage.getDefaultRootNode() };
}

// The Xform's pose as rows of a column-vector matrix, translation in the
// renderer's units (the stage's centimetres over 100).
function rootPose(root) {
  const g = root.globalMatrix;
  return [0, 1, 2].map((r) => [g[r], g[4 + r], g[8 + r], g[12 + r] / 100]);
}

function poseError(actual, expected) {
  let rotation = 0;
  for (let r = 0; r < 3; ++r) for (let c = 0; c < 3; ++c) rotation = Math.max(rotation, Math.abs(actual[r][c] - expected[r][c]));
  const t = [0, 1, 2].map((r) => expected[r][3]);
  const size = Math.max(1, Math.hypot(...t));
  return Math.max(rotation, Math.hypot(...t.map((v, r) => actual[r][3] - v)) / size);
}

// What one file shows, as a list of findings (empty: as expected).
function check(file, c) {
  const found = [];
  const { text, root } = parse(file);
  const frames = c.frames.map((f) => f.frame);
  for (const attribute of ['xformOp:translate', 'xformOp:rotateXYZ']) {
    const codes = timeCodes(text, attribute);
    if (!codes || codes.join() !== frames.join()) found.push(`${attribute} samples at ${codes?.join(',')}, expected ${frames.join(',')}`);
  }
  // The layer's text gives six digits (the file has the rate's double).
  for (const name of ['timeCodesPerSecond', 'framesPerSecond']) {
    const rate = Number(metadata(text, name));
    if (!(Math.abs(rate - c.fps) <= 1e-5 * c.fps)) found.push(`${name} ${rate}, expected ${c.fps}`);
  }
  if (Number(metadata(text, 'metersPerUnit')) !== 0.01) found.push(`metersPerUnit ${metadata(text, 'metersPerUnit')}`);
  if (metadata(text, 'upAxis') !== '"Y"') found.push(`upAxis ${metadata(text, 'upAxis')}`);
  if (Number(metadata(text, 'startTimeCode')) !== frames[0] || Number(metadata(text, 'endTimeCode')) !== frames.at(-1))
    found.push(`time codes ${metadata(text, 'startTimeCode')} to ${metadata(text, 'endTimeCode')}`);
  if (root.nodeType !== 'xform' || root.children.length !== 1 || root.children[0].nodeType !== 'camera')
    found.push(`the default prim is a ${root.nodeType} over ${root.children.map((n) => n.nodeType).join(', ') || 'nothing'}`);
  const err = poseError(rootPose(root), c.frames[0].yUp);
  if (err > POSE_TOLERANCE) found.push(`the first key's pose is off by ${err.toExponential(2)}`);
  return { found, err };
}

// A .usdz's first file must be the layer, its data at a multiple of 64 bytes.
function packageFindings(file) {
  const b = fs.readFileSync(file);
  if (b.readUInt32LE(0) !== 0x04034b50) return ['no zip local header first'];
  const name = b.toString('latin1', 30, 30 + b.readUInt16LE(26));
  const data = 30 + b.readUInt16LE(26) + b.readUInt16LE(28);
  const found = [];
  if (!name.endsWith('.usda')) found.push(`the first file is ${name}`);
  if (b.readUInt16LE(8) !== 0) found.push('the layer is compressed');
  if (data % 64 !== 0) found.push(`the layer's data starts at ${data}, not a multiple of 64`);
  return found;
}

const { cases, mutants } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const failures = [];
let checked = 0;
for (const [c, file] of cases.flatMap((c) => ['usda', 'usdz'].filter((f) => c.exports[f]).map((f) => [c, c.exports[f]]))) {
  const label = path.basename(file);
  ++checked;
  try {
    const { found, err } = check(file, c);
    if (file.endsWith('.usdz')) found.push(...packageFindings(file));
    for (const f of found) failures.push(`${label}: ${f}`);
    console.log(`${label}: ${c.frames.length} samples each, first pose error ${err.toExponential(2)}${found.length ? '  FAILED' : ''}`);
  } catch (e) {
    failures.push(`${label}: ${e.message}`);
  }
}
const origins = Object.fromEntries(cases.filter((c) => c.exports.usda).map((c) => [path.basename(c.exports.usda), c]));
for (const m of mutants.filter((m) => m.format === 'usda' && (m.kind === 'pose' || m.kind === 'time'))) {
  ++checked;
  const { found } = check(m.file, origins[m.of]);
  const caught = found.some((f) => (m.kind === 'pose' ? f.includes('pose') : f.includes('samples at')));
  console.log(`${path.basename(m.file)} (${m.kind} fault): ${caught ? 'caught' : 'MISSED'}`);
  if (!caught) failures.push(`${path.basename(m.file)}: the ${m.kind} fault was not caught (${found.join('; ') || 'nothing found'})`);
}
const failed = new Set(failures.map((f) => f.slice(0, f.indexOf(':'))));
for (const f of failures) console.log(`FAILED ${f}`);
console.log(`${checked - failed.size} passed, ${failed.size} failed`);
process.exit(failures.length ? 1 : 0);
