// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Forms placed by design coordinates (twips) keep their design as the
// smallest size; a text that needs more room in the user's language widens
// its control, and what stands to the right of it moves along.

class QWidget;

namespace tolvex {

// Widens the direct children of form whose labels, check boxes and buttons
// cannot show their text whole. Controls to the right of a widened one move
// right by as much, controls that span across it widen with it, controls
// centred in the form stay centred, and the form grows to keep its right
// margin (a fixed-size form stays fixed, at the new size).
void fitPlacedTexts(QWidget& form);

} // namespace tolvex
