// Bounded walks: what a call of the VARIANT conversion, the date
// conversion or a dump has met, and the visits it may still spend on what
// it meets again (see bounds.h and varcon_internal.h).
#include "varcon_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

void InitSeen(SeenSet *set) {
    memset(set->inlineSlots, 0, sizeof set->inlineSlots);
    set->slots = set->inlineSlots;
    set->capacity = kInlineSeen;
    set->count = 0;
}

void FreeSeen(SeenSet *set) {
    if (set->slots != set->inlineSlots) free(set->slots);
}

// The address is folded to 32 bits before it is mixed: in a 64-bit process
// its upper half counts as well (the same in a 32-bit one, where it is 0).
uint32_t SlotOf(const void *p, uint32_t capacity) {
    const uint64_t address = reinterpret_cast<uintptr_t>(p);
    uint32_t h = static_cast<uint32_t>(address ^ (address >> 32)) * 2654435769u;
    return (h ^ (h >> 15)) & (capacity - 1);
}

bool GrowSeen(SeenSet *set) {
    const uint32_t capacity = set->capacity * 2;
    if (capacity < set->capacity) return false;
    const void **slots = static_cast<const void **>(calloc(capacity, sizeof(const void *)));
    if (!slots) return false;
    for (uint32_t i = 0; i < set->capacity; ++i) {
        const void *p = set->slots[i];
        if (!p) continue;
        uint32_t k = SlotOf(p, capacity);
        while (slots[k]) k = (k + 1) & (capacity - 1);
        slots[k] = p;
    }
    FreeSeen(set);
    set->slots = slots;
    set->capacity = capacity;
    return true;
}

enum class Seen { New, Again, NoMemory };

// Adds a pointer; says whether it was there already.
Seen MeetPointer(SeenSet *set, const void *p) {
    for (uint32_t k = SlotOf(p, set->capacity);; k = (k + 1) & (set->capacity - 1)) {
        if (set->slots[k] == p) return Seen::Again;
        if (!set->slots[k]) break;
    }
    if ((set->count + 1) * 2 > set->capacity && !GrowSeen(set)) return Seen::NoMemory;
    uint32_t k = SlotOf(p, set->capacity);
    while (set->slots[k]) k = (k + 1) & (set->capacity - 1);
    set->slots[k] = p;
    ++set->count;
    return Seen::New;
}

}  // namespace

void StartWalk(VariantWalk *walk) {
    InitVisitBudget(&walk->repeats);
    InitSeen(&walk->seen);
    walk->insideCount = 0;
}

void EndWalk(VariantWalk *walk) { FreeSeen(&walk->seen); }

int Enter(VariantWalk *walk, Place *place, const void *p, uint32_t visits, bool remember) {
    for (int i = 0; i < walk->insideCount; ++i) {
        if (walk->inside[i] == p) return CONV_E_INVALID_VARIANT;
    }
    if (walk->insideCount == sizeof walk->inside / sizeof walk->inside[0]) return CONV_E_INVALID_VARIANT;
    if (!place->again && remember) {
        const Seen seen = MeetPointer(&walk->seen, p);
        if (seen == Seen::NoMemory) return CONV_E_NO_MEMORY;
        place->again = seen == Seen::Again;
    }
    if (!place->again) GrantVisits(&walk->repeats, visits);
    else if (!TakeVisits(&walk->repeats, visits)) return CONV_E_INVALID_VARIANT;
    walk->inside[walk->insideCount++] = p;
    return 0;
}

void Leave(VariantWalk *walk) { --walk->insideCount; }

namespace {

int CheckHostParts(const kaArray *array, VariantWalk *walk, Place place) {
    const kaClassID id = kaGetClassID(array);
    if (id != kaCELL_CLASS && id != kaSTRUCT_CLASS) return 0;
    // Deeper parts are the conversion's to report (nesting beyond the bound).
    if (place.depth > kMaxHostNesting) return 0;
    const int count = kaGetNumberOfElements(array);
    const int fields = id == kaSTRUCT_CLASS ? kaGetFieldCount(array) : 1;
    const int64_t parts = static_cast<int64_t>(count) * fields;
    if (parts <= 0) return 0;
    const uint32_t visits = parts >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(parts) + 1;
    int status = Enter(walk, &place, array, visits, true);
    if (status != 0) return status;
    for (int i = 0; i < count && status == 0; ++i) {
        for (int f = 0; f < fields && status == 0; ++f) {
            const kaArray *part = id == kaSTRUCT_CLASS ? kaGetFieldByNumber(array, i, f) : kaGetCell(array, i);
            if (part) status = CheckHostParts(part, walk, Inner(place));
        }
    }
    Leave(walk);
    return status;
}

}  // namespace

int HostTreeStatus(const kaArray *array) {
    if (!array) return 0;
    VariantWalk walk;
    StartWalk(&walk);
    int status = CheckHostParts(array, &walk, Place{0, false, false});
    EndWalk(&walk);
    if (status == CONV_E_INVALID_VARIANT) status = CONV_E_UNSUPPORTED_ARRAY;
    return status;
}
