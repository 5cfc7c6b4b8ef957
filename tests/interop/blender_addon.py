# The Blender add-on as a user meets it: installed from the repository
# through Preferences > Add-ons > Install, with camlift-host found on the PATH,
# its operator run on folders that `camlift-host sample` writes. The scene and
# the camera are checked against the renderer's camera in camera.json alone:
# resolution, pixel aspect, rate and frame range of the scene; at every render
# frame the camera's world pose, and its view frame at the plate's size
# against the render's frustum. A refused folder makes no camera and leaves the
# scene as it was. Planted faults (a rate of 23.976 in place of 24000/1001, a
# focal length 1 % off) must be caught.
#
#   blender -b --factory-startup --python-exit-code 1 --python blender_addon.py -- CAMLIFT_HOST ADDON WORK_DIR
# with BLENDER_USER_SCRIPTS and BLENDER_USER_CONFIG set to scratch folders.
import json
import math
import os
import shutil
import subprocess
import sys

import addon_utils
import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pose_checks import finish, framing_error, frustum_rays, pose_error, view_frame_rays  # noqa: E402

POSE_TOLERANCE = 1e-5
FRAME_TOLERANCE = 1e-3  # degrees
# fps / fps_base against the render's rate: fps_base is single precision,
# which keeps 24 / 1.001 within 6e-8 of 24000/1001; 23.976 is 1e-6 off.
RATE_TOLERANCE = 1e-7

host, addon, work = sys.argv[sys.argv.index("--") + 1:][:3]
failures = []
passed = 0


def column_form(m):
    """camera.json's row-major matrix for row vectors, as 4 rows of a column-vector matrix."""
    return [[m[c * 4 + r] for c in range(4)] for r in range(4)]


def sample(name, *args):
    folder = os.path.join(work, name)
    subprocess.run([host, "sample", folder, *args], check=True, stdout=subprocess.DEVNULL)
    return folder


def host_messages(args):
    """camlift-host's own messages for the same import: each must reach the user's report as it is."""
    done = subprocess.run([host, "import", *args, "--format", "json"], capture_output=True, text=True)
    return [line for line in done.stderr.splitlines() if line.startswith("camlift-host: ")]


def snapshot(scene):
    render = scene.render
    return {
        "settings": (render.resolution_x, render.resolution_y, render.resolution_percentage, render.pixel_aspect_x,
                     render.pixel_aspect_y, render.fps, render.fps_base, scene.frame_start, scene.frame_end,
                     scene.camera),
        "objects": sorted(o.name for o in bpy.data.objects),
        "cameras": sorted(c.name for c in bpy.data.cameras),
        "actions": sorted(a.name for a in bpy.data.actions),
    }


def fresh_scene():
    for collection in (bpy.data.objects, bpy.data.cameras, bpy.data.actions):
        for item in list(collection):
            collection.remove(item)
    scene = bpy.context.scene
    # Settings no plate has, so that a value left alone shows.
    scene.render.resolution_x, scene.render.resolution_y = 1234, 567
    scene.render.resolution_percentage = 50
    scene.render.pixel_aspect_x, scene.render.pixel_aspect_y = 3, 2
    scene.render.fps, scene.render.fps_base = 60, 1.0
    scene.frame_start, scene.frame_end = 7, 9
    return scene


def run_operator(**options):
    """The operator's result and what it told the user."""
    try:
        result = bpy.ops.import_scene.camlift_rpf(**options)
    except RuntimeError:  # an ERROR report, in the background
        result = {"CANCELLED"}
    return result, list(sys.modules["camlift_import"].last_report)


def check_scene(scene, truth, rate, pixel_aspect):
    """Differences between the scene's camera and the renderer's, by kind."""
    found = {}
    render = scene.render
    if (render.resolution_x, render.resolution_y, render.resolution_percentage) != (
            truth["width"], truth["height"], 100):
        found["resolution"] = f"{render.resolution_x} x {render.resolution_y} at {render.resolution_percentage} %"
    pan, pad = pixel_aspect
    if abs(render.pixel_aspect_x / render.pixel_aspect_y - pan / pad) > 1e-6:
        found["pixel aspect"] = f"{render.pixel_aspect_x} / {render.pixel_aspect_y}"
    num, den = rate
    if abs(render.fps / render.fps_base / (num / den) - 1.0) > RATE_TOLERANCE:
        found["rate"] = f"{render.fps} / {render.fps_base!r} fps, not {num}/{den}"
    kept = [f for f in truth["frames"] if not f["dropped"]]
    numbers = [f["render_frame"] for f in truth["frames"]]
    if (scene.frame_start, scene.frame_end) != (min(numbers), max(numbers)):
        found["range"] = f"frames {scene.frame_start} to {scene.frame_end}"
    obj = scene.camera
    if obj is None or obj.type != "CAMERA":
        found["camera"] = "no scene camera"
        return found
    keyed = set()
    for curve in obj.animation_data.action.fcurves:
        keyed.update(k.co[0] for k in curve.keyframe_points)
    if sorted(keyed) != [float(f["render_frame"]) for f in kept]:
        found["keys"] = f"keys at {sorted(keyed)}"
    aspect = truth["width"] * pan / pad / truth["height"]
    tan_x = math.tan(math.radians(truth["hfov_degrees"]) / 2)
    pose = framing = 0.0
    for f in kept:
        scene.frame_set(f["render_frame"])
        expected = column_form(f["camera_to_world"])
        pose = max(pose, pose_error([list(row) for row in obj.matrix_world], expected))
        framing = max(framing, framing_error(view_frame_rays(scene, obj), frustum_rays(expected, tan_x, tan_x / aspect)))
    if pose > POSE_TOLERANCE:
        found["pose"] = f"pose off by {pose:.2e}"
    if framing > FRAME_TOLERANCE:
        found["framing"] = f"view frame off by {framing:.2e} degrees"
    found["_measured"] = (pose, framing)
    return found


def fail(label, text):
    failures.append(f"{label}: {text}")


def main():
    global passed
    os.environ["PATH"] = os.path.dirname(os.path.abspath(host)) + os.pathsep + os.environ.get("PATH", "")
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)

    # As a user installs it.
    result = bpy.ops.preferences.addon_install(filepath=addon, overwrite=True)
    installed = os.path.join(bpy.utils.user_resource("SCRIPTS", path="addons"), os.path.basename(addon))
    if result != {"FINISHED"} or not os.path.isfile(installed):
        raise RuntimeError(f"the add-on did not install: {result}")
    addon_utils.enable("camlift_import", default_set=True, handle_error=None)
    if not hasattr(bpy.ops.import_scene, "camlift_rpf"):
        raise RuntimeError("the add-on is enabled but its operator is not there")
    module = sys.modules["camlift_import"]
    if os.path.dirname(os.path.abspath(module.__file__)) != os.path.dirname(installed):
        raise RuntimeError(f"Blender runs the add-on from {module.__file__}, not the installed copy")
    if module.menu_import not in bpy.types.TOPBAR_MT_file_import._dyn_ui_initialize():
        fail("menu", "File > Import has no entry for the add-on")

    # name, sample options, operator options, rate, what the footage is given as (29.97 is
    # 30000/1001, as camlift-host reads it)
    cases = [
        ("ntsc-4x3-1001", ["--width", "800", "--height", "600", "--first", "1001", "--frames", "24"],
         {"fps": "24000/1001"}, (24000, 1001), "folder"),
        ("plate-2.39-lens-40", ["--width", "956", "--height", "400", "--fov", "40", "--motion", "pan",
                                "--frames", "24"],
         {"fps": "25"}, (25, 1), "pattern"),
        ("hole", ["--first", "1001", "--frames", "24", "--motion", "roll", "--drop", "1005,1010-1011"],
         {}, (24, 1), "folder"),
        ("files", ["--frames", "12", "--motion", "orbit", "--first", "8"],
         {"fps": "29.97"}, (30000, 1001), "files"),
        # A part of the folder: the scene and the keys cover that range alone.
        ("frame-range", ["--first", "1001", "--frames", "24", "--motion", "orbit"],
         {"fps": "24", "frames": "1005-1012"}, (24, 1), "folder"),
        # 2:1 pixels, which the frames' camera block carries.
        ("anamorphic-2x1", ["--width", "1000", "--height", "800", "--pixel-aspect", "2/1", "--fov", "40",
                            "--motion", "pan", "--frames", "24"],
         {"fps": "25"}, (25, 1), "folder"),
    ]
    for name, sample_args, options, rate, given in cases:
        folder = sample(name, *sample_args)
        truth = json.load(open(os.path.join(folder, "camera.json")))
        if "frames" in options:
            first, last = (int(n) for n in options["frames"].split("-"))
            truth["frames"] = [f for f in truth["frames"] if first <= f["render_frame"] <= last]
        scene = fresh_scene()
        if given == "pattern":
            options = dict(options, directory=folder, files=[{"name": "frame_####.rpf"}])
            args = [os.path.join(folder, "frame_####.rpf")]
        elif given == "files":
            names = sorted((f["file"] for f in truth["frames"]), reverse=True)
            options = dict(options, directory=folder, files=[{"name": n} for n in names])
            args = [os.path.join(folder, n) for n in reversed(names)]
        else:
            options = dict(options, directory=folder)
            args = [folder]
        expected_messages = host_messages(args + [arg for name in ("fps", "frames") if name in options
                                                  for arg in (f"--{name}", options[name])])
        result, said = run_operator(**options)
        if result != {"FINISHED"}:
            fail(name, f"the operator returned {result}: {said}")
            continue
        texts = [text for _, text in said]
        for message in expected_messages:
            if not any(text.startswith(message) for text in texts):
                fail(name, f'camlift-host said "{message}", which the report does not')
        dropped = [f["render_frame"] for f in truth["frames"] if f["dropped"]]
        if dropped and not any(kind == "WARNING" and "got no key" in text for kind, text in said):
            fail(name, f"frames {dropped} are unkeyed and the report does not say so")
        pixel_aspect = truth.get("pixel_aspect", [1, 1])
        found = check_scene(scene, truth, rate, pixel_aspect)
        pose, framing = found.pop("_measured", (math.inf, math.inf))
        for kind, text in found.items():
            fail(name, f"{kind}: {text}")
        if not found:
            passed += 1
        print(f"{name}: {truth['width']} x {truth['height']}, pixels {pixel_aspect[0]}:{pixel_aspect[1]}, at "
              f"{rate[0]}/{rate[1]} fps, frames "
              f"{scene.frame_start} to {scene.frame_end}, pose error {pose:.2e}, view frame error "
              f"{framing:.2e} degrees" + ("  FAILED" if found else ""))

        if name == "ntsc-4x3-1001":
            # Planted faults: each must show, and only where it belongs.
            render, data = scene.render, scene.camera.data
            kept_base, kept_lens = render.fps_base, data.lens
            render.fps_base = 24 / 23.976
            caught = set(check_scene(scene, truth, rate, (1, 1))) - {"_measured"}
            render.fps_base = kept_base
            print(f"rate set as 23.976: {'caught' if caught == {'rate'} else 'MISSED'}")
            if caught != {"rate"}:
                fail("planted rate fault", f"found {sorted(caught) or 'nothing'}")
            data.lens = kept_lens * 1.01
            caught = set(check_scene(scene, truth, rate, (1, 1))) - {"_measured"}
            data.lens = kept_lens
            print(f"focal length 1 % off: {'caught' if caught == {'framing'} else 'MISSED'}")
            if caught != {"framing"}:
                fail("planted lens fault", f"found {sorted(caught) or 'nothing'}")

    # Refused by camlift-host: the folder holds two sequences. No camera, the
    # scene as it was, and camlift-host's message in the report.
    folder = sample("two-sequences", "--frames", "4")
    for f in ("frame_0000.rpf", "frame_0001.rpf"):
        shutil.copy(os.path.join(folder, f), os.path.join(folder, f.replace("frame_", "beauty_")))
    # Strict mode on a folder with holes: camlift-host exits 1, and the same holds.
    hole = os.path.join(work, "hole")
    for label, options, prepare, wanted in (
            ("refused", {"directory": folder}, lambda: None, host_messages([folder])),
            ("strict with holes", {"directory": hole, "strict": True}, lambda: None,
             host_messages([hole, "--strict"])),
            ("no camlift-host", {"directory": folder}, lambda: setattr(
                bpy.context.preferences.addons["camlift_import"].preferences, "camlift_host",
                os.path.join(work, "no-such-camlift-host")), ["camlift-host was not found"])):
        scene = fresh_scene()
        prepare()
        before = snapshot(scene)
        result, said = run_operator(**options)
        bpy.context.preferences.addons["camlift_import"].preferences.camlift_host = ""
        ok = True
        if result != {"CANCELLED"}:
            fail(label, f"the operator returned {result}")
            ok = False
        if snapshot(scene) != before:
            fail(label, f"the scene changed: {before} became {snapshot(scene)}")
            ok = False
        errors = [text for kind, text in said if kind == "ERROR"]
        if not wanted or not any("error" in message or "not found" in message for message in wanted):
            fail(label, f"camlift-host gave no error to look for: {wanted}")
            ok = False
        for message in wanted:
            if not any(message in text for _, text in said):
                fail(label, f'"{message}" is not in the report: {said}')
                ok = False
        passed += ok
        print(f"{label}: {result}, {len(errors)} error(s) reported" + ("" if ok else "  FAILED"))

    # The progress line is taken out of camlift-host's stderr, and
    # indented lines stay with their message.
    text = ("\rcamlift-host: frame 16 of 40\rcamlift-host: frame 32 of 40\r" + " " * 28 + "\r"
            "camlift-host: error: two holds 2 sequences:\n  a_####.rpf: frames 1-2\n"
            "\rcamlift-host: frame 48 of 90camlift-host: warning: frame 7 is missing\n")
    got = module.split_messages(text)
    want = ["camlift-host: error: two holds 2 sequences:\n  a_####.rpf: frames 1-2",
            "camlift-host: warning: frame 7 is missing"]
    if got != want:
        fail("messages", f"{got!r}, expected {want!r}")
    else:
        passed += 1

    finish(failures, passed)


main()
