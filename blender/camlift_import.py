# Camlift for Blender: File > Import > RPF render camera. Runs camlift-host
# on a render folder and builds the renderer's camera, keyed on the render's
# own frame numbers, with the scene set to the plate: resolution, pixel
# aspect, the exact frame rate, the frame range and the lens.
#
# Install with Preferences > Add-ons > Install, and point the add-on's
# preference at camlift-host unless it is on the PATH or beside this file.

bl_info = {
    "name": "Camlift RPF render camera",
    "author": "The Camlift developers",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import > RPF render camera (.rpf folder)",
    "description": "Imports the camera stored in an RPF render sequence through camlift-host",
    "category": "Import-Export",
}

import json
import math
import os
import re
import selectors
import shutil
import subprocess

import bpy
from bpy.props import BoolProperty, CollectionProperty, EnumProperty, StringProperty
from bpy.types import AddonPreferences, Operator, OperatorFileListElement

HOST_NAME = "camlift-host.exe" if os.name == "nt" else "camlift-host"

# Blender's own limits on what the scene can hold.
MAX_FRAME = 1048574
MAX_PIXEL_ASPECT = 200.0
RESOLUTION_RANGE = (4, 65536)

# The progress line camlift-host draws on a terminal, and the blanks that wipe it.
PROGRESS = re.compile(r"camlift-host: frame (\d+) of (\d+) *")
PROGRESS_TRACE = re.compile(r"\rcamlift-host: frame \d+ of \d+ *|\r *(?=\r|\n|$)")


# The messages of the last import, as (kind, text), for scripts that run the
# operator and want what it told the user.
last_report = []


class CamliftError(Exception):
    """A reason to make no camera, said to the user as it is."""


class CamliftPreferences(AddonPreferences):
    bl_idname = __name__

    camlift_host: StringProperty(
        name="camlift-host",
        description="The camlift-host program to run; empty: the one on the PATH, else the one beside the add-on",
        subtype="FILE_PATH",
        default="",
    )

    def draw(self, context):
        self.layout.prop(self, "camlift_host")
        found = find_camlift_host(self.camlift_host)
        self.layout.label(text=f"Runs {found}" if found else "camlift-host not found: set its path above")


def find_camlift_host(preference):
    """The program to run: the preference when set, else the PATH, else beside the add-on."""
    if preference:
        path = bpy.path.abspath(preference)
        return path if os.path.isfile(path) else None
    found = shutil.which("camlift-host")
    if found:
        return found
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), HOST_NAME)
    return beside if os.path.isfile(beside) else None


def natural_key(name):
    # shot_9 before shot_10, as the render wrote them.
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", name)]


def footage_arguments(directory, names):
    """What camlift-host import takes: the folder, a pattern typed as the file name, or the frame files."""
    names = [n for n in names if n]
    if not directory:
        raise CamliftError("no folder given: pick a render folder, a pattern (shot.####.rpf) or frame files")
    if not names:
        return [directory]
    if len(names) == 1 and ("#" in names[0] or "%" in names[0]):
        return [os.path.join(directory, names[0])]
    return [os.path.join(directory, n) for n in sorted(names, key=natural_key)]


def split_messages(text):
    """camlift-host's stderr as messages: each starts with "camlift-host: ", indented lines continue it."""
    text = PROGRESS_TRACE.sub("", text.replace("\r\n", "\n"))
    messages = []
    for line in text.split("\n"):
        line = line.rsplit("\r", 1)[-1].rstrip()
        if not line:
            continue
        if line.startswith("camlift-host: ") or not messages:
            messages.append(line)
        else:
            messages[-1] += "\n" + line
    return messages


def report_kind(message):
    if message.startswith("camlift-host: error: "):
        return "ERROR"
    if message.startswith(("camlift-host: warning: ", "camlift-host: alert: ")):
        return "WARNING"
    return "INFO"


def run_camlift_host(argv, on_progress):
    """Runs camlift-host; returns (exit code, stdout, stderr). Where the system has
    terminals, stderr is one, so that camlift-host draws its progress line."""
    if os.name != "posix":
        # No console window of its own beside Blender's.
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                              creationflags=getattr(subprocess, "CREATE_NO_WINDOW", 0))
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")
    import pty
    import termios

    master, slave = pty.openpty()
    try:
        # Bytes as written: no \r added before each \n.
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    except BaseException:
        os.close(master)
        raise
    finally:
        os.close(slave)
    out, err = [], []
    with selectors.DefaultSelector() as selector:
        selector.register(proc.stdout, selectors.EVENT_READ)
        selector.register(master, selectors.EVENT_READ)
        open_streams = 2
        while open_streams:
            for key, _ in selector.select():
                try:
                    chunk = os.read(key.fd, 65536)
                except OSError:  # the terminal's other side closed
                    chunk = b""
                if not chunk:
                    selector.unregister(key.fileobj)
                    open_streams -= 1
                elif key.fileobj is proc.stdout:
                    out.append(chunk)
                else:
                    err.append(chunk)
                    shown = PROGRESS.findall(chunk.decode("utf-8", "replace"))
                    if shown:
                        done, total = shown[-1]
                        on_progress(int(done), int(total))
    os.close(master)
    proc.stdout.close()
    code = proc.wait()
    return code, b"".join(out), b"".join(err).decode("utf-8", "replace")


# --- From the report to a camera -------------------------------------------


def number(value, what):
    # Non-finite numbers come as text in the report.
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise CamliftError(f"camlift-host reported {value!r} for {what}: no camera can hold it")
    return float(value)


def host_rotation(x, y, z):
    """The host camera's camera-to-world rotation, Rx(X) Ry(Y) Rz(Z) in degrees, as rows."""
    a, b, c = (math.radians(v) for v in (x, y, z))
    ca, sa, cb, sb, cc, sc = math.cos(a), math.sin(a), math.cos(b), math.sin(b), math.cos(c), math.sin(c)
    return [
        [cb * cc, -cb * sc, sb],
        [sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb],
        [-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb],
    ]


def blender_pose(position, x, y, z):
    """Location and rotation matrix in Blender's Z-up world, which is the renderer's.
    The host's world is X right, Y down, Z away: a renderer point (x, y, z) is
    host (x, -z, y). The host camera looks along +Z with up -Y, Blender's along
    -Z with up +Y: a half turn about the camera's X between them."""
    h = host_rotation(x, y, z)
    # Rows of C . H . diag(1, -1, -1), with C taking host (x, y, z) to (x, z, -y).
    rows = [h[0], h[2], [-v for v in h[1]]]
    rotation = [[r[0], -r[1], -r[2]] for r in rows]
    location = (position[0], position[2], -position[1])
    return location, rotation


def quaternion(m):
    """w, x, y, z of a rotation matrix given as rows, in double precision."""
    trace = m[0][0] + m[1][1] + m[2][2]
    if trace > 0.0:
        s = 2.0 * math.sqrt(1.0 + trace)
        q = (0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s)
    elif m[0][0] > m[1][1] and m[0][0] > m[2][2]:
        s = 2.0 * math.sqrt(1.0 + m[0][0] - m[1][1] - m[2][2])
        q = ((m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s)
    elif m[1][1] > m[2][2]:
        s = 2.0 * math.sqrt(1.0 + m[1][1] - m[0][0] - m[2][2])
        q = ((m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s)
    else:
        s = 2.0 * math.sqrt(1.0 + m[2][2] - m[0][0] - m[1][1])
        q = ((m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s)
    n = math.sqrt(sum(v * v for v in q))
    return tuple(v / n for v in q)


def ranges(numbers):
    """1001, 1003-1005 for [1001, 1003, 1004, 1005]."""
    parts = []
    for n in sorted(numbers):
        if parts and n == parts[-1][1] + 1:
            parts[-1][1] = n
        else:
            parts.append([n, n])
    return ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in parts)


def scene_rate(num, den):
    """Blender's whole fps and its base for the rate num/den: 24000/1001 is 24 and 1.001."""
    fps = max(1, round(num / den))
    return fps, fps * den / num


def pixel_aspect(num, den):
    if num <= MAX_PIXEL_ASPECT and den <= MAX_PIXEL_ASPECT:
        return float(num), float(den)
    ratio = num / den
    x, y = (ratio, 1.0) if ratio >= 1.0 else (1.0, 1.0 / ratio)
    if x > MAX_PIXEL_ASPECT or y > MAX_PIXEL_ASPECT:
        raise CamliftError(f"a pixel aspect of {num}/{den} is beyond Blender's 1/200 to 200/1")
    return x, y


def camera_plan(report, lens):
    """Everything the import will set, checked before the scene is touched."""
    comp = report.get("composition") or {}
    width, height = comp.get("width"), comp.get("height")
    if not (isinstance(width, int) and isinstance(height, int)):
        raise CamliftError("camlift-host's report names no composition size")
    low, high = RESOLUTION_RANGE
    if not (low <= width <= high and low <= height <= high):
        raise CamliftError(f"a {width} x {height} plate is beyond Blender's resolution of {low} to {high} pixels")
    rate_num, rate_den = comp["frame_rate_exact"]
    if not (rate_num > 0 and rate_den > 0):
        raise CamliftError(f"camlift-host reported a frame rate of {rate_num}/{rate_den}")
    aspect_num, aspect_den = comp["pixel_aspect"]
    if not (aspect_num > 0 and aspect_den > 0):
        raise CamliftError(f"camlift-host reported a pixel aspect of {aspect_num}/{aspect_den}")
    par = aspect_num / aspect_den

    camera = report.get("camera")
    if not camera:
        raise CamliftError("camlift-host built no camera")
    footage = report.get("footage") or {}
    render_frames = footage.get("render_frames") or []
    keys = camera["keyframes"]
    streams = ("position", "x_rotation", "y_rotation", "z_rotation")

    # The module keys footage index i at time value 1000 i on every stream.
    by_index = {}
    for stream in streams + ("scale",):
        for key in keys.get(stream, []):
            value = key["time_value"]
            if value >= 0 and value % 1000 == 0:
                index = value // 1000
            else:
                index = round(number(key["seconds"], "a key's time") * rate_num / rate_den)
            by_index.setdefault(index, {})[stream] = key["value"]

    frames, partial, scaled = [], [], []
    for index in sorted(by_index):
        values = by_index[index]
        frame = render_frames[index] if 0 <= index < len(render_frames) else None
        frame = index if frame is None else frame
        if any(s not in values for s in streams):
            partial.append(frame)
            continue
        position = [number(v, f"frame {frame}'s position") for v in values["position"][:3]]
        angles = [number(values[s][0], f"frame {frame}'s {s.replace('_', ' ')}") for s in streams[1:]]
        if "scale" in values and any(abs(float(s) - 100.0) > 1e-3 for s in values["scale"]):
            scaled.append(frame)
        frames.append((frame, position, angles))
    if not frames:
        raise CamliftError("the camera camlift-host built has no keyed frame")
    if any(abs(f) > MAX_FRAME for f, _, _ in frames):
        raise CamliftError(f"render frames beyond Blender's frame {MAX_FRAME} cannot be keyed")
    numbers = [f for f, _, _ in frames]
    if any(b <= a for a, b in zip(numbers, numbers[1:])):
        raise CamliftError("the render frame numbers do not rise with the footage, so the keys would "
                           "overlap: give the frames in order")

    render_lens = report.get("render_lens")
    if lens == "module" or (lens == "auto" and not render_lens):
        zoom = camera.get("zoom")
        if not isinstance(zoom, (int, float)) or not zoom > 0:
            raise CamliftError("the module keyed no zoom, so the camera has no lens")
        hfov = 2.0 * math.atan(width * par / 2.0 / zoom)
        lens_from = "the module's zoom"
    else:
        if not render_lens:
            raise CamliftError("the frames hold no render lens (asked for with Lens: Render)")
        hfov = math.radians(number(render_lens["horizontal_fov_degrees"], "the render lens"))
        lens_from = "the render's lens"
    if not 0.0 < hfov < math.pi:
        raise CamliftError(f"a horizontal field of view of {math.degrees(hfov):.6g} degrees is no lens")

    keyed = {f for f, _, _ in frames}
    numbered = [render_frames[i] if render_frames[i] is not None else i for i in range(len(render_frames))]
    unkeyed = sorted(set(numbered) - keyed)
    span = numbered or sorted(keyed)
    return {
        "name": camera.get("name") or "RPF Camera",
        "width": width,
        "height": height,
        "pixel_aspect": pixel_aspect(aspect_num, aspect_den),
        "rate": (rate_num, rate_den),
        "hfov": hfov,
        "lens_from": lens_from,
        "render_lens": render_lens,
        "frames": frames,
        "first": min(span),
        "last": max(span),
        "unkeyed": unkeyed,
        "partial": partial,
        "scaled": scaled,
    }


def object_curves(obj, action):
    """Where the object's F-curves go: the action itself up to Blender 4.3; from
    4.4 on a slot for the object, in a layer's keyframe strip."""
    obj.animation_data_create().action = action
    if bpy.app.version < (4, 4, 0):
        return lambda data_path, index: action.fcurves.new(data_path, index=index, action_group="Object Transforms")
    slot = action.slots.new(id_type="OBJECT", name=obj.name)
    strip = action.layers.new("Layer").strips.new(type="KEYFRAME")
    channelbag = strip.channelbag(slot, ensure=True)
    obj.animation_data.action_slot = slot
    return lambda data_path, index: channelbag.fcurves.new(data_path, index=index)


def fill_curves(new_curve, data_path, frames, columns):
    for i, column in enumerate(columns):
        curve = new_curve(data_path, i)
        points = curve.keyframe_points
        points.add(len(frames))
        coords = [0.0] * (2 * len(frames))
        coords[0::2] = frames
        coords[1::2] = column
        points.foreach_set("co", coords)
        for point in points:
            point.interpolation = "LINEAR"
        curve.update()


SENSOR_WIDTH = 36.0


def build_camera(context, plan):
    """Makes the camera and sets the scene; on any failure undoes both."""
    scene = context.scene
    render = scene.render
    kept = {name: getattr(render, name) for name in (
        "resolution_x", "resolution_y", "resolution_percentage", "pixel_aspect_x", "pixel_aspect_y", "fps",
        "fps_base")}
    kept_scene = {name: getattr(scene, name) for name in ("frame_start", "frame_end", "camera")}
    made = []
    try:
        data = bpy.data.cameras.new(plan["name"])
        made.append((bpy.data.cameras, data))
        data.sensor_fit = "HORIZONTAL"
        data.sensor_width = SENSOR_WIDTH
        data.lens = SENSOR_WIDTH / 2.0 / math.tan(plan["hfov"] / 2.0)
        obj = bpy.data.objects.new(plan["name"], data)
        made.append((bpy.data.objects, obj))
        obj.rotation_mode = "QUATERNION"
        action = bpy.data.actions.new(plan["name"] + " Action")
        made.append((bpy.data.actions, action))

        frames, locations, rotations = [], [[], [], []], [[], [], [], []]
        previous = None
        for frame, position, (x, y, z) in plan["frames"]:
            location, rotation = blender_pose(position, x, y, z)
            q = quaternion(rotation)
            # One hemisphere from key to key, so the camera turns the short way.
            if previous is not None and sum(a * b for a, b in zip(previous, q)) < 0.0:
                q = tuple(-v for v in q)
            previous = q
            frames.append(float(frame))
            for k in range(3):
                locations[k].append(location[k])
            for k in range(4):
                rotations[k].append(q[k])
        new_curve = object_curves(obj, action)
        fill_curves(new_curve, "location", frames, locations)
        fill_curves(new_curve, "rotation_quaternion", frames, rotations)
        (context.collection or scene.collection).objects.link(obj)

        render.resolution_x, render.resolution_y = plan["width"], plan["height"]
        render.resolution_percentage = 100
        render.pixel_aspect_x, render.pixel_aspect_y = plan["pixel_aspect"]
        render.fps, render.fps_base = scene_rate(*plan["rate"])
        first, last = plan["first"], plan["last"]
        # Blender's scene starts at frame 0 at the earliest; keys before it stay.
        scene.frame_start = max(0, first)
        scene.frame_end = max(0, last)
        scene.camera = obj
        for other in context.view_layer.objects:
            other.select_set(False)
        obj.select_set(True)
        context.view_layer.objects.active = obj
        scene.frame_set(scene.frame_start)
    except BaseException:
        for name, value in kept.items():
            setattr(render, name, value)
        for name, value in kept_scene.items():
            setattr(scene, name, value)
        for collection, item in reversed(made):
            collection.remove(item)
        raise
    return obj


def summary(plan):
    num, den = plan["rate"]
    rate = str(num) if den == 1 else f"{num}/{den}"
    keys = len(plan["frames"])
    return (f"{plan['name']}: {keys} key{'s' if keys != 1 else ''} on render frames {plan['first']} to "
            f"{plan['last']}, {plan['width']} x {plan['height']} at {rate} fps, "
            f"{math.degrees(plan['hfov']):.3f} degrees across ({plan['lens_from']})")


def plan_messages(plan):
    """What the add-on itself has to say beside camlift-host."""
    messages = []
    if plan["unkeyed"]:
        messages.append(("WARNING", f"frames {ranges(plan['unkeyed'])} got no key: the camera is left unkeyed "
                                    "there and Blender interpolates between its neighbours"))
    if plan["partial"]:
        messages.append(("WARNING", f"frames {ranges(plan['partial'])} were keyed on only some of the camera's "
                                    "channels and are left out"))
    if plan["scaled"]:
        messages.append(("WARNING", f"frames {ranges(plan['scaled'])} are keyed at a scale other than 100 %, "
                                    "which the camera does not carry"))
    lens = plan["render_lens"]
    if lens and plan["lens_from"] == "the render's lens":
        low, high = lens.get("horizontal_fov_range_degrees", [None, None])
        if low is not None and abs(high - low) > 1e-6:
            messages.append(("WARNING", f"the render's lens changes along the sequence ({low:.3f} to {high:.3f} "
                                        "degrees across): the camera keeps the first frame's"))
    if plan["first"] < 0:
        messages.append(("WARNING", f"Blender's scene cannot start before frame 0: it starts at 0, and the keys "
                                    f"from frame {plan['first']} lie before it"))
    return messages


class ImportRpfCamera(Operator):
    """Import the camera of an RPF render sequence, with the scene set to its plate"""

    bl_idname = "import_scene.camlift_rpf"
    bl_label = "Import RPF camera"
    bl_options = {"REGISTER", "UNDO"}

    directory: StringProperty(subtype="DIR_PATH", options={"HIDDEN", "SKIP_SAVE"})
    files: CollectionProperty(type=OperatorFileListElement, options={"HIDDEN", "SKIP_SAVE"})
    filter_glob: StringProperty(default="*.rpf;*.RPF;*.rla;*.RLA", options={"HIDDEN"})
    filter_folder: BoolProperty(default=True, options={"HIDDEN"})

    fps: StringProperty(
        name="Frame rate",
        description="The render's frame rate, as camlift-host --fps takes it: 25, 23.976, 24000/1001 "
                    "(empty: 24, as camlift-host assumes; RPF frames store none)",
        default="",
    )
    frames: StringProperty(
        name="Frame range",
        description="FIRST-LAST: the frame numbers to import from a folder or pattern; numbers without a file "
                    "are gaps (empty: the whole sequence)",
        default="",
    )
    lens: EnumProperty(
        name="Lens",
        items=(
            ("auto", "Auto", "The render's lens where the frames hold one, else the module's"),
            ("render", "Render", "The lens of the frames' camera block; no camera without one"),
            ("module", "Module", "The field of view of the zoom the module keyed"),
        ),
        default="auto",
    )
    strict: BoolProperty(
        name="Strict",
        description="Make no camera when any frame got no keys or holds a camera matrix that is no rotation",
        default=False,
    )

    def draw(self, context):
        layout = self.layout
        layout.use_property_split = True
        layout.label(text="A folder, a pattern or frames")
        for name in ("fps", "frames", "lens", "strict"):
            layout.prop(self, name)

    def invoke(self, context, event):
        context.window_manager.fileselect_add(self)
        return {"RUNNING_MODAL"}

    def say(self, kind, text):
        last_report.append((kind, text))
        self.report({kind}, text)

    def execute(self, context):
        del last_report[:]
        try:
            return self.run(context)
        except CamliftError as error:
            self.say("ERROR", str(error))
            return {"CANCELLED"}

    def run(self, context):
        # No preferences when the file is run as a script rather than enabled.
        addon = context.preferences.addons.get(__name__)
        chosen = addon.preferences.camlift_host if addon else ""
        host = find_camlift_host(chosen)
        if host is None:
            where = f"at {chosen}" if chosen else "on the PATH or beside the add-on"
            raise CamliftError(f"camlift-host was not found {where}: set its path in the add-on's preferences")
        argv = [host, "import", *footage_arguments(self.directory, [f.name for f in self.files]),
                "--format", "json"]
        if self.fps.strip():
            argv += ["--fps", self.fps.strip()]
        if self.frames.strip():
            argv += ["--frames", self.frames.strip()]
        if self.strict:
            argv.append("--strict")

        wm = context.window_manager
        wm.progress_begin(0, 100)
        try:
            code, out, err = run_camlift_host(argv, lambda done, total: wm.progress_update(100.0 * done / total))
        except OSError as error:
            raise CamliftError(f"cannot run {host}: {error.strerror or error}")
        finally:
            wm.progress_end()

        messages = split_messages(err)
        for message in messages:
            self.say(report_kind(message), message)
        if code != 0:
            raise CamliftError(f"camlift-host exited {code}: no camera was made and the scene is as it was"
                               if messages else f"camlift-host exited {code} without a word: no camera was made")
        try:
            report = json.loads(out.decode("utf-8"))
            plan = camera_plan(report, self.lens)
        except (ValueError, KeyError, TypeError, IndexError, ArithmeticError) as error:
            raise CamliftError(f"camlift-host's report cannot be read ({error}): no camera was made")
        build_camera(context, plan)
        for kind, message in plan_messages(plan):
            self.say(kind, message)
        self.say("INFO", summary(plan))
        return {"FINISHED"}


def menu_import(self, context):
    self.layout.operator(ImportRpfCamera.bl_idname, text="RPF render camera (.rpf folder)")


classes = (CamliftPreferences, ImportRpfCamera)


def register():
    for cls in classes:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)


def unregister():
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for cls in reversed(classes):
        bpy.utils.unregister_class(cls)
