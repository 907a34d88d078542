// Reading the host's call record in tests of call sequences.
#pragma once

#include "ka.h"

#include <inttypes.h>
#include <stdio.h>

#include <initializer_list>
#include <string>
#include <vector>

// Records the host calls made while it lives (the record starts empty).
class CallRecording {
public:
    CallRecording() { kaHostRecordCalls(1); }
    ~CallRecording() { kaHostRecordCalls(0); }
    CallRecording(const CallRecording &) = delete;
    CallRecording &operator=(const CallRecording &) = delete;
};

// An address as the host records it: 0x and at least eight hex digits, all
// of them in the 64-bit build.
inline std::string RecordedAddress(const void *p) {
    char text[32];
    snprintf(text, sizeof text, "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// The name of a record line: the text before "(".
inline std::string CallName(const std::string &line) { return line.substr(0, line.find('(')); }

// Every line recorded so far.
inline std::vector<std::string> RecordedCalls() {
    std::vector<std::string> calls;
    for (int i = 0; i < kaHostCallCount(); ++i) calls.push_back(kaHostCallAt(i));
    return calls;
}

// The lines of the named operations only, in their order.
inline std::vector<std::string> RecordedCalls(std::initializer_list<const char *> names) {
    std::vector<std::string> calls;
    for (const std::string &line : RecordedCalls()) {
        for (const char *name : names) {
            if (CallName(line) == name) {
                calls.push_back(line);
                break;
            }
        }
    }
    return calls;
}

// The lines of every operation except the named ones.
inline std::vector<std::string> RecordedCallsExcept(std::initializer_list<const char *> names) {
    std::vector<std::string> calls;
    for (const std::string &line : RecordedCalls()) {
        bool dropped = false;
        for (const char *name : names) dropped = dropped || CallName(line) == name;
        if (!dropped) calls.push_back(line);
    }
    return calls;
}

// Joins lines for readable failure messages.
inline std::string Listing(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += "  " + line + "\n";
    return text;
}
