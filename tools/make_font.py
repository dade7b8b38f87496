#!/usr/bin/env python3
"""Converts two Linux console fonts into the character generators of the virtual PC.

The EGA and text-mode font (8 x 14) is Terminus Bold, taken from the PSF builds that
Debian's console-setup-linux package installs in /usr/share/consolefonts. Each of those
files holds the glyphs of one code set, so several are read and merged. Their Unicode
tables list, after each glyph's own character, look-alike characters that the glyph
stands in for (a single-line cross for a double-line one, a registered sign for a shade
block); only a glyph's own character is taken from them, so that a character the font
does not draw stays blank instead of showing a wrong substitute.

The CGA font (8 x 8) is CAG 8x8 by Andrey Chernomyrdin from Debian's console-cyrillic
package. Its table lists only genuine characters, all of which are used. It draws Latin
without accents, Cyrillic, the box drawing and the PC symbols, but none of code page
437's accented letters, Greek letters, currency signs and a few others; each of those
codes is drawn with the closest glyph the font has instead (STAND_INS), so that all 256
codes show something: the base letter of an accented one, the Cyrillic letter that looks
the same as a Greek one, and so on. The script lists them when it runs.

Each of the 256 character codes is looked up by its code page 437 character through the
fonts' Unicode tables. The output is src/pc/font_data.inc, which the build uses; this
script is needed only to make that file again.

Usage: tools/make_font.py [--terminus-dir DIR] [--cag FILE] [--output FILE]
"""

import argparse
import gzip
import os
import struct
import sys

TERMINUS_FILES = [
    "Lat15-TerminusBold14.psf.gz",
    "Uni2-TerminusBold14.psf.gz",
    "FullGreek-TerminusBold14.psf.gz",
    "Uni3-TerminusBold14.psf.gz",
    "Vietnamese-TerminusBold14.psf.gz",
    "FullCyrAsia-TerminusBold14.psf.gz",
]
DEFAULT_TERMINUS_DIR = "/usr/share/consolefonts"
DEFAULT_CAG = "/usr/share/console-cyrillic/CAG-8x8.psf"

# Code page 437 below 20h and at 7Fh, where the character generator draws symbols
# instead of control characters. Code 0 is blank.
CP437_LOW = (
    [None, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
     0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6,
     0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2,
     0x25BC])
CP437_DEL = 0x2302

# Characters that fonts commonly draw under a neighbouring code point, tried in order
# when a font has no glyph of its own for the code page 437 character.
ALTERNATES = {
    0x25BA: [0x25B6],          # black right-pointing pointer / triangle
    0x25C4: [0x25C0],          # black left-pointing pointer / triangle
    0x221F: [0x2319],          # right angle / turned not sign
    0x00DF: [0x03B2],          # sharp s / beta
    0x00B5: [0x03BC],          # micro sign / mu
    0x03A9: [0x2126],          # omega / ohm sign
    0x03B5: [0x2208],          # epsilon / element of
    0x03C6: [0x03D5, 0x2205],  # phi / phi symbol / empty set
    0x2219: [0x00B7],          # bullet operator / middle dot
    0x266B: [0x266C],          # beamed eighth notes / beamed sixteenth notes
}


# For the 8 x 8 font: the character whose glyph stands in for a code page 437 character
# that the font does not draw, the closest look-alike it has.
STAND_INS = {
    0x2302: 0x25B2,  # house: black up-pointing triangle
    0x00C7: ord("C"), 0x00FC: ord("u"), 0x00E9: ord("e"), 0x00E2: ord("a"),
    0x00E4: ord("a"), 0x00E0: ord("a"), 0x00E5: ord("a"), 0x00E7: ord("c"),
    0x00EA: ord("e"), 0x00EB: 0x0451,  # e diaeresis: Cyrillic io, the same letter
    0x00E8: ord("e"), 0x00EF: ord("i"), 0x00EE: ord("i"), 0x00EC: ord("i"),
    0x00C4: ord("A"), 0x00C5: ord("A"), 0x00C9: ord("E"), 0x00E6: ord("a"),
    0x00C6: ord("A"), 0x00F4: ord("o"), 0x00F6: ord("o"), 0x00F2: ord("o"),
    0x00FB: ord("u"), 0x00F9: ord("u"), 0x00FF: ord("y"), 0x00D6: ord("O"),
    0x00DC: ord("U"), 0x00A2: ord("c"), 0x00A3: ord("L"), 0x00A5: ord("Y"),
    0x20A7: ord("P"), 0x0192: ord("f"), 0x00E1: ord("a"), 0x00ED: ord("i"),
    0x00F3: ord("o"), 0x00FA: ord("u"), 0x00F1: ord("n"), 0x00D1: ord("N"),
    0x00AA: ord("a"), 0x00BA: ord("o"), 0x00BF: ord("?"),
    0x2310: 0x250C,  # reversed not sign: box corner down and right
    0x00AC: 0x2510,  # not sign: box corner down and left
    0x00BD: ord("/"), 0x00BC: ord("/"), 0x00A1: ord("!"),
    0x00AB: ord("<"), 0x00BB: ord(">"),
    0x03B1: ord("a"), 0x00DF: ord("B"),
    0x0393: 0x0413,  # capital gamma: Cyrillic capital ghe
    0x03C0: 0x043F,  # pi: Cyrillic pe
    0x03A3: ord("E"), 0x03C3: ord("o"), 0x00B5: ord("u"),
    0x03C4: 0x0442,  # tau: Cyrillic te
    0x03A6: 0x0424,  # capital phi: Cyrillic capital ef
    0x0398: ord("O"), 0x03A9: ord("O"),
    0x03B4: 0x0431,  # delta: Cyrillic be
    0x221E: ord("8"),
    0x03C6: 0x0444,  # phi: Cyrillic ef
    0x03B5: ord("e"),
    0x2229: 0x043F,  # intersection: Cyrillic pe
}


def cp437_unicode(code):
    """The Unicode character that the code page 437 character generator draws."""
    if code < 0x20:
        return CP437_LOW[code]
    if code == 0x7F:
        return CP437_DEL
    if code == 0xFF:  # no-break space
        return None
    return ord(bytes([code]).decode("cp437"))


class PsfFont:
    """A PSF 1 or PSF 2 console font with its Unicode table, 8 pixels wide."""

    def __init__(self, path):
        data = open(path, "rb").read()
        if path.endswith(".gz"):
            data = gzip.decompress(data)
        self.path = path
        if data[:2] == b"\x36\x04":
            mode, self.height = data[2], data[3]
            count = 512 if mode & 1 else 256
            header, bytes_per_glyph = 4, self.height
            width = 8
            has_table = bool(mode & 6)
        else:
            (magic, _version, header, flags, count, bytes_per_glyph, self.height,
             width) = struct.unpack_from("<8I", data, 0)
            if magic != 0x864AB572:
                raise ValueError(f"{path}: not a PSF font")
            has_table = bool(flags & 1)
        if width != 8 or bytes_per_glyph != self.height:
            raise ValueError(f"{path}: glyphs are not 8 pixels wide")
        if not has_table:
            raise ValueError(f"{path}: no Unicode table")
        self.glyphs = [data[header + i * bytes_per_glyph:header + (i + 1) * bytes_per_glyph]
                       for i in range(count)]
        self.lists = self._read_table(data, header + count * bytes_per_glyph, count,
                                      psf1=data[:2] == b"\x36\x04")

    @staticmethod
    def _read_table(data, position, count, psf1):
        """For each glyph, the list of single characters it stands for, in table order.

        Sequences of combining characters (after FFFEh in PSF 1, FEh in PSF 2) are
        skipped: code page 437 has no use for them."""
        lists = []
        for _ in range(count):
            chars = []
            in_sequence = False
            while True:
                if psf1:
                    value = struct.unpack_from("<H", data, position)[0]
                    position += 2
                    if value == 0xFFFF:
                        break
                    if value == 0xFFFE:
                        in_sequence = True
                        continue
                else:
                    lead = data[position]
                    if lead == 0xFF:
                        position += 1
                        break
                    if lead == 0xFE:
                        in_sequence = True
                        position += 1
                        continue
                    length = 1 if lead < 0x80 else 2 if lead < 0xE0 else 3 if lead < 0xF0 else 4
                    value = ord(data[position:position + length].decode("utf-8"))
                    position += length
                if not in_sequence:
                    chars.append(value)
            lists.append(chars)
        return lists

    def lookup(self, char, own_only):
        """The glyph drawn for char, or None. With own_only a glyph counts only for the
        first character of its list, its own."""
        for index, chars in enumerate(self.lists):
            if (chars[:1] if own_only else chars).count(char):
                return self.glyphs[index]
        return None


def build(fonts, own_only, height, stand_ins=None):
    """The 256 glyphs of the code page, the codes that stayed blank, and the codes drawn
    with a stand-in."""
    blank = bytes(height)
    glyphs, missing, stood_in = [], [], []
    for code in range(256):
        char = cp437_unicode(code)
        glyph = None
        if char is not None:
            candidates = [char] + ALTERNATES.get(char, [])
            if stand_ins and char in stand_ins:
                candidates.append(stand_ins[char])
            for candidate in candidates:
                for font in fonts:
                    glyph = font.lookup(candidate, own_only)
                    if glyph is not None:
                        break
                if glyph is not None:
                    break
            if glyph is None and char != 0x20:
                missing.append(code)
            elif glyph is not None and candidate == (stand_ins or {}).get(char):
                stood_in.append(code)
        glyphs.append(glyph if glyph is not None else blank)
    return glyphs, missing, stood_in


def describe(code):
    char = cp437_unicode(code)
    if char is None or char == 0x20:
        return f"{code:02X}h blank"
    return f"{code:02X}h U+{char:04X}"


def emit_table(out, name, glyphs, height):
    out.write(f"constexpr uint8_t {name}[256][{height}] = {{\n")
    for code, glyph in enumerate(glyphs):
        rows = ", ".join(f"0x{row:02x}" for row in glyph)
        out.write(f"    {{{rows}}},  // {describe(code)}\n")
    out.write("};\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--terminus-dir", default=DEFAULT_TERMINUS_DIR)
    parser.add_argument("--cag", default=DEFAULT_CAG)
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--output",
                        default=os.path.join(here, "..", "src", "pc", "font_data.inc"))
    args = parser.parse_args()

    terminus = [PsfFont(os.path.join(args.terminus_dir, name)) for name in TERMINUS_FILES]
    cag = PsfFont(args.cag)
    if any(font.height != 14 for font in terminus) or cag.height != 8:
        sys.exit("unexpected glyph heights")

    glyphs14, missing14, _ = build(terminus, own_only=True, height=14)
    glyphs8, missing8, stood_in8 = build([cag], own_only=False, height=8, stand_ins=STAND_INS)

    with open(args.output, "w", encoding="ascii") as out:
        out.write("// Generated by tools/make_font.py; do not edit.\n")
        out.write("//\n")
        out.write("// 8 x 14: converted from Terminus Font (bold, 14 rows), Copyright (c) 2010\n")
        out.write("// Dimitar Toshkov Zhekov, under the SIL Open Font License 1.1; see\n")
        out.write("// third_party/fonts/OFL.txt.\n")
        out.write("// 8 x 8: converted from CAG 8x8 by Andrey Chernomyrdin, public domain; the\n")
        out.write("// codes it has no glyph for are drawn with the closest one it has.\n")
        out.write("// Rows top to bottom, leftmost pixel in the most significant bit, indexed by\n")
        out.write("// the code page 437 character code.\n\n")
        emit_table(out, "kGlyphs8x14", glyphs14, 14)
        out.write("\n")
        emit_table(out, "kGlyphs8x8", glyphs8, 8)

    for label, missing in (("8x14", missing14), ("8x8", missing8)):
        names = " ".join(describe(code) for code in missing) or "none"
        print(f"{label}: {len(missing)} codes blank: {names}")
    names = " ".join(f"{describe(code)} as U+{STAND_INS[cp437_unicode(code)]:04X}"
                     for code in stood_in8)
    print(f"8x8: {len(stood_in8)} codes drawn with a stand-in: {names}")


if __name__ == "__main__":
    main()
