// Calls over the event room whose ends must be heard, for a host test to play
// through its module: each a call at frame kCall (512 frames, 2,048 events or more)
// after a few events of their own before it, in two forms, one with the events that
// end the note and one without. Played from a fresh state in calls of 512 frames
// to 72,000 frames, the note must sound from 48,000 on without them and not with them.
// What does not fit the call is played in the next ones: the notes and pedals end as
// the list says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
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
        // note-off. The notes are all played: above key 60, so that the lowest
        // key keeps its voice.
        EndsScene s{"a sounding note's note-off behind 2048 pairs", {{0, 0x90, 60, 100}}, {{0, 0x90, 60, 100}}};
        for (int i = 0; i < 2048; ++i) {
            const int64_t at = c + i / 5;
            s.never.push_back({at, uint8_t(0x91 + i / 256), uint8_t(61 + i % 67), 90});
            s.never.push_back({at, uint8_t(0x81 + i / 256), uint8_t(61 + i % 67), 0});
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
    // Note-offs of 2,047 silent keys on the other channels (never key 60 of channel 1).
    auto silentOffs = [](std::vector<SceneEvent>& list, int64_t at, int n) {
        for (int i = 0; i < n; ++i) {
            const int channel = (1 + i / 128) % 16, key = i % 128;
            list.push_back({at + i / 8, uint8_t(0x80 | channel), uint8_t(channel == 0 && key == 60 ? 127 : key), 0});
        }
    };
    {
        // Key 60 sounds from before; a call of 2,205 events: key 60 struck again and
        // (ends) let go, 1,101 notes that start and end on other channels above it, a
        // wheel point.
        EndsScene s{"a sounding key struck again in a call of 2205 events", {},
                    {{0, 0x90, 60, 100}, {c, 0x90, 60, 100}}};
        s.ends = s.never;
        s.ends.push_back({c, 0x80, 60, 0});
        for (std::vector<SceneEvent>* list : {&s.ends, &s.never}) {
            for (int i = 0; i < 1101; ++i) {
                list->push_back({c + 1 + i / 3, uint8_t(0x91 + i / 128), uint8_t(61 + i % 67), 90});
                list->push_back({c + 1 + i / 3, uint8_t(0x81 + i / 128), uint8_t(61 + i % 67), 0});
            }
            list->push_back({c + 400, 0xB1, 1, 0});
        }
        scenes.push_back(std::move(s));
    }
    {
        // A pedal that holds key 60 lifted and pressed again in one call, behind 2,047
        // note-offs of silent keys: sustain, half pedal 40 -> 0 -> 1, sostenuto.
        const struct {
            const char* what;
            uint8_t number, down, press;
        } pedals[] = {{"sustain lifted and pressed again behind 2047 note-offs", 64, 127, 127},
                      {"half pedal 40, 0, 1 behind 2047 note-offs", 64, 40, 1},
                      {"sostenuto lifted and pressed again behind 2047 note-offs", 66, 127, 127}};
        for (const auto& p : pedals) {
            EndsScene s{p.what, {{0, 0x90, 60, 100}, {100, 0xB0, p.number, p.down}, {4800, 0x80, 60, 0}}, {}};
            silentOffs(s.ends, c, 2047);
            s.never = s.ends;
            s.ends.push_back({c + 300, 0xB0, p.number, 0});
            s.ends.push_back({c + 301, 0xB0, p.number, p.press});
            scenes.push_back(std::move(s));
        }
    }
    {
        // A note played and let go inside the call while the pedal is down sounds on;
        // the lift after the call ends it.
        EndsScene s{"a note played and let go under the pedal behind 2047 note-offs", {}, {{100, 0xB0, 64, 127}}};
        silentOffs(s.never, c, 2047);
        s.never.push_back({c + 300, 0x90, 60, 100});
        s.never.push_back({c + 301, 0x80, 60, 0});
        s.ends = s.never;
        s.ends.push_back({c + 4800, 0xB0, 64, 0});
        scenes.push_back(std::move(s));
    }
    {
        // More distinct streams in one call than the thinner follows: poly pressure at
        // rest on every key of every channel and 1,100 controllers at 0; then 2,049
        // notes that start and end above key 60 and key 60's note-off; and, over a
        // note the pedal holds, 2,100 sostenuto changes and the sustain lift.
        std::vector<SceneEvent> streams;
        for (int i = 0; i < 2048; ++i)
            streams.push_back({c + i / 16, uint8_t(0xA0 | (i / 128)), uint8_t(i % 128), 0});
        static constexpr uint8_t kSkip[] = {0, 6, 7, 10, 11, 32, 38};
        int made = 0;
        for (int number = 1; number < 120 && made < 1100; ++number) {
            if (std::find(std::begin(kSkip), std::end(kSkip), number) != std::end(kSkip) ||
                (number >= 64 && number <= 69) || (number >= 96 && number <= 101))
                continue;
            for (int channel = 0; channel < 16 && made < 1100; ++channel, ++made)
                streams.push_back({c + 128 + made / 16, uint8_t(0xB0 | channel), uint8_t(number), 0});
        }
        EndsScene a{"a held note's note-off behind 3148 streams and 2049 pairs", {}, {{0, 0x90, 60, 100}}};
        a.never.insert(a.never.end(), streams.begin(), streams.end());
        for (int i = 0; i < 2049; ++i) {
            a.never.push_back({c + 200 + i / 8, uint8_t(0x91 + i % 15), uint8_t(61 + i % 67), 90});
            a.never.push_back({c + 200 + i / 8, uint8_t(0x81 + i % 15), uint8_t(61 + i % 67), 0});
        }
        a.ends = a.never;
        a.ends.push_back({c + 500, 0x80, 60, 0});
        scenes.push_back(std::move(a));
        EndsScene b{"2100 sostenuto changes behind 3148 streams, then a sustain lift", pedalled, pedalled};
        b.never.insert(b.never.end(), streams.begin(), streams.end());
        for (int i = 0; i < 2100; ++i)
            b.never.push_back({c + 400 + i / 30, 0xB0, 66, uint8_t(i % 2 ? 0 : 127)});
        b.ends = b.never;
        b.ends.push_back({c + 501, 0xB0, 64, 0});
        scenes.push_back(std::move(b));
    }
    {
        // The damper touches 0 once among 37,000 points behind 2,046 note-offs.
        EndsScene s{"a damper touching 0 once among 37000 points", pedalled, pedalled};
        silentOffs(s.ends, c, 2046);
        s.never = s.ends;
        for (int i = 0; i < 37000; ++i) {
            const int value = 1 + (i * 7) % 127;
            const int64_t at = c + 256 + int64_t(i) * 250 / 37000;
            s.ends.push_back({at, 0xB0, 64, uint8_t(i == 18500 ? 0 : value)});
            s.never.push_back({at, 0xB0, 64, uint8_t(value)});
        }
        scenes.push_back(std::move(s));
    }
    for (EndsScene& s : scenes)
        for (std::vector<SceneEvent>* list : {&s.ends, &s.never})
            std::stable_sort(list->begin(), list->end(),
                             [](const SceneEvent& a, const SceneEvent& b) { return a.frame < b.frame; });
    return scenes;
}

} // namespace tessiv::test
