// Which voices may sound at once: polyphony per group and per note, stealing,
// legato, off_by choking, note-off of one note event and the per-note list of
// sounding voices the instrument walks. Voice bookkeeping is intrusive (links in
// SFZLayer): a group's voices in serial order, the active voices per note in
// registration order, so the audio thread never allocates.
#pragma once

#include "SFZFile.h"

#include <array>
#include <cstdint>
#include <map>

namespace tessiv::Vexa {

class SFZLayer;

// One polyphony group while it plays: its settings and counts, and its voices,
// oldest first.
struct SFZVoiceGroupState {
    VoiceGroup settings;
    SFZLayer* oldest = nullptr;
    SFZLayer* newest = nullptr;
};

class SFZVoiceGroups {
public:
    // Takes the settings of a loaded file's groups (loader thread); voices must be
    // reset first.
    void setGroups(const std::map<uint32_t, VoiceGroup>& groups);
    // Whether a new voice of the group may start on note k; may cut, steal or move a
    // voice. limit: the slot's polyphony. A group that is not in the table admits
    // without limits.
    bool admit(uint32_t group, uint8_t k, uint32_t limit, float velocity);
    void registerVoice(SFZLayer* voice, uint32_t group, uint8_t note);
    // Forgets an ended voice (also takes it out of the active list).
    void unregisterVoice(SFZLayer* voice);
    // Takes back an admission that started nothing.
    void cancel(uint32_t group);
    // Turns off every voice of the groups that group g turns off.
    void chokeGroups(uint32_t g);
    void releaseEvent(uint8_t note, int32_t eventId);
    void repitchAll();
    void resetAll();

    // The active voices of one note, in registration order; follow activeNext.
    SFZLayer* firstActive(uint8_t note) const { return m_active[note & 127].head; }
    int32_t activeCount() const { return m_activeCount; }
    const SFZVoiceGroupState* group(uint32_t number) const;

    uint32_t serialCounter = 0;

private:
    struct NoteList {
        SFZLayer* head = nullptr;
        SFZLayer* tail = nullptr;
    };
    void unlinkFromGroup(SFZLayer* voice);
    void linkActive(SFZLayer* voice, uint8_t note);
    void unlinkActive(SFZLayer* voice);
    void cut(SFZLayer* voice);

    std::map<uint32_t, SFZVoiceGroupState> m_groups;
    std::array<NoteList, 128> m_active{};
    int32_t m_activeCount = 0;
};

} // namespace tessiv::Vexa
