// three.js reads every .fbx export with its FBXLoader and every .usda with
// its USDLoader (and every .usdz, the same text packed) and plays the animation with an AnimationMixer: at each key
// the camera's world pose must be the renderer's camera-to-world (in the
// Y-up world), its view must frame the renderer's frustum, and each key must
// sit at the render frame's exact time. The planted faults must be caught.
//
// What a three.js app does with these files, and so this check:
// - FBXLoader does not turn FBX's camera, which looks along its local +X, to
//   three.js's -Z: after each mixer update, camera.rotateY(-Math.PI / 2).
// - FBXLoader takes the lens from FocalLength over its film gauge (35 mm,
//   the film width the export writes) across the aspect AspectWidth /
//   AspectHeight: an app that sets the camera's aspect to its own (here the
//   plate's, pixel aspect included) keeps the focal length:
//   f = camera.getFocalLength(); camera.aspect = ...; camera.setFocalLength(f).
// - USDLoader reads the lens from the apertures and the focal length, and
//   scales the scene by metersPerUnit; time codes over timeCodesPerSecond are
//   seconds.
//
//   node three_fbx_usd.mjs CASES_JSON
import fs from 'node:fs';
import path from 'node:path';
import { AnimationMixer, LoopOnce, Matrix4, Quaternion, Vector3 } from 'three';
import { FBXLoader } from 'three/addons/loaders/FBXLoader.js';
import { USDLoader } from 'three/addons/loaders/USDLoader.js';
import { FRAME_TOLERANCE, POSE_TOLERANCE, checkKeys, framingError, frustumRays, poseError, viewRays } from './three_checks.mjs';

// FBXLoader reads the window's size before it looks at the file's aspect.
globalThis.window ??= { innerWidth: 1, innerHeight: 1 };

// The pose without the scene's scale (USDLoader's metersPerUnit), and that scale.
function rigid(matrix) {
  const p = new Vector3(), q = new Quaternion(), s = new Vector3();
  matrix.decompose(p, q, s);
  return { pose: new Matrix4().compose(p, q, new Vector3(1, 1, 1)), scale: s };
}

function arrayBuffer(file) {
  const bytes = fs.readFileSync(file);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
}

function load(format, file, aspect) {
  const scene = format === 'fbx' ? new FBXLoader().parse(arrayBuffer(file), '')
    : new USDLoader().parse(format === 'usdz' ? arrayBuffer(file) : fs.readFileSync(file, 'utf8'));
  const cameras = [];
  scene.traverse((o) => { if (o.isCamera) cameras.push(o); });
  if (cameras.length !== 1) throw new Error(`${cameras.length} cameras, not 1`);
  const camera = cameras[0];
  if (scene.animations.length !== 1) throw new Error(`${scene.animations.length} animations, not 1`);
  const clip = scene.animations[0];
  const rotation = clip.tracks.find((t) => t.name.endsWith('.quaternion'));
  const translation = clip.tracks.find((t) => t.name.endsWith('.position'));
  if (!rotation || !translation) throw new Error('no rotation and translation tracks');
  if (rotation.times.length !== translation.times.length || rotation.times.some((t, i) => t !== translation.times[i]))
    throw new Error('the rotation and translation tracks are keyed at different times');
  const fileAspect = camera.aspect;
  if (format === 'fbx') {
    const focal = camera.getFocalLength();
    camera.aspect = aspect;
    camera.setFocalLength(focal);
  }
  return { scene, camera, clip, times: translation.times, fileAspect };
}

// Pose, view and time at each key, by the render frame the time rounds to.
function measure(format, file, c) {
  const { scene, camera, clip, times, fileAspect } = load(format, file, c.aspect);
  const mixer = new AnimationMixer(scene);
  const action = mixer.clipAction(clip);
  action.setLoop(LoopOnce, 1);
  action.clampWhenFinished = true;
  action.play();
  const poses = new Map(), views = new Map(), keyTimes = new Map(), scales = [];
  // FBX's camera turned to look along -Z: what camera.rotateY(-Math.PI / 2)
  // after each update does, here on a copy so that no state carries over.
  const turn = new Matrix4().makeRotationY(format === 'fbx' ? -Math.PI / 2 : 0);
  const view = camera.clone();
  for (const t of times) {
    mixer.setTime(t);
    scene.updateMatrixWorld(true);
    view.matrixWorld.multiplyMatrices(camera.matrixWorld, turn);
    view.matrixWorldInverse.copy(view.matrixWorld).invert();
    const n = Math.round(t * c.fps);
    const { pose, scale } = rigid(view.matrixWorld);
    poses.set(n, pose);
    scales.push(scale);
    views.set(n, viewRays(view));
    keyTimes.set(n, t);
  }
  return { poses, views, keyTimes, fileAspect, scales };
}

const { cases, mutants } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const failures = [];
let checked = 0, worstPose = 0, worstFrame = 0;

for (const format of ['fbx', 'usda', 'usdz']) {
  for (const c of cases.filter((c) => c.exports[format])) {
    const file = c.exports[format];
    const label = path.basename(file);
    ++checked;
    const before = failures.length;
    try {
      const { poses, views, keyTimes, fileAspect, scales } = measure(format, file, c);
      const expected = c.frames.map((f) => f.frame);
      const keyed = [...poses.keys()];
      if (keyed.join() !== expected.join()) failures.push(`${label}: keyed frames ${keyed.join(',')}, expected ${expected.join(',')}`);
      // FBX time x D / N / 46186158000 and USD time code / timeCodesPerSecond
      // are the render frame over the rate, to single precision.
      const late = keyed.filter((n) => Math.abs(keyTimes.get(n) - n / c.fps) > 1e-6 * Math.max(1, Math.abs(n / c.fps)));
      if (late.length) failures.push(`${label}: key times off n / ${c.fps} s at frames ${late.join(',')}`);
      const { pose, framing } = checkKeys(label, c, poses, views, failures);
      // USD: the apertures carry the plate's shape, metersPerUnit the scale
      // that brings the stage's centimetres back to the renderer's units.
      const wantScale = format === 'fbx' ? 1 : 0.01;
      if (scales.some((s) => [s.x, s.y, s.z].some((v) => Math.abs(v / wantScale - 1) > 1e-6)))
        failures.push(`${label}: the camera's world scale is not ${wantScale}`);
      if (format !== 'fbx' && Math.abs(fileAspect - c.aspect) > 1e-6) failures.push(`${label}: aspect ${fileAspect}, expected ${c.aspect}`);
      worstPose = Math.max(worstPose, pose);
      worstFrame = Math.max(worstFrame, framing);
      console.log(`${label}: ${poses.size} keys, ${c.width} x ${c.height} at ${+c.fps.toPrecision(6)} fps, pose error ` +
        `${pose.toExponential(2)}, view error ${framing.toExponential(2)} degrees` + (failures.length > before ? '  FAILED' : ''));
    } catch (e) {
      failures.push(`${label}: ${e.message}`);
    }
  }
}

const origins = Object.fromEntries(cases.flatMap((c) => ['fbx', 'usda'].filter((f) => c.exports[f]).map((f) => [path.basename(c.exports[f]), c])));
for (const m of mutants.filter((m) => m.format === 'fbx' || m.format === 'usda')) {
  const name = path.basename(m.file);
  if (m.format === 'fbx' && m.kind === 'lens') {
    console.log(`${name}: not read here (FBXLoader takes no film back, only its own 35 mm gauge); Blender catches it`);
    continue;
  }
  ++checked;
  const c = origins[m.of];
  let measured;
  try {
    measured = measure(m.format, m.file, c);
  } catch (e) {
    failures.push(`${name}: ${e.message}`);
    continue;
  }
  const { poses, views } = measured;
  const expected = c.frames.map((f) => f.frame);
  let caught;
  let seen;
  if (m.kind === 'time') {
    caught = [...poses.keys()].join() !== expected.join();
    seen = `keyed frames ${[...poses.keys()].slice(0, 3).join(',')}...`;
  } else {
    const off = c.frames.filter((f) => !poses.has(f.frame) || poseError(poses.get(f.frame), f.yUp) > POSE_TOLERANCE).map((f) => f.frame);
    const framed = c.frames.filter((f) => poses.has(f.frame) &&
      framingError(views.get(f.frame), frustumRays(f.yUp, c.tanX, c.tanY)) > FRAME_TOLERANCE).map((f) => f.frame);
    caught = m.kind === 'pose' ? off.join() === m.frames.join() : !off.length && framed.join() === m.frames.join();
    seen = `pose off at ${off.join(',') || 'none'}, view off at ${framed.join(',') || 'none'}`;
  }
  console.log(`${name} (${m.kind} fault): ${caught ? 'caught' : 'MISSED'}`);
  if (!caught) failures.push(`${name}: the ${m.kind} fault was not caught alone (${seen})`);
}

const failed = new Set(failures.map((f) => f.slice(0, f.indexOf(':'))));
console.log(`largest pose error ${worstPose.toExponential(2)}, largest view error ${worstFrame.toExponential(2)} degrees`);
for (const f of failures) console.log(`FAILED ${f}`);
console.log(`${checked - failed.size} passed, ${failed.size} failed`);
process.exit(failures.length ? 1 : 0);
