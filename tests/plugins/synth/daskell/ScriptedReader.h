// A media reader that plays a script: after each delay (frames at the controller's
// timer scale) it sends one event to its callback.
#pragma once

#include "FrameworkConfig.h"
#include "MediaReader.h"

#include <string>
#include <vector>

namespace daskelltest {

// The delay comes before its event: it is counted from the event before it, or, for the first
// event, from the first onQuantum() call after a song is selected. How many of a, b and c are used
// depends on kind.
struct ScriptEvent {
    int64_t delay;
    enum Kind { Loop, End, Chip, Write } kind;
    uint32_t a = 0, b = 0, c = 0;
};

class ScriptedReader : public MediaReader {
public:
    // What the next reader made by the factory plays; reset by each test.
    static inline std::vector<ScriptEvent> nextScript;
    // Copied by the constructor, so a later change reaches only readers made afterwards; nextOpens
    // is instead read at the time of open().
    static inline uint64_t nextSongCount = 3;
    static inline bool nextOpens = true;
    static inline int live = 0;

    explicit ScriptedReader(MediaCallback* cb) : m_cb(cb), m_script(nextScript), m_songs(nextSongCount) { ++live; }
    ~ScriptedReader() override { --live; }

    static std::unique_ptr<MediaReader> make(MediaCallback* cb, PixelCanvas*, uint32_t)
    {
        return std::make_unique<ScriptedReader>(cb);
    }

    int64_t onQuantum(double) override
    {
        if (m_pos >= 0 && m_pos < static_cast<int64_t>(m_script.size())) {
            const ScriptEvent& e = m_script[m_pos];
            switch (e.kind) {
            case ScriptEvent::Loop: m_cb->onLoop(e.a); break;
            case ScriptEvent::End: m_cb->onEnd(e.a, 0); break;
            case ScriptEvent::Chip: m_cb->onChip(e.a, 0, 44100); break;
            // b packs two arguments: 0x0128 is passed on as 1 and 0x28.
            case ScriptEvent::Write: m_cb->onWrite(e.a, 0, e.b >> 8, e.b & 0xFF, e.c); break;
            }
        }
        // The first call finds m_pos at -1, sends nothing and returns the delay of event 0. If a
        // callback selects a song, m_pos is back at -1 and becomes 0 here, so the script starts
        // over. After the last event, or with an empty script, the result is kNever.
        ++m_pos;
        return m_pos < static_cast<int64_t>(m_script.size()) ? m_script[m_pos].delay : kNever;
    }

    bool open(const std::string&) override { return nextOpens; }
    // An index out of range is still recorded and still rewinds the script; only the result
    // differs.
    bool selectSong(uint64_t index) override
    {
        selections.push_back(index);
        m_pos = -1;
        return index < m_songs;
    }
    void close() override { closed = true; playing = false; }
    uint64_t songCount() const override { return m_songs; }
    const char* title(uint64_t) const override { return "song"; }
    // Repeats until removeTimer() returns 0 and no entry is left, so entries from several resume()
    // calls all go.
    void pause(tessiv::QuantumManager& m) override { while (m.removeTimer(this) != 0 || hasEntry(m)) {} }
    void resume(tessiv::QuantumManager& m) override { m.addTimer(this, QSB::kMediaTimerTag); }

    std::vector<uint64_t> selections;
    bool closed = false;

private:
    bool hasEntry(tessiv::QuantumManager& m)
    {
        for (auto& e : m.entries())
            if (e.timer == this)
                return true;
        return false;
    }

    MediaCallback* m_cb;
    std::vector<ScriptEvent> m_script;
    uint64_t m_songs;
    int64_t m_pos = -1;
};

} // namespace daskelltest
