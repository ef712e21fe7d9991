// The rewind history: recent save states of the running machine, newest
// first, kept as one whole state and the differences between neighbours.
//
// Each stored difference turns a state into the one before it: the bytes
// where the two differ, XOR-ed, in runs (a skip and a length, then the
// bytes). States of one machine line up byte for byte (fixed chunks first),
// so a difference holds little more than what the guest changed. Taking the
// newest state out rebuilds the one before it; the oldest difference is
// dropped first when the history is over its byte budget or its count.
//
// One thread at a time (the emulation thread). Pushing allocates the
// difference it stores; nothing here runs per instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct rewind_ring;

rewind_ring* rewind_create(size_t budget_bytes, int max_states);
void rewind_destroy(rewind_ring* r);

// Where to save the next state: a buffer of the ring's own of at least
// `capacity` bytes. The state saved there becomes the newest with
// rewind_commit (nothing is copied).
uint8_t* rewind_buffer(rewind_ring* r, size_t capacity);
void rewind_commit(rewind_ring* r, size_t size);
// The same for a state held elsewhere (copied).
void rewind_push(rewind_ring* r, const uint8_t* state, size_t size);
// Takes the newest state out into `out`; false when the history is empty.
bool rewind_pop(rewind_ring* r, std::vector<uint8_t>* out);
void rewind_clear(rewind_ring* r);

int rewind_count(const rewind_ring* r);
// Bytes held: the whole newest state and every difference with its upkeep.
size_t rewind_bytes(const rewind_ring* r);

// The difference coding, on its own for tests: `delta` turns `newer` into
// `older`.
void rewind_encode(const uint8_t* older, size_t older_size, const uint8_t* newer, size_t newer_size,
                   std::vector<uint8_t>* delta);
// Applies a difference to `state` in place; false for a malformed one.
bool rewind_apply(std::vector<uint8_t>* state, const uint8_t* delta, size_t delta_size);
