// The song source's schema and the song's own kind table are two lists of the
// same kinds: a kind added to one and not the other, or with its parameter
// words or inputs counted differently, would compile sources the engine reads
// otherwise.
#include <gtest/gtest.h>

#include "node_schema.h"
#include "song/kind_info.h"
#include "song/node_kind.h"

namespace auralith {
namespace {

TEST(NodeSchema, NamesEveryStoredKindAsTheKindTableDoes) {
    int kinds = 0;
    for (int kind = 0; kind < 256; ++kind) {
        if (kind == static_cast<int>(NodeKind::Constant)) continue;  // never stands in the node area
        const KindInfo* info = kind_info(kind);
        const authoring::KindSchema* schema = authoring::schema_of(kind);
        SCOPED_TRACE("kind " + std::to_string(kind));
        ASSERT_EQ(info != nullptr, schema != nullptr);
        if (info == nullptr) continue;
        ++kinds;
        EXPECT_EQ(schema->name, info->name);
        EXPECT_EQ(authoring::schema_of(info->name), schema);
        EXPECT_EQ(schema->param_words, info->param_words);
        EXPECT_EQ(schema->variadic, info->inputs == -1);
        if (!schema->variadic) {
            EXPECT_EQ(static_cast<int>(schema->inputs.size()), info->inputs);
        }
    }
    EXPECT_GT(kinds, 30);
}

}  // namespace
}  // namespace auralith
