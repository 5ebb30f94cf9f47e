// Calls over the event room whose ends must be heard, for a host test to play
// through its module: each a call at frame kCall (512 frames, 2,048 events or more)
// after a few events of their own before it, in two forms, one with the event that
// ends the note and one without. Played from a fresh state in calls of 512 frames
// to 72,000 frames, the note must sound from 48,000 on without it and not with it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tessiv::test {

struct SceneEvent {
    int64_t frame;
    uint8_t status, data1, data2;
};

struct EndsScene {
    std::string what;
    std::vector<SceneEvent> ends;  // with the note's end
    std::vector<SceneEvent> never; // without it
};

inline constexpr int64_t kSceneCall = 24576, kSceneFrames = 72000, kSceneTail = 48000;

inline std::vector<EndsScene> endsPastTheRoom()
{
    std::vector<EndsScene> scenes;
    const int64_t c = kSceneCall;
    // Key 60 let go under the sustain pedal before the call.
    const std::vector<SceneEvent> pedalled = {{0, 0x90, 60, 100}, {100, 0xB0, 64, 127}, {4800, 0x80, 60, 0}};
    for (const int n : {100, 3000, 10000}) {
        // The damper falls to 1, touches 0 once and rises to 40.
        EndsScene s{"half pedal, " + std::to_string(n) + " points", pedalled, pedalled};
        for (int i = 0; i < n; ++i) {
            const int half = n / 2;
            const int value = i < half ? 127 - 126 * i / (half - 1) : i == half ? 0 : 1 + 39 * (i - half - 1) / (n - half - 2);
            const int64_t at = c + int64_t(i) * 500 / n;
            s.ends.push_back({at, 0xB0, 64, uint8_t(value)});
            s.never.push_back({at, 0xB0, 64, uint8_t(value == 0 ? 1 : value)});
        }
        scenes.push_back(std::move(s));
    }
    {
        // Key 60 held from before; 2,048 notes that start and end in the call on
        // other channels, each note-off right behind its note-on, then key 60's
        // note-off.
        EndsScene s{"a sounding note's note-off behind 2048 pairs", {{0, 0x90, 60, 100}}, {{0, 0x90, 60, 100}}};
        for (int i = 0; i < 2048; ++i) {
            const int64_t at = c + i / 5;
            s.never.push_back({at, uint8_t(0x91 + i / 256), uint8_t(i % 128), 90});
            s.never.push_back({at, uint8_t(0x81 + i / 256), uint8_t(i % 128), 0});
        }
        s.ends = s.never;
        s.ends.push_back({c + 500, 0x80, 60, 0});
        scenes.push_back(std::move(s));
    }
    for (const int n : {2049, 3001}) {
        // Every point a change, the last a lift; then a key is played and let go.
        EndsScene s{std::to_string(n) + " sustain changes ending up", {}, {}};
        for (int i = 0; i < n; ++i)
            s.ends.push_back({c + int64_t(i) * 500 / n, 0xB0, 64, uint8_t(i % 2 ? 127 : 0)});
        s.never = s.ends;
        s.never.pop_back();
        for (std::vector<SceneEvent>* list : {&s.ends, &s.never}) {
            list->push_back({c + 4800, 0x90, 60, 100});
            list->push_back({c + 9600, 0x80, 60, 0});
        }
        scenes.push_back(std::move(s));
    }
    {
        EndsScene s{"3000 sostenuto changes, then a sustain lift", pedalled, pedalled};
        for (int i = 0; i < 3000; ++i)
            s.never.push_back({c + i / 6, 0xB0, 66, uint8_t(i % 2 ? 0 : 127)});
        s.ends = s.never;
        s.ends.push_back({c + 501, 0xB0, 64, 0});
        scenes.push_back(std::move(s));
    }
    {
        // A note of its own, 3,000 sustain values every other one up, its note-off.
        EndsScene s{"a note-on, 3000 sustain changes and its note-off", {{c, 0x90, 60, 100}}, {{c, 0x90, 60, 100}}};
        for (int i = 0; i < 3000; ++i)
            s.never.push_back({c + 1 + i / 6, 0xB0, 64, uint8_t(i % 2 ? 0 : 127)});
        s.ends = s.never;
        s.ends.push_back({c + 502, 0x80, 60, 0});
        scenes.push_back(std::move(s));
    }
    for (EndsScene& s : scenes)
        for (std::vector<SceneEvent>* list : {&s.ends, &s.never})
            std::stable_sort(list->begin(), list->end(),
                             [](const SceneEvent& a, const SceneEvent& b) { return a.frame < b.frame; });
    return scenes;
}

} // namespace tessiv::test
