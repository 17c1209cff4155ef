#pragma once
// Tiny images whose headers lie about their size: what another program could put on the
// clipboard to make a decoder take gigabytes. Each is a real 1x1 image with its declared width
// and height rewritten, so a decoder that reads past the header finds valid data of the wrong size.
#include <cstdint>
#include <string>

namespace vemo::test {

// A 1x1 PNG whose IHDR declares width x height (its checksum made to match).
std::string png_claiming(uint32_t width, uint32_t height);
// A 1x1 JPEG whose frame header declares width x height (at most 65535 each).
std::string jpeg_claiming(uint16_t width, uint16_t height);

// An honest 2x1 PNG: an opaque red pixel, then a half-transparent blue one.
std::string png_2x1();

}  // namespace vemo::test
