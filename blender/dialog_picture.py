# The picture of the import dialog in the README, made headless:
#
#   camlift-host sample FOLDER --first 1001 --frames 48 --width 800 --height 600
#   xvfb-run -a -s "-screen 0 1280x800x24" blender --factory-startup \
#     --python blender/dialog_picture.py -- OUT.png FOLDER
#
# The file browser opens in the main window, so that one screenshot holds it.
import os
import sys

import bpy

out, folder = sys.argv[sys.argv.index("--") + 1:][:2]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import camlift_import  # noqa: E402

bpy.context.preferences.view.filebrowser_display_type = "SCREEN"
camlift_import.register()


def window_context():
    window = bpy.context.window_manager.windows[0]
    return bpy.context.temp_override(window=window, screen=window.screen, area=window.screen.areas[0])


def open_dialog():
    with window_context():
        bpy.ops.import_scene.camlift_rpf("INVOKE_DEFAULT", directory=os.path.join(folder, ""), fps="24000/1001")


def shoot():
    with window_context():
        bpy.ops.wm.redraw_timer(type="DRAW_WIN_SWAP", iterations=2)
        bpy.ops.screen.screenshot(filepath=out)
    bpy.ops.wm.quit_blender()


bpy.app.timers.register(open_dialog, first_interval=2.0)
bpy.app.timers.register(shoot, first_interval=8.0)
