# Blender reads the exports with its bundled importers, as the README tells a
# user to, after setting the scene's resolution (and pixel aspect) to the
# plate's:
#   gltf  the glTF 2.0 importer, after setting the scene's frame rate to the
#         render's (it turns seconds into frames with the whole part of that
#         rate, so at 24000/1001 key n lands on frame n x 24 / 23.976);
#   chan  the Nuke chan importer onto a new camera object, rotation order ZXY,
#         Z up, sensor 32 wide and 32 / (plate aspect) high;
#   fbx   the FBX importer with Animation Offset 0. It sets the scene's rate
#         from the file's TimeMode and turns FBX time into frames with the
#         whole part of that rate, as the glTF importer does.
# At every keyed frame the camera's matrix_world must be the renderer's
# camera-to-world, and the corners of its view frame (camera.view_frame at
# that pose) must lie on the rays of the renderer's frustum; the planted
# faults must be caught. One Blender process runs every case.
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_pose.py -- gltf|chan|fbx CASES_JSON
import json
import math
import os
import sys

import addon_utils
import bpy
from mathutils import Matrix

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pose_checks import failed_checks, finish, framing_error, frustum_rays, pose_error, view_frame_rays  # noqa: E402

POSE_TOLERANCE = 1e-5
# Largest angle between a corner ray of the view frame and the renderer's, in degrees.
FRAME_TOLERANCE = 1e-3
GIMBAL_FRAME_TOLERANCE = 3e-3
# The chan importer's sensor width (its default); the height follows the plate.
SENSOR_WIDTH = 32.0
# Near ZXY's gimbal lock (looking almost straight up or down) the chan
# importer's single-precision Euler angles can lose a tilt of about 1e-5 rad;
# only the cases that look that way get this much room.
GIMBAL_POSE_TOLERANCE = 3e-5


def clear_scene(case):
    for collection in (bpy.data.objects, bpy.data.cameras, bpy.data.actions):
        for item in list(collection):
            collection.remove(item)
    scene = bpy.context.scene
    # Blender's rate is a whole number over a base: 29.97 is 30 / 1.001.
    fps = case["fps"]
    scene.render.fps = round(fps)
    scene.render.fps_base = round(fps) / fps
    scene.render.resolution_x = case["width"]
    scene.render.resolution_y = case["height"]
    scene.render.resolution_percentage = 100
    scene.render.pixel_aspect_x, scene.render.pixel_aspect_y = case["pixelAspect"]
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


def the_camera(scene):
    """The one camera an importer made, named after its layer."""
    cameras = [o for o in scene.objects if o.type == "CAMERA"]
    if len(cameras) != 1:
        raise RuntimeError(f"{len(cameras)} camera objects, not 1")
    if cameras[0].name != "RPF Camera":
        raise RuntimeError(f'the camera is named "{cameras[0].name}", not after its layer')
    return cameras[0]


def import_gltf(case, file):
    scene = clear_scene(case)
    bpy.ops.import_scene.gltf(filepath=file)
    return scene, the_camera(scene)


def import_fbx(case, file):
    scene = clear_scene(case)
    # A rate of the scene's own that the file's must replace.
    scene.render.fps, scene.render.fps_base = 50, 1.0
    bpy.ops.import_scene.fbx(filepath=file, anim_offset=0.0)
    # fps_base is single precision.
    rate = scene.render.fps / scene.render.fps_base
    if abs(rate - case["fps"]) > 1e-6 * case["fps"]:
        raise RuntimeError(f"the importer set the scene's rate to {rate}, not {case['fps']}")
    return scene, the_camera(scene)


def import_chan(case, file, importer_defaults=False):
    scene = clear_scene(case)
    obj = bpy.data.objects.new("RPF Camera", bpy.data.cameras.new("RPF Camera"))
    scene.collection.objects.link(obj)
    bpy.context.view_layer.objects.active = obj
    obj.select_set(True)
    if importer_defaults:
        result = bpy.ops.import_scene.import_chan(filepath=file)
    else:
        result = bpy.ops.import_scene.import_chan(filepath=file, rotation_order="ZXY", z_up=True,
                                                  sensor_width=SENSOR_WIDTH,
                                                  sensor_height=SENSOR_WIDTH / case["aspect"])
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


def measure(kind, case, file, importer_defaults=False):
    """Pose and view-frame rays at each keyed frame (by render frame number), hemisphere changes."""
    if kind == "gltf":
        scene, obj = import_gltf(case, file)
    elif kind == "fbx":
        scene, obj = import_fbx(case, file)
    else:
        scene, obj = import_chan(case, file, importer_defaults)
    # glTF's seconds and FBX's time become frames at the scene's whole rate:
    # frame n of a 24000/1001 render is keyed at n x 24 / 23.976. A .chan keys
    # frame numbers.
    stretch = round(case["fps"]) / case["fps"] if kind in ("gltf", "fbx") else 1.0
    poses = {}
    views = {}
    off_frames = []
    for frame in key_frames(obj):
        whole = math.floor(frame)
        scene.frame_set(whole, subframe=frame - whole)
        index = round(frame / stretch)
        poses[index] = [list(row) for row in obj.matrix_world]
        views[index] = view_frame_rays(scene, obj)
        if abs(frame - index * stretch) > 1e-4:
            off_frames.append(frame)
    if off_frames:
        raise RuntimeError(f"keys off their frames, at {off_frames}")
    # A .chan holds Euler angles a frame, and what lies between is the
    # importer's own curve: only glTF's quaternions say which way to turn.
    midway = midpoint_errors(scene, obj, case) if case.get("midpoints") and kind == "gltf" else []
    return poses, views, hemisphere_changes(obj), midway


def main():
    kind, cases_file = sys.argv[sys.argv.index("--") + 1:][:2]
    if kind == "chan":
        addon_utils.enable("io_anim_nuke_chan", default_set=True)
    if not hasattr(bpy.ops.import_scene, {"gltf": "gltf", "fbx": "fbx"}.get(kind, "import_chan")):
        raise RuntimeError(f"Blender has no {kind} importer")
    doc = json.load(open(cases_file))
    failures = []
    checked = 0
    worst_pose = worst_frame = 0.0

    for case in doc["cases"]:
        if kind not in case["exports"]:
            continue
        file = case["exports"][kind]
        label = os.path.basename(file)
        checked += 1
        before = len(failures)
        try:
            poses, views, changes, midway = measure(kind, case, file)
        except Exception as error:  # an importer that fails is a finding, not a crash of the run
            failures.append(f"{label}: {error}")
            continue
        expected = [f["frame"] for f in case["frames"]]
        if sorted(poses) != expected:
            failures.append(f"{label}: keyed frames {sorted(poses)}, expected {expected}")
        gimbal = kind == "chan" and case["nearGimbalLock"]
        tolerance = GIMBAL_POSE_TOLERANCE if gimbal else POSE_TOLERANCE
        frame_tolerance = GIMBAL_FRAME_TOLERANCE if gimbal else FRAME_TOLERANCE
        pose = framing = 0.0
        for f in case["frames"]:
            if f["frame"] not in poses:
                continue
            err = pose_error(poses[f["frame"]], f["zUp"])
            pose = max(pose, err)
            if err > tolerance:
                failures.append(f"{label}: frame {f['frame']}: pose off by {err:.2e}")
            off = framing_error(views[f["frame"]], frustum_rays(f["zUp"], case["tanX"], case["tanY"]))
            framing = max(framing, off)
            if off > frame_tolerance:
                failures.append(f"{label}: frame {f['frame']}: view frame off the render's by {off:.2e} degrees")
        for frame, err, angle in midway:
            pose = max(pose, err)
            if err > tolerance:
                failures.append(f"{label}: halfway from frame {frame} to {frame + 1} the camera is "
                                f"{math.degrees(angle):.1f} degrees off the short way")
        if changes:
            failures.append(f"{label}: quaternion changes hemisphere at frames {changes}")
        worst_pose = max(worst_pose, pose)
        worst_frame = max(worst_frame, framing)
        # In pixels of the plate, near its edge: the angle over the angle of one pixel there.
        pixels = math.radians(framing) * (case["width"] / 2) / case["tanX"]
        print(f"{label}: {len(poses)} keys, {case['width']} x {case['height']} at {case['fps']:.6g} fps, "
              f"pose error {pose:.2e}, view frame error {framing:.2e} degrees ({pixels:.1e} px)"
              + ("  FAILED" if len(failures) > before else ""))

    origins = {os.path.basename(c["exports"][kind]): c for c in doc["cases"] if kind in c["exports"]}
    for m in doc["mutants"]:
        # The glTF importer makes neighbouring quaternions compatible itself, so
        # a key flipped to the other hemisphere is three.js's to catch.
        if m["format"] != kind or m["kind"] == "hemisphere":
            continue
        checked += 1
        case = origins[m["of"]]
        poses, views, changes, _ = measure(kind, case, m["file"])
        expected = [f["frame"] for f in case["frames"]]
        if m["kind"] == "time":
            # Keys that land off the render's frame numbers.
            caught = sorted(poses) != expected
            print(f"{os.path.basename(m['file'])} (time fault): keyed frames {sorted(poses)[:3]}...: "
                  f"{'caught' if caught else 'MISSED'}")
            if not caught:
                failures.append(f"{os.path.basename(m['file'])}: the time fault was not caught")
            continue
        posed = [f["frame"] for f in case["frames"] if pose_error(poses[f["frame"]], f["zUp"]) > POSE_TOLERANCE]
        framed = [f["frame"] for f in case["frames"] if framing_error(
            views[f["frame"]], frustum_rays(f["zUp"], case["tanX"], case["tanY"])) > FRAME_TOLERANCE]
        # A pose fault shows in the pose at its frames, a lens fault in the
        # framing alone.
        if m["kind"] == "pose":
            caught = posed == m["frames"] and not changes
        else:
            caught = not posed and framed == m["frames"] and not changes
        print(f"{os.path.basename(m['file'])} ({m['kind']} fault at frames {m['frames']}): {'caught' if caught else 'MISSED'}")
        if not caught:
            failures.append(f"{os.path.basename(m['file'])}: the {m['kind']} fault was not caught alone "
                            f"(pose off at {posed or 'none'}, view frame off at {framed or 'none'}, "
                            f"hemisphere changes at {changes or 'none'})")

    if kind == "chan":
        # The chan importer's own defaults (rotation order XYZ, a 32 x 18
        # sensor) frame a rolling camera and a 4:3 plate wrongly: the check
        # must see it, or the options the README gives are not proven.
        for name in ("roll", "plate-4x3"):
            case = next(c for c in doc["cases"] if c["name"] == name)
            checked += 1
            poses, views, _, _ = measure(kind, case, case["exports"]["chan"], importer_defaults=True)
            worst = max(framing_error(views[f["frame"]], frustum_rays(f["zUp"], case["tanX"], case["tanY"]))
                        for f in case["frames"])
            caught = worst > FRAME_TOLERANCE
            print(f"{name}.chan with the importer's defaults: view frame off by up to {worst:.3f} degrees: "
                  f"{'caught' if caught else 'MISSED'}")
            if not caught:
                failures.append(f"{name}.chan: the importer's defaults were not caught")

    print(f"largest pose error {worst_pose:.2e}, largest view frame error {worst_frame:.2e} degrees")
    finish(failures, checked - len(failed_checks(failures)))


main()
