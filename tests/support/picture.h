// Reads the pictures the hardcopy library writes: PNG files of 8-bit RGB
// (any row filter) and 24-bit Windows bitmaps. Every structural check of
// the file is made (chunk lengths and CRCs, and zlib's own checks of the
// compressed stream and its Adler-32 sum); a file that fails one reads as
// no picture, with the reason.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
    std::string problem;      // empty when the file read correctly

    bool ok() const { return problem.empty() && width > 0; }
    // Red, green and blue of a pixel as 0xRRGGBB.
    uint32_t at(int x, int y) const;
    // How many pixels have the colour; how many are neither white nor grey.
    int count(uint32_t colour) const;
    int colourful() const;
};

Picture ReadPicture(const std::string &path);
