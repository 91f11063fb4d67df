// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's resize arithmetic, in twips. The design measured the
// window from its outer edge (frame, caption and menu bar included) at
// 5790 twips high; the offsets below keep the controls where the design put
// them at that size.

namespace tolvex {

struct ResizeLayout
{
    int treeWidth = 2055;
    int treeHeight = 3255;
    int listWidth = 5655;
    int listHeight = 3255;
    int text1Top = 4080;
    int text1Width = 7815;

    bool operator==(const ResizeLayout&) const = default;
};

// What the frame, caption and menu bar add to the client area in the design.
constexpr int DESIGN_FRAME_WIDTH_TWIPS = 195;
constexpr int DESIGN_FRAME_HEIGHT_TWIPS = 690;

// New sizes for an outer size of W x H twips. A dimension of 3000 twips or
// less keeps its current sizes, so a minimized window changes nothing.
constexpr ResizeLayout computeResize(int W, int H, ResizeLayout current)
{
    if (W > 3000) {
        current.listWidth = W - current.treeWidth - 300;
        current.text1Width = W - 200;
    }
    if (H > 3000) {
        current.text1Top = H - 5790 + 4080;
        current.listHeight = H - 5790 + 3255;
        current.treeHeight = H - 5790 + 3255;
    }
    return current;
}

} // namespace tolvex
