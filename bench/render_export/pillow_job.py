"""The same screenshot job with Pillow, as a user would script it: caption canvas, then the six
store sizes (cover scale with LANCZOS, centre crop, iOS sizes flattened on white). Prints the times
of the two stages in seconds, the best of the runs."""

import os
import sys
import time

from PIL import Image, ImageDraw, ImageFont

TARGETS = [  # name, width, height, ios
    ("ios_69", 1320, 2868, True), ("ios_67", 1290, 2796, True), ("ios_65", 1242, 2688, True),
    ("ipad_129", 2048, 2732, True), ("android_phone", 1080, 2340, False),
    ("android_feature", 1024, 500, False),
]


def render_canvas(source, font_path, title, subtitle, background):
    shot = Image.open(source).convert("RGBA")
    canvas = Image.new("RGBA", (1290, 2796), background)
    draw = ImageDraw.Draw(canvas)
    for text, scale, top in ((title, 120, 200), (subtitle, 60, 350)):
        # Pillow's size is the em size; the layout's scale is ascender minus descender.
        font = ImageFont.truetype(font_path, round(scale * 2048 / 2400))
        x = (1290 - int(draw.textlength(text, font=font))) // 2
        draw.text((x, top), text, font=font, fill=(255, 255, 255, 255))
    frame = shot.resize((902, 1948), Image.LANCZOS)
    canvas.alpha_composite(frame, (194, 698))
    return canvas


def half_away(v):
    return int(v + 0.5)


def export(canvas, out_dir):
    for name, w, h, ios in TARGETS:
        scale = max(w / canvas.width, h / canvas.height)
        nw, nh = max(1, half_away(canvas.width * scale)), max(1, half_away(canvas.height * scale))
        im = canvas.resize((nw, nh), Image.LANCZOS)
        left, top = max(0, (nw - w) // 2), max(0, (nh - h) // 2)
        im = im.crop((left, top, left + w, top + h))
        if ios:
            white = Image.new("RGBA", im.size, (255, 255, 255, 255))
            im = Image.alpha_composite(white, im).convert("RGB")
        im.save(os.path.join(out_dir, name + ".png"))


def main():
    source, font_path, canvas_path, out_dir, runs = sys.argv[1:6]
    best_canvas = best_export = float("inf")
    ours = Image.open(canvas_path).convert("RGBA")
    ours.load()
    for _ in range(int(runs)):
        t0 = time.perf_counter()
        render_canvas(source, font_path, "Track it all", "Smart. Fast. Private.", (59, 130, 246, 255))
        t1 = time.perf_counter()
        export(ours, out_dir)  # from the same canvas as the others, so outputs compare
        t2 = time.perf_counter()
        best_canvas, best_export = min(best_canvas, t1 - t0), min(best_export, t2 - t1)
    print(f"canvas {best_canvas:.6f}")
    print(f"exports {best_export:.6f}")


main()
