// Writes the sample sequences, exports each through camlift-host, and writes
// cases.json: for every case its export files and what the readers must find,
// taken from what the renderer wrote (camera.json) and from the lens facts,
// never from the exporter's own formulas.
//
//   node make_cases.mjs CAMLIFT_HOST OUT_DIR
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [host, out] = process.argv.slice(2);
if (!host || !out) {
  console.error('usage: node make_cases.mjs CAMLIFT_HOST OUT_DIR');
  process.exit(2);
}

const FRAMES = 24;
const WIDTH = 640;
const HEIGHT = 360;
// The module's fixed zoom is width x 99.21 / 102.05 pixels: the horizontal
// field of view of a 102.05-wide film 99.21 away.
const MODULE_HFOV = 2 * Math.atan(102.05 / 2 / 99.21);

const CASES = [
  { name: 'orbit', motion: 'orbit' },
  { name: 'orbit-untagged', motion: 'orbit', untagged: true },
  { name: 'pan', motion: 'pan' },
  { name: 'pan-untagged', motion: 'pan', untagged: true },
  { name: 'roll', motion: 'roll' },
  { name: 'roll-untagged', motion: 'roll', untagged: true },
  { name: 'still', motion: 'still' },
  { name: 'still-untagged', motion: 'still', untagged: true },
  { name: 'spin', motion: 'spin' },
  { name: 'nadir', motion: 'nadir', nearGimbalLock: true },
  // The render's own lens on a 30 fps composition of non-square pixels.
  { name: 'pan-render-lens', motion: 'pan', fps: 30, fov: 40, lens: 'render', pixelAspect: [10, 11] },
  // Frames 5 and 6 missing from a list of files: their keys are absent, the others keep their frame numbers.
  { name: 'orbit-missing', motion: 'orbit', missing: [5, 6] },
  // Key times of a rate that is not whole (Blender's glTF importer takes whole rates only).
  { name: 'orbit-ntsc', motion: 'orbit', fps: 29.97 },
  // Render folders, read as folders: a hole where a farm task failed, a
  // sequence numbered from 1001, and a hole at frame 0 (the range given).
  { name: 'folder-hole', motion: 'orbit', folder: true, drop: '7' },
  { name: 'folder-1001', motion: 'pan', folder: true, first: 1001 },
  { name: 'folder-hole-at-0', motion: 'orbit', folder: true, drop: '0', frames: '0-23' },
  // A level whip pan of 150 degrees a frame: neighbouring keys' quaternions
  // come out on opposite hemispheres, and each reader must turn the short way.
  { name: 'whip', motion: 'whip', midpoints: true },
];

function run(args) {
  return new Promise((resolve, reject) => execFile(host, args, (error, stdout, stderr) => {
    if (error) reject(new Error(`camlift-host ${args.join(' ')} failed (exit ${error.code}):\n${stdout}${stderr}`));
    else resolve(stdout);
  }));
}

// camera.json holds row-major matrices for row vectors; readers want
// column-vector matrices, here as 4 rows of 4.
function columnForm(m) {
  return [0, 1, 2, 3].map((r) => [0, 1, 2, 3].map((c) => m[c * 4 + r]));
}

// Renderer Z-up (x, y, z) lands at (x, z, -y) in a Y-up world; camera axes stay.
function toYUp(m) {
  return [m[0], m[2], m[1].map((v) => -v), m[3]];
}

// The poses every reader must find, at the render frame number that sample
// recorded for each frame that was written and not left out.
function expectedFrames(truth, missing) {
  return truth.frames.filter((f) => !missing.has(f.index) && !f.dropped).map((f) => {
    const zUp = columnForm(f.camera_to_world);
    return { frame: f.render_frame, zUp, yUp: toYUp(zUp) };
  });
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });

async function makeCase(c) {
  const dir = path.join(out, c.name);
  const sampleArgs = ['sample', dir, '--frames', String(FRAMES), '--width', String(WIDTH), '--height', String(HEIGHT),
    '--motion', c.motion];
  if (c.untagged) sampleArgs.push('--untagged');
  if (c.fov) sampleArgs.push('--fov', String(c.fov));
  if (c.first !== undefined) sampleArgs.push('--first', String(c.first));
  if (c.drop) sampleArgs.push('--drop', c.drop);
  await run(sampleArgs);
  const truth = JSON.parse(fs.readFileSync(path.join(dir, 'camera.json'), 'utf8'));

  const missing = new Set(c.missing ?? []);
  const frameFiles = truth.frames.map((f) => path.join(dir, missing.has(f.index) ? `absent_${f.index}.rpf` : f.file));
  const fps = c.fps ?? 25;
  const [pan, pad] = c.pixelAspect ?? [1, 1];
  const exports = { gltf: path.join(out, `${c.name}.gltf`), glb: path.join(out, `${c.name}.glb`),
    chan: path.join(out, `${c.name}.chan`) };
  const importArgs = ['import', ...(c.folder ? [dir] : frameFiles), '--width', String(WIDTH), '--height', String(HEIGHT),
    '--pixel-aspect', `${pan}/${pad}`, '--fps', String(fps), '--format', 'summary',
    '--export', exports.gltf, '--export', exports.glb, '--export', exports.chan];
  if (c.lens) importArgs.push('--lens', c.lens);
  if (c.frames) importArgs.push('--frames', c.frames);
  await run(importArgs);

  const aspect = (WIDTH * pan) / pad / HEIGHT;
  const hfov = c.lens === 'render' ? (truth.hfov_degrees * Math.PI) / 180 : MODULE_HFOV;
  return {
    name: c.name,
    fps,
    aspect,
    vfov: 2 * Math.atan(Math.tan(hfov / 2) / aspect),
    nearGimbalLock: !!c.nearGimbalLock,
    midpoints: !!c.midpoints,
    exports,
    frames: expectedFrames(truth, missing),
  };
}

// The demo's own export, the file a user opens first: a 100-frame orbit on
// the default composition, 1920 x 1080 square pixels at 25 fps.
async function demoCase() {
  const dir = path.join(out, 'demo');
  const gltf = path.join(out, 'camlift-demo.gltf');
  await run(['demo', '--keep', dir, '--plot', path.join(out, 'camlift-demo.svg'), '--export', gltf]);
  const truth = JSON.parse(fs.readFileSync(path.join(dir, 'camera.json'), 'utf8'));
  const aspect = 1920 / 1080;
  return {
    name: 'demo',
    fps: 25,
    aspect,
    vfov: 2 * Math.atan(Math.tan(MODULE_HFOV / 2) / aspect),
    nearGimbalLock: false,
    midpoints: false,
    exports: { gltf },
    frames: expectedFrames(truth, new Set()),
  };
}

// Four at a time: the machine is shared.
const cases = [];
const jobs = [...CASES.map((c) => () => makeCase(c)), demoCase];
for (let i = 0; i < jobs.length; i += 4) cases.push(...await Promise.all(jobs.slice(i, i + 4).map((job) => job())));

// Planted faults that every reader must catch, so a check that passes proves
// something: `frames` are where each must show (a key flipped to the other
// hemisphere changes hemisphere on the way in and on the way out).
const mutants = [];
function mutant(name, from, kind, frames, edit) {
  const target = path.join(out, `${name}${path.extname(from)}`);
  fs.writeFileSync(target, edit(fs.readFileSync(from)));
  mutants.push({ name, of: path.basename(from), format: path.extname(from).slice(1), kind, file: target, frames });
}

// The float at one key of one channel's sampler output in an embedded-buffer .gltf.
function editGltfKey(bytes, channelPath, key, edit) {
  const doc = JSON.parse(bytes.toString('utf8'));
  const channel = doc.animations[0].channels.find((ch) => ch.target.path === channelPath);
  const accessor = doc.accessors[doc.animations[0].samplers[channel.sampler].output];
  const view = doc.bufferViews[accessor.bufferView];
  const buffer = doc.buffers[view.buffer];
  const comma = buffer.uri.indexOf(',');
  const data = Buffer.from(buffer.uri.slice(comma + 1), 'base64');
  const width = accessor.type === 'VEC4' ? 4 : 3;
  const stride = view.byteStride ?? width * 4;
  const at = (view.byteOffset ?? 0) + (accessor.byteOffset ?? 0) + key * stride;
  const values = [...Array(width).keys()].map((i) => data.readFloatLE(at + 4 * i));
  edit(values).forEach((v, i) => data.writeFloatLE(v, at + 4 * i));
  buffer.uri = buffer.uri.slice(0, comma + 1) + data.toString('base64');
  return Buffer.from(JSON.stringify(doc));
}

const orbit = cases.find((c) => c.name === 'orbit');
mutant('mutant-translation', orbit.exports.gltf, 'pose', [7],
  (b) => editGltfKey(b, 'translation', 7, ([x, y, z]) => [x + 0.001, y, z]));
mutant('mutant-flipped', orbit.exports.gltf, 'hemisphere', [9, 10],
  (b) => editGltfKey(b, 'rotation', 9, (q) => q.map((v) => -v)));
mutant('mutant-tilt', orbit.exports.chan, 'pose', [3], (b) => {
  const lines = b.toString('utf8').split('\n');
  const i = lines.findIndex((l) => l.trim().split(/\s+/)[0] === '3');
  const cells = lines[i].trim().split(/\s+/);
  cells[4] = String(Number(cells[4]) + 0.01);
  lines[i] = cells.join(' ');
  return Buffer.from(lines.join('\n'));
});

fs.writeFileSync(path.join(out, 'cases.json'), JSON.stringify({ cases, mutants }, null, 1));
console.log(`wrote ${cases.length} cases and ${mutants.length} planted faults to ${out}`);
