/*
 * Checks two ways for input to enter: an InputSource, which a voice reads from a position, and an
 * InputProcessor, which copies events and audio into its outputs. Both work on buffers handed over
 * by pointer, so these are set before render() or process() and must outlive the call. Without
 * input the source reports silence, and with 0 frames the processor leaves the audio alone.
 */
#include "InputProcessor.h"
#include "InputSource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tessiv::Vexa;

TEST(InputSource, NamesSelectChannelRanges)
{
    struct Case {
        const char* name;
        int result;
        uint8_t channels;
    };
    // Of these names only 0, 1 and 01 are accepted after *in; the others give result 6 and a
    // channel count of 1.
    for (const Case& c : {Case{"*in0", 1, 1}, Case{"*in1", 1, 1}, Case{"*in01", 1, 2}, Case{"*in10", 6, 1},
                          Case{"*in2", 6, 1}, Case{"*in012", 6, 1}}) {
        InputSource source(c.name, "");
        EXPECT_EQ(source.open(SourceOpenParams{}, 0), c.result) << c.name;
        EXPECT_EQ(source.channelCount(), c.channels) << c.name;
    }
}

TEST(InputSource, CopiesInputFromTheReadPositionAndIsSilentWithoutInput)
{
    std::vector<float> in0{0, 1, 2, 3, 4, 5, 6, 7}, in1{10, 11, 12, 13, 14, 15, 16, 17};
    float* inputs[2] = {in0.data(), in1.data()};
    std::vector<float> out0(4, -1.0f), out1(4, -1.0f);

    InputSource pair("*in01", "");
    ASSERT_EQ(pair.open(SourceOpenParams{}, 0), 1);
    SFZSourceState state{};
    // A non-zero start, so the check below sees startVoice() reset it.
    state.loopsLeft = 3;
    state.outputs[0] = out0.data();
    state.outputs[1] = out1.data();
    pair.startVoice(state, nullptr, nullptr, inputs);
    EXPECT_EQ(state.channels, 2);
    EXPECT_EQ(state.loopsLeft, 0);
    // Reading starts at index 2, so four frames give samples 2 to 5 of each input.
    state.readPosition = 2;
    EXPECT_TRUE(pair.render(state, 4));
    EXPECT_EQ(out0, (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(out1, (std::vector<float>{12, 13, 14, 15}));

    InputSource right("*in1", "");
    right.open(SourceOpenParams{}, 0);
    SFZSourceState mono{};
    // A mono source writes to output 0 even when it reads input 1.
    mono.outputs[0] = out0.data();
    right.startVoice(mono, nullptr, nullptr, inputs);
    EXPECT_TRUE(right.render(mono, 4));
    EXPECT_EQ(out0, (std::vector<float>{10, 11, 12, 13}));

    SFZSourceState silent{};
    silent.outputs[0] = out0.data();
    right.startVoice(silent, nullptr, nullptr);
    EXPECT_EQ(silent.channels, 0);
    EXPECT_FALSE(right.render(silent, 4));
}

TEST(InputProcessor, CopiesEventsAlwaysAndAudioOnlyForFrames)
{
    InputProcessor input;
    IOConfig io{0, 1, 1, 1};
    input.setIOChannels(&io);
    EngineEventList events{EngineEvent::parameter(3, 0.5f)};
    std::vector<float> src0(8, 1.0f), src1(8, 2.0f), dst0(8, 0.0f), dst1(8, 0.0f);
    float* source[2] = {src0.data(), src1.data()};
    float* audio[2] = {dst0.data(), dst1.data()};
    input.setEventSource(&events);
    input.setAudioSource(source);

    EngineEventList out, none;
    input.process(none, out, audio, 0, nullptr);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(dst0[0], 0.0f);

    input.process(none, out, audio, 8, nullptr);
    EXPECT_EQ(dst0[7], 1.0f);
    EXPECT_EQ(dst1[0], 0.0f); // one output: the second channel is not the element's

    input.setEventSource(&out); // its own output list stays as it is
    input.process(none, out, audio, 0, nullptr);
    // Still one event after three calls with no clear between them: process() replaces the list
    // instead of appending, or the second call would have made it two.
    EXPECT_EQ(out.size(), 1u);
}
