// What the dumps hand out, for the tests: the pieces a callback receives
// (format texts and the text they make), and what goes to standard output.
#pragma once

#include "ka.h"
#include "varcon.h"

#include <functional>
#include <string>
#include <vector>

// A DumpCallback that keeps every piece: its format text, and the text the
// platform's C run time makes of it with its arguments.
int __cdecl CollectPiece(const char *format, va_list args);
void ClearPieces();
const std::vector<std::string> &PieceFormats();
const std::string &PieceText();

// Runs f with the process's standard output (descriptor 1) going into a
// file, byte for byte; answers what was written.
std::string CapturedStdout(const std::function<void()> &f);

// The dumps through the callback only (nothing printed); the text they make.
std::string VariantDump(const VARIANT &value, int depth = 0);
std::string ArrayDump(const kaArray *array, int depth = 0);
