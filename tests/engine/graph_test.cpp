// How graphs are built, evaluated and released.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace auralith {
namespace {

using testing::Rig;

TEST(Graph, FirstRenderedSampleIsControlRate) {
    Rig rig;
    // A Panner computes its gains only at control rate: silent otherwise.
    Ref pan = rig.b.probe(rig.b.node(NodeKind::Panner, {rig.b.mono(1.0f), rig.b.mono(0.5f)}));
    rig.start();
    EXPECT_EQ(rig.engine->sample_clock, 1u);
    rig.step();
    EXPECT_EQ(rig.node(pan).stamp, 1u);
    EXPECT_NE(left(rig.node(pan).output), 0.0);
}

TEST(Graph, SharedNodeEvaluatesOncePerSampleWhateverItsConsumers) {
    // A DC blocker fed a constant decays by its pole at every evaluation, so a
    // second evaluation within a sample would show in its output.
    auto run = [](int consumers) {
        Rig rig;
        Ref blocker = rig.b.node(NodeKind::DcBlocker, {rig.b.mono(1.0f), rig.b.mono(0.5f)});
        for (int i = 0; i < consumers; ++i) rig.b.probe(rig.b.node(NodeKind::Add, {blocker, rig.b.mono(0.0f)}));
        rig.start();
        std::vector<double> out;
        for (int i = 0; i < 4; ++i) {
            rig.step();
            out.push_back(left(rig.node(blocker).output));
        }
        return out;
    };
    const std::vector<double> expected = {1.0, 0.5, 0.25, 0.125};
    EXPECT_EQ(run(1), expected);
    EXPECT_EQ(run(3), expected);
}

TEST(Graph, FeedbackLoopReadsThePreviousSample) {
    Rig rig;
    // A = B + 1 and B = A x 1: ticking A first, B sees A's previous output.
    Ref a = rig.b.node(NodeKind::Add, {rig.b.mono(0.0f), rig.b.mono(1.0f)});
    Ref b = rig.b.node(NodeKind::Multiply, {a, rig.b.mono(1.0f)});
    rig.b.set_input(a, 0, b);
    rig.b.probe(a);
    rig.start();
    for (double expected : {1.0, 2.0, 3.0, 4.0}) {
        rig.step();
        EXPECT_EQ(left(rig.node(a).output), expected);
        EXPECT_EQ(left(rig.node(b).output), expected - 1.0);
    }
}

TEST(Graph, ConstantsKeepTheirValueAndStamp) {
    Rig rig;
    Ref mono = rig.b.mono(0.1f);
    Ref stereo = rig.b.stereo(-1.5f, 2.0f);
    rig.b.probe(rig.b.node(NodeKind::Add, {mono, stereo}));
    Ref unused = rig.b.mono(7.0f);  // every slot becomes a node, used or not
    rig.start();
    rig.step();
    rig.step();
    EXPECT_EQ(left(rig.node(mono).output), static_cast<double>(0.1f));
    EXPECT_EQ(right(rig.node(mono).output), static_cast<double>(0.1f));
    EXPECT_EQ(left(rig.node(stereo).output), -1.5);
    EXPECT_EQ(right(rig.node(stereo).output), 2.0);
    EXPECT_EQ(rig.node(stereo).stamp, 0u);
    EXPECT_EQ(left(rig.node(unused).output), 7.0);
}

struct VoiceGraph {
    Rig rig;
    Ref shared_gain, leaf, root;
    VoiceGraph() {
        // root = Add(leaf, leaf'), both inputs naming one per-voice word, and
        // a shared node below it that no shared walk reaches.
        shared_gain = rig.b.node(NodeKind::Gain, {rig.b.mono(2.0f), rig.b.mono(3.0f)});
        leaf = rig.b.voice_node(NodeKind::Multiply, {shared_gain, rig.b.mono(1.0f)});
        root = rig.b.voice_node(NodeKind::Add, {leaf, leaf});
        rig.start();
    }
    Node* start_voice() {
        Engine& e = *rig.engine;
        ++e.voice_serial;
        return e.instantiate(rig.b.word_of(root), false);
    }
};

TEST(Graph, VoiceInstancesAreOnePerWordWithinAVoiceAndFreshForTheNext) {
    VoiceGraph g;
    EXPECT_EQ(g.rig.engine->word_node(g.rig.b.word_of(g.shared_gain)), nullptr);
    Node* first = g.start_voice();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->inputs[0], first->inputs[1]);
    Node* shared = first->inputs[0]->inputs[0];
    EXPECT_EQ(shared->shared, 1);
    Node* second = g.start_voice();
    EXPECT_NE(second, first);
    EXPECT_NE(second->inputs[0], first->inputs[0]);
    // The shared node is made once, by the first voice that reaches it.
    EXPECT_EQ(second->inputs[0]->inputs[0], shared);
}

TEST(Graph, ReleaseFreesEachVoiceNodeOnceAndLeavesSharedNodesAlone) {
    VoiceGraph g;
    Node* first = g.start_voice();
    Node* shared = first->inputs[0]->inputs[0];
    const size_t before_second = g.rig.engine->pool().live_nodes();
    Node* second = g.start_voice();
    EXPECT_EQ(g.rig.engine->pool().live_nodes(), before_second + 2);
    g.rig.engine->release_graph(first);
    EXPECT_EQ(g.rig.engine->pool().live_nodes(), before_second);
    EXPECT_EQ(shared->shared, 1);
    EXPECT_EQ(g.rig.engine->word_node(g.rig.b.word_of(g.shared_gain)), shared);
    // The second voice still evaluates through the shared node.
    g.rig.step();
    tick_node(*second, *g.rig.engine);
    EXPECT_EQ(left(second->output), 12.0);
}

}  // namespace
}  // namespace auralith
