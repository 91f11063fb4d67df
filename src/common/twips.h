// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window places and sizes are designed in twips: 1440 per inch, 15 per
// device-independent pixel at 96 DPI.

namespace tolvex {

constexpr int TWIPS_PER_PIXEL = 15;

constexpr int twipsToPixels(int twips)
{
    return (twips + (twips >= 0 ? TWIPS_PER_PIXEL / 2 : -TWIPS_PER_PIXEL / 2)) / TWIPS_PER_PIXEL;
}

constexpr int pixelsToTwips(int pixels)
{
    return pixels * TWIPS_PER_PIXEL;
}

} // namespace tolvex
