# What the Python interop tests measure of a camera, and how it is compared
# with the renderer's: shared by blender_pose.py (the exports through
# Blender's importers), blender_addon.py (the add-on) and assimp_pose.py.
import math
import sys


def pose_error(actual, expected):
    """Largest difference of the rotation part, and of the translation relative to its size."""
    rotation = max(abs(actual[r][c] - expected[r][c]) for r in range(3) for c in range(3))
    t = [expected[r][3] for r in range(3)]
    size = max(1.0, math.sqrt(sum(v * v for v in t)))
    translation = math.sqrt(sum((actual[r][3] - t[r]) ** 2 for r in range(3))) / size
    return max(rotation, translation)


def frustum_rays(matrix, tan_x, tan_y):
    """The renderer's four corner rays in the world, by the signs of their local x and y."""
    rays = {}
    for sx in (1, -1):
        for sy in (1, -1):
            local = (sx * tan_x, sy * tan_y, -1.0)
            rays[(sx, sy)] = [sum(matrix[r][c] * local[c] for c in range(3)) for r in range(3)]
    return rays


def angle_degrees(a, b):
    dot = sum(x * y for x, y in zip(a, b))
    cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    return math.degrees(math.atan2(math.sqrt(sum(v * v for v in cross)), dot))


def view_frame_rays(scene, obj):
    """The camera's view frame corners at its current pose, as world rays from the camera."""
    world = obj.matrix_world
    origin = world.translation
    rays = {}
    for corner in obj.data.view_frame(scene=scene):
        key = (1 if corner.x > 0 else -1, 1 if corner.y > 0 else -1)
        rays[key] = list(world @ corner - origin)
    return rays


def framing_error(rays, expected):
    if sorted(rays) != sorted(expected):
        return math.inf
    return max(angle_degrees(rays[k], expected[k]) for k in expected)


def finish(failures, passed):
    """Prints the failures and the closing count; exits 1 on any failure."""
    for f in failures:
        print(f"FAILED {f}")
    print(f"{passed} passed, {len(failed_checks(failures))} failed")
    sys.stdout.flush()
    if failures:
        sys.exit(1)


def failed_checks(failures):
    """The checks that failed: each failure names its check before a colon."""
    return {f.split(":")[0] for f in failures}
