// The oscilloscope's picture block: size adoption, the capture switch the editor
// holds, restarts by trigger mode and the bounds of the two pictures.
#include "GraphFixture.h"
#include "Oscilloscope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::GraphTest;

namespace {

using O = Oscilloscope;

uint32_t u32(const uint8_t* b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
int32_t i32(const uint8_t* b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
void setU32(uint8_t* b, size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void setFloat(uint8_t* b, size_t at, float v) { std::memcpy(b + at, &v, 4); }
int32_t frontY(const uint8_t* b, int point) { return i32(b, O::kFrontPicture + size_t(point) * 8 + 4); }
int32_t backY(const uint8_t* b, int point) { return i32(b, O::kBackPicture + size_t(point) * 8 + 4); }

// A unit joined to its block through a provider, with the editor's capture switch on.
struct Scope {
    Scope()
    {
        settings.setSampleRate(44100.0);
        unit.setSettings(&settings);
        unit.setParameterOffset(10);
        unit.initEx(0);
        unit.customDataProvider = &provider;
        CustomDataKey key;
        key.type = O::kBlockType;
        key.name = "scope";
        block = reinterpret_cast<uint8_t*>(provider.getCustomData(&unit, key));
        provider.notifyClients(nullptr, reinterpret_cast<CustomData*>(block), 0, 0);
    }
    // Sets parameters by controller events (index -> value).
    void set(std::initializer_list<std::pair<int, float>> values)
    {
        EngineEventList in, out;
        for (auto [index, value] : values)
            in.push_back(EngineEvent::parameter(10 + index, value));
        unit.process(in, out, nullptr, 0, nullptr);
    }
    uint32_t feed(const float* samples, int frames)
    {
        float* audio[2] = {const_cast<float*>(samples), const_cast<float*>(samples)};
        EngineEventList out;
        return unit.process({}, out, audio, frames, nullptr);
    }

    EngineSettings settings;
    CustomDataProvider provider;
    Oscilloscope unit;
    uint8_t* block = nullptr;
};

} // namespace

TEST(Oscilloscope, BlockStartsWithCentredPicturesAndTheParameterCopies)
{
    Scope s;
    EXPECT_EQ(u32(s.block, O::kWidth), 640u);
    EXPECT_EQ(u32(s.block, O::kHeight), 640u);
    EXPECT_EQ(u32(s.block, O::kUpdateCounter), 1u);
    for (int i = 0; i < 1280; ++i) {
        ASSERT_EQ(i32(s.block, O::kFrontPicture + size_t(i) * 8), i / 2) << i;
        ASSERT_EQ(frontY(s.block, i), 319) << i;
        ASSERT_EQ(backY(s.block, i), 319) << i;
    }
    const float defaults[] = {0.5f, 0.0f, 0.5f, 0.5f, 0.3f, 0.55f, 1.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 10; ++i) {
        float copy;
        std::memcpy(&copy, s.block + O::kParameters + size_t(i) * 4, 4);
        EXPECT_EQ(copy, defaults[i]) << i;
    }
    // An event changes the parameter and its copy; any controller event reports flag 4.
    EngineEventList out;
    EXPECT_EQ(s.unit.process({EngineEvent::parameter(15, 0.25f)}, out, nullptr, 0, nullptr), 4u);
    EXPECT_EQ(s.unit.parameter(5), 0.25f);
    float copy;
    std::memcpy(&copy, s.block + O::kParameters + 5 * 4, 4);
    EXPECT_EQ(copy, 0.25f);
    EXPECT_EQ(s.unit.process({EngineEvent::parameter(2, 0.25f)}, out, nullptr, 0, nullptr), 4u);
}

TEST(Oscilloscope, CaptureStaysOffWhileTheBlocksCopyOfParameterEightIsHigh)
{
    Scope s;
    const std::vector<float> loud(256, 0.9f);
    const std::vector<uint8_t> before(s.block, s.block + kCustomDataSize);
    s.feed(loud.data(), 256);
    EXPECT_EQ(std::memcmp(before.data(), s.block, kCustomDataSize), 0) << "default 1.0: nothing captured";

    setFloat(s.block, O::kParameters + 8 * 4, 0.6f); // still above 0.5
    s.feed(loud.data(), 256);
    EXPECT_EQ(u32(s.block, O::kUpdateCounter), 1u);

    setFloat(s.block, O::kParameters + 8 * 4, 0.5f); // the editor lowers it
    s.feed(loud.data(), 256);
    EXPECT_EQ(u32(s.block, O::kUpdateCounter), 2u);
    EXPECT_NE(backY(s.block, 0), 319);
    EXPECT_EQ(s.unit.parameter(8), 1.0f) << "the unit's own value is not what switches capture";
}

TEST(Oscilloscope, RestartsByTriggerMode)
{
    // With edges: samples -0.5 except rising edges (to +0.5) at the listed frames, each
    // lasting 10 frames. Without: a slow ramp, so that every sweep draws a new picture.
    struct Case {
        const char* what;
        std::initializer_list<std::pair<int, float>> parameters;
        std::vector<int> edges;
        int frames;
        std::vector<int> expectedRestarts; // frames after which the front picture changed
    };
    const Case cases[] = {
        {"free running, step 1: one sweep per 640 frames", {{1, 0.0f}, {4, 0.3f}}, {}, 2000, {640, 1280, 1920}},
        {"rising edge with hold-off 100", {{1, 0.25f}, {3, 0.5f}}, {200, 250, 400}, 600, {200, 400}},
        {"falling edge", {{1, 0.5f}, {3, 0.0f}}, {100}, 300, {110}},
        {"mode 4 never publishes", {{1, 1.0f}}, {200, 400}, 2000, {}},
    };
    for (const Case& c : cases) {
        Scope s;
        s.set(c.parameters);
        s.set({{5, 0.5f}, {8, 0.0f}}); // gain 1, capture on
        std::vector<float> x(c.frames, -0.5f);
        if (c.edges.empty())
            for (int i = 0; i < c.frames; ++i)
                x[i] = static_cast<float>(i) / 4000.0f - 0.25f;
        for (int edge : c.edges)
            for (int i = edge; i < edge + 10 && i < c.frames; ++i)
                x[i] = 0.5f;
        std::vector<int> restarts;
        std::vector<uint8_t> front(s.block + O::kFrontPicture, s.block + O::kBackPicture);
        for (int i = 0; i < c.frames; ++i) {
            s.feed(&x[i], 1);
            if (std::memcmp(front.data(), s.block + O::kFrontPicture, front.size()) != 0) {
                restarts.push_back(i);
                front.assign(s.block + O::kFrontPicture, s.block + O::kBackPicture);
            }
        }
        EXPECT_EQ(restarts, c.expectedRestarts) << c.what;
    }
}

TEST(Oscilloscope, ColumnsSpanTheExtremesWithFullScaleOneRowOutside)
{
    Scope s;
    s.set({{5, 0.5f}, {8, 0.0f}, {4, 0.3f}}); // gain 1, capture on, one column per frame
    const float samples[] = {3.0f, -1.0f, 0.0f, 0.5f};
    s.feed(samples, 4);
    // H = 641: y = trunc(320.5 - 641 s / 2) - 1.
    const int32_t expected[] = {-1, 640, 319, 159};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(backY(s.block, 2 * c), expected[c]) << c;
        EXPECT_EQ(backY(s.block, 2 * c + 1), expected[c]) << c;
    }
    // Two samples per column: the segment runs from the earlier to the later extreme's side.
    s.set({{4, 0.36020600f}}); // 10^(1.5 - 1.801) = 0.5 columns per sample
    s.unit.resume();
    // The first frame after a reset completes column 0; columns 1 and 2 take two frames each.
    const float samples2[] = {0.0f, -1.0f, 1.0f, 1.0f, -1.0f};
    s.feed(samples2, 5);
    EXPECT_EQ(backY(s.block, 2), 640) << "rising: a new maximum last, drawn from the minimum";
    EXPECT_EQ(backY(s.block, 3), -1);
    EXPECT_EQ(backY(s.block, 4), -1) << "falling: a new minimum last, drawn from the maximum";
    EXPECT_EQ(backY(s.block, 5), 640);
}

TEST(Oscilloscope, SizeIsClampedAndNothingIsWrittenPastThePictures)
{
    struct Case {
        uint32_t width, height;
        uint32_t unitWidth, unitHeight;
    };
    const Case cases[] = {{800, 100, 640, 100}, {0xFFFFFFFFu, 0xFFFFFFF0u, 640, 65535}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        Scope s;
        s.set({{5, 0.5f}, {8, 0.0f}, {4, 0.3f}});
        setU32(s.block, O::kWidth, c.width); // as the editor writes it
        setU32(s.block, O::kHeight, c.height);
        std::vector<float> x(3000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i % 3 == 0) ? 2.0f : -2.0f;
        s.feed(x.data(), 3000);
        EXPECT_EQ(s.unit.width(), c.unitWidth);
        EXPECT_EQ(s.unit.height(), c.unitHeight);
        EXPECT_EQ(u32(s.block, O::kWidth), c.unitWidth);
        EXPECT_EQ(u32(s.block, O::kHeight), c.unitHeight);
        // The bytes the unit never writes stay as the provider made them.
        EXPECT_EQ(u32(s.block, 20520), 0u);
        EXPECT_EQ(u32(s.block, 20564), 0u);
        for (size_t at = 20572; at < kCustomDataSize; at += 4)
            ASSERT_EQ(u32(s.block, at), 0u) << at;
        if (c.unitWidth == 640) {
            // The front holds frames 1920-2559: column c shows +2 (limited) when c % 3 == 0.
            EXPECT_EQ(frontY(s.block, 1279), -1) << "last point drawn";
            EXPECT_EQ(frontY(s.block, 1277), static_cast<int32_t>(c.unitHeight));
        }
    }
}

TEST_F(GraphTest, OscilloscopeElementWidth800IsNarrowedTo640)
{
    ElementInternal e;
    e.path = "*com.Tessiv.Oscilloscope";
    e.name = "scope1";
    e.paramOffset = 300;
    e.properties["width"] = "800";
    e.properties["height"] = "200";
    tessiv::test::ProgramBuilder p;
    p.element(0, "*Input").element(2, "*Output").stereo(0, 1).stereo(1, 2);
    p.program.elements[1] = e;
    ASSERT_TRUE(build(p.program));
    EXPECT_EQ(values.at(308), 1.0f);

    auto* scope = dynamic_cast<Oscilloscope*>(graph->elements.at(1)->processor);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->width(), 640u);
    EXPECT_EQ(scope->height(), 200u);
    CustomDataKey key;
    key.type = Oscilloscope::kBlockType;
    key.name = "scope1";
    const auto* block = reinterpret_cast<const uint8_t*>(provider.getCustomData(nullptr, key));
    EXPECT_EQ(u32(block, Oscilloscope::kWidth), 640u);
    EXPECT_EQ(u32(block, Oscilloscope::kHeight), 200u);
    EXPECT_EQ(u32(block, Oscilloscope::kUpdateCounter), 1u);

    // Audio passes untouched.
    const std::vector<float> x = ramp(1024);
    render(x);
    EXPECT_EQ(outLeft, x);
}
