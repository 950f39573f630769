#!/usr/bin/env python3
"""Draws the program's images into resources/.

usage: python3 resources/art/draw.py [OUT_DIR]     (OUT_DIR defaults to resources/)

The four 60 x 60 navigation buttons are drawn here point by point (anti-aliased
by supersampling shape tests) and written as PNG with zlib: no tools needed.

The 3000 x 1800 splash needs text and a blur, so it is drawn with ImageMagick
6 (convert-im6.q16, or magick / convert) and the DejaVu Sans fonts found
through fontconfig. Every shape comes from this file: the track-lane view is
written as an MVG drawing, the card and the texts as drawing commands. The
output is reproducible: same inputs, same bytes.
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# --------------------------------------------------------------------------
# PNG writing

def filter_cost(data):
    """The usual guess at how well a filtered row compresses: small magnitudes win."""
    return sum(b if b < 128 else 256 - b for b in data)


def write_png(path, width, height, rgba_rows):
    """rgba_rows: one bytes object of width * 4 bytes per row."""
    raw = bytearray()
    previous = bytes(width * 4)
    for row in rgba_rows:
        # Picks per row whichever of "none" and "up" filtering looks smaller.
        up = bytes((row[i] - previous[i]) & 0xFF for i in range(len(row)))
        if filter_cost(up) < filter_cost(row):
            raw += b"\x02" + up
        else:
            raw += b"\x00" + row
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Buttons: shapes are point tests in a 60 x 60 space

SIZE = 60
SAMPLES = 4  # per axis, per pixel

BUTTON_TOP = (0x2a, 0x28, 0x36)
BUTTON_BOTTOM = (0x18, 0x17, 0x20)
GLYPH = (0xf3, 0xf1, 0xfa)


def in_rounded_square(x, y, inset, radius):
    lo, hi = inset + radius, SIZE - inset - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def near_segment(x, y, ax, ay, bx, by, half_width):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    px, py = ax + t * vx - x, ay + t * vy - y
    return px * px + py * py <= half_width * half_width


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def chevron(pointing_left):
    tip_x, arm_x = (24.0, 35.0) if pointing_left else (36.0, 25.0)

    def test(x, y):
        return (near_segment(x, y, arm_x, 18.0, tip_x, 30.0, 2.6)
                or near_segment(x, y, tip_x, 30.0, arm_x, 42.0, 2.6))
    return test


def circular_arrows(radius, stroke):
    """Two arcs chasing each other clockwise, each ending in an arrowhead."""
    cx = cy = 30.0
    arcs = [(200.0, 330.0), (20.0, 150.0)]  # degrees, screen orientation (y down)
    heads = []
    for _, end in arcs:
        a = math.radians(end)
        # Tangent of a clockwise (increasing-angle) sweep at the arc's end.
        tx, ty = -math.sin(a), math.cos(a)
        ox, oy = math.cos(a), math.sin(a)
        px, py = cx + radius * ox, cy + radius * oy
        w, length = stroke * 1.9, stroke * 2.2
        heads.append(((px + ox * w, py + oy * w), (px - ox * w, py - oy * w),
                      (px + tx * length, py + ty * length)))

    def test(x, y):
        dx, dy = x - cx, y - cy
        distance = math.hypot(dx, dy)
        if abs(distance - radius) <= stroke / 2:
            angle = math.degrees(math.atan2(dy, dx)) % 360.0
            if any(start <= angle <= end for start, end in arcs):
                return True
        return any(in_triangle(x, y, *head) for head in heads)
    return test


def exclamation(x, y):
    return (near_segment(x, y, 30.0, 22.5, 30.0, 31.5, 2.0)
            or math.hypot(x - 30.0, y - 37.5) <= 2.3)


def either(*tests):
    return lambda x, y: any(t(x, y) for t in tests)


def draw_button(path, glyph):
    rows = []
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for py in range(SIZE):
        shade = py / (SIZE - 1)
        base = tuple(round(t + (b - t) * shade) for t, b in zip(BUTTON_TOP, BUTTON_BOTTOM))
        row = bytearray()
        for px in range(SIZE):
            square = mark = 0
            for oy in offsets:
                for ox in offsets:
                    x, y = px + ox, py + oy
                    if in_rounded_square(x, y, 0.5, 13.0):
                        square += 1
                        if glyph(x, y):
                            mark += 1
            n = SAMPLES * SAMPLES
            alpha = square / n
            if alpha == 0:
                row += b"\0\0\0\0"
                continue
            m = mark / square  # glyph share of the covered part
            colour = [round(b + (g - b) * m) for b, g in zip(base, GLYPH)]
            row += bytes(colour + [round(alpha * 255)])
        rows.append(bytes(row))
    write_png(path, SIZE, SIZE, rows)


def draw_buttons(out):
    draw_button(os.path.join(out, "back-button.png"), chevron(True))
    draw_button(os.path.join(out, "forward-button.png"), chevron(False))
    draw_button(os.path.join(out, "refresh-button.png"), circular_arrows(12.0, 3.6))
    draw_button(os.path.join(out, "force-button.png"), either(circular_arrows(15.5, 3.2), exclamation))


# --------------------------------------------------------------------------
# Splash: ImageMagick does the text, the blur and the tilt

WIDTH, HEIGHT = 3000, 1800
CARD_INSET, CARD_RADIUS = 40, 110
LANE_COLOURS = ["#8b5cf6", "#ec4899", "#f59e0b", "#10b981", "#06b6d4", "#3b82f6", "#a78bfa"]


def find_magick():
    for name in ("convert-im6.q16", "magick", "convert"):
        path = shutil.which(name)
        if path:
            return path
    sys.exit("draw.py: ImageMagick (convert-im6.q16, magick or convert) is needed for the splash")


def find_font(pattern, fallback):
    try:
        found = subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True,
                               text=True, check=True).stdout.strip()
        if found.endswith(".ttf") and os.path.exists(found):
            return found
    except (OSError, subprocess.CalledProcessError):
        pass
    if os.path.exists(fallback):
        return fallback
    sys.exit(f"draw.py: no font for {pattern!r}")


def rgba(hex_colour, alpha):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    return f"rgba({r},{g},{b},{alpha})"


def waveform(rng, kind, x0, x1, mid, height):
    """A closed outline of a waveform between x0 and x1 around mid."""
    top, bottom = [], []
    phase = rng.uniform(0, 6.28)
    smooth = 0.5
    x = x0
    while x <= x1:
        t = (x - x0) / max(1.0, x1 - x0)
        if kind == "drums":
            beat = ((x - x0) % 46) / 46.0
            level = 0.15 + 0.85 * math.exp(-beat * 5.0)
        elif kind == "bass":
            level = 0.55 + 0.3 * math.sin(phase + x / 23.0)
        else:
            smooth += (rng.uniform(0.15, 1.0) - smooth) * 0.35
            level = smooth * (0.6 + 0.4 * math.sin(phase + t * 9.0))
        fade = min(1.0, t * 12.0, (1.0 - t) * 12.0)
        a = max(1.5, height * 0.5 * level * fade * rng.uniform(0.85, 1.0))
        top.append((x, mid - a))
        bottom.append((x, mid + a * 0.92))
        x += 4
    points = top + bottom[::-1]
    return " ".join(f"{px:.1f},{py:.1f}" for px, py in points)


def lanes_mvg(width, height):
    """A music editor's arrangement view: ruler, lane headers, clips with waveforms."""
    rng = random.Random(20261213)
    ruler, header, gap = 80, 300, 14
    lane_h = (height - ruler - 30 - gap * (len(LANE_COLOURS) - 1)) // len(LANE_COLOURS)
    out = [f"viewbox 0 0 {width} {height}",
           "stroke none",
           "fill '#15131f'", f"roundrectangle 0,0 {width - 1},{height - 1} 34,34",
           "fill '#1e1b2b'", f"roundrectangle 0,0 {width - 1},{ruler} 34,34",
           "fill '#1e1b2b'", f"rectangle 0,40 {width - 1},{ruler}"]
    for i, x in enumerate(range(header, width, 60)):
        tall = i % 4 == 0
        out += ["fill 'rgba(255,255,255,0.35)'" if tall else "fill 'rgba(255,255,255,0.15)'",
                f"rectangle {x},{ruler - (34 if tall else 16)} {x + 2},{ruler - 4}"]
    kinds = ["drums", "bass", "melody", "melody", "drums", "melody", "bass"]
    for i, colour in enumerate(LANE_COLOURS):
        y0 = ruler + 15 + i * (lane_h + gap)
        y1 = y0 + lane_h
        mid = (y0 + y1) / 2
        out += [f"fill '{rgba('#ffffff', 0.04)}'", f"roundrectangle 12,{y0} {width - 12},{y1} 16,16",
                f"fill '{colour}'", f"roundrectangle 24,{y0 + 14} 38,{y1 - 14} 6,6",
                f"fill '{rgba('#ffffff', 0.55)}'", f"roundrectangle 58,{y0 + 26} {58 + rng.randint(120, 190)},{y0 + 44} 8,8",
                f"fill '{rgba('#ffffff', 0.22)}'", f"roundrectangle 58,{y0 + 62} {58 + rng.randint(70, 130)},{y0 + 76} 7,7",
                f"fill '{rgba('#ffffff', 0.18)}'", f"circle 230,{mid} {230 + 20},{mid}",
                f"fill '{colour}'", f"rectangle 229,{mid - 20} 231,{mid - 8}"]
        x = header + rng.randint(0, 160)
        while x < width - 120:
            length = rng.randint(260, 620)
            x1 = min(width - 20, x + length)
            out += [f"fill '{rgba(colour, 0.22)}'", f"roundrectangle {x},{y0 + 8} {x1},{y1 - 8} 12,12",
                    f"fill '{rgba(colour, 0.55)}'", f"roundrectangle {x},{y0 + 8} {x1},{y0 + 24} 12,12",
                    f"fill '{colour}'", f"polygon {waveform(rng, kinds[i], x + 10, x1 - 10, mid + 8, lane_h - 44)}"]
            x = x1 + rng.randint(24, 200)
    playhead = header + 520
    out += ["fill 'rgba(255,255,255,0.9)'", f"rectangle {playhead},{ruler - 30} {playhead + 3},{height - 10}",
            f"polygon {playhead - 14},{ruler - 36} {playhead + 17},{ruler - 36} {playhead + 1.5},{ruler - 16}"]
    return "\n".join(out) + "\n"


def run(magick, *args):
    subprocess.run([magick, *args], check=True)


def draw_splash(out):
    magick = find_magick()
    bold = find_font("DejaVu Sans:bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
    book = find_font("DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    png_out = ["-strip", "-define", "png:exclude-chunks=date,time", "-define", "png:compression-level=9"]

    with tempfile.TemporaryDirectory() as tmp:
        lw, lh = 1900, 1350
        mvg = os.path.join(tmp, "lanes.mvg")
        with open(mvg, "w") as f:
            f.write(lanes_mvg(lw, lh))
        tilted = os.path.join(tmp, "tilted.png")
        # Soft focus, then a perspective tilt: the far (right, top) side recedes.
        run(magick, "-background", "none", f"mvg:{mvg}",
            "-blur", "0x3.5",
            "-virtual-pixel", "transparent", "-background", "none",
            "-distort", "Perspective",
            f"0,0 160,250  {lw},0 {lw - 40},40  {lw},{lh} {lw - 260},{lh - 10}  0,{lh} 0,{lh - 90}",
            "-blur", "0x1.5",
            # Fade the near edge into the card.
            "(", "-size", f"{lh}x{lw}", "gradient:#ffffff00-#ffffffff", "-rotate", "-90",
            "-level", "0%,40%", ")",
            "-compose", "DstIn", "-composite",
            "PNG32:" + tilted)

        card = f"roundrectangle {CARD_INSET},{CARD_INSET} {WIDTH - 1 - CARD_INSET},{HEIGHT - 1 - CARD_INSET} {CARD_RADIUS},{CARD_RADIUS}"
        mark_x, mark_y, mark_size = 250, 760, 330
        mark_w = int(subprocess.run([magick, "-font", bold, "-pointsize", str(mark_size), "label:Tavri",
                                     "-trim", "-format", "%w", "info:"],
                                    capture_output=True, text=True, check=True).stdout)
        badge_x, badge_y = mark_x + mark_w + 70, mark_y - 300
        run(magick,
            "-size", f"{WIDTH}x{HEIGHT}", "gradient:#1d1a2b-#0b0a12", "-alpha", "set",
            # A faint purple light behind the word mark.
            # (Drawn at a tenth of the size: a wide blur at full size takes minutes.)
            "(", "-size", f"{WIDTH // 10}x{HEIGHT // 10}", "xc:none", "-fill", "rgba(124,58,237,0.35)",
            "-draw", "ellipse 70,70 65,42 0,360", "-blur", "0x16", "-resize", f"{WIDTH}x{HEIGHT}!", ")",
            "-compose", "over", "-composite",
            tilted, "-geometry", "+1480+230", "-compose", "over", "-composite",
            # Cut the card out: everything outside the rounded rectangle becomes transparent.
            "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:none", "-fill", "white", "-draw", card, ")",
            "-compose", "DstIn", "-composite",
            "-compose", "over",
            "-fill", "none", "-stroke", "rgba(255,255,255,0.10)", "-strokewidth", "4", "-draw", card,
            "-stroke", "none",
            # Word mark: a purple gradient seen through the letters, with a soft glow.
            "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:none", "-font", bold, "-pointsize", str(mark_size),
            "-fill", "rgba(139,92,246,0.55)", "-annotate", f"+{mark_x}+{mark_y}", "Tavri", "-blur", "0x30", ")",
            "-composite",
            "(", "-size", f"{HEIGHT}x{WIDTH}", "gradient:#c4b5fd-#7c3aed", "-rotate", "-90", "-alpha", "set",
            "(", "-size", f"{WIDTH}x{HEIGHT}", "xc:none", "-font", bold, "-pointsize", str(mark_size),
            "-fill", "white", "-annotate", f"+{mark_x}+{mark_y}", "Tavri", ")",
            "-compose", "DstIn", "-composite", ")",
            "-compose", "over", "-composite",
            # The beta badge.
            "-fill", "rgba(139,92,246,0.22)", "-stroke", "#a78bfa", "-strokewidth", "5",
            "-draw", f"roundrectangle {badge_x},{badge_y} {badge_x + 210},{badge_y + 92} 46,46",
            "-stroke", "none", "-fill", "#ddd6fe", "-font", bold, "-pointsize", "58",
            "-annotate", f"+{badge_x + 38}+{badge_y + 66}", "beta",
            # Caption, slogan.
            "-fill", "#a1a1b5", "-font", book, "-pointsize", "72", "-kerning", "14",
            "-annotate", f"+{mark_x + 12}+{mark_y + 140}", "DESKTOP APP",
            "-kerning", "0", "-fill", "#ffffff", "-font", bold, "-pointsize", "104",
            "-annotate", f"+{mark_x}+{mark_y + 460}", "Create in the browser.",
            "-annotate", f"+{mark_x}+{mark_y + 600}", "Finish in your studio.",
            *png_out, "PNG32:" + os.path.join(out, "Tavri Splash Screen.png"))


def main():
    out = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.dirname(HERE)
    os.makedirs(out, exist_ok=True)
    draw_buttons(out)
    draw_splash(out)


if __name__ == "__main__":
    main()
