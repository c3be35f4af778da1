# scenes.py: photos of our own for the picture tests, painted here: skies over
# land, trees and roofs, and one with no sky, with the noise of a camera.
# Each scene also says which of its pixels are sky. Deterministic: a fixed
# generator, integer arithmetic.
import math
import struct
import zlib


class Noise:
    """A small linear congruential generator, the same numbers every run."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, spread):
        """An integer in [-spread, spread]."""
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % (2 * spread + 1) - spread if spread else 0


def mix(a, b, t, steps):
    return tuple(a[k] + (b[k] - a[k]) * t // steps for k in range(3))


def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else v


def sky_colour(kind, y, horizon):
    """The sky at row y: pale (or warm) at the horizon, deep at the top."""
    t = min(y, horizon)
    if kind == "evening":
        half = horizon // 2
        if t < half:
            return mix((28, 30, 84), (170, 90, 130), t, half)
        return mix((170, 90, 130), (252, 176, 96), t - half, horizon - half)
    return mix((36, 78, 172), (196, 218, 238), t, horizon)


def scene(kind, width, height, seed=1):
    """(RGB bytes, sky: a list of booleans) of a scene of that kind.

    clear: a blue sky over rolling green hills; evening: a sunset sky over the
    dark outline of roofs; trees: a sky behind leafy crowns and a house; none:
    a hedge filling the whole frame, no sky at all."""
    noise = Noise(seed)
    horizon = height * 11 // 20
    crowns = []
    if kind == "trees":
        at = Noise(seed + 7)
        for i in range(9):
            cx = width * (2 * i + 1) // 18 + at.next(width // 40)
            cy = height * 3 // 10 + at.next(height // 8)
            crowns.append((cx, cy, height // 7 + at.next(height // 25)))
    pixels, sky = bytearray(), []
    for y in range(height):
        for x in range(width):
            ground = None
            if kind == "clear":
                line = horizon + int(height / 12 * math.sin(x * 6.0 / width) + height / 30 * math.sin(x * 23.0 / width))
                if y >= line:
                    shade = 60 + (y - line) * 60 // height
                    ground = (shade // 2 + noise.next(14), shade + 50 + noise.next(18), shade // 3 + noise.next(10))
            elif kind == "evening":
                block = x * 8 // width
                roof = horizon + (block * 37 % 5) * height // 30 - abs((x % (width // 8)) - width // 16) * 2 // 3
                if y >= roof or (block % 3 == 1 and abs(x % (width // 8) - width // 16) < width // 90 and y > roof - height // 6):
                    ground = (38 + noise.next(6), 30 + noise.next(5), 42 + noise.next(6))
                    if y > roof + height // 20 and (x // 6 + y // 9) % 11 == 0:
                        ground = (236, 196, 110)  # a lit window
            elif kind == "trees":
                for cx, cy, r in crowns:
                    dx, dy = x - cx, y - cy
                    if dx * dx + dy * dy * 3 // 2 < r * r and (x * 7 + y * 13 + (x * y) % 17) % 23 > 1:
                        ground = (34 + noise.next(22), 92 + noise.next(34), 30 + noise.next(16))
                        break
                    if abs(dx) < width // 80 and cy < y:
                        ground = (70 + noise.next(8), 52 + noise.next(8), 36 + noise.next(6))  # the trunk
                        break
                house = width * 5 // 8 <= x < width * 7 // 8
                ridge = height // 2 + abs(x - width * 3 // 4) * 2 // 3
                if ground is None and house and y >= ridge:
                    ground = (150 + noise.next(6), 60 + noise.next(6), 48 + noise.next(6)) if y < ridge + height // 12 else (214, 206, 186)
                if ground is None and y >= height * 3 // 4:
                    ground = (60 + noise.next(16), 120 + noise.next(20), 50 + noise.next(12))
            elif kind == "none":
                leaf = (x * 5 + y * 3) % 11 + (x * y) % 7
                ground = (30 + leaf * 4 + noise.next(20), 70 + leaf * 7 + noise.next(28), 20 + leaf * 2 + noise.next(12))
            if ground is None:
                base = sky_colour(kind, y, horizon)
                colour = tuple(base[k] + noise.next(2) for k in range(3))
                sky.append(True)
            else:
                colour = ground
                sky.append(False)
            pixels += bytes(clamp(c) for c in colour)
    return bytes(pixels), sky


def png(width, height, pixels, channels=3):
    """A PNG of 8-bit RGB (3) or RGBA (4) pixels, no filter."""
    stride = width * channels
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    colour = {3: 2, 4: 6}[channels]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
