// hardcopy_plv: the host hardcopy library. A figure is drawn by the
// plotting library into a bitmap in memory (no screen needed) and written
// as a PNG or a Windows bitmap.
#define HARDCOPY_PLV_BUILD
#include "hardcopy_plv.h"

#include "ka.h"
#include "pf_plv.h"

#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// A picture in memory: rows top to bottom, 3 bytes a pixel in the order
// blue, green, red, each row padded to a multiple of 4 bytes (the layout of
// a 24-bit device-independent bitmap).
struct Picture {
    int width;
    int height;
    int stride;
    uint8_t *pixels;  // malloc'd
};

// Draws the figure into a new picture; false when the figure is unknown or
// the bitmap cannot be made (nothing is then left allocated).
bool Render(double figure, int width, int height, Picture *picture) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool drawn = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        drawn = pfDrawFigure(figure, dc, width, height) != 0;
        GdiFlush();
        SelectObject(dc, old);
    }
    picture->width = width;
    picture->height = height;
    picture->stride = (width * 3 + 3) & ~3;
    picture->pixels = nullptr;
    if (drawn) {
        const size_t bytes = static_cast<size_t>(picture->stride) * height;
        picture->pixels = static_cast<uint8_t *>(malloc(bytes));
        if (picture->pixels) memcpy(picture->pixels, bits, bytes);
    }
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return picture->pixels != nullptr;
}

// ---- PNG ----

uint32_t crcTable[256];

void MakeCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

uint32_t Crc(uint32_t crc, const uint8_t *data, size_t length) {
    for (size_t i = 0; i < length; ++i) crc = crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void PutBigEndian(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

bool WriteChunk(FILE *file, const char *type, const uint8_t *data, uint32_t length) {
    uint8_t head[8];
    PutBigEndian(head, length);
    memcpy(head + 4, type, 4);
    uint32_t crc = Crc(0xFFFFFFFFu, head + 4, 4);
    crc = Crc(crc, data, length) ^ 0xFFFFFFFFu;
    uint8_t tail[4];
    PutBigEndian(tail, crc);
    return fwrite(head, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length) &&
           fwrite(tail, 1, 4, file) == 4;
}

// The image data as a zlib stream of stored (uncompressed) deflate blocks:
// every PNG reader takes it, and it needs no compressor.
uint8_t *ZlibStored(const Picture &p, uint32_t *length) {
    const size_t rowBytes = static_cast<size_t>(p.width) * 3 + 1;  // filter byte 0, then RGB
    const size_t raw = rowBytes * p.height;
    const size_t blocks = (raw + 65534) / 65535;
    uint8_t *out = static_cast<uint8_t *>(malloc(2 + raw + blocks * 5 + 4));
    if (!out) return nullptr;
    uint8_t *row = static_cast<uint8_t *>(malloc(rowBytes));
    if (!row) {
        free(out);
        return nullptr;
    }
    size_t at = 0;
    out[at++] = 0x78;
    out[at++] = 0x01;
    uint32_t a = 1, b = 0;
    size_t done = 0, inBlock = 0;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t *src = p.pixels + static_cast<size_t>(y) * p.stride;
        row[0] = 0;
        for (int x = 0; x < p.width; ++x) {
            row[1 + 3 * x] = src[3 * x + 2];
            row[2 + 3 * x] = src[3 * x + 1];
            row[3 + 3 * x] = src[3 * x];
        }
        for (size_t i = 0; i < rowBytes; ++i) {
            if (inBlock == 0) {
                const size_t left = raw - done;
                const uint16_t size = static_cast<uint16_t>(left > 65535 ? 65535 : left);
                out[at++] = left <= 65535 ? 1 : 0;  // the last block is marked final
                out[at++] = static_cast<uint8_t>(size);
                out[at++] = static_cast<uint8_t>(size >> 8);
                out[at++] = static_cast<uint8_t>(~size);
                out[at++] = static_cast<uint8_t>(~size >> 8);
                inBlock = size;
            }
            out[at++] = row[i];
            a = (a + row[i]) % 65521;
            b = (b + a) % 65521;
            ++done;
            --inBlock;
        }
    }
    free(row);
    PutBigEndian(out + at, (b << 16) | a);
    at += 4;
    *length = static_cast<uint32_t>(at);
    return out;
}

bool WritePng(FILE *file, const Picture &p) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13];
    PutBigEndian(header, static_cast<uint32_t>(p.width));
    PutBigEndian(header + 4, static_cast<uint32_t>(p.height));
    header[8] = 8;   // bits per sample
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, filter 0 on every row
    header[12] = 0;  // not interlaced
    uint32_t length = 0;
    uint8_t *data = ZlibStored(p, &length);
    if (!data) return false;
    const bool ok = fwrite(signature, 1, 8, file) == 8 && WriteChunk(file, "IHDR", header, 13) &&
                    WriteChunk(file, "IDAT", data, length) && WriteChunk(file, "IEND", nullptr, 0);
    free(data);
    return ok;
}

// ---- Windows bitmap ----

bool WriteBmp(FILE *file, const Picture &p) {
    BITMAPFILEHEADER fileHeader = {};
    BITMAPINFOHEADER info = {};
    const DWORD bytes = static_cast<DWORD>(p.stride) * p.height;
    fileHeader.bfType = 0x4D42;  // "BM"
    fileHeader.bfOffBits = sizeof fileHeader + sizeof info;
    fileHeader.bfSize = fileHeader.bfOffBits + bytes;
    info.biSize = sizeof info;
    info.biWidth = p.width;
    info.biHeight = p.height;  // bottom-up, the most widely read form
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = bytes;
    bool ok = fwrite(&fileHeader, sizeof fileHeader, 1, file) == 1 && fwrite(&info, sizeof info, 1, file) == 1;
    for (int y = p.height - 1; ok && y >= 0; --y)
        ok = fwrite(p.pixels + static_cast<size_t>(y) * p.stride, 1, p.stride, file) == static_cast<size_t>(p.stride);
    return ok;
}

bool EndsWith(const char *text, const char *end) {
    const size_t n = strlen(text), m = strlen(end);
    return n >= m && _stricmp(text + n - m, end) == 0;
}

// Writes the picture; false when the file cannot be written, which is then
// removed so that no partial picture is left behind.
bool SavePicture(const char *path, const Picture &p) {
    FILE *file = fopen(path, "wb");
    if (!file) return false;
    const bool written = EndsWith(path, ".bmp") ? WriteBmp(file, p) : WritePng(file, p);
    const bool closed = fclose(file) == 0;
    if (written && closed) return true;
    remove(path);
    return false;
}

}  // namespace

void hcInitialize(void) {
    kaHostRecordCall("hcInitialize()");
    if (crcTable[1] == 0) MakeCrcTable();
}

void hcSaveFigure(double figure, const char *path, int width, int height) {
    if (!path || !*path) kaErrMsgTxt("hcSaveFigure: no file name");
    if (width < 16 || width > 8192 || height < 16 || height > 8192)
        kaErrMsgTxt("hcSaveFigure: the picture size must be 16 to 8192 pixels each way");
    if (crcTable[1] == 0) MakeCrcTable();
    Picture picture;
    if (!Render(figure, width, height, &picture)) kaErrMsgTxt("hcSaveFigure: no such figure, or no memory for its picture");
    const bool written = SavePicture(path, picture);
    free(picture.pixels);
    if (!written) {
        char message[MAX_PATH + 64];
        snprintf(message, sizeof message, "hcSaveFigure: cannot write %s", path);
        kaErrMsgTxt(message);
    }
}
