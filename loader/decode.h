// decode.h: the two chunks the loader uses, "CMAP" into the VGA palette and
// "BODY" into the mode 13h framebuffer.
#pragma once

// Start of a run: the picture is drawn from its top line.
void startDecode();

// Sends the "CMAP" intensities to the DAC from entry 0 on.
void loadPalette();

// Unpacks the 200 ByteRun1 lines of "BODY" into the framebuffer, top to bottom.
void loadBody();
