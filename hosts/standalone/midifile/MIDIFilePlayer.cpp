/*
 * Steps through the merged event list in time with the audio blocks. position (in beats),
 * nextEvent and barCursor describe one place in the file and have to move together: load and seek
 * set them under playerLock, and renderBlock advances them. tempo turns a block's duration into
 * beats, and findBar tells when the song is over. A block's output gathers in outEvents until
 * takeEvents empties it, and the note monitor follows the notes in it so that releaseEverything
 * knows which to end.
 */
#include "midifile/MIDIFilePlayer.h"

#include <TVK/Log.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>

namespace tessiv {

MIDINoteMonitor::MIDINoteMonitor(bool perChannel) : m_perChannel(perChannel) {}

void MIDINoteMonitor::track(const HostMIDIEventList& events)
{
    for (const HostMIDIEvent& e : events) {
        const uint8_t kind = e.status & 0xF0;
        const bool on = kind == 0x90 && (e.data2 & 0x7F) != 0;
        // A note-on with velocity 0 counts as a release, which is also the form releaseAll sends.
        const bool off = kind == 0x80 || (kind == 0x90 && (e.data2 & 0x7F) == 0);
        if (!on && !off)
            continue;
        Set& set = setFor(e.status);
        // The annex is kept as raw bits, so equal tags match exactly and releaseAll can hand the
        // same value back.
        const Pair p{uint8_t(e.data1 & 0x7F), std::bit_cast<uint32_t>(e.annex)};
        auto less = [](const Pair& a, const Pair& b) { return a.key != b.key ? a.key < b.key : a.tag < b.tag; };
        Pair* begin = set.pairs.data();
        Pair* end = begin + set.count;
        // Pairs stay sorted by key, then tag; both the insertion and the removal below preserve
        // this order for the binary search.
        Pair* at = std::lower_bound(begin, end, p, less);
        const bool present = at != end && at->key == p.key && at->tag == p.tag;
        // A repeated note-on adds no second pair, so one release clears it. A full set takes no
        // more, which also keeps end + 1 within the array.
        if (on && !present && set.count < kPairsPerSet) {
            std::move_backward(at, end, end + 1);
            *at = p;
            ++set.count;
        } else if (off && present) {
            std::move(at + 1, end, at);
            --set.count;
        }
    }
}

void MIDINoteMonitor::releaseAll(HostMIDIEventList& list, uint32_t frameOffset)
{
    for (size_t i = 0; i < (m_perChannel ? kChannels : 1); ++i) {
        Set& set = m_sets[i];
        for (size_t k = 0; k < set.count; ++k) {
            HostMIDIEvent e;
            // The set's index is the channel: set 3 gives status 0x93. With a single shared set
            // the status is 0x90.
            e.status = uint8_t(0x90 | i);
            e.data1 = set.pairs[k].key;
            e.data2 = 0;
            e.frame = frameOffset;
            e.annex = std::bit_cast<float>(set.pairs[k].tag);
            list.push_back(e);
        }
        set.count = 0;
    }
}

size_t MIDINoteMonitor::sounding() const
{
    size_t n = 0;
    for (const Set& s : m_sets)
        n += s.count;
    return n;
}

MIDIFilePlayer::MIDIFilePlayer() : noteMonitor(new MIDINoteMonitor(true))
{
    audioInputs = 0;
    audioOutputs = 0;
    // The release list (48) and every note it can release fit as well.
    outEvents.reserve(kMaxBlockEvents + 48 + MIDINoteMonitor::kChannels * MIDINoteMonitor::kPairsPerSet);
}

MIDIFilePlayer::~MIDIFilePlayer()
{
    delete noteMonitor;
    delete file;
}

void MIDIFilePlayer::initialize()
{
    // Three controllers on 16 channels make 48 events; clearing first keeps that number when this
    // runs again.
    allNotesOff.clear();
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (uint8_t controller : {64, 123, 120}) {
            HostMIDIEvent e;
            e.status = uint8_t(0xB0 | channel);
            e.data1 = controller;
            allNotesOff.push_back(e);
        }
}

bool MIDIFilePlayer::load(const vktstring& path)
{
    playing.store(false);
    playerLock.lock();
    // nextEvent points into the old file, so the file may go only while the lock keeps renderBlock
    // out.
    delete file;
    file = nullptr;
    fileLength.store(0.0);
    barCursor = 0;
    seekPending = false;
    auto* loaded = new MIDIFile(path);
    bool ok = false;
    // The lock is released by hand further down; a parser exception that left this method would
    // keep it locked.
    try {
        ok = loaded->load();
        if (ok)
            loaded->buildMaps();
    } catch (const std::exception& e) {
        logError("MIDI file could not be built: ", path, ": ", e.what());
        ok = false;
    }
    if (ok) {
        // The first tempo in the file applies from the start, even if it is set later; a file
        // without one plays at 120.
        tempo.store(loaded->tempoMap.empty() ? 120.0f : float(loaded->tempoMap.begin()->second));
        position.store(0.0);
        file = loaded;
        fileLength.store(loaded->length);
        nextEvent = loaded->allEvents.events.begin();
    } else {
        delete loaded;
    }
    playerLock.unlock();
    return ok;
}

bool MIDIFilePlayer::play()
{
    playing.store(true);
    return true;
}

bool MIDIFilePlayer::stopPlayback()
{
    playing.store(false);
    return true;
}

void MIDIFilePlayer::seek(double fraction)
{
    // Playback is paused while waiting for the lock, and resumed afterwards only if it was
    // running. For example, 0.25 in a file of 64 beats goes to beat 16.
    const bool was = playing.exchange(false);
    playerLock.lock();
    if (file) {
        const double target = fraction * file->length;
        position.store(target);
        MIDIBar bar;
        file->findBar(barCursor, true, target, bar);
        nextEvent = file->allEvents.events.lower_bound(target);
        seekPending = true;
    }
    if (was)
        playing.store(true);
    playerLock.unlock();
}

double MIDIFilePlayer::getPosition() const
{
    // The file's last block can end past its length; callers read 1.0 only once the
    // player has stopped at the end, and never more.
    const double length = fileLength.load();
    if (length <= 0.0)
        return 0.0;
    const double fraction = position.load() / length;
    if (fraction >= 1.0 && playing.load(std::memory_order_acquire))
        return std::nextafter(1.0, 0.0);
    return std::clamp(fraction, 0.0, 1.0);
}

void MIDIFilePlayer::takeEvents(HostMIDIEventList& list)
{
    list.insert(list.end(), outEvents.begin(), outEvents.end());
    outEvents.clear();
}

void MIDIFilePlayer::releaseEverything()
{
    // assign replaces what the block has collected so far, so events meant to follow the release
    // must be added after this call.
    outEvents.assign(allNotesOff.begin(), allNotesOff.end());
    noteMonitor->releaseAll(outEvents, 0);
}

void MIDIFilePlayer::processBlock()
{
    outEvents.clear();
    if (!playing.load(std::memory_order_acquire)) {
        // wasPlaying makes the release happen once, in the first block after a stop. This path
        // needs no lock, as it does not touch the file.
        if (wasPlaying)
            releaseEverything();
        wasPlaying = false;
        return;
    }
    if (!dspInfo || !playerLock.tryLock())
        return;
    if (file)
        renderBlock();
    else
        wasPlaying = true;
    playerLock.unlock();
}

void MIDIFilePlayer::renderBlock()
{
    if (seekPending) {
        releaseEverything();
        seekPending = false;
    }
    const double start = position.load();
    // Tempo is in beats per minute: at 120 a block of 0.01 seconds spans 0.02 beats.
    auto beatsPerBlock = [&] { return double(tempo.load() / 60.0f) * dspInfo->blockDuration; };
    double span = beatsPerBlock();
    for (auto t = file->tempoMap.lower_bound(start); t != file->tempoMap.end() && t->first < start + span; ++t)
        tempo.store(float(t->second));
    // The last tempo change within the block applies to the whole block, so its span is worked out
    // again.
    span = beatsPerBlock();
    const double end = start + span;

    const auto& events = file->allEvents.events;
    const double lastFrame = double(dspInfo->blockSize ? dspInfo->blockSize - 1 : 0);
    const size_t room = kMaxBlockEvents;
    size_t sent = 0;
    // An event exactly at end waits for the next block, which starts there. If the room runs out,
    // nextEvent stays on the first unsent event.
    for (; nextEvent != events.end() && nextEvent->first < end && sent < room; ++nextEvent, ++sent) {
        // Events a full block left behind (before start) go out at offset 0.
        const double at = span > 0.0 ? std::nearbyint(lastFrame * (nextEvent->first - start) / span) : 0.0;
        HostMIDIEvent e;
        nextEvent->second->toMIDI(e.status, e.data1, e.data2);
        e.data1 &= 0x7F;
        e.data2 &= 0x7F;
        // With 512 frames, an event halfway through the block gets 511 * 0.5 = 255.5, rounded to
        // frame 256.
        e.frame = uint32_t(std::clamp(at, 0.0, lastFrame));
        outEvents.push_back(e);
    }
    noteMonitor->track(outEvents);

    MIDIBar bar;
    // The test uses the block's start, so a block that begins inside the last bar is still played
    // in full.
    if (file->findBar(barCursor, false, start, bar)) {
        position.store(end);
        const bool nowPlaying = playing.load();
        // The user-interface thread may have stopped playback while this block was being built;
        // the release then takes the place of its events.
        if (!nowPlaying && wasPlaying)
            releaseEverything();
        wasPlaying = nowPlaying;
        return;
    }
    // Past the last bar: release once and stop.
    position.store(file->length);
    releaseEverything();
    wasPlaying = false;
    playing.store(false);
}

} // namespace tessiv
