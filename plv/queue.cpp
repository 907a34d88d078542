// The linked queue: a first-in, first-out ring through its header, with the
// links at the start of the caller's elements. Nothing is allocated or
// freed here; a queue is used from one thread at a time.
//
// A null header or element is refused (null answer, nothing changed) rather
// than followed. Other misuse, a header never initialised or an element
// already in a queue, cannot be told from valid use without extra state in
// the caller's memory, and stays the caller's to avoid.
#include "plv.h"

extern "C" qnQHeader *qnQInitHeader(qnQHeader *header, uint32_t flags) {
    if (header == nullptr) return nullptr;
    qnQLink *self = reinterpret_cast<qnQLink *>(header);
    header->prev = self;
    header->next = self;
    header->flags = flags;
    return header;
}

extern "C" void *qnQEnqueue(qnQHeader *header, void *element) {
    if (header == nullptr || element == nullptr) return nullptr;
    qnQLink *self = reinterpret_cast<qnQLink *>(header);
    qnQLink *link = static_cast<qnQLink *>(element);
    qnQLink *last = header->prev;
    link->next = self;
    link->prev = last;
    header->prev = link;
    last->next = link;
    return element;
}

// The removed element keeps its own links, still naming its former
// neighbours; the caller must not follow them.
extern "C" void *qnQDequeue(qnQHeader *header) {
    if (header == nullptr) return nullptr;
    qnQLink *first = header->next;
    if (first == reinterpret_cast<qnQLink *>(header)) return nullptr;
    first->prev->next = first->next;
    first->next->prev = first->prev;
    return first;
}
