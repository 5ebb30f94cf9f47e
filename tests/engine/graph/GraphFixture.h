// Builds small programs in memory and renders them through a GraphBase.
#pragma once

#include "GraphBase.h"
#include "ProgramInternal.h"
#include "TestUnits.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessiv::test {

// Each call returns the builder itself, so a graph reads as one chained expression. Elements and
// links may come in either order, since neither call checks the other.
struct ProgramBuilder {
    Vexa::ProgramInternal program;

    ProgramBuilder& element(int id, const std::string& path, int ain = 2, int aout = 2, double volume = 0.0,
                            uint16_t paramOffset = 0)
    {
        Vexa::ElementInternal e;
        e.path = path;
        e.ioConfig = {static_cast<uint8_t>(ain), static_cast<uint8_t>(aout), 1, 1};
        e.volume = volume;
        e.paramOffset = paramOffset;
        // A repeated id replaces the earlier element. Keep ids non-negative: the key is widened
        // with its sign here, while link() cuts ids to 32 bits.
        program.elements[static_cast<uint64_t>(static_cast<int64_t>(id))] = e;
        return *this;
    }
    ProgramBuilder& link(int source, int destination, const std::string& sourcePin, const std::string& destPin)
    {
        Vexa::ProgramLink l;
        l.source = static_cast<uint32_t>(source);
        l.destination = static_cast<uint32_t>(destination);
        l.sourcePin = sourcePin;
        l.destinationPin = destPin;
        program.links.push_back(l);
        return *this;
    }
    // Stereo audio and the event stream from one element to another.
    ProgramBuilder& stereo(int source, int destination)
    {
        return link(source, destination, "a0", "a0").link(source, destination, "a1", "a1").link(source, destination,
                                                                                               "m0", "m0");
    }
};

class GraphTest : public ::testing::Test {
protected:
    static constexpr int kBlock = 256;

    void SetUp() override
    {
        registerTestUnits();
        settings.setSampleRate(44100.0);
        settings.setMaxBlockSize(kBlock);
    }

    bool build(const Vexa::ProgramInternal& program, int32_t bankId = 1000)
    {
        // The new graph is constructed before the old one is destroyed, but the old one is gone
        // before setProgramData runs. values and errorText are not cleared, so a second build in
        // one test starts with what the first left there.
        graph = std::make_unique<Vexa::GraphBase>(Vexa::SlotParameterRef{}, 0);
        const bool ok = graph->setProgramData(program, bankId, &settings, &provider, values, errorText);
        graph->resume();
        return ok;
    }

    // Renders `input` (the same signal on both channels unless right is given) in
    // blocks; events[i] go into block i.
    void render(const std::vector<float>& left, const std::vector<float>& right,
                const std::vector<EngineEventList>& events = {}, int block = kBlock)
    {
        // The output length follows left; right must be at least as long, or the copy below reads
        // past its end.
        outLeft.assign(left.size(), 0.0f);
        outRight.assign(left.size(), 0.0f);
        outEvents.clear();
        std::vector<float> l(block), r(block);
        EngineEventList out;
        for (size_t at = 0, b = 0; at < left.size(); at += block, ++b) {
            // The last block may be short: 1000 samples in blocks of 256 run as three full ones
            // and one of 232.
            const size_t n = std::min<size_t>(block, left.size() - at);
            std::copy(left.begin() + at, left.begin() + at + n, l.begin());
            std::copy(right.begin() + at, right.begin() + at + n, r.begin());
            // process() works in place: these buffers carry the input in and the output back.
            float* audio[2] = {l.data(), r.data()};
            out.clear();
            // Blocks past the end of events get this empty list. Being const like events[b], it
            // lets the conditional yield a reference, with no copy.
            static const EngineEventList none;
            graph->process(b < events.size() ? events[b] : none, out, audio, static_cast<int>(n), nullptr);
            std::copy(l.begin(), l.begin() + n, outLeft.begin() + at);
            std::copy(r.begin(), r.begin() + n, outRight.begin() + at);
            outEvents.insert(outEvents.end(), out.begin(), out.end());
        }
    }
    void render(const std::vector<float>& mono, const std::vector<EngineEventList>& events = {})
    {
        render(mono, mono, events);
    }

    static std::vector<float> impulse(size_t length)
    {
        std::vector<float> x(length, 0.0f);
        x[0] = 1.0f;
        return x;
    }
    // The period of 97 does not divide a block of 256, so a block copied to the wrong place shows.
    // No sample is exactly 0, as that would need i % 97 to be 48.5, so firstNonZero() finds the
    // very first one.
    static std::vector<float> ramp(size_t length)
    {
        std::vector<float> x(length);
        for (size_t i = 0; i < length; ++i)
            x[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
        return x;
    }
    static int firstNonZero(const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i] != 0.0f)
                return static_cast<int>(i);
        return -1;
    }

    LogCapture log;
    EngineSettings settings;
    Vexa::CustomDataProvider provider;
    ControllerValueMap values;
    std::string errorText;
    // Declared after the settings, provider and values handed to it, so it is destroyed before
    // them.
    std::unique_ptr<Vexa::GraphBase> graph;
    std::vector<float> outLeft, outRight;
    EngineEventList outEvents;
};

} // namespace tessiv::test
