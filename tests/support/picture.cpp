/*
 * Loads a test image into a Picture whose rgb holds three bytes per pixel, rows top to bottom.
 * ReadPicture reads the whole file and picks the PNG reader by its 8-byte signature or the bitmap
 * reader by "BM". The PNG reader takes only 8-bit RGB without interlace, checks every chunk's CRC,
 * joins the IDAT data, inflates it with zlib and undoes each row's filter; the bitmap reader takes
 * only 24-bit uncompressed pixels in either row order. Every failure comes back as a Picture with
 * problem set; at, count and colourful query the decoded pixels.
 */
#include "picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>

namespace {

uint32_t BigEndian(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t LittleEndian(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint32_t Crc(const uint8_t *data, size_t length) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        // CRC-32 with the reflected polynomial, as PNG chunks use.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(f);
    return bytes;
}

Picture Fail(const std::string &why) {
    Picture p;
    p.problem = why;
    return p;
}

Picture ReadPng(const std::vector<uint8_t> &b) {
    Picture p;
    std::vector<uint8_t> zlib;
    // Skips the 8-byte signature that ReadPicture has already matched.
    size_t at = 8;
    bool ended = false;
    while (!ended) {
        // Every chunk has 12 bytes around its data: length, type and CRC. Without an IEND chunk
        // the loop runs into this check.
        if (at + 12 > b.size()) return Fail("truncated chunk");
        const uint32_t length = BigEndian(&b[at]);
        // Written as a subtraction so that a huge length cannot overflow the sum; at + 12 fits by
        // the check above.
        if (length > b.size() - at - 12) return Fail("chunk longer than the file");
        const std::string type(reinterpret_cast<const char *>(&b[at + 4]), 4);
        const uint8_t *data = &b[at + 8];
        // The CRC covers type and data but not the length; chunks of other types are checked and
        // then skipped.
        if (Crc(&b[at + 4], length + 4) != BigEndian(data + length)) return Fail("bad CRC in " + type);
        if (type == "IHDR") {
            if (length != 13) return Fail("IHDR length");
            p.width = static_cast<int>(BigEndian(data));
            p.height = static_cast<int>(BigEndian(data + 4));
            // Bytes 8 to 12 of IHDR: bit depth 8, colour type 2 (RGB), then compression, filter
            // method and interlace, all 0.
            if (data[8] != 8 || data[9] != 2 || data[10] || data[11] || data[12]) return Fail("not 8-bit RGB");
        } else if (type == "IDAT") {
            zlib.insert(zlib.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    // A filter byte, then 3 bytes per pixel: width 4 gives rows of 13 bytes.
    const size_t row = size_t(p.width) * 3 + 1;
    std::vector<uint8_t> raw(row * p.height + 1);  // one byte more: a longer stream shows
    uLongf rawLength = static_cast<uLongf>(raw.size());
    const int inflated = uncompress(raw.data(), &rawLength, zlib.data(), static_cast<uLong>(zlib.size()));
    // Z_BUF_ERROR passes here, because with the spare byte it means the stream holds more than the
    // image needs.
    if (inflated != Z_OK && inflated != Z_BUF_ERROR) return Fail("bad zlib stream (zlib's check failed)");
    if (inflated == Z_BUF_ERROR || rawLength != row * p.height) return Fail("image data size");
    // Undo each row's filter: none, sub, up, average or Paeth.
    std::vector<uint8_t> previous(row - 1, 0);
    for (int y = 0; y < p.height; ++y) {
        const uint8_t filter = raw[y * row];
        uint8_t *line = &raw[y * row + 1];
        if (filter > 4) return Fail("unknown row filter");
        for (size_t i = 0; i + 1 < row; ++i) {
            // left and corner are the same channel one pixel back, 3 bytes earlier, and 0 in the
            // first pixel.
            const int left = i >= 3 ? line[i - 3] : 0, up = previous[i], corner = i >= 3 ? previous[i - 3] : 0;
            int predicted = 0;
            if (filter == 1) predicted = left;
            else if (filter == 2) predicted = up;
            else if (filter == 3) predicted = (left + up) / 2;
            else if (filter == 4) {
                const int base = left + up - corner;
                const int pa = abs(base - left), pb = abs(base - up), pc = abs(base - corner);
                // Ties go to left, then up, then corner.
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            }
            line[i] = static_cast<uint8_t>(line[i] + predicted);
        }
        // The next row predicts from this row as decoded, not as filtered.
        previous.assign(line, line + row - 1);
        p.rgb.insert(p.rgb.end(), line, line + row - 1);
    }
    return p;
}

Picture ReadBmp(const std::vector<uint8_t> &b) {
    // 54 bytes are the 14-byte file header and the 40-byte information header.
    if (b.size() < 54) return Fail("truncated bitmap");
    Picture p;
    // Header offsets: 10 pixel data, 18 width, 22 signed height, 28 bits per pixel, 30
    // compression.
    const uint32_t offset = LittleEndian(&b[10]);
    p.width = static_cast<int>(LittleEndian(&b[18]));
    const int32_t height = static_cast<int32_t>(LittleEndian(&b[22]));
    if (b[28] != 24 || LittleEndian(&b[30]) != 0) return Fail("not a 24-bit uncompressed bitmap");
    p.height = height < 0 ? -height : height;
    // Stored rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, stored in 16.
    const size_t stride = (size_t(p.width) * 3 + 3) & ~size_t(3);
    if (offset + stride * p.height > b.size()) return Fail("pixels past the file");
    for (int y = 0; y < p.height; ++y) {
        // A positive height stores rows bottom first, so output row 0 comes from stored row height
        // - 1.
        const int stored = height < 0 ? y : p.height - 1 - y;
        const uint8_t *src = &b[offset + stride * stored];
        for (int x = 0; x < p.width; ++x) {
            // Pixels are stored blue, green, red and are turned into red, green, blue.
            p.rgb.push_back(src[3 * x + 2]);
            p.rgb.push_back(src[3 * x + 1]);
            p.rgb.push_back(src[3 * x]);
        }
    }
    return p;
}

}  // namespace

uint32_t Picture::at(int x, int y) const {
    // x and y must lie inside width and height; the result is 0xRRGGBB.
    const size_t i = (size_t(y) * width + x) * 3;
    return (uint32_t(rgb[i]) << 16) | (uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
}

int Picture::count(uint32_t colour) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) n += at(x, y) == colour;
    return n;
}

int Picture::colourful() const {
    int n = 0;
    // Counts pixels whose three channels are not all equal, that is, not grey.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) n += !(rgb[i] == rgb[i + 1] && rgb[i + 1] == rgb[i + 2]);
    return n;
}

Picture ReadPicture(const std::string &path) {
    const std::vector<uint8_t> b = ReadFile(path);
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::equal(png, png + 8, b.begin())) return ReadPng(b);
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return ReadBmp(b);
    // An empty file is reported the same way as a missing one.
    return Fail(b.empty() ? "no file " + path : "neither PNG nor bitmap");
}
