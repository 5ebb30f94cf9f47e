/*
 * Decides whether a new voice may start and keeps the lists that find running voices by group and
 * by note. A start goes through admit, which counts the voice in its group, then registerVoice,
 * which links it into its note and group lists; if nothing was started, cancel takes the count
 * back instead. unregisterVoice undoes both steps when the voice ends. A cut voice leaves its
 * group list at once but stays active and counted until then, so the counts can exceed the limits
 * for a while.
 */
#include "SFZVoiceGroups.h"

#include "SFZLayer.h"

#include <algorithm>

namespace tessiv::Vexa {

void SFZVoiceGroups::setGroups(const std::map<uint32_t, VoiceGroup>& groups)
{
    m_groups.clear();
    for (const auto& [number, settings] : groups)
        m_groups[number].settings = settings;
    resetAll();
}

const SFZVoiceGroupState* SFZVoiceGroups::group(uint32_t number) const
{
    const auto it = m_groups.find(number);
    return it == m_groups.end() ? nullptr : &it->second;
}

void SFZVoiceGroups::unlinkFromGroup(SFZLayer* v)
{
    if (!v->inGroup || !v->group)
        return;
    SFZVoiceGroupState& g = *v->group;
    (v->groupPrev ? v->groupPrev->groupNext : g.oldest) = v->groupNext;
    (v->groupNext ? v->groupNext->groupPrev : g.newest) = v->groupPrev;
    v->groupPrev = v->groupNext = nullptr;
    v->inGroup = false;
}

// Leaves v->group, the counts and the active entry for unregisterVoice; off the group list, the
// voice cannot be picked for stealing again.
void SFZVoiceGroups::cut(SFZLayer* v)
{
    v->turnOff();
    unlinkFromGroup(v);
}

bool SFZVoiceGroups::admit(uint32_t number, uint8_t k, uint32_t limit, float velocity)
{
    const auto it = m_groups.find(number);
    if (it == m_groups.end())
        return true;
    SFZVoiceGroupState& g = it->second;
    VoiceGroup& s = g.settings;
    k &= 127;
    // A result of 0 refuses the note while the group list is empty. With polyphony 2 and two
    // linked voices, a third note cuts one, and voiceCount stays at 3 until that voice is
    // unregistered.
    const uint32_t n = std::min(limit, s.polyphony);
    if (s.voiceCount >= n) {
        if (!g.oldest)
            return false;
        SFZLayer* candidate = g.oldest;
        // With bit 0 set, the oldest voice already releasing goes before older ones that still
        // hold.
        if (s.stealing & 1) {
            for (SFZLayer* v = g.oldest; v; v = v->groupNext)
                if (v->ampEG.state >= SFZLayerEG::Releasing) {
                    candidate = v;
                    break;
                }
        }
        if (candidate->region && candidate->region->legatoMode != 0) {
            // The voice moves to the new note and keeps its serial place; its count
            // and its active entry move with it, so the new key's note-off ends it.
            s.noteCounts[candidate->groupNote] -= 1;
            s.noteCounts[k] += 1;
            unlinkActive(candidate);
            linkActive(candidate, k);
            candidate->retuneLegato(k);
            return false;
        }
        cut(candidate);
    }
    if (s.notePolyphony > 0 && uint32_t(std::max(s.noteCounts[k], 0)) >= s.notePolyphony) {
        // With noteSelfmask, only voices no louder than the new note may be cut; the quietest
        // goes, the newer one on a tie. Velocities 40, 30, 30 against a new 35 cut the second 30;
        // against a new 20 none is cut, and the note is still admitted.
        const float threshold = s.noteSelfmask ? velocity : 99999.0f;
        SFZLayer* chosen = nullptr;
        for (SFZLayer* v = g.oldest; v; v = v->groupNext) {
            if (v->groupNote != k || v->velocity() > threshold)
                continue;
            if (!chosen || v->velocity() <= chosen->velocity())
                chosen = v;
        }
        if (chosen)
            cut(chosen);
    }
    s.voiceCount += 1;
    return true;
}

void SFZVoiceGroups::linkActive(SFZLayer* v, uint8_t note)
{
    v->groupNote = note & 127;
    NoteList& list = m_active[v->groupNote];
    v->activePrev = list.tail;
    v->activeNext = nullptr;
    (list.tail ? list.tail->activeNext : list.head) = v;
    list.tail = v;
    v->active = true;
    ++m_activeCount;
}

void SFZVoiceGroups::unlinkActive(SFZLayer* v)
{
    if (!v->active)
        return;
    NoteList& list = m_active[v->groupNote];
    (v->activePrev ? v->activePrev->activeNext : list.head) = v->activeNext;
    (v->activeNext ? v->activeNext->activePrev : list.tail) = v->activePrev;
    v->activePrev = v->activeNext = nullptr;
    v->active = false;
    --m_activeCount;
}

void SFZVoiceGroups::registerVoice(SFZLayer* v, uint32_t number, uint8_t note)
{
    note &= 127;
    v->serial = serialCounter++;
    linkActive(v, note);

    const auto it = m_groups.find(number);
    if (it == m_groups.end()) {
        v->group = nullptr;
        return;
    }
    SFZVoiceGroupState& g = it->second;
    // Map nodes keep their address, so this pointer holds until setGroups clears the table.
    v->group = &g;
    v->groupPrev = g.newest;
    v->groupNext = nullptr;
    (g.newest ? g.newest->groupNext : g.oldest) = v;
    g.newest = v;
    v->inGroup = true;
    g.settings.noteCounts[note] += 1;
}

void SFZVoiceGroups::unregisterVoice(SFZLayer* v)
{
    const uint8_t note = v->groupNote;
    unlinkActive(v);
    if (SFZVoiceGroupState* g = v->group) {
        if (g->settings.voiceCount > 0)
            g->settings.voiceCount -= 1;
        g->settings.noteCounts[note] -= 1;
        // Does nothing for a voice that was cut, but the counts above still drop. It reads
        // v->group, which is therefore cleared afterwards.
        unlinkFromGroup(v);
    }
    v->group = nullptr;
}

void SFZVoiceGroups::cancel(uint32_t number)
{
    const auto it = m_groups.find(number);
    if (it != m_groups.end() && it->second.settings.voiceCount > 0)
        it->second.settings.voiceCount -= 1;
}

void SFZVoiceGroups::chokeGroups(uint32_t number)
{
    for (auto& [n, g] : m_groups) {
        if (g.settings.offBy != number)
            continue;
        for (SFZLayer* v = g.oldest; v;) {
            // cut clears groupNext, so the successor is read first. A group whose offBy is its own
            // number is cut too, including a voice just registered in it.
            SFZLayer* next = v->groupNext;
            cut(v);
            v = next;
        }
    }
}

void SFZVoiceGroups::releaseEvent(uint8_t note, int32_t eventId)
{
    // The walk reads activeNext after release(), so release() must leave the voice in this list.
    for (SFZLayer* v = m_active[note & 127].head; v; v = v->activeNext)
        if (v->eventId == eventId)
            v->release();
}

void SFZVoiceGroups::repitchAll()
{
    for (NoteList& list : m_active)
        for (SFZLayer* v = list.head; v; v = v->activeNext)
            v->updateBend();
}

// Drops links and counts without turning any voice off; serialCounter keeps running.
void SFZVoiceGroups::resetAll()
{
    for (NoteList& list : m_active) {
        for (SFZLayer* v = list.head; v;) {
            SFZLayer* next = v->activeNext;
            v->activePrev = v->activeNext = v->groupPrev = v->groupNext = nullptr;
            v->active = v->inGroup = false;
            v->group = nullptr;
            v = next;
        }
        list = {};
    }
    m_activeCount = 0;
    for (auto& [n, g] : m_groups) {
        for (SFZLayer* v = g.oldest; v;) {
            SFZLayer* next = v->groupNext;
            v->groupPrev = v->groupNext = nullptr;
            v->inGroup = false;
            v = next;
        }
        g.oldest = g.newest = nullptr;
        g.settings.voiceCount = 0;
        g.settings.noteCounts.fill(0);
    }
}

} // namespace tessiv::Vexa
