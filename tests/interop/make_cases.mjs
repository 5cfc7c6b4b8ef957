// Writes the sample sequences, exports each through camlift-host, and writes
// cases.json: for every case its export files and what the readers must find,
// taken from what the renderer wrote (camera.json) and from the lens facts,
// never from the exporter's own formulas.
//
//   node make_cases.mjs CAMLIFT_HOST OUT_DIR
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { child, property70, readFbx } from './fbx_binary.mjs';

const [host, out] = process.argv.slice(2);
if (!host || !out) {
  console.error('usage: node make_cases.mjs CAMLIFT_HOST OUT_DIR');
  process.exit(2);
}

const FRAMES = 24;
const WIDTH = 640;
const HEIGHT = 360;
// RPF frames store no rate; an import without --fps keys at 24.
const DEFAULT_FPS = 24;
// The module's fixed zoom is width x 99.21 / 102.05 pixels: the horizontal
// field of view of a 102.05-wide film 99.21 away.
const MODULE_HFOV = 2 * Math.atan(102.05 / 2 / 99.21);

// Every import takes its composition from the frames unless `comp` gives
// --width/--height, and the lens by default (the render's, where the frames
// hold one).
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
  // The module's own lens, asked for, on a composition given as the frames' size.
  { name: 'orbit-module-lens', motion: 'orbit', lens: 'module', comp: [WIDTH, HEIGHT] },
  // The render's own lens on a 30 fps composition of non-square pixels.
  { name: 'pan-render-lens', motion: 'pan', fps: '30', fov: 40, lens: 'render', pixelAspect: [10, 11],
    comp: [WIDTH, HEIGHT] },
  // Frames 5 and 6 missing from a list of files: their keys are absent, the others keep their frame numbers.
  { name: 'orbit-missing', motion: 'orbit', missing: [5, 6] },
  // Plates that are not 16:9, a lens that is not the module's, rates that are not whole.
  { name: 'plate-4x3', motion: 'orbit', size: [800, 600] },
  { name: 'plate-2.39', motion: 'pan', size: [956, 400] },
  { name: 'lens-40', motion: 'roll', fov: 40 },
  { name: 'plate-4x3-lens-40', motion: 'pan', size: [480, 360], fov: 40 },
  { name: 'orbit-ntsc-film', motion: 'orbit', fps: '24000/1001' },
  { name: 'orbit-ntsc', motion: 'orbit', fps: '30000/1001' },
  { name: 'orbit-29.97', motion: 'orbit', fps: '29.97' },
  // Render folders, read as folders: a hole where a farm task failed, a
  // sequence numbered from 1001, and a hole at frame 0 (the range given).
  { name: 'folder-hole', motion: 'orbit', folder: true, drop: '7' },
  { name: 'folder-1001', motion: 'pan', folder: true, first: 1001 },
  { name: 'folder-hole-at-0', motion: 'orbit', folder: true, drop: '0', frames: '0-23' },
  // A level whip pan of 150 degrees a frame: neighbouring keys' quaternions
  // come out on opposite hemispheres, and each reader must turn the short way.
  { name: 'whip', motion: 'whip', midpoints: true },
];

// A rate as N/D or a decimal, as a number.
function rateOf(text) {
  const [n, d] = text.split('/');
  return d === undefined ? Number(n) : Number(n) / Number(d);
}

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

// The renderer's frustum: half extents at unit distance along the view,
// across and up, from the lens and the plate the sampler wrote.
function frustum(hfov, width, height, pan, pad) {
  const tanX = Math.tan(hfov / 2);
  return { tanX, tanY: tanX / ((width * pan) / pad / height) };
}

async function makeCase(c) {
  const dir = path.join(out, c.name);
  const [width, height] = c.size ?? [WIDTH, HEIGHT];
  const sampleArgs = ['sample', dir, '--frames', String(FRAMES), '--width', String(width), '--height', String(height),
    '--motion', c.motion];
  if (c.untagged) sampleArgs.push('--untagged');
  if (c.fov) sampleArgs.push('--fov', String(c.fov));
  if (c.first !== undefined) sampleArgs.push('--first', String(c.first));
  if (c.drop) sampleArgs.push('--drop', c.drop);
  await run(sampleArgs);
  const truth = JSON.parse(fs.readFileSync(path.join(dir, 'camera.json'), 'utf8'));

  const missing = new Set(c.missing ?? []);
  const frameFiles = truth.frames.map((f) => path.join(dir, missing.has(f.index) ? `absent_${f.index}.rpf` : f.file));
  const [pan, pad] = c.pixelAspect ?? [1, 1];
  const exports = Object.fromEntries(['gltf', 'glb', 'chan', 'fbx', 'usda', 'usdz'].map((ext) => [ext,
    path.join(out, `${c.name}.${ext}`)]));
  const importArgs = ['import', ...(c.folder ? [dir] : frameFiles), '--pixel-aspect', `${pan}/${pad}`,
    '--format', 'summary', ...Object.values(exports).flatMap((file) => ['--export', file])];
  if (c.comp) importArgs.push('--width', String(c.comp[0]), '--height', String(c.comp[1]));
  if (c.fps) importArgs.push('--fps', c.fps);
  if (c.lens) importArgs.push('--lens', c.lens);
  if (c.frames) importArgs.push('--frames', c.frames);
  await run(importArgs);

  const aspect = (truth.width * pan) / pad / truth.height;
  const hfov = c.lens === 'module' ? MODULE_HFOV : (truth.hfov_degrees * Math.PI) / 180;
  return {
    name: c.name,
    fps: c.fps ? rateOf(c.fps) : DEFAULT_FPS,
    rate: c.fps ?? String(DEFAULT_FPS),
    width: truth.width,
    height: truth.height,
    pixelAspect: [pan, pad],
    aspect,
    vfov: 2 * Math.atan(Math.tan(hfov / 2) / aspect),
    ...frustum(hfov, truth.width, truth.height, pan, pad),
    nearGimbalLock: !!c.nearGimbalLock,
    midpoints: !!c.midpoints,
    exports,
    frames: expectedFrames(truth, missing),
  };
}

// The demo's own export, the file a user opens first: a 100-frame orbit,
// its composition from the frames at the default rate.
async function demoCase() {
  const dir = path.join(out, 'demo');
  const gltf = path.join(out, 'camlift-demo.gltf');
  await run(['demo', '--keep', dir, '--plot', path.join(out, 'camlift-demo.svg'), '--export', gltf]);
  const truth = JSON.parse(fs.readFileSync(path.join(dir, 'camera.json'), 'utf8'));
  const aspect = truth.width / truth.height;
  const hfov = (truth.hfov_degrees * Math.PI) / 180;
  return {
    name: 'demo',
    fps: DEFAULT_FPS,
    rate: String(DEFAULT_FPS),
    width: truth.width,
    height: truth.height,
    pixelAspect: [1, 1],
    aspect,
    vfov: 2 * Math.atan(Math.tan(hfov / 2) / aspect),
    ...frustum(hfov, truth.width, truth.height, 1, 1),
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

// The lens alone: every key's pose stays, the framing does not.
const everyFrame = orbit.frames.map((f) => f.frame);
mutant('mutant-lens', orbit.exports.chan, 'lens', everyFrame, (b) => Buffer.from(b.toString('utf8').split('\n')
  .map((l) => { const cells = l.trim().split(/\s+/); if (cells.length === 8) cells[7] = String(Number(cells[7]) + 0.05); return cells.join(' '); })
  .join('\n')));
mutant('mutant-yfov', orbit.exports.gltf, 'lens', everyFrame, (b) => {
  const doc = JSON.parse(b.toString('utf8'));
  doc.cameras[0].perspective.yfov *= 1.001;
  return Buffer.from(JSON.stringify(doc));
});

// Rotation matrices (rows, column vectors) and the two Euler orders the
// files use: FBX's XZY (Ry·Rz·Rx) and USD's rotateXYZ (Rz·Ry·Rx).
const RAD = Math.PI / 180;
const rx = (a) => [[1, 0, 0], [0, Math.cos(a), -Math.sin(a)], [0, Math.sin(a), Math.cos(a)]];
const ry = (a) => [[Math.cos(a), 0, Math.sin(a)], [0, 1, 0], [-Math.sin(a), 0, Math.cos(a)]];
const rz = (a) => [[Math.cos(a), -Math.sin(a), 0], [Math.sin(a), Math.cos(a), 0], [0, 0, 1]];
const mul = (a, b) => a.map((row) => [0, 1, 2].map((c) => row[0] * b[0][c] + row[1] * b[1][c] + row[2] * b[2][c]));
const fromXzy = ([x, y, z]) => mul(mul(ry(y * RAD), rz(z * RAD)), rx(x * RAD));
const toXzy = (m) => [Math.atan2(-m[1][2], m[1][1]), Math.atan2(-m[2][0], m[0][0]), Math.asin(m[1][0])].map((v) => v / RAD);
const fromXyz = ([x, y, z]) => mul(mul(rz(z * RAD), ry(y * RAD)), rx(x * RAD));
const toXyz = (m) => [Math.atan2(m[2][1], m[2][2]), Math.asin(-m[2][0]), Math.atan2(m[1][0], m[0][0])].map((v) => v / RAD);

// The camera model's curves in a binary FBX, found through its connections.
function fbxCurves(doc) {
  const objects = doc.top.find((n) => n.name === 'Objects');
  const links = doc.top.find((n) => n.name === 'Connections').children.map((c) =>
    ({ child: c.props[1].value, parent: c.props[2].value, prop: c.props[3]?.value }));
  const byId = new Map(objects.children.map((o) => [o.props[0].value, o]));
  const model = objects.children.find((o) => o.name === 'Model' && o.props[2].value === 'Camera');
  const linked = (parent, prop) => links.find((l) => l.parent === parent && l.prop === prop).child;
  const curves = (prop) => {
    const node = linked(model.props[0].value, prop);
    return ['d|X', 'd|Y', 'd|Z'].map((axis) => byId.get(linked(node, axis)));
  };
  return { model, objects, translation: curves('Lcl Translation'), rotation: curves('Lcl Rotation') };
}

// A binary FBX edited in place: `edit` gets the parsed file and the bytes.
function editFbx(bytes, edit) {
  const buf = Buffer.from(bytes);
  edit(readFbx(buf), buf);
  return buf;
}

// Rotation samples of a .usda (`N: (x, y, z),` lines inside the named block) edited.
function editUsdSamples(text, op, edit) {
  const lines = text.split('\n');
  let inside = false;
  return lines.map((line) => {
    if (line.includes(`${op}.timeSamples`)) inside = true;
    else if (inside && line.trim() === '}') inside = false;
    else if (inside) {
      const m = line.match(/^(\s*)(-?\d+): \((.*)\),$/);
      if (m) {
        const [code, values] = edit(Number(m[2]), m[3].split(',').map(Number));
        return `${m[1]}${code}: (${values.join(', ')}),`;
      }
    }
    return line;
  }).join('\n');
}

// The camera looks 90 degrees off its axis: in the FBX, as if FBX cameras
// looked along -Z like the others; in the USD, as if they looked along +X.
mutant('mutant-axis', orbit.exports.fbx, 'pose', everyFrame, (b) => editFbx(b, (doc, buf) => {
  const { model, rotation } = fbxCurves(doc);
  if (property70(model, 'RotationOrder').props[4].value !== 1) throw new Error('the FBX model is not in XZY order');
  const values = rotation.map((curve) => child(curve, 'KeyValueFloat').props[0]);
  let before;
  values[0].value.forEach((_, k) => {
    // Each angle within half a turn of the key before, as a writer keeps them.
    const turned = toXzy(mul(fromXzy(values.map((v) => v.value[k])), ry(-90 * RAD)))
      .map((a, axis) => (before ? a + 360 * Math.round((before[axis] - a) / 360) : a));
    before = turned;
    values.forEach((v, axis) => buf.writeFloatLE(turned[axis], v.at + 4 * k));
  });
}));
mutant('mutant-axis', orbit.exports.usda, 'pose', everyFrame, (b) => Buffer.from(
  editUsdSamples(b.toString('utf8'), 'xformOp:rotateXYZ', (code, r) => [code, toXyz(mul(fromXyz(r), ry(90 * RAD)))])));

// Every key one frame late.
mutant('mutant-late', orbit.exports.fbx, 'time', everyFrame, (b) => editFbx(b, (doc, buf) => {
  const { translation, rotation } = fbxCurves(doc);
  const frame = BigInt(Math.round(46186158000 / orbit.fps));
  for (const curve of [...translation, ...rotation]) {
    const times = child(curve, 'KeyTime').props[0];
    times.value.forEach((t, k) => buf.writeBigInt64LE(t + frame, times.at + 8 * k));
  }
}));
mutant('mutant-late', orbit.exports.usda, 'time', everyFrame, (b) => Buffer.from(['xformOp:translate', 'xformOp:rotateXYZ']
  .reduce((text, op) => editUsdSamples(text, op, (code, v) => [code + 1, v]), b.toString('utf8'))));

// A film back 1 % wide of the plate: the pose stays, the framing does not.
mutant('mutant-film', orbit.exports.fbx, 'lens', everyFrame, (b) => editFbx(b, (doc, buf) => {
  const attribute = fbxCurves(doc).objects.children.find((o) => o.name === 'NodeAttribute');
  for (const name of ['FilmWidth', 'FilmHeight']) {
    const value = property70(attribute, name).props[4];
    buf.writeDoubleLE(value.value * 1.01, value.at);
  }
}));
mutant('mutant-film', orbit.exports.usda, 'lens', everyFrame, (b) => Buffer.from(b.toString('utf8')
  .replace(/(float (horizontal|vertical)Aperture = )(\S+)/g, (_, head, __, v) => `${head}${Number(v) * 1.01}`)));

fs.writeFileSync(path.join(out, 'cases.json'), JSON.stringify({ cases, mutants }, null, 1));
console.log(`wrote ${cases.length} cases and ${mutants.length} planted faults to ${out}`);
