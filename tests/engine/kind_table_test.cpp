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

}  // namespace
}  // namespace auralith
