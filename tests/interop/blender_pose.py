# Blender reads the exports with its bundled importers, as a user would:
#   gltf  the glTF 2.0 importer, after setting the scene's frame rate to the
#         composition's (it turns seconds into frames with that rate);
#   chan  the Nuke chan importer onto a new camera object, rotation order ZXY,
#         Z up.
# At every keyed frame the camera's matrix_world must be the renderer's
# camera-to-world and its angle_y the lens's vertical field of view, and the
# planted faults must be caught. One Blender process runs every case.
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_pose.py -- gltf|chan CASES_JSON
import json
import math
import os
import sys

import addon_utils
import bpy
from mathutils import Matrix

POSE_TOLERANCE = 1e-5
FOV_TOLERANCE = 1e-4
# Near ZXY's gimbal lock (looking almost straight up or down) the chan
# importer's single-precision Euler angles can lose a tilt of about 1e-5 rad;
# only the cases that look that way get this much room.
GIMBAL_POSE_TOLERANCE = 3e-5


def pose_error(actual, expected):
    """Largest difference of the rotation part, and of the translation relative to its size."""
    rotation = max(abs(actual[r][c] - expected[r][c]) for r in range(3) for c in range(3))
    t = [expected[r][3] for r in range(3)]
    size = max(1.0, math.sqrt(sum(v * v for v in t)))
    translation = math.sqrt(sum((actual[r][3] - t[r]) ** 2 for r in range(3))) / size
    return max(rotation, translation)


def clear_scene(fps):
    for collection in (bpy.data.objects, bpy.data.cameras, bpy.data.actions):
        for item in list(collection):
            collection.remove(item)
    scene = bpy.context.scene
    # Blender's rate is a whole number over a base: 29.97 is 30 / 1.001.
    scene.render.fps = round(fps)
    scene.render.fps_base = round(fps) / fps
    return scene


def key_frames(obj):
    """The frames the object's action holds keys at, as Blender stores them."""
    frames = set()
    for curve in obj.animation_data.action.fcurves:
        if curve.data_path in ("location", "rotation_quaternion", "rotation_euler"):
            frames.update(k.co[0] for k in curve.keyframe_points)
    return sorted(frames)


def hemisphere_changes(obj):
    curves = {c.array_index: c for c in obj.animation_data.action.fcurves if c.data_path == "rotation_quaternion"}
    if len(curves) != 4:
        return []
    keys = [[k.co for k in curves[i].keyframe_points] for i in range(4)]
    changes = []
    for k in range(1, len(keys[0])):
        if sum(keys[i][k - 1][1] * keys[i][k][1] for i in range(4)) < 0:
            changes.append(round(keys[0][k][0]))
    return changes


def import_gltf(case, file):
    scene = clear_scene(case["fps"])
    bpy.ops.import_scene.gltf(filepath=file)
    cameras = [o for o in scene.objects if o.type == "CAMERA"]
    if len(cameras) != 1:
        raise RuntimeError(f"{len(cameras)} camera objects, not 1")
    if cameras[0].name != "RPF Camera":
        raise RuntimeError(f'the camera is named "{cameras[0].name}", not after its layer')
    return scene, cameras[0]


def import_chan(case, file):
    scene = clear_scene(case["fps"])
    obj = bpy.data.objects.new("RPF Camera", bpy.data.cameras.new("RPF Camera"))
    scene.collection.objects.link(obj)
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)
    result = bpy.ops.import_scene.import_chan(filepath=file, rotation_order="ZXY", z_up=True)
    if result != {"FINISHED"}:
        raise RuntimeError(f"the chan importer returned {result}")
    return scene, obj


def short_midpoint(a, b):
    """The rotation halfway between two poses (rows of a matrix), the short way round."""
    qa = Matrix([row[:3] for row in a[:3]]).to_quaternion()
    qb = Matrix([row[:3] for row in b[:3]]).to_quaternion()
    if qa.dot(qb) < 0:
        qb.negate()
    mid = qa + qb
    mid.normalize()
    return mid


def midpoint_errors(scene, obj, case):
    """How far the camera halfway from each frame to the next is from the short way's midpoint (rotation part)."""
    errors = []
    frames = case["frames"]
    for a, b in zip(frames, frames[1:]):
        if b["frame"] != a["frame"] + 1:
            continue
        scene.frame_set(a["frame"], subframe=0.5)
        actual = obj.matrix_world.to_3x3()
        expected = short_midpoint(a["zUp"], b["zUp"]).to_matrix()
        err = max(abs(actual[r][c] - expected[r][c]) for r in range(3) for c in range(3))
        angle = actual.to_quaternion().rotation_difference(expected.to_quaternion()).angle
        errors.append((a["frame"], err, angle))
    return errors


def measure(kind, case, file):
    """Pose at each keyed frame (by render frame number), angle_y, hemisphere changes."""
    scene, obj = (import_gltf if kind == "gltf" else import_chan)(case, file)
    poses = {}
    angles = []
    off_frames = []
    for frame in key_frames(obj):
        whole = math.floor(frame)
        scene.frame_set(whole, subframe=frame - whole)
        poses[round(frame)] = [list(row) for row in obj.matrix_world]
        angles.append(obj.data.angle_y)
        if abs(frame - round(frame)) > 1e-4:
            off_frames.append(frame)
    if off_frames:
        raise RuntimeError(f"keys between frames, at {off_frames}")
    # A .chan holds Euler angles a frame, and what lies between is the
    # importer's own curve: only glTF's quaternions say which way to turn.
    midway = midpoint_errors(scene, obj, case) if case.get("midpoints") and kind == "gltf" else []
    return poses, angles, hemisphere_changes(obj), midway


def main():
    kind, cases_file = sys.argv[sys.argv.index("--") + 1:][:2]
    if kind == "chan":
        addon_utils.enable("io_anim_nuke_chan", default_set=True)
    if not hasattr(bpy.ops.import_scene, "gltf" if kind == "gltf" else "import_chan"):
        raise RuntimeError(f"Blender has no {kind} importer")
    doc = json.load(open(cases_file))
    failures = []
    checked = 0
    worst_pose = worst_fov = 0.0

    for case in doc["cases"]:
        if kind not in case["exports"]:
            continue
        file = case["exports"][kind]
        label = os.path.basename(file)
        if kind == "gltf" and case["fps"] != round(case["fps"]):
            # The importer turns seconds into frames with the scene's whole rate,
            # ignoring fps_base; three.js checks this case.
            print(f"{label}: not read here: a frame rate of {case['fps']} is not whole")
            continue
        checked += 1
        before = len(failures)
        try:
            poses, angles, changes, midway = measure(kind, case, file)
        except Exception as error:  # an importer that fails is a finding, not a crash of the run
            failures.append(f"{label}: {error}")
            continue
        expected = [f["frame"] for f in case["frames"]]
        if sorted(poses) != expected:
            failures.append(f"{label}: keyed frames {sorted(poses)}, expected {expected}")
        tolerance = GIMBAL_POSE_TOLERANCE if kind == "chan" and case["nearGimbalLock"] else POSE_TOLERANCE
        pose = 0.0
        for f in case["frames"]:
            if f["frame"] in poses:
                err = pose_error(poses[f["frame"]], f["zUp"])
                pose = max(pose, err)
                if err > tolerance:
                    failures.append(f"{label}: frame {f['frame']}: pose off by {err:.2e}")
        for frame, err, angle in midway:
            pose = max(pose, err)
            if err > tolerance:
                failures.append(f"{label}: halfway from frame {frame} to {frame + 1} the camera is "
                                f"{math.degrees(angle):.1f} degrees off the short way")
        fov = max(abs(a - case["vfov"]) for a in angles) if angles else math.inf
        if fov > FOV_TOLERANCE:
            failures.append(f"{label}: angle_y off by {fov:.2e} rad")
        if changes:
            failures.append(f"{label}: quaternion changes hemisphere at frames {changes}")
        worst_pose = max(worst_pose, pose)
        worst_fov = max(worst_fov, fov)
        print(f"{label}: {len(poses)} keys, pose error {pose:.2e}, angle_y error {fov:.2e} rad"
              + ("  FAILED" if len(failures) > before else ""))

    origins = {os.path.basename(c["exports"][kind]): c for c in doc["cases"] if kind in c["exports"]}
    for m in doc["mutants"]:
        # The glTF importer makes neighbouring quaternions compatible itself, so
        # a key flipped to the other hemisphere is three.js's to catch.
        if m["format"] != kind or m["kind"] != "pose":
            continue
        checked += 1
        case = origins[m["of"]]
        poses, _, changes, _ = measure(kind, case, m["file"])
        off = [f["frame"] for f in case["frames"] if pose_error(poses[f["frame"]], f["zUp"]) > POSE_TOLERANCE]
        seen, other = (off, changes) if m["kind"] == "pose" else (changes, off)
        caught = seen == m["frames"] and not other
        print(f"{os.path.basename(m['file'])} ({m['kind']} fault at frames {m['frames']}): {'caught' if caught else 'MISSED'}")
        if not caught:
            failures.append(f"{os.path.basename(m['file'])}: the {m['kind']} fault was not caught alone "
                            f"(pose off at {off or 'none'}, hemisphere changes at {changes or 'none'})")

    failed = {f.split(":")[0] for f in failures}
    print(f"largest pose error {worst_pose:.2e}, largest angle_y error {worst_fov:.2e} rad")
    for f in failures:
        print(f"FAILED {f}")
    print(f"{checked - len(failed)} passed, {len(failed)} failed")
    sys.stdout.flush()
    if failures:
        sys.exit(1)


main()
