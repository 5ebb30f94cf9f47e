/*
 * Passes events to the audio side through a locked ring, and dirty flags and error texts back to
 * the view. drain() copies events out but leaves head and count as they are; it only marks the
 * ring as drained, and the next push() does the reset. drain() and pop() merely try their lock and
 * leave the data for a later call when it is busy. The pending marks let a reader skip the lock
 * when nothing is queued.
 */
#include "AsyncShares.h"

#include <TVK/Desktop.h>
#include <TVK/MidiText.h>

namespace tessiv::Vexa {

AsyncMIDIShare::AsyncMIDIShare() : m_ring(new EngineEvent[kCapacity]) {}

AsyncMIDIShare::~AsyncMIDIShare() = default;

void AsyncMIDIShare::push(const AsyncAddress& address, uint8_t status, float value)
{
    if (!m_lock.lock())
        return;
    if (m_drained.load()) {
        // The audio side copied everything since the last post: start over.
        m_head = 0;
        m_count = 0;
        m_drained.store(0);
    } else if (m_count >= kCapacity) {
        // Full: the oldest event makes room.
        m_head = (m_head + 1) % kCapacity;
        // With the head at 0 and 4097 events held, the head becomes 1 and the count 4096, so the
        // write below lands at 4097 % 4097 = 0, the place just freed.
        --m_count;
        m_loss.store(true);
    }

    EngineEvent e;
    e.channel = address.slot;
    e.kind = address.kind;
    // Only the low four bits fit a MIDI status byte: slot 18 gives channel 2 and status 0xB2,
    // while e.channel keeps 18.
    const uint8_t channel = uint8_t(address.slot & 0x0F);
    switch (status) {
    case 0xB0:
        e.type = EngineEvent::Controller;
        e.number = address.parameter;
        e.value = value;
        // Controller numbers 120 to 127 are channel mode messages in MIDI, so they travel as
        // number and value without raw bytes.
        if (address.parameter <= 119 && value >= 0.0f && value <= 1.0f) {
            e.status = uint8_t(0xB0 | channel);
            e.data1 = uint8_t(address.parameter);
            e.data2 = uint8_t(floatToMIDI7(value));
            e.flags = EngineEvent::RawDerived;
        }
        break;
    case 0x90: {
        // Note 60 at velocity 100 arrives as 60 * 256 + 100 = 15460 and splits back into 60 and
        // 100.
        const int32_t v = static_cast<int32_t>(value);
        const uint8_t note = uint8_t((v >> 8) & 0x7F);
        const uint8_t velocity = uint8_t(v & 0x7F);
        e.type = EngineEvent::NoteOn;
        e.number = note;
        e.value = float(velocity) / 127.0f;
        e.status = uint8_t(0x90 | channel);
        e.data1 = note;
        e.data2 = velocity;
        e.flags = EngineEvent::RawDerived;
        break;
    }
    case 0xD0:
        e.type = EngineEvent::ChannelPressure;
        e.status = uint8_t(0xD0 | channel);
        e.flags = EngineEvent::RawDerived;
        break;
    default:
        break;
    }
    m_ring[(m_head + m_count) % kCapacity] = e;
    ++m_count;
    m_pending.store(1);
    m_lock.unlock();
}

bool AsyncMIDIShare::drain(EngineEventList& out)
{
    if (!m_pending.load())
        return m_loss.load(std::memory_order_relaxed);
    // A busy lock leaves m_pending set, so the next call finds the events again.
    if (!m_lock.tryLock())
        return m_loss.load(std::memory_order_relaxed);
    if (!m_drained.load() && m_count > 0) {
        // Never past the caller's reserve: the audio thread must not allocate.
        size_t room = out.capacity() - out.size();
        size_t n = m_count < room ? m_count : room;
        for (size_t i = 0; i < n; ++i)
            out.push_back(m_ring[(m_head + i) % kCapacity]);
        // What did not fit is given up, since the drained mark below covers the whole ring;
        // nothing in this class lowers the loss flag again.
        if (n < m_count)
            m_loss.store(true);
        m_drained.store(1);
        m_pending.store(0);
    }
    m_lock.unlock();
    return m_loss.load(std::memory_order_relaxed);
}

void AsyncMIDIShare::clear()
{
    if (!m_lock.lock())
        return;
    m_head = 0;
    m_count = 0;
    m_drained.store(0);
    m_pending.store(0);
    m_lock.unlock();
}

size_t AsyncMIDIShare::queuedCount()
{
    if (!m_lock.lock())
        return 0;
    const size_t n = m_drained.load() ? 0 : m_count;
    m_lock.unlock();
    return n;
}

AsyncMessageShare::AsyncMessageShare() { m_messages.reserve(16); }

AsyncMessageShare::~AsyncMessageShare() = default;

void AsyncMessageShare::set(int32_t index, int32_t value)
{
    if (index < 0 || index >= kFlagCount)
        return;
    if (!m_flagLock.lock())
        return;
    m_flags[index] = value;
    m_flagLock.unlock();
}

void AsyncMessageShare::pop(std::vector<int32_t>& out)
{
    if (!m_flagLock.tryLock())
        return;
    for (int32_t i = 0; i < kFlagCount; ++i) {
        if (m_flags[i])
            out.push_back(i);
        m_flags[i] = 0;
    }
    m_flagLock.unlock();
}

void AsyncMessageShare::postError(const vktstring& title, const vktstring& text)
{
    if (!m_messageLock.lock())
        return;
    m_messages.emplace_back(title, text);
    m_messagesPending.store(1);
    m_messageLock.unlock();
}

vktstring AsyncMessageShare::takeErrors()
{
    if (!m_messagesPending.load())
        return {};
    if (!m_messageLock.lock())
        return {};
    vktstring text;
    for (size_t i = 0; i < m_messages.size(); ++i) {
        if (i)
            text += "\n\n";
        text += m_messages[i].first + "\n" + m_messages[i].second;
    }
    m_messages.clear();
    m_messagesPending.store(0);
    m_messageLock.unlock();
    return text;
}

void AsyncMessageShare::showErrors(const vktstring& name)
{
    if (!m_messagesPending.load())
        return;
    // The lock is released before the box opens, so other threads can go on posting; their
    // messages wait for the next call.
    const vktstring text = takeErrors();
    if (!text.empty())
        showInfoMessage(nullptr, name + " Error", text);
}

} // namespace tessiv::Vexa
