#!/usr/bin/python3
"""Writes windows.txt: reference windows from scipy.signal.get_window in their
periodic forms (Debian python3-scipy), for the window-table tests.

Run once by hand when the cases change:
    /usr/bin/python3 make_window_vectors.py > windows.txt
Each case is a line "<window type number> <size>" followed by one value per line.
"""

import math

from scipy.signal import get_window

# (window type number of the tables, scipy's window)
CASES = [
    (4, "hann"),
    (5, "hamming"),
    (2, "bartlett"),
    (12, "blackmanharris"),
    (15, "nuttall"),
    (9, ("kaiser", 3 * math.pi)),
    (14, ("kaiser", 4 * math.pi)),
    (16, ("kaiser", 5 * math.pi)),
]
SIZES = [16, 256]

for number, window in CASES:
    for size in SIZES:
        print(number, size)
        for value in get_window(window, size, fftbins=True):
            print(repr(float(value)))
