#!/usr/bin/env python3
"""Makes the TrueType files the launcher embeds from the published web fonts.

make_fonts.py <archivo variable .woff2> <michroma .woff2> <output folder>

Dear ImGui reads only TrueType/OpenType outlines and only a variable font's default
instance, so Archivo's weight axis is instanced here into two static fonts (400 and 600),
and both families are subset to the glyphs the window draws: Basic Latin, Latin-1 and a
few punctuation and spacing marks.
"""

import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# Basic Latin, Latin-1, and the general punctuation the texts use (dashes, quotes,
# ellipsis, bullet, middle dot is Latin-1, thin and no-break spaces).
UNICODES = (
    list(range(0x20, 0x7F))
    + list(range(0xA0, 0x100))
    + [0x2009, 0x200A, 0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x2039,
       0x2192]
)


def subset_font(font: TTFont) -> None:
    options = subset.Options()
    options.layout_features = ["kern", "liga"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = False
    subsetter = subset.Subsetter(options=options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)


def save_ttf(font: TTFont, path: Path) -> None:
    font.flavor = None
    font.save(str(path))


def main() -> int:
    archivo, michroma, out = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    out.mkdir(parents=True, exist_ok=True)
    for weight in (400, 600):
        font = TTFont(str(archivo))
        static = instancer.instantiateVariableFont(font, {"wght": weight})
        subset_font(static)
        save_ttf(static, out / f"archivo-{weight}.ttf")
    font = TTFont(str(michroma))
    subset_font(font)
    save_ttf(font, out / "michroma.ttf")
    return 0


if __name__ == "__main__":
    sys.exit(main())
