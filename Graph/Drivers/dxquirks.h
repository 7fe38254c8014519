// Card quirks: some 3D cards describe their abilities wrongly. A vendor word
// given on the command line installs fix-ups that correct the hardware
// description before the capability check reads it and, for one vendor, the
// texture formats the device reports. Without one nothing is changed.
#pragma once

#include <cstdint>

// Compares the text's beginning with each vendor word ("3DFX", "3DLABS",
// "ATI", "MATROX", "PVR", "RENDITION", "S3", in that order, ignoring case);
// the first match installs that vendor's fix-ups. 1 when something was
// installed; 0 for "3DLABS", for no match, and for "PVR" in the viewer.
std::int32_t select_card_quirks(const char* text);
// The viewer program keeps colour-keyed textures whatever the card.
void set_card_quirks_viewer(bool viewer);
// Removes the fix-up hooks (tests).
void clear_card_quirks();
