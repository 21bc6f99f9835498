"""The focus ring measured from a program's screenshots: a control shot once without the focus
and once with it, the pixels that changed are its focus indicator, and their colour in each
shot gives the contrast ratio (WCAG 2 relative luminance) of the ring against what lay there
before, which is what lies around it."""

from collections import Counter

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

# Rings may be drawn this far outside the control's own box.
OUTSIDE = 6
# A pixel counts as changed by the focus above this contrast of its two colours; the
# focused control's own state layer (a faint tint of its fill) stays below it.
CHANGED = 1.5
# Enough contrast for a focus indicator (WCAG 2 non-text contrast).
ENOUGH = 3.0
# The share of the control's longest side that the indicator must cover at that contrast.
LINE = 0.9


def luminance(rgb):
    def channel(value):
        c = value / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (channel(v) for v in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Picture:
    def __init__(self, path):
        self.pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        self.width = self.pixbuf.get_width()
        self.height = self.pixbuf.get_height()
        self.stride = self.pixbuf.get_rowstride()
        self.channels = self.pixbuf.get_n_channels()
        self.data = self.pixbuf.get_pixels()

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        return tuple(self.data[i:i + 3])


def inside(x, y, box, margin=0):
    bx, by, bw, bh = box
    return bx - margin <= x < bx + bw + margin and by - margin <= y < by + bh + margin


def measure(unfocused_path, focused_path, box, other=None):
    """The focus indicator of the control at `box` ([x, y, width, height] on the display),
    from a shot where `other` (the box of the control then focused, or None) had the focus
    and one where the control has it. Answers {ring, around, ratio, pixels, strong, needed}:
    the commonest colour of the changed pixels in each shot, their contrast ratio, how many
    pixels changed, how many of them changed by at least 3:1, and how many that must be: a
    line along most of the control's longest side (a text field's underline is one; rounded
    ends make it shorter than the side)."""
    before, after = Picture(unfocused_path), Picture(focused_path)
    x0, y0, w, h = box
    # A control inside the other one (a row's own buttons): the other's ring lies around both.
    if other is not None and inside(x0, y0, other) and inside(x0 + w - 1, y0 + h - 1, other):
        other = None
    rings, arounds = Counter(), Counter()
    changed = strong = 0
    for y in range(max(0, y0 - OUTSIDE), min(after.height, y0 + h + OUTSIDE)):
        for x in range(max(0, x0 - OUTSIDE), min(after.width, x0 + w + OUTSIDE)):
            # The other control's own ring lies within its box or just outside it.
            if other is not None and inside(x, y, other, OUTSIDE):
                continue
            f, u = after.at(x, y), before.at(x, y)
            if f == u:
                continue
            ratio = contrast(f, u)
            if ratio < CHANGED:
                continue
            changed += 1
            strong += ratio >= ENOUGH
            rings[f] += 1
            arounds[u] += 1
    if not changed:
        return {"ring": None, "around": None, "ratio": 0.0, "pixels": 0, "strong": 0,
                "needed": int(LINE * max(w, h))}
    ring, around = rings.most_common(1)[0][0], arounds.most_common(1)[0][0]
    return {"ring": "#%02x%02x%02x" % ring, "around": "#%02x%02x%02x" % around,
            "ratio": round(contrast(ring, around), 2), "pixels": changed, "strong": strong,
            "needed": int(LINE * max(w, h))}
