// The rewind history: differences that give back every state exactly, newest
// first, and the bounds on its memory and its length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "session/rewind.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A "machine" of `size` bytes changed in a few places per step, sometimes
// growing or shrinking at its end as a state's sound queue does.
Bytes step(const Bytes& prev, std::mt19937& rng, size_t changes) {
    Bytes next = prev;
    for (size_t k = 0; k < changes; ++k) next[rng() % next.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) next.resize(next.size() + rng() % 40 - 20, static_cast<uint8_t>(rng()));
    return next;
}

TEST(RewindCoding, DifferencesGiveBackTheOlderState) {
    std::mt19937 rng(7);
    const struct {
        size_t older, newer;
        size_t changes;
    } cases[] = {{1000, 1000, 0}, {1000, 1000, 3}, {1000, 1000, 1000}, {1000, 1200, 5}, {1200, 1000, 5}, {0, 10, 0},
                 {10, 0, 0}, {7, 7, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.older) + " <- " + std::to_string(c.newer));
        Bytes older(c.older), newer(c.newer);
        for (auto& b : newer) b = static_cast<uint8_t>(rng());
        for (size_t k = 0; k < c.older; ++k) older[k] = k < c.newer ? newer[k] : static_cast<uint8_t>(rng());
        for (size_t k = 0; k < c.changes && c.older > 0; ++k) older[rng() % c.older] ^= 0x5A;
        Bytes delta;
        rewind_encode(older.data(), older.size(), newer.data(), newer.size(), &delta);
        Bytes state = newer;
        ASSERT_TRUE(rewind_apply(&state, delta.data(), delta.size()));
        EXPECT_EQ(state, older);
        if (c.changes == 0 && c.older == c.newer) {
            EXPECT_LE(delta.size(), 4u) << "equal states cost nothing";
        }
    }
    // A malformed difference is refused, never applied past the state.
    Bytes state(16, 0);
    const Bytes bad = {16, 10, 20, 1, 2, 3};
    EXPECT_FALSE(rewind_apply(&state, bad.data(), bad.size()));
}

TEST(RewindHistory, StatesComeBackNewestFirstAndExactly) {
    rewind_ring* r = rewind_create(64u << 20, 1000);
    std::mt19937 rng(1);
    std::vector<Bytes> states{Bytes(150000, 0)};
    for (int k = 1; k < 100; ++k) states.push_back(step(states.back(), rng, 50));
    for (const Bytes& s : states) rewind_push(r, s.data(), s.size());
    EXPECT_EQ(rewind_count(r), 100);
    EXPECT_LT(rewind_bytes(r), 150000u + 100 * 2000) << "the history holds differences, not copies";
    Bytes got;
    for (int k = 99; k >= 0; --k) {
        ASSERT_TRUE(rewind_pop(r, &got));
        ASSERT_EQ(got, states[static_cast<size_t>(k)]) << "state " << k;
    }
    EXPECT_FALSE(rewind_pop(r, &got));
    EXPECT_EQ(rewind_count(r), 0);
    rewind_destroy(r);
}

// Whatever is pushed, the history stays within its budget and its count,
// dropping the oldest states, and what is left still comes back exactly.
TEST(RewindHistory, BudgetAndLengthAreBounds) {
    const struct {
        size_t budget;
        int max_states;
        size_t changes;  // per step: small ones, or a whole new state
    } cases[] = {{1u << 20, 1800, 20000}, {64u << 20, 30, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + " bytes, " + std::to_string(c.max_states) + " states");
        rewind_ring* r = rewind_create(c.budget, c.max_states);
        std::mt19937 rng(3);
        std::vector<Bytes> states{Bytes(100000, 1)};
        for (int k = 0; k < 200; ++k) {
            states.push_back(step(states.back(), rng, c.changes));
            rewind_push(r, states.back().data(), states.back().size());
            EXPECT_LE(rewind_bytes(r), c.budget);
            EXPECT_LE(rewind_count(r), c.max_states);
        }
        const int kept = rewind_count(r);
        EXPECT_GT(kept, 1);
        Bytes got;
        for (int k = 0; k < kept; ++k) {
            ASSERT_TRUE(rewind_pop(r, &got));
            ASSERT_EQ(got, states[states.size() - 1 - static_cast<size_t>(k)]);
        }
        rewind_destroy(r);
    }
}

}  // namespace
