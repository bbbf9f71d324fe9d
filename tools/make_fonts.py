#!/usr/bin/python3
"""Makes the fonts the program ships, from Debian's and npm's packages.

- assets/fonts/NotoSansSC-Subset.ttf: Noto Sans CJK SC (fonts-noto-cjk), cut to
  printable ASCII, common CJK punctuation and every non-ASCII character that
  appears in the program's sources, with TrueType outlines, family "NotoSansSC".
- assets/icons/tabler-icons.ttf and tabler-icons-filled.ttf from
  @tabler/icons-webfont (npm), the filled one renamed "tabler-icons-filled".

Run it again after adding texts that PDFs or scene labels can show; the build
never runs it.  Usage: tools/make_fonts.py [--icons]
"""
import os
import pathlib
import subprocess
import sys
import tempfile

from fontTools.ttLib import TTFont, newTable
from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

ROOT = pathlib.Path(__file__).resolve().parent.parent
CJK_TTC = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
EXTRA = "，。、：；！？（）【】《》「」『』“”‘’…—～·×÷±°℃㎡％＋－＝／‰№←→↑↓√"
# The ideographic space separates the parts of drawing texts; str.isprintable()
# says no to it, so the source scan below never picks it up.
EXTRA += "\u3000"
ICON_VERSION = "3.49.0"


def source_characters():
    chars = set(chr(c) for c in range(0x20, 0x7F))
    chars.update(EXTRA)
    for sub in ("app", "runner"):
        for path in (ROOT / sub).rglob("*"):
            if path.suffix in (".cpp", ".h", ".mm") and path.is_file():
                for ch in path.read_text(encoding="utf-8"):
                    if ord(ch) > 0x7F and ch.isprintable():
                        chars.add(ch)
    return chars


def open_sc():
    for index in range(10):
        font = TTFont(CJK_TTC, fontNumber=index, lazy=False)
        if font["name"].getDebugName(1) == "Noto Sans CJK SC":
            return font
    raise SystemExit("Noto Sans CJK SC not found in " + CJK_TTC)


def to_truetype(font):
    # Quadratic outlines: QRawFont and PDF CIDFontType2 want a glyf table.
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    glyf = font["glyf"] = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = glyphs
    font["loca"] = newTable("loca")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for attr in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                 "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                 "maxComponentElements"):
        setattr(maxp, attr, 0)
    maxp.maxZones = 1
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font["head"].indexToLocFormat = 0
    font["head"].glyphDataFormat = 0
    font.sfntVersion = "\x00\x01\x00\x00"
    for glyph in glyphs.values():
        glyph.recalcBounds(glyf)


def rename(font, family, full=None):
    full = full or family
    for record in font["name"].names:
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID in (4,):
            record.string = full
        elif record.nameID == 6:
            record.string = full.replace(" ", "-")
        elif record.nameID in (3,):
            record.string = full + "-Regular"


def make_cjk():
    font = open_sc()
    chars = source_characters()
    options = subset.Options()
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = False
    options.desubroutinize = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in chars])
    subsetter.subset(font)
    to_truetype(font)
    rename(font, "NotoSansSC", "NotoSansSC")
    out = ROOT / "assets/fonts/NotoSansSC-Subset.ttf"
    font.save(out)
    print(f"{out}: {len(chars)} characters")


def make_icons():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["npm", "pack", f"@tabler/icons-webfont@{ICON_VERSION}"], cwd=tmp, check=True,
                       stdout=subprocess.DEVNULL)
        tgz = next(pathlib.Path(tmp).glob("*.tgz"))
        subprocess.run(["tar", "xzf", str(tgz), "-C", tmp], check=True)
        pkg = pathlib.Path(tmp) / "package"
        outline = TTFont(pkg / "dist/fonts/tabler-icons.ttf")
        outline.save(ROOT / "assets/icons/tabler-icons.ttf")
        filled = TTFont(pkg / "dist/fonts/tabler-icons-filled.ttf")
        rename(filled, "tabler-icons-filled")
        filled.save(ROOT / "assets/icons/tabler-icons-filled.ttf")
        (ROOT / "assets/icons/LICENSE-tabler-icons.txt").write_text((pkg / "LICENSE").read_text())


if __name__ == "__main__":
    make_cjk()
    if "--icons" in sys.argv:
        make_icons()
