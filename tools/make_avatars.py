#!/usr/bin/python3
"""Draws the 36 avatar pictures of the account dialog into assets/avatars/.

Three styles of twelve square pictures each, named "<style>-<n>.png":
  lorelei   a drawn face with hair on a pastel disc
  shapes    overlapping geometric shapes
  personas  a head-and-shoulders silhouette on a coloured ground

Everything is derived from the style and the number, so a run always writes
the same files. Needs ImageMagick's `convert` (run with an argument list,
never through a shell).
"""

import colorsys
import os
import subprocess
import sys

SIZE = 192
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "avatars")


def hsl(h, s, l):
    r, g, b = colorsys.hls_to_rgb((h % 360) / 360.0, l, s)
    return "#%02x%02x%02x" % (round(r * 255), round(g * 255), round(b * 255))


def lorelei(n):
    hue = (n * 47) % 360
    ground = hsl(hue, 0.55, 0.86)
    skin = ["#f6d3b8", "#eac09e", "#d9a47e", "#b9825e", "#8d5b3e", "#f3dcc8"][n % 6]
    hair = ["#2d2330", "#6b3e26", "#c98b3c", "#e2c27a", "#8a2f3c", "#3c4a7a"][(n * 5) % 6]
    cx = SIZE // 2
    draw = [
        # hair behind the head
        "fill %s ellipse %d,%d 62,66 0,360" % (hair, cx, 96),
        # neck and shoulders
        "fill %s roundrectangle %d,130 %d,170 10,10" % (skin, cx - 14, cx + 14),
        "fill %s ellipse %d,196 70,40 0,360" % (hsl(hue + 180, 0.45, 0.55), cx),
        # face
        "fill %s ellipse %d,%d 44,52 0,360" % (skin, cx, 96),
        # fringe, its cut varying with the number
        "fill %s ellipse %d,%d 48,%d 180,360" % (hair, cx, 70, 22 + (n % 4) * 4),
        # eyes and mouth
        "fill #2b2b33 ellipse %d,98 5,6 0,360" % (cx - 16),
        "fill #2b2b33 ellipse %d,98 5,6 0,360" % (cx + 16),
        "fill none stroke #8c3b3b stroke-width 4 arc %d,110 %d,%d 20,160" % (cx - 14, cx + 14, 128 - (n % 3) * 4),
        "fill %s stroke none ellipse %d,116 7,4 0,360" % (hsl(hue + 330, 0.6, 0.8), cx - 28),
        "fill %s stroke none ellipse %d,116 7,4 0,360" % (hsl(hue + 330, 0.6, 0.8), cx + 28),
    ]
    return ground, draw


def shapes(n):
    hue = (n * 31 + 200) % 360
    ground = hsl(hue, 0.45, 0.30)
    draw = []
    for k in range(4):
        h = hue + 60 + k * 70 + n * 13
        colour = hsl(h, 0.70, 0.58 + 0.06 * (k % 2))
        x = 30 + ((n * 37 + k * 53) % 132)
        y = 30 + ((n * 71 + k * 29) % 132)
        r = 26 + ((n + k) % 4) * 10
        kind = (n + k) % 3
        if kind == 0:
            draw.append("fill %s circle %d,%d %d,%d" % (colour, x, y, x + r, y))
        elif kind == 1:
            draw.append("fill %s rectangle %d,%d %d,%d" % (colour, x - r, y - r, x + r, y + r))
        else:
            draw.append("fill %s polygon %d,%d %d,%d %d,%d" % (colour, x, y - r, x + r, y + r, x - r, y + r))
    return ground, draw


def personas(n):
    hue = (n * 29 + 100) % 360
    ground = hsl(hue, 0.50, 0.62)
    figure = hsl(hue, 0.35, 0.92)
    accent = hsl(hue + 180, 0.55, 0.45)
    cx = SIZE // 2
    head = 30 + (n % 3) * 3
    draw = [
        "fill %s ellipse %d,200 %d,62 0,360" % (figure, cx, 64 + (n % 4) * 4),
        "fill %s circle %d,%d %d,%d" % (figure, cx, 84, cx + head, 84),
        "fill %s roundrectangle %d,150 %d,192 8,8" % (accent, cx - 10, cx + 10),
    ]
    if n % 2 == 0:  # glasses on every other one
        draw.append("fill none stroke %s stroke-width 4 circle %d,84 %d,84" % (accent, cx - 13, cx - 3))
        draw.append("fill none stroke %s stroke-width 4 circle %d,84 %d,84" % (accent, cx + 13, cx + 23))
    return ground, draw


STYLES = [("lorelei", lorelei), ("shapes", shapes), ("personas", personas)]


def render(path, ground, draw):
    args = ["convert", "-size", "%dx%d" % (SIZE, SIZE), "xc:" + ground, "-stroke", "none"]
    for primitive in draw:
        # "fill X stroke Y ..." prefixes set the colours for this primitive.
        words = primitive.split(" ")
        while words and words[0] in ("fill", "stroke", "stroke-width"):
            args += ["-" + words[0].replace("-", ""), words[1]]
            words = words[2:]
        args += ["-draw", " ".join(words)]
    # No time stamps or other run-dependent chunks: the files stay identical.
    args += ["-strip", "-define", "png:exclude-chunks=date,time", "PNG24:" + path]
    subprocess.run(args, check=True)


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, style in STYLES:
        for n in range(1, 13):
            ground, draw = style(n)
            render(os.path.join(ROOT, "%s-%d.png" % (name, n)), ground, draw)
    print("wrote 36 avatars to", os.path.normpath(ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
