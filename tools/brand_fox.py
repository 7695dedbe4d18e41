#!/usr/bin/env python3
"""Draws the brand fox mask: 128 x 128 RGBA, rows top to bottom, premultiplied.

Alpha is the shape; the grey level is the shading the theme tint maps onto
the accent: 25 or less for the deepest shadow (inner ears, eyes, nose), about
141 for the face, 215 or more for the highlights (cheeks and muzzle).

Usage: brand_fox.py OUTPUT
"""
import sys

SIZE = 128
SUB = 4  # subsamples per pixel side


def inside_polygon(x, y, pts):
    inside = False
    n = len(pts)
    j = n - 1
    for i in range(n):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def inside_ellipse(x, y, cx, cy, rx, ry):
    dx, dy = (x - cx) / rx, (y - cy) / ry
    return dx * dx + dy * dy <= 1.0


def mirror(pts):
    return [(SIZE - x, y) for x, y in pts]


HEAD = [(18, 8), (49, 38), (64, 35), (79, 38), (110, 8), (117, 50), (114, 68),
        (64, 120), (14, 68), (11, 50)]
LEFT_EAR = [(23, 18), (44, 40), (29, 52)]
RIGHT_EAR = mirror(LEFT_EAR)
MUZZLE = [(12, 64), (30, 62), (46, 70), (56, 84), (64, 88), (72, 84), (82, 70), (98, 62),
          (116, 64), (64, 120)]
BROW = [(50, 40), (64, 37), (78, 40), (70, 74), (64, 80), (58, 74)]


def shade(x, y):
    """Grey level of the topmost shape at (x, y), or None outside the fox."""
    if not inside_polygon(x, y, HEAD):
        return None
    if inside_ellipse(x, y, 64, 109, 7.5, 5.5):
        return 12  # nose
    for cx in (43, 85):
        if inside_ellipse(x, y, cx, 60, 5.5, 4.0):
            return 16  # eyes
    if inside_polygon(x, y, LEFT_EAR) or inside_polygon(x, y, RIGHT_EAR):
        return 22
    if inside_polygon(x, y, MUZZLE):
        # Light muzzle, brightest near the centre line.
        return int(max(215, 245 - abs(x - 64) * 0.6))
    if inside_polygon(x, y, BROW):
        return 170
    # Face: lit from above, darker toward the jaw and the outer edges.
    level = 160 - (y - 8) * 0.35 - abs(x - 64) * 0.25
    return int(max(60, min(200, level)))


def main():
    out = bytearray(SIZE * SIZE * 4)
    for py in range(SIZE):
        for px in range(SIZE):
            covered = 0
            total = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    s = shade(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if s is not None:
                        covered += 1
                        total += s
            if covered == 0:
                continue
            alpha = round(255 * covered / (SUB * SUB))
            grey = total / covered
            value = min(255, round(grey * alpha / 255))
            i = (py * SIZE + px) * 4
            out[i:i + 4] = bytes((value, value, value, alpha))
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
