// Every kind a song may name has a routine; no other number has one.
#include <gtest/gtest.h>

#include "engine/kind_table.h"
#include "song/kind_info.h"

namespace auralith {
namespace {

TEST(KindTable, EveryKindASongMayNameHasATickRoutine) {
    for (int kind = 0; kind < kKindCount; ++kind) {
        const bool named = kind_info(kind) != nullptr || kind == static_cast<int>(NodeKind::Constant);
        EXPECT_EQ(kind_has_routine(kind), named) << "kind " << kind;
    }
}

TEST(KindTable, OnlyBufferedKindsHaveInitRoutines) {
    const int buffered[] = {3, 32, 33, 36};
    for (int kind = 0; kind < kKindCount; ++kind) {
        const bool expected = std::find(std::begin(buffered), std::end(buffered), kind) != std::end(buffered);
        EXPECT_EQ(kind_table()[kind].init != nullptr, expected) << "kind " << kind;
    }
}

// The plans trust what a kind says of itself: an entry of the tail or of a
// voice block calls the kind's step, a stateless node is left out of a voice
// once its inputs hold still, and the tail starts at a kind that gains from a
// block. A fact that a kind's routines cannot back would send a plan through
// a null step or past a node that changes.
TEST(KindTable, KindFactsAreOnesTheKindsRoutinesCanKeep) {
    for (int kind = 0; kind < kKindCount; ++kind) {
        const KindRoutines& k = kind_table()[kind];
        SCOPED_TRACE(kind);
        const bool stepped = k.step != nullptr;
        struct Fact {
            const char* name;
            bool holds;
            bool backed;
        } facts[] = {
            {"stateless: stepped, in the tail", k.stateless, stepped && k.in_tail},
            {"in the tail: stepped, pulls nothing when ticked", k.in_tail, stepped && !k.pulls_when_ticked},
            {"gains from a block: in the tail", k.gains_from_block, k.in_tail},
            {"tail loop: in the tail", k.tail_loop != nullptr, k.in_tail},
            {"block source: stepped, in turn", k.block_source != nullptr, stepped && k.in_turn},
            {"specialized step: stepped", k.specialize != nullptr, stepped},
            {"runs ahead: stepped, with its tick", k.run_ahead != nullptr, stepped && k.ahead_tick != nullptr},
            {"in turn: pulls nothing when ticked", k.in_turn, !k.pulls_when_ticked},
            {"unchanging in a voice: ticked at every pull", k.unchanging_in_voice != nullptr, !stepped},
        };
        for (const Fact& f : facts) EXPECT_TRUE(!f.holds || f.backed) << f.name;
    }
}

}  // namespace
}  // namespace auralith
