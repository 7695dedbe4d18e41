#!/usr/bin/env python3
"""Writes the two small pictures that cost a decoder far more than their size.

  progressive_8192_rst.jpg  8192 x 8192 grey, progressive, with an RST0 marker
                            (FF D0, which has no length) between the start of
                            the file and the frame header. Decoding it holds
                            the RGBA picture and every DCT coefficient.
  gif_frame_past_screen.gif.gz
                            a GIF with a 1 x 1 logical screen and one
                            65535 x 65535 frame of one colour, gzip-compressed
                            (the LZW stream itself is about 1.6 MB).

Run from this folder: python3 make_decoder_bombs.py
"""
import gzip
import struct

SIDE = 8192
CYCLE_PADDING_CLEARS = 5  # 45025 + 5 x 3 bits: 5630 bytes a cycle


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def progressive_jpeg():
    out = bytearray(b"\xFF\xD8")  # SOI
    out += b"\xFF\xD0"  # RST0: no length, skipped by the decoder
    out += segment(0xDB, bytes([0]) + bytes([1] * 64))  # DQT: table 0, all ones
    # SOF2: 8-bit, SIDE x SIDE, one component (id 1, 1x1, table 0).
    out += segment(0xC2, struct.pack(">BHHB", 8, SIDE, SIDE, 1) + bytes([1, 0x11, 0]))
    # DHT: DC table 0 holding the single category 0 as the one-bit code "0".
    out += segment(0xC4, bytes([0x00]) + bytes([1] + [0] * 15) + bytes([0]))
    # SOS: the DC scan (Ss 0, Se 0, Ah 0, Al 0) of component 1 with DC table 0.
    out += segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0]))
    blocks = (SIDE // 8) * (SIDE // 8)
    out += bytes(blocks // 8)  # one zero bit a block: every DC difference is 0
    out += b"\xFF\xD9"  # EOI; the AC coefficients are never sent and stay 0
    return bytes(out)


def lzw_one_colour(pixels):
    """LZW codes (minimum code size 2) for `pixels` pixels of colour 0.

    After the first code each code names the entry it defines itself (the
    previous run and one more pixel), so the runs grow by one pixel a code;
    a clear code restarts the table before it fills (codes of at most 12 bits).
    Each restart adds a few more clear codes of 3 bits, so that every cycle
    is a whole number of bytes: the cycles are then byte-identical and the
    stream gzips to almost nothing."""
    clear, end = 4, 5
    data = bytearray()
    acc = 0
    filled = 0
    width = 3
    next_code = 6
    length = 0  # pixels of the last code since the clear (0: none yet)

    def put(code):
        nonlocal acc, filled
        acc |= code << filled
        filled += width
        while filled >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            filled -= 8

    put(clear)
    left = pixels
    while left > 0:
        if length == 0 or left < length + 1:
            take, code = 1, 0
        else:
            take, code = length + 1, next_code
        put(code)
        left -= take
        if length != 0:
            next_code += 1
            if next_code == (1 << width) and width < 12:
                width += 1
        length = take
        if next_code >= 4093:
            put(clear)
            width, next_code, length = 3, 6, 0
            for _ in range(CYCLE_PADDING_CLEARS):
                put(clear)
    put(end)
    if filled:
        data.append(acc & 0xFF)
    return bytes(data)


def gif_frame_past_screen():
    frame = 65535
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", 1, 1, 0x81, 0, 0)  # 1 x 1 screen, 4-colour table
    out += bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0])
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, frame, frame, 0)
    out += bytes([2])  # LZW minimum code size
    data = lzw_one_colour(frame * frame)
    for i in range(0, len(data), 255):
        block = data[i : i + 255]
        out += bytes([len(block)]) + block
    out += b"\x00\x3B"
    return bytes(out)


if __name__ == "__main__":
    with open("progressive_8192_rst.jpg", "wb") as f:
        f.write(progressive_jpeg())
    with open("gif_frame_past_screen.gif.gz", "wb") as f:
        f.write(gzip.compress(gif_frame_past_screen(), 9, mtime=0))
