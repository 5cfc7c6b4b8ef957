// three.js reads every .gltf and .glb export with its GLTFLoader and plays
// the animation with an AnimationMixer: at each key time the camera's world
// matrix must be the renderer's camera-to-world (moved into the Y-up world),
// the corners of its view (unprojected, with the camera's aspect set to the
// plate's, as an app sets it to its canvas) must lie on the rays of the
// renderer's frustum, and the rotation track must stay on one hemisphere.
// The planted faults must be caught.
//
//   node three_pose.mjs CASES_JSON
import fs from 'node:fs';
import path from 'node:path';
import { AnimationMixer, LoopOnce, MathUtils, Matrix4, Quaternion } from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { FRAME_TOLERANCE, POSE_TOLERANCE, checkKeys, framingError, frustumRays, poseError, viewRays } from './three_checks.mjs';

// The loader's file reads (the embedded data URI) report progress with ProgressEvent, which node lacks.
globalThis.ProgressEvent ??= class ProgressEvent extends Event { constructor(type, init = {}) { super(type); Object.assign(this, init); } };

function load(file) {
  const bytes = fs.readFileSync(file);
  const data = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  return new Promise((resolve, reject) => new GLTFLoader().parse(data, '', resolve, reject));
}

// The rotation halfway between two poses (rows of a column-vector matrix), the short way round.
function shortMidpoint(a, b) {
  const quat = (m) => new Quaternion().setFromRotationMatrix(new Matrix4().set(...m.flat()));
  const qa = quat(a), qb = quat(b);
  if (qa.dot(qb) < 0) qb.set(-qb.x, -qb.y, -qb.z, -qb.w);
  return new Quaternion(qa.x + qb.x, qa.y + qb.y, qa.z + qb.z, qa.w + qb.w).normalize();
}

// Poses and view corners at the key times (exact, as the file stores them)
// and the hemisphere check; `between` are times between keys whose poses are
// wanted too.
async function measure(file, fps, aspect, between = []) {
  const gltf = await load(file);
  if (gltf.cameras.length !== 1) throw new Error(`${gltf.cameras.length} cameras, not 1`);
  const camera = gltf.cameras[0];
  const clip = gltf.animations[0];
  if (gltf.animations.length !== 1 || !clip) throw new Error('not one animation');
  const rotation = clip.tracks.find((t) => t.name.endsWith('.quaternion'));
  const translation = clip.tracks.find((t) => t.name.endsWith('.position'));
  if (!rotation || !translation) throw new Error('no rotation and translation tracks');
  if (rotation.times.length !== translation.times.length ||
      rotation.times.some((t, i) => t !== translation.times[i]))
    throw new Error('the rotation and translation tracks are keyed at different times');

  gltf.scene.updateMatrixWorld(true);
  const rest = camera.matrixWorld.clone();
  const fileAspect = camera.aspect;
  camera.aspect = aspect;
  camera.updateProjectionMatrix();

  const flips = [];
  const q = rotation.values;
  for (let k = 1; k < rotation.times.length; ++k) {
    let dot = 0;
    for (let i = 0; i < 4; ++i) dot += q[4 * (k - 1) + i] * q[4 * k + i];
    if (dot < 0) flips.push(Math.round(rotation.times[k] * fps));
  }

  const mixer = new AnimationMixer(gltf.scene);
  const action = mixer.clipAction(clip);
  action.setLoop(LoopOnce, 1);
  action.clampWhenFinished = true; // the last key is held, not wrapped to the first
  action.play();
  // Between the keys first: once the last key is played, the action stops.
  const midway = between.map((t) => {
    mixer.setTime(t);
    gltf.scene.updateMatrixWorld(true);
    return camera.matrixWorld.clone();
  });
  const poses = new Map();
  const views = new Map();
  const times = new Map();
  for (const t of translation.times) {
    mixer.setTime(t);
    gltf.scene.updateMatrixWorld(true);
    poses.set(Math.round(t * fps), camera.matrixWorld.clone());
    views.set(Math.round(t * fps), viewRays(camera));
    times.set(Math.round(t * fps), t);
  }
  return { fileAspect, rest, poses, views, times, flips, midway };
}

const { cases, mutants } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const failures = [];
let worstPose = 0;
let worstFrame = 0;
let checked = 0;

for (const c of cases) {
  for (const file of [c.exports.gltf, c.exports.glb].filter(Boolean)) {
    const label = path.basename(file);
    ++checked;
    const before = failures.length;
    try {
      // Halfway between neighbouring keys, for the cases that ask for it.
      const pairs = c.midpoints ? c.frames.slice(1).map((f, k) => [c.frames[k], f]).filter(([a, b]) => b.frame === a.frame + 1) : [];
      const { fileAspect, rest, poses, views, times, flips, midway } =
        await measure(file, c.fps, c.aspect, pairs.map(([a]) => (a.frame + 0.5) / c.fps));
      const expected = c.frames.map((f) => f.frame);
      const keyed = [...poses.keys()];
      if (keyed.join() !== expected.join())
        failures.push(`${label}: keyed frames ${keyed.join(',')}, expected ${expected.join(',')}`);
      // Frame n of the composition shows at n / rate seconds, to single precision.
      const late = keyed.filter((n) => Math.abs(times.get(n) - n / c.fps) > 1e-6 * Math.max(1, n / c.fps));
      if (late.length) failures.push(`${label}: key times off n / ${c.fps} s at frames ${late.join(',')}`);
      let { pose, framing } = checkKeys(label, c, poses, views, failures);
      pairs.forEach(([a, b], k) => {
        const mid = shortMidpoint(a.yUp, b.yUp);
        const expected = new Matrix4().makeRotationFromQuaternion(mid);
        const e = expected.elements;
        const rows = [0, 1, 2].map((r) => [0, 1, 2, 3].map((col) => (col < 3 ? e[col * 4 + r] : a.yUp[r][3])));
        const err = poseError(midway[k], rows);
        pose = Math.max(pose, err);
        if (err > POSE_TOLERANCE) {
          const angle = MathUtils.radToDeg(new Quaternion().setFromRotationMatrix(midway[k]).angleTo(mid));
          failures.push(`${label}: halfway from frame ${a.frame} to ${b.frame} the camera is ${angle.toFixed(1)} degrees off the short way`);
        }
      });
      const restErr = poseError(rest, c.frames[0].yUp);
      if (restErr > POSE_TOLERANCE) failures.push(`${label}: the node's own pose is off the first key by ${restErr.toExponential(2)}`);
      if (flips.length) failures.push(`${label}: quaternion changes hemisphere at frames ${flips.join(',')}`);
      if (Math.abs(fileAspect - c.aspect) > 1e-6) failures.push(`${label}: aspect ${fileAspect}, expected ${c.aspect}`);
      worstPose = Math.max(worstPose, pose, restErr);
      worstFrame = Math.max(worstFrame, framing);
      console.log(`${label}: ${poses.size} keys, ${c.width} x ${c.height} at ${+c.fps.toPrecision(6)} fps, pose error ` +
        `${pose.toExponential(2)}, view error ${framing.toExponential(2)} degrees` +
        (failures.length > before ? '  FAILED' : ''));
    } catch (e) {
      failures.push(`${label}: ${e.message}`);
    }
  }
}

// Each planted fault shows where it was planted, and nowhere else.
const origins = Object.fromEntries(cases.map((c) => [path.basename(c.exports.gltf), c]));
for (const m of mutants.filter((m) => m.format === 'gltf')) {
  ++checked;
  const c = origins[m.of];
  const { poses, views, flips } = await measure(m.file, c.fps, c.aspect);
  const off = c.frames.filter((f) => poseError(poses.get(f.frame), f.yUp) > POSE_TOLERANCE).map((f) => f.frame);
  const framed = c.frames.filter((f) => framingError(views.get(f.frame), frustumRays(f.yUp, c.tanX, c.tanY)) >
    FRAME_TOLERANCE).map((f) => f.frame);
  // A pose fault shows in the pose, a lens fault in the view alone.
  let caught;
  if (m.kind === 'pose') caught = off.join() === m.frames.join() && !flips.length;
  else if (m.kind === 'lens') caught = !off.length && framed.join() === m.frames.join() && !flips.length;
  else caught = flips.join() === m.frames.join() && !off.length;
  console.log(`${path.basename(m.file)} (${m.kind} fault at frames ${m.frames.join(',')}): ${caught ? 'caught' : 'MISSED'}`);
  if (!caught) failures.push(`${path.basename(m.file)}: the ${m.kind} fault was not caught alone ` +
    `(pose off at ${off.join(',') || 'none'}, hemisphere changes at ${flips.join(',') || 'none'})`);
}

const failedItems = new Set(failures.map((f) => f.slice(0, f.indexOf(':'))));
console.log(`largest pose error ${worstPose.toExponential(2)}, largest view error ${worstFrame.toExponential(2)} degrees`);
for (const f of failures) console.log(`FAILED ${f}`);
console.log(`${checked - failedItems.size} passed, ${failedItems.size} failed`);
process.exit(failures.length ? 1 : 0);
