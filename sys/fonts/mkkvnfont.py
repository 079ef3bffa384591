#!/usr/bin/env python3
"""Makes kvnfont.fon, the fixed-pitch faces of kvnview-win, from the standard
fixed fonts of the X distribution (the same fonts that fonts.alias names for
the X display).

    mkkvnfont.py OUT.fon [FONTDIR]

FONTDIR holds the PCF fonts (default /usr/share/fonts/X11/misc).  FontForge
(the fontforge-nox package) turns each into BDF; this script lays the glyphs
into Windows raster fonts (FNT 2.0) and wraps them in a font resource file
(an NE module with one FONT resource per face and size).

Faces: kvnsys, kvncod, kvnhll with their bold forms kvnsysb, kvncodb,
kvnhllb at the 8 x 16 and 7 x 13 cells; kvnssys, kvnsys and kvncod (with
kvncodb) at 6 x 9, the small cell and the code fonts of the control
pictures.  The bold
forms are made by widening every stroke one pixel to the right inside the
cell where the X distribution has no bold font of the cell.  The code faces
carry at 0xB0-0xBF the sixteen hex digits in the lower half of the cell: the
painter draws a byte's two nibbles from them, the high one shifted up.
"""
import os
import struct
import subprocess
import sys
import tempfile

MISC = "/usr/share/fonts/X11/misc"

# (cell width, cell height, regular PCF, bold PCF or None, faces)
SIZES = [
    (8, 16, "8x16.pcf.gz", None, ["kvnsys", "kvncod", "kvnhll"]),
    (7, 13, "7x13.pcf.gz", "7x13B.pcf.gz", ["kvnsys", "kvncod", "kvnhll"]),
    (6, 9, "6x9.pcf.gz", None, ["kvnssys", "kvnsys", "kvncod"]),
]
DIGITS = "6x9.pcf.gz"  # the small hex digits of the code faces


def to_bdf(pcf, workdir):
    """The BDF form of a PCF font, ISO 8859-1 encoded, through FontForge."""
    out = os.path.join(workdir, os.path.basename(pcf).split(".")[0] + ".bdf")
    script = 'Open($1); Reencode("iso8859-1"); Generate($2, "bdf")'
    subprocess.run(["fontforge", "-quiet", "-lang=ff", "-c", script, pcf, out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    made = [f for f in os.listdir(workdir) if f.startswith(os.path.basename(out)[:-4] + "-") and f.endswith(".bdf")]
    if not made:
        raise SystemExit("fontforge made no BDF of " + pcf)
    return os.path.join(workdir, made[0])


def read_bdf(path):
    """Font ascent and the glyphs: code -> (bbx w, h, xoff, yoff, rows as ints, row width in bits)."""
    glyphs = {}
    ascent = None
    box = None
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if not words:
            i += 1
            continue
        if words[0] == "FONTBOUNDINGBOX":
            box = [int(v) for v in words[1:5]]
        elif words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words[0] == "STARTCHAR":
            code, bbx, rows = -1, None, []
            i += 1
            while lines[i].split()[0] != "BITMAP":
                w = lines[i].split()
                if w[0] == "ENCODING":
                    code = int(w[1])
                elif w[0] == "BBX":
                    bbx = [int(v) for v in w[1:5]]
                i += 1
            i += 1
            while lines[i].strip() != "ENDCHAR":
                rows.append(lines[i].strip())
                i += 1
            if 0 <= code < 256 and bbx:
                bits = len(rows[0]) * 4 if rows else 8
                glyphs[code] = (bbx, [int(r, 16) for r in rows], bits)
        i += 1
    if ascent is None:
        ascent = box[1] + box[3]
    return ascent, glyphs


def cell_rows(glyph, width, height, ascent):
    """The glyph as `height` rows of `width` pixels (bit width-1 the leftmost)."""
    (w, h, xoff, yoff), rows, bits = glyph
    cell = [0] * height
    top = ascent - (yoff + h)
    for r, value in enumerate(rows):
        y = top + r
        if not 0 <= y < height:
            continue
        line = 0
        for x in range(w):
            if value >> (bits - 1 - x) & 1:
                cx = x + xoff
                if 0 <= cx < width:
                    line |= 1 << (width - 1 - cx)
        cell[y] = line
    return cell


def embolden(rows, width):
    mask = (1 << width) - 1
    return [(r | r >> 1) & mask for r in rows]


def hex_digits(width, height, digit_font):
    """Glyphs 0xB0-0xBF: the digit n in the lower half of the cell."""
    ascent, glyphs = digit_font
    out = {}
    for n, ch in enumerate("0123456789ABCDEF"):
        small = cell_rows(glyphs[ord(ch)], width, 9, ascent) if ord(ch) in glyphs else [0] * 9
        rows = [0] * height
        # The digit's rows from its top line to its base line (7 of the 9).
        start = height // 2
        for r in range(7):
            if start + r < height:
                rows[start + r] = small[r + 1] if r + 1 < 9 else 0
        out[0xB0 + n] = rows
    return out


def fnt(face, width, height, ascent, cells, bold):
    """A Windows raster font, version 2.0, of 256 cells of one width."""
    first, last = 0, 255
    count = last - first + 1
    header_size = 118
    table_size = (count + 1) * 4
    bytes_per_glyph = ((width + 7) // 8) * height
    bits_offset = header_size + table_size
    face_offset = bits_offset + (count + 1) * bytes_per_glyph
    size = face_offset + len(face) + 1
    columns = (width + 7) // 8
    table = b""
    bitmaps = b""
    for code in list(range(first, last + 1)) + [None]:
        rows = cells.get(code, [0] * height) if code is not None else [0] * height
        table += struct.pack("<HH", width, bits_offset + len(bitmaps))
        for c in range(columns):
            for r in rows:
                wide = r << (columns * 8 - width)
                bitmaps += bytes([(wide >> ((columns - 1 - c) * 8)) & 0xFF])
    copyright = b"kvnview fixed faces, made from the X fixed fonts".ljust(60, b"\0")
    header = struct.pack(
        "<HI60sHHHHHHHBBBHBHHBHHBBBBHIIIIB",
        0x200, size, copyright, 0, height * 72 // 96, 96, 96, ascent, 0, 0, 0, 0, 0,
        700 if bold else 400, 0, width, height, 0x30, width, width, first, last, ord("?") - first,
        ord(" ") - first, ((width * count + 15) // 16) * 2, 0, face_offset, 0, bits_offset, 0)
    assert len(header) == header_size
    data = header + table + bitmaps + face.encode("ascii") + b"\0"
    assert len(data) == size
    return data


def fon(fonts, module="KVNFONT"):
    """A font resource file: an NE module holding the fonts as FONT resources."""
    shift = 4
    align = 1 << shift
    ne_at = 0x80
    mz = bytearray(ne_at)
    mz[0:2] = b"MZ"
    struct.pack_into("<I", mz, 0x3C, ne_at)

    def pascal(text):
        return bytes([len(text)]) + text.encode("ascii")

    # The font directory: each font's header up to its bits and its names.
    fontdir = struct.pack("<H", len(fonts))
    for n, (face, data) in enumerate(fonts, 1):
        fontdir += struct.pack("<H", n) + data[:113] + b"\0" + face.encode("ascii") + b"\0"

    resources = struct.pack("<H", shift)
    entries = [(0x8007, [fontdir]), (0x8008, [d for _, d in fonts])]
    resource_table_size = 2 + sum(8 + 12 * len(items) for _, items in entries) + 2 + 1
    resident = pascal(module) + struct.pack("<H", 0) + b"\0"
    nonresident = pascal("FONTRES 100,96,96 : kvnview fixed faces") + struct.pack("<H", 0) + b"\0"
    header_size = 0x40
    rsrc_rel = header_size
    resident_rel = rsrc_rel + resource_table_size
    modref_rel = resident_rel + len(resident)
    imported_rel = modref_rel
    entry_rel = imported_rel + 1  # one empty byte of imported names
    entry_table = b"\0\0"
    nonresident_at = ne_at + entry_rel + len(entry_table)
    data_at = nonresident_at + len(nonresident)
    data_at = (data_at + align - 1) // align * align

    blobs = b""
    for type_id, items in entries:
        resources += struct.pack("<HHI", type_id, len(items), 0)
        for n, item in enumerate(items, 1):
            offset = data_at + len(blobs)
            length = (len(item) + align - 1) // align
            resources += struct.pack("<HHHHI", offset >> shift, length, 0x1C30, 0x8000 | n, 0)
            blobs += item + b"\0" * (length * align - len(item))
    resources += struct.pack("<H", 0) + b"\0"
    assert len(resources) == resource_table_size

    ne = struct.pack(
        "<2sBBHHIHHHHIIHHHHHHHIHHHBBHHHH",
        b"NE", 5, 10, entry_rel, len(entry_table), 0, 0x8300, 0, 0, 0, 0, 0, 0, 0, len(nonresident),
        header_size, rsrc_rel, resident_rel, modref_rel, imported_rel, nonresident_at, 0, shift, 0, 2, 0, 0, 0,
        0x300)
    ne = ne[:header_size] if len(ne) >= header_size else ne + b"\0" * (header_size - len(ne))
    out = bytes(mz) + ne + resources + resident + b"\0" + entry_table + nonresident
    out += b"\0" * (data_at - len(out))
    return out + blobs


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    target = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) > 2 else MISC
    fonts = []
    with tempfile.TemporaryDirectory() as work:
        digit_font = read_bdf(to_bdf(os.path.join(source, DIGITS), work))
        for width, height, regular, bold, faces in SIZES:
            ascent, glyphs = read_bdf(to_bdf(os.path.join(source, regular), work))
            plain = {c: cell_rows(g, width, height, ascent) for c, g in glyphs.items()}
            if bold:
                bold_ascent, bold_glyphs = read_bdf(to_bdf(os.path.join(source, bold), work))
                heavy = {c: cell_rows(g, width, height, bold_ascent) for c, g in bold_glyphs.items()}
            else:
                heavy = {c: embolden(r, width) for c, r in plain.items()}
            digits = hex_digits(width, height, digit_font)
            for face in faces:
                bolds = face != "kvnssys" and (height > 9 or face == "kvncod")
                forms = [(face, plain, False)] + ([(face + "b", heavy, True)] if bolds else [])
                for name, cells, is_bold in forms:
                    cells = dict(cells)
                    if name.startswith("kvncod"):
                        cells.update(digits)
                    fonts.append((name, fnt(name, width, height, ascent, cells, is_bold)))
    with open(target, "wb") as f:
        f.write(fon(fonts))


if __name__ == "__main__":
    main()
