// Custom-data blocks shared with the engine and its editor, and what the controller
// tells the plug-in (reported values, texts, images, key map, filters).
//
// Blocks belong to the engine; their header is type (int32 at 0), total size
// (int32 at 4), version (int32 at 8), flags (byte 12), payload from byte 32.
// Nothing read from a block is trusted to be terminated: texts are measured within
// the block's size field, itself kept within the block's capacity.
#include "ChipWrap.h"

#include "Daskell_ctrl.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rira {

using namespace tessiv::Vexa;

namespace {

constexpr size_t kHeader = 32;
constexpr size_t kBlockBytes = 32768;
constexpr size_t kLargeBlockBytes = 524288;
// The text area starts at byte 32, so the longest text puts its NUL at 32 + 32255 = 32287, inside
// a 32768-byte block. Wherever the area is cleared, kMaxText + 1 bytes go, NUL included.
constexpr size_t kMaxText = 32255;
constexpr int32_t kPatchTextVersion = 2068;

// Live values: changed numbers, values by number, list length.
constexpr size_t kLiveList = 32;
// The three live areas touch: 2048 two-byte numbers from byte 32 end at 4128, and 2048 four-byte
// floats from there end at 12320, where the list length sits. Changing kLiveSlots moves both
// offsets.
constexpr size_t kLiveValues = 4128;
constexpr size_t kLiveCount = 12320;
constexpr uint32_t kLiveSlots = 2048;
// Stands in a value slot in place of a value after a mode 2 report. A later mode 1 report compares
// against it like any stored number and overwrites it.
constexpr float kModulatedMark = 8388608.0f;

// Screen block.
constexpr size_t kScreenColumnsAt = 40;
constexpr size_t kScreenRowsAt = 42;
constexpr size_t kScreenPixels = 812;
constexpr size_t kScreenPixelBytes = 307200;
// Header, palette and pixels together: 812 + 307200 = 308012 bytes. That exceeds kBlockBytes, so
// this block type needs the large capacity.
constexpr int32_t kScreenSize = 308012;

constexpr size_t kPathAt = 544;
// Counts the NUL: publishImage accepts paths of at most 511 characters.
constexpr size_t kPathRoom = 512;
// Instrument and chip-music files are small; anything larger is not one of ours.
constexpr off_t kMaxReferencedFile = 64 * 1024 * 1024;

// Copies through memcpy, so the offset needs no alignment and no type punning is involved. There
// is no bounds check: the caller must keep offset + sizeof(T) inside the block.
template <typename T>
T peek(const uint8_t* block, size_t offset)
{
    T v;
    std::memcpy(&v, block + offset, sizeof v);
    return v;
}

template <typename T>
void poke(uint8_t* block, size_t offset, T v)
{
    std::memcpy(block + offset, &v, sizeof v);
}

// The two large types are the screen block and the 0xBA73 data block, which is cleared up to byte
// 704 + 523584 = 524288. A new block type that exceeds 32768 bytes must be added here, or its
// texts are cut at the smaller limit.
size_t capacityOf(int32_t type)
{
    return type == 0x8B17 || type == 0xBA73 ? kLargeBlockBytes : kBlockBytes;
}

// The bytes of the block that its size field vouches for, within its capacity.
size_t sizeOf(const uint8_t* block)
{
    const int32_t size = peek<int32_t>(block, 4);
    // A zero or negative size field counts as 0 and is raised to the 32 header bytes, so a text at
    // offset 32 then reads as empty. An oversized field is cut to the capacity of the block's
    // type.
    return std::clamp<size_t>(size > 0 ? static_cast<size_t>(size) : 0, kHeader,
                              capacityOf(peek<int32_t>(block, 0)));
}

// A text at `offset`, ending at its NUL or at the block's size, whichever is first.
std::string textAt(const uint8_t* block, size_t offset, size_t maxLength)
{
    const size_t size = sizeOf(block);
    if (offset >= size)
        return {};
    const auto* text = reinterpret_cast<const char*>(block + offset);
    // Size 40 and offset 32 leave at most 8 bytes to look at, even without a NUL among them. The
    // result is a copy, so callers may rewrite the block while they still use the text.
    return std::string(text, strnlen(text, std::min(size - offset, maxLength)));
}

// A null text is written as an empty one, and a text beyond kMaxText is cut. Bytes after the new
// NUL keep their old content and the size field is untouched; callers that need either changed do
// it themselves.
void writeText(uint8_t* block, const char* text)
{
    const size_t length = text ? strnlen(text, kMaxText) : 0;
    if (length)
        std::memcpy(block + kHeader, text, length);
    block[kHeader + length] = 0;
}

// A path from session data may name a FIFO or a device: look before reading.
// False, with the reason, for anything but a regular file of a sane size.
bool isReadableFile(const std::string& path, std::string& reason)
{
    std::uint64_t size = 0;
    const int fd = openRegularFile(path, "referenced file", &reason, &size);
    if (fd < 0)
        return false;
    ::close(fd);
    // A file of exactly 67108864 bytes still passes.
    if (size > kMaxReferencedFile) {
        // Starts with "is " because the import case tests for that prefix to build a full sentence
        // for the user.
        reason = "is larger than " + std::to_string(kMaxReferencedFile) + " bytes";
        return false;
    }
    return true;
}

} // namespace

void ChipWrap::publish(void* block, uint64_t value)
{
    // The null test lets callers publish a block the engine has not handed over yet; such a notice
    // is simply dropped.
    if (block)
        pluginHostRequest(host_publish_custom_data, static_cast<int64_t>(value), block);
}

void ChipWrap::clearLiveValues()
{
    if (!m_liveBlock)
        return;
    // Clears bytes 32 to 12323: list, values and the four-byte list length. With the length at 0
    // the list is empty. Nothing is published here; the callers do that once their own changes are
    // complete.
    std::memset(m_liveBlock + kLiveList, 0, kLiveCount + 4 - kLiveList);
    m_liveBlock[12] = 0x08;
}

int32_t ChipWrap::onCustomData(const PluginCustomDataMessage* message)
{
    if (!message)
        return -1;
    PluginCustomDataMessage m;
    std::memcpy(&m, message, sizeof m);
    auto* block = static_cast<uint8_t*>(m.block);
    if (!block)
        return -1;
    const int32_t type = peek<int32_t>(block, 0);
    const uint64_t index = m.chunkIndex;
    // Mode 0 asks for a freshly initialised block; for the types that read content, modes 1 and 2
    // announce content already in it.
    const uint64_t mode = m.reason;

    // Releases the mutex on each of the early returns below. It waits for the mutex, unlike the
    // audio thread, which only tries it. The notification methods further down take no lock
    // themselves.
    struct Locked {
        tessiv::Mutex& mutex;
        explicit Locked(tessiv::Mutex& m) : mutex(m) { mutex.lock(); }
        ~Locked() { mutex.unlock(); }
    };

    switch (type) {
    case 0x30D1: {
        if (!m_synthBase)
            return -1;
        Locked lock(m_mutex);
        // Kept whatever the mode, since reportByMode writes straight into this block. Only mode 0
        // goes on to wipe it.
        m_liveBlock = block;
        if (mode != 0)
            return 0;
        std::memset(block + kHeader, 0, kBlockBytes - kHeader);
        poke<int32_t>(block, 4, kBlockBytes);
        poke<int32_t>(block, 8, 1000);
        return 1;
    }
    case 0x30D3: {
        if (!m_synthBase)
            return -1;
        Locked lock(m_mutex);
        m_patchTextBlock = block;
        if (mode == 0) {
            std::memset(block + kHeader, 0, kMaxText + 1);
            block[12] = 0x38;
            poke<int32_t>(block, 4, kBlockBytes);
            poke<int32_t>(block, 8, kPatchTextVersion);
            if (m_synth)
                m_synth->setCustomData("", kPatchTextVersion);
            publish(m_liveBlock, 1);
            publish(block, 1);
            return 1;
        }
        if (mode == 1 || mode == 2) {
            const std::string text = textAt(block, kHeader, kMaxText);
            // The old live values go before the synth receives the text, so that values reported
            // in response to the new text are not wiped with them.
            if (mode == 2)
                clearLiveValues();
            // The text travels with the version stored beside it in the block, whereas text the
            // plug-in itself sets goes in with kPatchTextVersion.
            if (m_synth)
                m_synth->setCustomData(text.c_str(), static_cast<uint32_t>(peek<int32_t>(block, 8)));
            if (mode == 2) {
                block[12] = 0x30;
                // The size becomes header plus text without the NUL: "abc" gives 35. textAt stops
                // at that size, so it reads back the same three characters.
                poke<int32_t>(block, 4, static_cast<int32_t>(text.size() + kHeader));
            }
            publish(m_liveBlock, 1);
            return 1;
        }
        return 0;
    }
    case 0x575A:
    case 0xC665: {
        if (!m_synthBase)
            return -1;
        Locked lock(m_mutex);
        // Only a new step block is initialised; a curve block keeps its content and just gains a
        // flag. The size of 64 ends right where the cleared 16384 bytes begin.
        if (type == 0x575A && mode == 0) {
            std::memset(block + 64, 0, 16384);
            poke<int32_t>(block, 32, 0x7F0000);
            poke<int32_t>(block, 36, 0x20);
            poke<int32_t>(block, 0, 0x575A);
            poke<int32_t>(block, 4, 64);
            block[12] = static_cast<uint8_t>((block[12] | 0x10) & ~0x01);
        }
        if (type == 0xC665)
            block[12] |= 0x10;
        // Every notice names the same block again: register it once.
        const auto& listed = type == 0x575A ? m_synthBase->stepBuffers() : m_synthBase->curveBuffers();
        // Pointer and index must both match, so one block announced under two indices is
        // registered twice, once for each.
        const bool known = std::any_of(listed.begin(), listed.end(), [&](const QSB::RegisteredBuffer& b) {
            return b.block == block && b.index == index;
        });
        if (!known) {
            if (type == 0x575A)
                m_synthBase->addStepBuffer(block, index);
            else
                m_synthBase->addCurveBuffer(block, index);
        }
        return 0;
    }
    case 0xBA73: {
        if (!m_synthBase)
            return -1;
        Locked lock(m_mutex);
        // What the synth is told: 0 for a new block, all bits set for mode 1, and the message's
        // own flag for mode 2. Other modes set the flag bit in the block but do not reach the
        // synth.
        uint64_t hookMode = 0;
        if (mode == 0) {
            std::memset(block + 704, 0, 523584);
            poke<uint64_t>(block, 32, 0);
            poke<uint64_t>(block, 48, 0);
            poke<int32_t>(block, 0, 0xBA73);
            poke<int32_t>(block, 4, 32);
            block[12] = static_cast<uint8_t>(block[12] & ~0x01);
        } else if (mode == 1) {
            hookMode = static_cast<uint64_t>(-1);
        } else if (mode == 2) {
            // Widened through int64_t so a negative flag keeps its sign: -1 arrives as the same
            // all-ones value that mode 1 sends.
            hookMode = static_cast<uint64_t>(static_cast<int64_t>(m.flag));
        }
        block[12] |= 0x10;
        if (m_synth && mode <= 2)
            m_synth->dataBlockChanged(block, index, hookMode);
        return 0;
    }
    case 0x7E87: {
        Locked lock(m_mutex);
        // The lookup inserts a null pointer for an index not seen before, which is how the first
        // notice for it is recognised. setText later finds its target in this map.
        uint8_t*& bound = m_textBlocks[index];
        if (!bound) {
            bound = block;
            if (index == 0 || index == 2)
                block[12] |= 0x30;
        }
        if (mode == 0) {
            std::memset(block + kHeader, 0, kBlockBytes - kHeader);
            if (index != 0 && index != 2)
                block[12] = static_cast<uint8_t>(block[12] & ~0x30);
            return 1;
        }
        if (mode == 1 || mode == 2) {
            if (index == 0 && m_daskell) {
                const std::string text = textAt(block, kHeader, kBlockBytes);
                // An empty text is not passed on, so the controller keeps the patch text it has.
                if (!text.empty())
                    m_daskell->setPatchText(text.c_str());
            }
            return 1;
        }
        return 0;
    }
    case 0x8B17: {
        Locked lock(m_mutex);
        m_screenBlock = block;
        if (mode == 0) {
            std::memset(block + kScreenPixels, 0, kScreenPixelBytes);
            block[12] = 0;
            poke<int32_t>(block, 0, 0x8B17);
            poke<int32_t>(block, 4, kScreenSize);
            PixelCanvas& canvas = *m_canvas;
            // The canvas points into the engine's block, so drawing needs no copy and
            // onCanvasChanged only has to publish. The three colour tables are 256 bytes each: 44,
            // 300 and 556, the last ending at 812, where the pixels start.
            canvas.red = block + 44;
            canvas.green = block + 300;
            canvas.blue = block + 556;
            canvas.paletteLoaded = 0;
            canvas.pixels = block + kScreenPixels;
            canvas.listener = this;
            if (m_daskell)
                m_daskell->attachScreen(&canvas);
            // Columns and rows are read only now, after attachScreen has had the canvas and the
            // chance to set them.
            poke<uint16_t>(block, kScreenColumnsAt, static_cast<uint16_t>(canvas.columns));
            poke<uint16_t>(block, kScreenRowsAt, static_cast<uint16_t>(canvas.rows));
            return 1;
        }
        return mode <= 2 ? 1 : 0;
    }
    case 0xF113: {
        Locked lock(m_mutex);
        block[12] = static_cast<uint8_t>(block[12] & ~0x30);
        // Index 2 is the outgoing direction: publishImage writes the path of its picture file
        // there. Indices 0 and 1 bring a file in, and only with mode 1.
        if (index == 2) {
            m_imageBlock = block;
            return 0;
        }
        if (index > 1 || mode != 1)
            return 0;
        const std::string path = textAt(block, kPathAt, kPathRoom);
        if (path.empty())
            return -1;
        // Only the engine's log can tell the user why an import did nothing.
        if (std::string reason; !isReadableFile(path, reason)) {
            const std::string line = "ChipWrap: cannot import " + path + ": " + reason;
            pluginHostRequest(host_log, 0, const_cast<char*>(line.c_str()));
            // "is larger than 67108864 bytes" becomes "it is larger than 67108864 bytes"; a reason
            // with another beginning goes out unchanged. The string is local, so its pointer is
            // good only for the duration of the host request.
            std::string why = (reason.compare(0, 3, "is ") == 0 ? "it " : "") + reason;
            pluginHostRequest(host_refusal, 0, why.data());
            return -1;
        }
        // A refused file fails the load that brought it, so an import reports it.
        if (!openMediaFile(index, path))
            return -1;
        if (m_controller)
            m_controller->setControl(2, 1.0);
        return 0;
    }
    case 0x5158:
        return 0;
    default:
        return -1;
    }
}

// Tries the path as media first and as an instrument file second; the first success ends the
// search. Only when both fail are the log lines and the refusal sent, so a file that is merely not
// media causes no message.
bool ChipWrap::openMediaFile(uint64_t index, const std::string& path)
{
    if (!m_daskell)
        return false;
    if (m_daskell->openMedia(static_cast<int64_t>(index), path))
        return true;
    if (m_daskell->importInstrumentFile(path.c_str()))
        return true;
    // Into the engine's log: a refused file must not just leave silence.
    for (const std::string& line : {m_daskell->mediaError(), "ChipWrap: import of " + path + " failed"})
        if (!line.empty())
            pluginHostRequest(host_log, 0, const_cast<char*>(line.c_str()));
    // The same cause for the message the user sees.
    if (std::string why = m_daskell->mediaRefusal(); !why.empty())
        pluginHostRequest(host_refusal, 0, why.data());
    return false;
}

// ---- Controller notifications ----

void ChipWrap::reportNumber(uint32_t number, float value)
{
    PluginEvent e{};
    e.type = 0xB0;
    e.number = static_cast<int32_t>(number);
    e.value = value;
    appendOutput(e);
}

void ChipWrap::reportByMode(uint32_t number, int32_t mode, float value)
{
    // Mode 0 sends an output event and works without a live block. Modes 1 and 2 only touch the
    // live block, and do nothing while none is bound or when the number is 2048 or more.
    if (mode == 0) {
        reportNumber(number, value);
        return;
    }
    if (!m_liveBlock || number >= kLiveSlots || (mode != 1 && mode != 2))
        return;
    const size_t at = kLiveValues + 4 * size_t(number);
    if (mode == 1) {
        const float stored = peek<float>(m_liveBlock, at);
        // An unchanged value costs no host request. A NaN on either side counts as a change, so
        // repeated NaN reports are published each time.
        if (stored != value || std::isnan(stored) || std::isnan(value)) {
            poke<float>(m_liveBlock, at, value);
            publish(m_liveBlock, 2);
        }
        return;
    }
    // Number 769 has its value at 4128 + 4 * 769 = 7204. The mark is written even if the number is
    // already listed, because a mode 1 report may have replaced it since. This path does not
    // publish.
    poke<float>(m_liveBlock, at, kModulatedMark);
    // The length is read from memory shared with the engine, so it is limited to the 2048 list
    // entries before it bounds the loop and the write position.
    const int32_t count = std::clamp<int32_t>(peek<int32_t>(m_liveBlock, kLiveCount), 0, kLiveSlots);
    for (int32_t i = 0; i < count; ++i)
        if (peek<uint16_t>(m_liveBlock, kLiveList + 2 * size_t(i)) == number)
            return;
    if (count >= int32_t(kLiveSlots))
        return;
    // The entry is stored before the length grows, so the length does not cover an unfilled entry.
    // With three numbers listed, the fourth goes to byte 38 and the length becomes 4.
    poke<uint16_t>(m_liveBlock, kLiveList + 2 * size_t(count), static_cast<uint16_t>(number));
    poke<int32_t>(m_liveBlock, kLiveCount, count + 1);
}

// Own settings carry no mode and go out as events: index 6, the chip rate, becomes number 262.
void ChipWrap::reportOwnValue(uint32_t index, float value) { reportNumber(256 + index, value); }

void ChipWrap::reportChipValue(uint32_t chip, uint32_t index, int32_t mode, float value)
{
    // Each chip has 16 numbers: chip 2, index 10 gives 1024 + 32 + 10 = 1066. An index above 15
    // would land in the next chip's range; layers and automation slots are spaced the same way.
    reportByMode(1024 + 16 * chip + index, mode, value);
}

void ChipWrap::reportLayerValue(uint32_t layer, uint32_t index, int32_t mode, float value)
{
    reportByMode(512 + 16 * layer + index, mode, value);
}

void ChipWrap::reportSynthValue(uint32_t index, int32_t mode, float value) { reportByMode(768 + index, mode, value); }

void ChipWrap::reportControlValue(uint32_t index, int32_t mode, float value)
{
    reportByMode(384 + index, mode, value);
}

void ChipWrap::reportAutomValue(uint32_t slot, uint32_t index, int32_t mode, float value)
{
    reportByMode(1280 + 16 * slot + index, mode, value);
}

void ChipWrap::pushEvent(uint32_t part, uint32_t status, uint32_t number, float value)
{
    PluginEvent e{};
    e.type = status;
    e.number = static_cast<int32_t>(number);
    e.value = value;
    e.channel = static_cast<uint16_t>(part);
    appendOutput(e);
}

void ChipWrap::parametersChanged(uint32_t first, uint32_t last)
{
    // The controller counts synth values from 0 and the host from 768: 43 to 44 becomes 811 to
    // 812. The array is on the stack, so the host has to read it during the request.
    uint64_t range[2] = {uint64_t(first) + 768, uint64_t(last) + 768};
    pluginHostRequest(host_state_changed, 0, range);
}

void ChipWrap::setText(uint64_t index, const char* text)
{
    // Uses find rather than the subscript so that asking for an unbound index adds no null entry.
    // A text without a block is dropped, not kept for later.
    const auto it = m_textBlocks.find(index);
    if (it == m_textBlocks.end() || !it->second || !text)
        return;
    uint8_t* block = it->second;
    writeText(block, text);
    // Clients read the track title up to its size, as a text only with the text flags.
    // The patch text keeps its block as sessions have always stored it.
    if (index == 1) {
        const size_t length = strnlen(reinterpret_cast<const char*>(block + kHeader), kMaxText);
        poke<int32_t>(block, 4, static_cast<int32_t>(length + kHeader));
        block[12] |= 0x30;
    }
    publish(block, 1);
}

void ChipWrap::setTextA(const char* text) { setText(0, text); }

void ChipWrap::setTextB(const char* text) { setText(1, text); }

void ChipWrap::showPatchText(const char* text)
{
    if (!m_synthBase || !m_patchTextBlock)
        return;
    uint8_t* block = m_patchTextBlock;
    // Clears the whole text area first, so no tail of a longer earlier text remains behind the new
    // NUL.
    std::memset(block + kHeader, 0, kMaxText + 1);
    block[12] = 0x08;
    clearLiveValues();
    poke<int32_t>(block, 8, kPatchTextVersion);
    writeText(block, text);
    const size_t length = strnlen(reinterpret_cast<const char*>(block + kHeader), kMaxText);
    // Flags and size are set only once the text is in place, and the block is published after the
    // synth has taken the same text.
    block[12] = 0x30;
    poke<int32_t>(block, 4, static_cast<int32_t>(length + kHeader));
    if (m_synth)
        m_synth->setCustomData(reinterpret_cast<const char*>(block + kHeader), kPatchTextVersion);
    publish(block, 1);
    publish(m_liveBlock, 1);
}

void ChipWrap::publishImage(const uint8_t* bytes, uint64_t length)
{
    // The previous picture file goes first, even if no new one follows, so the plug-in keeps at
    // most one. A call with null bytes or zero length therefore just removes it.
    if (!m_imagePath.empty()) {
        deleteFile(m_imagePath);
        m_imagePath.clear();
    }
    if (!m_imageBlock || !bytes || length == 0)
        return;
    // A fresh private file (0600, created exclusively) for every image.
    const std::string path = makeTempFilePath(".png");
    if (path.empty() || path.size() >= kPathRoom)
        return;
    // A failed write may leave part of a file, so it is deleted here; m_imagePath is set only for
    // a file that was written and announced.
    if (!writeFile(path, bytes, static_cast<size_t>(length))) {
        deleteFile(path);
        return;
    }
    std::memcpy(m_imageBlock + kPathAt, path.c_str(), path.size() + 1);
    publish(m_imageBlock, 1);
    m_imagePath = path;
}

void ChipWrap::publishKeyInfo(const uint8_t* bytes128)
{
    if (!bytes128)
        return;
    std::memcpy(m_keyInfo.keys, bytes128, sizeof m_keyInfo.keys);
    // The host gets a pointer to the member, not to the caller's bytes, so the packed version and
    // key map outlive this call.
    pluginHostRequest(host_set_key_info, 33028, &m_keyInfo);
}

void ChipWrap::sendMidiOut(const void* record)
{
    if (record)
        pluginHostRequest(host_midi_out, 44, const_cast<void*>(record));
}

void ChipWrap::setOutputGain(uint32_t channel, uint32_t n)
{
    // n = 0 gives full level, 1 gives 0.5 and 3 gives 0.25. The sum is done in double, so the
    // largest n does not wrap to a division by zero.
    if (channel < kMaxOutputs)
        m_gains[channel] = static_cast<float>(1.0 / (double(n) + 1.0));
}

void ChipWrap::setLowPassCutoff(uint32_t channel, float value)
{
    if (channel >= kMaxOutputs)
        return;
    // A negative value selects half the host rate, 24000 at 48000, the top of the representable
    // band. Zero is passed on as a real cutoff.
    m_lowPass[channel].setCutoff(value < 0.0f ? m_info.sampleRate * 0.5 : double(value));
    m_lowPass[channel].update();
}

void ChipWrap::setHighPassCutoff(uint32_t channel, float value)
{
    if (channel >= kMaxOutputs)
        return;
    // Here a negative value selects a cutoff of 5.0 instead, at the low end, so either filter's
    // default leaves nearly the whole band through.
    m_highPass[channel].setCutoff(value < 0.0f ? 5.0 : double(value));
    m_highPass[channel].update();
}

// Changes drawn before the engine has supplied a screen block are ignored by publish.
void ChipWrap::onCanvasChanged() { publish(m_screenBlock, 1); }

} // namespace rira
