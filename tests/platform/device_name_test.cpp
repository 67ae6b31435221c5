// Device names given with --device: the same choice in every back end and in the player's own check.
#include <gtest/gtest.h>

#include "platform/audio_output.h"

namespace auralith {
namespace {

TEST(DeviceName, PicksOneOutputTheSameWayEverywhere) {
    const std::vector<std::string> outputs = {"USB Audio", "USB Audio Pro", "Speakers (Realtek)", "HDMI 1", "HDMI 2",
                                              "Наушники", "Écouteurs", "default", "Default"};
    const struct Case {
        const char* wanted;
        int index;       // -1: none or several
        int candidates;
    } cases[] = {
        {"USB Audio", 0, 1},           // exactly that name, though another contains it
        {"usb audio", 0, 1},           // the same name with case ignored
        {"usb", -1, 2},                // in two names
        {"usb audio PRO", 1, 1},
        {"speakers", 2, 1},            // part of a name, case ignored
        {"REALTEK)", 2, 1},
        {"hdmi", -1, 2},
        {"HDMI 2", 4, 1},
        {"наушники", 5, 1},            // Cyrillic capitals fold too
        {"ÉCOUTEURS", 6, 1},           // and Latin-1 ones
        {"default", 7, 1},             // the exact name first, though another differs only in case
        {"DEFAULT", -1, 2},            // both are the same with case ignored
        {"nothing here", -1, 0},
    };
    for (const Case& c : cases) {
        const DeviceChoice choice = choose_device(c.wanted, outputs);
        EXPECT_EQ(choice.index, c.index) << c.wanted;
        EXPECT_EQ(choice.candidates, c.candidates) << c.wanted;
    }
    EXPECT_EQ(choose_device("usb", {}).candidates, 0);
    // Bytes that are not UTF-8 are compared as they are, never read past the end.
    EXPECT_EQ(choose_device("\xC3", {"a\xC3", "b"}).index, 0);
}

}  // namespace
}  // namespace auralith
