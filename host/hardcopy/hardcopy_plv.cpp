// hardcopy_plv: the host hardcopy library. A figure is drawn by the
// plotting library into a bitmap in memory (no screen needed) and written
// as a PNG or a Windows bitmap.
#define HARDCOPY_PLV_BUILD
#include "hardcopy_plv.h"

#include "ka.h"
#include "pf_plv.h"

#include <windows.h>
#include <zlib.h>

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
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0) crc = crc32(crc, data, length);
    uint8_t tail[4];
    PutBigEndian(tail, static_cast<uint32_t>(crc));
    return fwrite(head, 1, 8, file) == 8 && (length == 0 || fwrite(data, 1, length, file) == length) &&
           fwrite(tail, 1, 4, file) == 4;
}

// The image data as PNG wants it before compression: each row a filter
// byte and its pixels in the order red, green, blue. Rows use the "up"
// filter (each byte less the one above it): a plot's large single-coloured
// areas then become runs of zeros, which deflate packs best.
uint8_t *FilteredRows(const Picture &p, size_t *length) {
    const size_t rowBytes = static_cast<size_t>(p.width) * 3 + 1;
    uint8_t *rows = static_cast<uint8_t *>(malloc(rowBytes * p.height));
    if (!rows) return nullptr;
    for (int y = 0; y < p.height; ++y) {
        uint8_t *row = rows + rowBytes * y;
        const uint8_t *src = p.pixels + static_cast<size_t>(y) * p.stride;
        const uint8_t *above = y > 0 ? src - p.stride : nullptr;
        row[0] = 2;  // up
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const uint8_t value = src[3 * x + 2 - c];  // BGR to RGB
                row[1 + 3 * x + c] = static_cast<uint8_t>(value - (above ? above[3 * x + 2 - c] : 0));
            }
    }
    *length = rowBytes * p.height;
    return rows;
}

// The filtered rows as one zlib stream, compressed as picture writers do.
uint8_t *Compressed(const Picture &p, uint32_t *length) {
    size_t rawLength = 0;
    uint8_t *raw = FilteredRows(p, &rawLength);
    if (!raw) return nullptr;
    uLongf outLength = compressBound(static_cast<uLong>(rawLength));
    uint8_t *out = static_cast<uint8_t *>(malloc(outLength));
    if (out && compress2(out, &outLength, raw, static_cast<uLong>(rawLength), Z_BEST_COMPRESSION) != Z_OK) {
        free(out);
        out = nullptr;
    }
    free(raw);
    *length = static_cast<uint32_t>(outLength);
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
    header[11] = 0;  // adaptive filtering (each row names its filter)
    header[12] = 0;  // not interlaced
    uint32_t length = 0;
    uint8_t *data = Compressed(p, &length);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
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
// removed so that no partial picture is left behind. The platform's error
// code of the failure is then the thread's last error.
bool SavePicture(const char *path, const Picture &p) {
    FILE *file = fopen(path, "wb");
    if (!file) return false;
    const bool written = EndsWith(path, ".bmp") ? WriteBmp(file, p) : WritePng(file, p);
    const DWORD writeError = GetLastError();
    const bool closed = fclose(file) == 0;
    if (written && closed) return true;
    const DWORD error = written ? GetLastError() : writeError;
    remove(path);
    SetLastError(error);
    return false;
}

// The platform's text for an error code, without its line end.
void SystemMessage(DWORD code, char *text, DWORD size) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  size, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
    if (length == 0) snprintf(text, size, "error %lu", static_cast<unsigned long>(code));
}

}  // namespace

void hcInitialize(void) { kaHostRecordCall("hcInitialize()"); }

void hcSaveFigure(double figure, const char *path, int width, int height) {
    if (!path || !*path) kaErrMsgTxt("hcSaveFigure: no file name");
    if (width < 16 || width > 8192 || height < 16 || height > 8192)
        kaErrMsgTxt("hcSaveFigure: the picture size must be 16 to 8192 pixels each way");
    Picture picture;
    if (!Render(figure, width, height, &picture)) kaErrMsgTxt("hcSaveFigure: no such figure, or no memory for its picture");
    SetLastError(ERROR_SUCCESS);
    const bool written = SavePicture(path, picture);
    const DWORD error = GetLastError();
    free(picture.pixels);
    if (!written) {
        // A message of a fixed buffer: the raise below does not return, so
        // nothing here may need releasing.
        static char message[MAX_PATH + 600];
        char reason[512];
        SystemMessage(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT, reason, sizeof reason);
        snprintf(message, sizeof message, "hcSaveFigure: cannot write %s: %s", path, reason);
        kaErrMsgTxt(message);
    }
}
