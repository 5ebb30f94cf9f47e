// Processing: one engine process call per host block, and the translation of the
// host's events into engine events. Runs on the audio thread (or, for events given
// to the parameter flush, on the main thread while the host is not processing);
// nothing here allocates or waits.
#include "ClapPlugin.h"


#include <TVK/TimeUtil.h>

#include <cstring>
#include <string>

using namespace clapmodule;

namespace {

// CLAP sends beat and second positions as fixed-point integers, so dividing by these factors gives
// plain numbers. With the beat factor of 2^31, a song_pos_beats of 6442450944 becomes beat 3.0.
constexpr double kBeatTimeScale = static_cast<double>(CLAP_BEATTIME_FACTOR);
constexpr double kSecTimeScale = static_cast<double>(CLAP_SECTIME_FACTOR);
constexpr uint32_t kSkipPattern = 0x7F800000u;

// The size a core event of this type must at least have; 0 for types we ignore.
uint32_t coreEventSize(uint16_t type)
{
    switch (type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
        return sizeof(clap_event_note_t);
    case CLAP_EVENT_NOTE_EXPRESSION:
        return sizeof(clap_event_note_expression_t);
    case CLAP_EVENT_PARAM_VALUE:
        return sizeof(clap_event_param_value_t);
    case CLAP_EVENT_PARAM_MOD:
        return sizeof(clap_event_param_mod_t);
    case CLAP_EVENT_TRANSPORT:
        return sizeof(clap_event_transport_t);
    case CLAP_EVENT_MIDI:
        return sizeof(clap_event_midi_t);
    case CLAP_EVENT_MIDI2:
        return sizeof(clap_event_midi2_t);
    // Note chokes, SysEx and other unlisted types end here; translateEvent drops them on the 0
    // before it casts anything.
    default:
        return 0;
    }
}

// All four fields must match exactly. An id of -1 equals only another -1 and is no wildcard here.
bool sameNote(const HeldNote& a, const HeldNote& b)
{
    return a.noteId == b.noteId && a.port == b.port && a.channel == b.channel && a.key == b.key;
}

} // namespace

[[gnu::hot]] void my_plug_t::clearEventList()
{
    // The cap keeps the memset inside the array whatever the count says. Only the used entries are
    // zeroed, so a quiet block costs almost nothing.
    const uint32_t used = eventList.header.count < kMaxListEvents ? eventList.header.count : kMaxListEvents;
    std::memset(static_cast<void*>(eventList.events), 0, used * sizeof(EngineEvent));
    eventList.header.count = 0;
    eventList.header.form = 1;
}

// process calls this before it translates new events, so a note ended by one call's note-off is
// reported at the start of a later one. The list empties even without an output queue, so each
// note is offered once.
[[gnu::hot]] void my_plug_t::reportEndedNotes(const clap_output_events_t* out)
{
    if (endedCount == 0)
        return;
    // Ascending note id; the list is short, so an insertion sort in place.
    for (uint32_t i = 1; i < endedCount; ++i) {
        HeldNote n = endedNotes[i];
        uint32_t j = i;
        // Ids 7, 3, 5 become 3, 7, 5 and then 3, 5, 7. The strict comparison leaves equal ids,
        // such as several -1, in the order they ended.
        while (j > 0 && endedNotes[j - 1].noteId > n.noteId) {
            endedNotes[j] = endedNotes[j - 1];
            --j;
        }
        endedNotes[j] = n;
    }
    if (out && out->try_push) {
        for (uint32_t i = 0; i < endedCount; ++i) {
            clap_event_note_t e{};
            e.header.size = sizeof(e);
            // HeldNote keeps no frame, and the note-offs belong to an earlier call, so all reports
            // sit at the first frame of this block.
            e.header.time = 0;
            e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            e.header.type = CLAP_EVENT_NOTE_END;
            e.header.flags = 0;
            e.note_id = endedNotes[i].noteId;
            e.port_index = endedNotes[i].port;
            e.channel = endedNotes[i].channel;
            e.key = endedNotes[i].key;
            e.velocity = 0.0;
            out->try_push(out, &e.header);
        }
    }
    endedCount = 0;
}

// Positions, tempo and signature keep their previous values when the host leaves out their flag;
// the playing, recording and loop states are set every time. Without a timeInfo record nothing
// happens.
void my_plug_t::applyTransport(const clap_event_transport_t& t, uint32_t frames)
{
    HostTimeInfo* info = timeInfo;
    if (!info)
        return;
    if (t.flags & CLAP_TRANSPORT_HAS_TEMPO)
        info->tempo = t.tempo;
    if (t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
        info->ppqPosition = static_cast<double>(t.song_pos_beats) / kBeatTimeScale;
    // The engine's record counts samples, not seconds: 2.0 seconds at 48000 Hz gives sample 96000.
    if (t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        info->samplePosition = static_cast<double>(t.song_pos_seconds) / kSecTimeScale * static_cast<double>(sampleRate);
    if (t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
        info->timeSigNumerator = t.tsig_num;
        info->timeSigDenominator = t.tsig_denom;
    }
    info->playing = (t.flags & CLAP_TRANSPORT_IS_PLAYING) ? 1 : 0;
    info->recording = (t.flags & CLAP_TRANSPORT_IS_RECORDING) ? 1 : 0;
    info->loopActive = (t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) ? 1 : 0;
    if (t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) {
        info->loopStart = static_cast<double>(t.loop_start_beats) / kBeatTimeScale;
        info->loopEnd = static_cast<double>(t.loop_end_beats) / kBeatTimeScale;
    }
    // update takes the frame count as int16_t, so it is capped at 32767; 40000 frames would
    // otherwise turn into -25536.
    const uint32_t f = frames > 0x7FFF ? 0x7FFF : frames;
    info->update(static_cast<int16_t>(f), nullptr, 1, static_cast<double>(sampleRate));
}

// Translated events leave only through here, so translateEvent runs unchanged on every walk over a
// list and emitMode alone decides what becomes of its output.
void my_plug_t::emit(const EngineEvent& e)
{
    uint32_t& count = eventList.header.count;
    switch (emitMode) {
    case Emit::Direct:
        // An event that finds no room is not stored, only flagged. Nothing is lost by that,
        // because translateEvents then walks the same input again under a plan.
        if (count < kMaxListEvents)
            eventList.events[count++] = e;
        else
            listOverflowed = true;
        return;
    case Emit::Count: thinner.count(classifyEvent(e)); return;
    case Emit::Keep: {
        const EventClass c = classifyEvent(e);
        switch (thinner.keep(c)) {
        case EventThinner::Take:
            // The room is checked here too, so the write stays inside the array whatever the plan
            // answered.
            if (count < kMaxListEvents)
                eventList.events[count++] = e;
            return;
        case EventThinner::Carry: carry.add(e, c); return;
        case EventThinner::Fold: ++folded; return;
        }
        return;
    }
    case Emit::Wait: carry.add(e); return;
    }
}

// Older events go first: those already in the list, then those waiting in carry, then the new
// ones. A list that fits is walked once; one over the room is walked three times, to find that
// out, to count and to sort out. Each way out must run finish.
void my_plug_t::translateEvents(const clap_input_events_t* in, uint32_t frames)
{
    const uint32_t n = in && in->size && in->get ? in->size(in) : 0;
    // What the list holds (a flush took it in, behind what waited then) is older than
    // what still waits: the waiting ones follow it, then the new ones.
    const bool waited = !carry.empty();
    uint32_t& count = eventList.header.count;
    EngineEvent e;
    // The room is tested before pop, since an event popped with no place to go would be lost.
    while (count < kMaxListEvents && carry.pop(e))
        eventList.events[count++] = e;
    folded = 0;
    // Returns emit to Direct for the next call. A call that only worked off waiting events still
    // counts as part of the episode, and each noted call starts the quiet second again.
    auto finish = [&] {
        emitMode = Emit::Direct;
        folded += carry.takeFolded();
        const uint64_t carried = carry.takeCarried(), lost = carry.takeLost();
        if (waited || carried || folded || lost) {
            eventOverflows.note(carried, folded, lost, getSteadyClockSeconds());
            quietFrames = 0;
        }
    };
    // Anything still waiting means the list is full. The new events must queue behind it, or a
    // note-off could overtake its own note-on. One walk is enough here, so the bookkeeping needs
    // no copy.
    if (!carry.empty()) {
        emitMode = Emit::Wait;
        for (uint32_t i = 0; i < n; ++i)
            translateEvent(in->get(in, i), frames);
        finish();
        return;
    }
    // The note bookkeeping as it stands, for walking the events again.
    const uint32_t start = count;
    const uint32_t held = heldCount, ended = endedCount;
    std::memcpy(static_cast<void*>(savedHeld), heldNotes, held * sizeof(HeldNote));
    std::memcpy(static_cast<void*>(savedEnded), endedNotes, ended * sizeof(HeldNote));
    // Each walk changes the note tables, and the tables shape the output. Say ids 5 and 6 are held
    // on key 60 and a note-off without id arrives: the first walk emits two note-offs, but a
    // second walk on the changed tables would find nothing held and emit one, with id 60.
    auto again = [&] {
        heldCount = held;
        endedCount = ended;
        std::memcpy(static_cast<void*>(heldNotes), savedHeld, held * sizeof(HeldNote));
        std::memcpy(static_cast<void*>(endedNotes), savedEnded, ended * sizeof(HeldNote));
    };
    listOverflowed = false;
    for (uint32_t i = 0; i < n; ++i)
        translateEvent(in->get(in, i), frames);
    if (!listOverflowed) {
        finish();
        return;
    }

    // Over the room: walked twice more, once counted and once taken, carried or
    // folded as the plan says, behind what the list held before.
    std::memset(static_cast<void*>(eventList.events + start), 0, (kMaxListEvents - start) * sizeof(EngineEvent));
    // Drops what the first walk stored but keeps the older entries in front of it.
    count = start;
    thinner.begin();
    again();
    emitMode = Emit::Count;
    for (uint32_t i = 0; i < n; ++i)
        translateEvent(in->get(in, i), frames);
    // Only the places behind the older entries can be shared out. With 100 of them free and 130
    // new events, the plan is made for 100.
    thinner.plan(kMaxListEvents - start);
    // The tables go back once more, so that the last walk meets the same sequence of events that
    // was counted.
    again();
    emitMode = Emit::Keep;
    for (uint32_t i = 0; i < n; ++i)
        translateEvent(in->get(in, i), frames);
    finish();
}

// With finish the line is written now; otherwise look decides by the clock whether the episode is
// over. Building the string may allocate, which keeps this off the audio thread.
void my_plug_t::tellOverflows(bool finish)
{
    if (!eventOverflows.untold())
        return;
    std::string line;
    if (finish ? eventOverflows.finish(line, "Too many events!")
               : eventOverflows.look(getSteadyClockSeconds(), line, "Too many events!"))
        if (wrapper)
            wrapper->logMessage(line.c_str(), 2);
}

// One host event can give no engine event, one or several. As a list may be walked three times,
// the result must depend only on the event and the note tables, which translateEvents can restore.
void my_plug_t::translateEvent(const clap_event_header_t* event, uint32_t frames)
{
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    const uint32_t need = coreEventSize(event->type);
    // A larger size passes, since only the known front part of the struct is read; a smaller one
    // would be read past its end.
    if (need == 0 || event->size < need)
        return;

    // The port travels in the kind field. Channel and port become unsigned, so a host's -1 reaches
    // the engine as 65535.
    auto make = [&](int32_t type, int32_t number, float value, int16_t channel, int16_t port, int32_t noteId) {
        EngineEvent e;
        e.type = type;
        e.number = number;
        e.value = value;
        e.channel = static_cast<uint16_t>(channel);
        e.kind = static_cast<uint16_t>(port);
        e.noteId = noteId;
        e.frame = static_cast<int32_t>(event->time);
        return e;
    };
    auto append = [&](int32_t type, int32_t number, float value, int16_t channel, int16_t port, int32_t noteId) {
        emit(make(type, number, value, channel, port, noteId));
    };

    switch (event->type) {
    case CLAP_EVENT_NOTE_ON: {
        const auto* n = reinterpret_cast<const clap_event_note_t*>(event);
        append(EngineEvent::NoteOnId, n->key, static_cast<float>(n->velocity), n->channel, n->port_index,
               n->note_id == -1 ? n->key : n->note_id);
        // The table keeps the host's own id, even -1, so that the end report names the note as the
        // host did, while the engine got the key as id. With a full table the note still goes to
        // the engine.
        if (heldCount < kMaxHeldNotes)
            heldNotes[heldCount++] = HeldNote{n->note_id, n->port_index, n->channel, n->key};
        break;
    }
    case CLAP_EVENT_NOTE_OFF: {
        const auto* n = reinterpret_cast<const clap_event_note_t*>(event);
        // A note ended twice before the next report is listed once, so the host gets a single end
        // event for it.
        auto addEnded = [&](const HeldNote& note) {
            for (uint32_t i = 0; i < endedCount; ++i)
                if (sameNote(endedNotes[i], note))
                    return;
            if (endedCount < kMaxEndedNotes)
                endedNotes[endedCount++] = note;
        };
        const float velocity = static_cast<float>(n->velocity);
        if (n->note_id == -1) {
            // A note-off without an id ends every note held on its key: each gets the
            // id its note-on gave, so an instrument that releases by id lets go of them.
            bool ended = false;
            for (uint32_t i = 0; i < heldCount; ++i)
                if (heldNotes[i].key == n->key) {
                    addEnded(heldNotes[i]);
                    const int32_t id = heldNotes[i].noteId == -1 ? n->key : heldNotes[i].noteId;
                    append(EngineEvent::NoteOffId, n->key, velocity, n->channel, n->port_index, id);
                    ended = true;
                }
            if (!ended)
                append(EngineEvent::NoteOffId, n->key, velocity, n->channel, n->port_index, n->key);
        } else {
            addEnded(HeldNote{n->note_id, n->port_index, n->channel, n->key});
            append(EngineEvent::NoteOffId, n->key, velocity, n->channel, n->port_index, n->note_id);
        }
        // Runs after the loop above, which still needs the held entries. kept never passes i, so
        // moving entries down overwrites none that are unread.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < heldCount; ++i)
            if (heldNotes[i].key != n->key)
                heldNotes[kept++] = heldNotes[i];
        heldCount = kept;
        break;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
        const auto* x = reinterpret_cast<const clap_event_note_expression_t*>(event);
        float value = static_cast<float>(x->value);
        // CLAP gives tuning in semitones and the engine event carries hundredths of them: 0.5
        // becomes 50.
        if (x->expression_id == CLAP_NOTE_EXPRESSION_TUNING)
            value = static_cast<float>(x->value * 100.0);
        if (x->note_id != -1) {
            append(EngineEvent::NoteExpression, x->expression_id, value, x->channel, x->port_index, x->note_id);
        } else {
            // Without an id, the expression goes to each note held on the key; if none is held,
            // nothing is emitted.
            for (uint32_t i = 0; i < heldCount; ++i)
                if (heldNotes[i].key == x->key)
                    append(EngineEvent::NoteExpression, x->expression_id, value, x->channel, x->port_index,
                           heldNotes[i].noteId);
        }
        break;
    }
    case CLAP_EVENT_PARAM_VALUE: {
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(event);
        append(EngineEvent::HostParameter, static_cast<int32_t>(v->param_id), static_cast<float>(v->value),
               v->channel, v->port_index, v->note_id);
        break;
    }
    case CLAP_EVENT_PARAM_MOD: {
        const auto* m = reinterpret_cast<const clap_event_param_mod_t*>(event);
        // The amount is an offset on the parameter's value, not a new value, so it travels under
        // its own event type.
        append(EngineEvent::HostModulation, static_cast<int32_t>(m->param_id), static_cast<float>(m->amount),
               m->channel, m->port_index, m->note_id);
        break;
    }
    case CLAP_EVENT_TRANSPORT:
        // This bypasses emit: it takes no place in the list and its frame is not used. A later
        // transport event in the block overwrites what an earlier one set.
        applyTransport(*reinterpret_cast<const clap_event_transport_t*>(event), frames);
        break;
    case CLAP_EVENT_MIDI: {
        const auto* m = reinterpret_cast<const clap_event_midi_t*>(event);
        // make serves only to set the frame and zero the rest; the three raw bytes and the flag
        // carry the message.
        EngineEvent e = make(0, 0, 0.0f, 0, 0, 0);
        e.status = m->data[0];
        e.data1 = m->data[1];
        e.data2 = m->data[2];
        e.flags = EngineEvent::RawFromHost;
        emit(e);
        break;
    }
    case CLAP_EVENT_MIDI2: {
        const auto* m = reinterpret_cast<const clap_event_midi2_t*>(event);
        EngineEvent e = make(0, 0, 0.0f, 0, 0, 0);
        // The engine skips this entry; the words only keep the message visible in traces.
        std::memcpy(static_cast<void*>(&e), m->data, 16);
        // Widened to 32 bits first, because four bytes are copied and port_index has only two.
        // These copies go by byte offset, so they depend on the layout of EngineEvent.
        const uint32_t port = m->port_index;
        std::memcpy(reinterpret_cast<uint8_t*>(&e) + 16, &port, 4);
        std::memcpy(reinterpret_cast<uint8_t*>(&e) + 24, &kSkipPattern, 4);
        emit(e);
        break;
    }
    default:
        break;
    }
}

[[gnu::hot]] clap_process_status my_plug_t::process(const clap_process_t* proc)
{
    if (!proc)
        return CLAP_PROCESS_CONTINUE;
    // Stored for each block, since a host may call process from a different thread each time.
    audioThread.store(std::this_thread::get_id());
    processing.store(true);

    // If another thread holds the lock, the queue simply stays for a later flush; the audio thread
    // does not wait.
    if (hostEventLock.tryLock()) {
        flushHostEvents(proc->out_events);
        hostEventLock.unlock();
    }
    // Must come before translateEvents: it empties the ended-note table, leaving its whole room to
    // this block's note-offs.
    reportEndedNotes(proc->out_events);

    // Sets the state at the start of the block first, so that transport events inside the list can
    // still change it.
    if (proc->transport)
        applyTransport(*proc->transport, proc->frames_count);

    translateEvents(proc->in_events, proc->frames_count);
    // An episode of calls over the room is told on the main thread once it is over:
    // asked for after each second of blocks that fit.
    if (eventOverflows.untold()) {
        // translateEvents has just zeroed the count if this block was over the room. At 48000 Hz
        // and 512 frames, the request comes with the 94th block, counting that one, and again each
        // further second until the episode is told.
        quietFrames += proc->frames_count;
        if (quietFrames >= sampleRate && host && host->request_callback) {
            quietFrames = 0;
            host->request_callback(host);
        }
    }

    // Render into the host's first output port when it is the stereo float pair we
    // declared; otherwise the engine still takes the events, with 0 frames.
    float* planes[2] = {nullptr, nullptr};
    int32_t frames = static_cast<int32_t>(proc->frames_count);
    const clap_audio_buffer_t* out = proc->audio_outputs_count > 0 ? proc->audio_outputs : nullptr;
    // A host that supplies only 64-bit buffers leaves data32 null and takes the other branch.
    if (out && out->channel_count >= 2 && out->data32 && out->data32[0] && out->data32[1]) {
        planes[0] = out->data32[0];
        planes[1] = out->data32[1];
    } else {
        planes[0] = silentPlane;
        planes[1] = silentPlane;
        // The count must be 0 here, as silentPlane holds just 16 floats and serves both channels.
        frames = 0;
    }

    if (wrapper) {
        EngineProcessRecord record;
        record.version = 2;
        record.inEvents = &eventList;
        record.outEvents = nullptr;
        record.inputs = nullptr;
        record.outputs = planes;
        record.time = timeInfo;
        record.frames = frames;
        wrapper->process(&record);
    }
    // Only now may the list be cleared, as the engine reads it through the record's pointer. It is
    // cleared without a wrapper too, so old events do not pile up; those in carry stay.
    clearEventList();
    processing.store(false);
    // Asks the host to keep calling, because events left in carry and notes ended in this block go
    // out with a later call.
    return CLAP_PROCESS_CONTINUE;
}
