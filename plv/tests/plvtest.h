// Shared by the graphics runtime's tests: the module as a caller finds it,
// and a leak check that also counts the utility allocator's blocks.
#pragma once

#include "hosttest.h"
#include "yt.h"

#include <windows.h>

// plv.dll's module handle, from loading it by its file name (the handle the
// runtime hands to the window library at start-up).
inline HMODULE PlvModule() {
    static HMODULE module = LoadLibraryA("plv.dll");
    return module;
}

// Every test ends with as many live host arrays, kaCalloc blocks and
// ytCalloc blocks as it started with.
class PlvLeakCheck : public HostLeakCheck {
protected:
    void SetUp() override {
        HostLeakCheck::SetUp();
        ytBlocks_ = ytHostLiveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(ytHostLiveBlocks(), ytBlocks_) << "ytCalloc blocks leaked (or freed twice)";
        HostLeakCheck::TearDown();
    }

private:
    int ytBlocks_ = 0;
};
