// What the three.js checks measure of a loaded camera at each key, and how it
// is compared with the renderer's pose and frustum.
import { Vector3 } from 'three';

export const POSE_TOLERANCE = 1e-5;
// Largest angle between a corner ray of the view and the renderer's, in degrees.
export const FRAME_TOLERANCE = 1e-3;

// Largest difference of the rotation part, and of the translation relative to its size.
export function poseError(actual, expected) {
  const e = actual.elements; // column-major
  let rotation = 0;
  for (let r = 0; r < 3; ++r)
    for (let c = 0; c < 3; ++c) rotation = Math.max(rotation, Math.abs(e[c * 4 + r] - expected[r][c]));
  const t = [0, 1, 2].map((r) => expected[r][3]);
  const size = Math.max(1, Math.hypot(...t));
  const translation = Math.hypot(...t.map((v, r) => e[12 + r] - v)) / size;
  return Math.max(rotation, translation);
}

// The renderer's corner rays in the world, by the signs of their local x and y.
export function frustumRays(m, tanX, tanY) {
  const rays = new Map();
  for (const sx of [1, -1]) for (const sy of [1, -1]) {
    const local = [sx * tanX, sy * tanY, -1];
    rays.set(`${sx},${sy}`, [0, 1, 2].map((r) => m[r][0] * local[0] + m[r][1] * local[1] + m[r][2] * local[2]));
  }
  return rays;
}

// The camera's view corners at its pose: the far corners of normalised device
// space, unprojected by three.js, as rays from the camera.
export function viewRays(camera) {
  const origin = new Vector3().setFromMatrixPosition(camera.matrixWorld);
  const rays = new Map();
  for (const sx of [1, -1]) for (const sy of [1, -1]) {
    const p = new Vector3(sx, sy, 0.5).unproject(camera).sub(origin);
    rays.set(`${sx},${sy}`, [p.x, p.y, p.z]);
  }
  return rays;
}

function angleDegrees(a, b) {
  const dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
  return (Math.atan2(Math.hypot(...cross), dot) * 180) / Math.PI;
}

// The largest angle, in degrees, between a view corner and the expected one.
export function framingError(rays, expected) {
  let worst = 0;
  for (const [k, ray] of expected) worst = Math.max(worst, angleDegrees(rays.get(k), ray));
  return worst;
}

// Each keyed frame's world pose and view against the case's: the failures go
// to failures, and the largest errors are returned.
export function checkKeys(label, c, poses, views, failures) {
  let pose = 0;
  let framing = 0;
  for (const f of c.frames) {
    if (!poses.has(f.frame)) continue;
    const err = poseError(poses.get(f.frame), f.yUp);
    pose = Math.max(pose, err);
    if (err > POSE_TOLERANCE) failures.push(`${label}: frame ${f.frame}: pose off by ${err.toExponential(2)}`);
    const off = framingError(views.get(f.frame), frustumRays(f.yUp, c.tanX, c.tanY));
    framing = Math.max(framing, off);
    if (off > FRAME_TOLERANCE)
      failures.push(`${label}: frame ${f.frame}: view off the render's by ${off.toExponential(2)} degrees`);
  }
  return { pose, framing };
}
