# assimp reads every .fbx export (the assimp tool of Debian's assimp-utils,
# dumped with its JSON exporter): one camera, one animation of the camera's
# node, and at every key the node's pose, turned by the camera's own look-at
# and up vectors to a camera looking along -Z, must be the renderer's
# camera-to-world in the Y-up world; its horizontal field of view the
# render's. assimp starts the keys at 0 at the first key and counts them in
# ticks of the file's rate, which it must take from the file. The planted
# axis fault must be caught (assimp neither sees a shift of every key, as it
# starts them at 0, nor reads the film back).
#
#   python3 assimp_pose.py ASSIMP CASES_JSON WORK_DIR
import json
import math
import os
import subprocess
import sys

from pose_checks import failed_checks, finish, pose_error

POSE_TOLERANCE = 1e-5  # the JSON exporter writes 6 significant digits
FOV_TOLERANCE = 1e-3  # degrees


def dump(assimp, fbx, work):
    out = os.path.join(work, os.path.basename(fbx) + ".json")
    run = subprocess.run([assimp, "export", fbx, out, "-fassjson"], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"assimp export failed: {run.stdout}{run.stderr}")
    with open(out) as f:
        return json.load(f)


def quat_matrix(w, x, y, z):
    return [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
            [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
            [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def poses(doc):
    """Frame offset from the first key -> 4x4 rows of the camera's pose looking along -Z; the camera."""
    if len(doc.get("cameras", [])) != 1:
        raise RuntimeError(f"{len(doc.get('cameras', []))} cameras, not 1")
    camera = doc["cameras"][0]
    if len(doc.get("animations", [])) != 1:
        raise RuntimeError("not one animation")
    animation = doc["animations"][0]
    channels = [c for c in animation["channels"] if c["name"] == camera["name"]]
    if len(channels) != 1:
        raise RuntimeError(f"no animation channel of the camera's node {camera['name']}")
    channel = channels[0]
    look, up = camera["lookat"], camera["up"]
    # The camera's axes as a -Z camera's columns: right, up, back.
    axes = [cross(look, up), up, [-v for v in look]]
    rotations = {round(k[0]): k[1] for k in channel["rotationkeys"]}
    out = {}
    for time, position in channel["positionkeys"]:
        key = round(time)
        if abs(time - key) > 1e-4 or key not in rotations:
            raise RuntimeError(f"a key at {time} ticks, off a frame or without a rotation")
        r = quat_matrix(*rotations[key])
        rows = [[sum(r[i][k] * axes[j][k] for k in range(3)) for j in range(3)] + [position[i]] for i in range(3)]
        out[key] = rows + [[0, 0, 0, 1]]
    return out, camera, animation


def main():
    assimp, cases_file, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    doc = json.load(open(cases_file))
    failures = []
    checked = 0
    worst = 0.0
    for case in doc["cases"]:
        fbx = case["exports"].get("fbx")
        if not fbx:
            continue
        label = os.path.basename(fbx)
        checked += 1
        before = len(failures)
        try:
            keyed, camera, animation = poses(dump(assimp, fbx, work))
        except Exception as error:
            failures.append(f"{label}: {error}")
            continue
        first = case["frames"][0]["frame"]
        expected = [f["frame"] - first for f in case["frames"]]
        if sorted(keyed) != expected:
            failures.append(f"{label}: keys at {sorted(keyed)} ticks, expected {expected}")
        if abs(animation["tickspersecond"] - case["fps"]) > 1e-5 * case["fps"]:
            failures.append(f"{label}: {animation['tickspersecond']} ticks a second, not the rate {case['fps']}")
        hfov = math.degrees(camera["horizontalfov"])
        want = math.degrees(2 * math.atan(case["tanX"]))
        if abs(hfov - want) > FOV_TOLERANCE:
            failures.append(f"{label}: horizontal field of view {hfov:.5f} degrees, expected {want:.5f}")
        if abs(camera["aspect"] - case["width"] / case["height"]) > 1e-4:
            failures.append(f"{label}: aspect {camera['aspect']}, expected {case['width'] / case['height']}")
        pose = 0.0
        for f in case["frames"]:
            n = f["frame"] - first
            if n in keyed:
                err = pose_error(keyed[n], f["yUp"])
                pose = max(pose, err)
                if err > POSE_TOLERANCE:
                    failures.append(f"{label}: frame {f['frame']}: pose off by {err:.2e}")
        worst = max(worst, pose)
        print(f"{label}: {len(keyed)} keys at {animation['tickspersecond']} ticks/s, pose error {pose:.2e}, "
              f"horizontal field of view {hfov:.4f} degrees" + ("  FAILED" if len(failures) > before else ""))

    origins = {os.path.basename(c["exports"]["fbx"]): c for c in doc["cases"] if "fbx" in c["exports"]}
    for m in doc["mutants"]:
        if m["format"] != "fbx" or m["kind"] != "pose":
            continue
        checked += 1
        case = origins[m["of"]]
        first = case["frames"][0]["frame"]
        keyed, _, _ = poses(dump(assimp, m["file"], work))
        off = [f["frame"] for f in case["frames"]
               if f["frame"] - first not in keyed or pose_error(keyed[f["frame"] - first], f["yUp"]) > POSE_TOLERANCE]
        caught = off == m["frames"]
        print(f"{os.path.basename(m['file'])} ({m['kind']} fault): {'caught' if caught else 'MISSED'}")
        if not caught:
            failures.append(f"{os.path.basename(m['file'])}: the pose fault was not caught (pose off at {off or 'none'})")

    print(f"largest pose error {worst:.2e}")
    finish(failures, checked - len(failed_checks(failures)))


main()
