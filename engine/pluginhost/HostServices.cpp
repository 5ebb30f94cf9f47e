// The engine side of the requests plug-ins make through their host callback.
// Requests run on whatever thread the plug-in calls from; none takes a lock.
#include "Plugin.h"

#include "AudioFileFactory.h"
#include "NoteTuningSource.h"
#include "RefusalReason.h"
#include "RelaxedValue.h"

#include <TVK/Container.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tessiv::Vexa {

namespace {

// One request may not make the host allocate more than this for converted audio.
constexpr uint64_t kMaxConvertedBytes = uint64_t(1) << 30;

std::string addressText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// Gives back what openAudioFile may have put in the record. Null pointers are passed over and
// released ones are nulled, so this also works on a half-filled record from a failed open and on a
// second close.
void closeAudioFile(PluginAudioFileRequest& r)
{
    if (r.file)
        QUDA::Factory::instance()->close(static_cast<::AudioFileHandle*>(r.file));
    r.file = nullptr;
    if (r.buffers) {
        // The converted samples sit in one block and planes[0] points at its start, so this single
        // free covers every channel. planes[0] has to be read before the array itself is freed.
        auto** planes = static_cast<float**>(r.buffers);
        std::free(planes[0]);
        std::free(planes);
    }
    r.buffers = nullptr;
    // openAudioFile makes a section table for version 2 and later only, so an older record's field
    // is not taken for memory to free.
    if (r.version >= 2 && r.sections)
        std::free(r.sections);
    r.sections = nullptr;
    std::memset(r.channels, 0, sizeof r.channels);
}

// Opens and reads a file and, when another rate is asked for, converts it. The work happens on the
// local copy r, and the caller's record changes only through finish(). A record with a version
// below 1 or no path is left untouched, without even a result.
void openAudioFile(PluginAudioFileRequest* request)
{
    PluginAudioFileRequest r;
    std::memcpy(&r, request, sizeof r);
    if (r.version < 1 || !r.path)
        return;
    // The host's own fields: a plug-in may hand over a record full of garbage.
    r.result = 0;
    r.channelCount = 0;
    std::memset(r.channels, 0, sizeof r.channels);
    r.frames = 0;
    r.sectionCount = 0;
    r.cutShort = 0;
    r.file = nullptr;
    r.buffers = nullptr;
    r.sections = nullptr;
    const std::string path = r.path;
    logInfo("Plugin::host_dispatch1:host_open_audiofile v", r.version, " ", path, " 0x", addressText(request));
    auto finish = [&] { std::memcpy(request, &r, sizeof r); };
    // Can run before a file is open too, because closeAudioFile skips null pointers. Clearing the
    // counts after the release leaves the plug-in no length for channels that are gone.
    auto fail = [&](const std::string& line) {
        logError(line);
        closeAudioFile(r);
        r.result = 0;
        r.frames = 0;
        r.channelCount = 0;
        finish();
    };

    // Only a file that is truly missing is a warning; a dangling link is logged as
    // an error by the check. FIFOs and devices are refused by the factory.
    if (path.empty() || !fileExists(path)) {
        if (path.empty() || isRegularFileOrAbsent(path, "audio file"))
            logWarning("Plugin requests a file that doesnt exist *", path, "*");
        return finish();
    }
    // A rate of 0 asks for no conversion. NaN, infinity and negative values are refused before
    // anything is opened.
    const double requested = r.sampleRate;
    if (!std::isfinite(requested) || requested < 0.0)
        return fail("Plugin::host_dispatch1:host_open_audiofile bad sample rate:" + std::to_string(requested));

    QUDA::Factory* factory = QUDA::Factory::instance();
    ::AudioFileInfo info;
    // Read through a stream: the whole file is internalized next; the built-in WAV
    // reader takes no open without a source mode.
    ::AudioFileHandle* handle = factory->open(path.c_str(), info, ::OPEN_STREAM);
    if (!handle)
        return fail("problem B reading:" + path);
    // Stored ahead of the checks below so that fail() closes the handle.
    r.file = handle;
    // The rate is a divisor later on, the frame count is cast to unsigned and the channel count
    // bounds the index into r.channels, so bad values have to stop here.
    if (info.samplerate <= 0 || info.channels <= 0 || info.channels > int32_t(kMaxChannels) || info.frames < 0)
        return fail("Plugin::host_dispatch1:host_open_audiofile unusable file:" + path);
    if (factory->internalize(handle, info, 4, false) == 0)
        return fail("problem A reading:" + path);

    const uint64_t frames = uint64_t(info.frames);
    const uint32_t channels = uint32_t(info.channels);
    const double fileRate = double(info.samplerate);
    r.frames = frames;
    r.cutShort = info.cutShort ? 1 : 0;
    r.sectionCount = uint32_t(std::max(info.sections, 0));
    if (r.sectionCount != 0) {
        if (info.markers.empty()) {
            logError("QUDA declares sections but they are not filled!!");
        } else if (r.version >= 2) {
            // The declared count and the marker list can differ, so the table takes the smaller: 5
            // declared with 3 markers gives 3 sections.
            const size_t n = std::min<size_t>(r.sectionCount, info.markers.size());
            r.sectionCount = uint32_t(n);
            auto* sections = static_cast<PluginAudioSection*>(std::calloc(n, sizeof(PluginAudioSection)));
            if (sections) {
                for (size_t i = 0; i < n; ++i) {
                    sections[i].start = info.markers[i].position;
                    sections[i].second = info.markers[i].length;
                    // strnlen looks at no more than 47 bytes, so a label without a terminator
                    // stays bounded, and calloc has left the remaining name bytes zero.
                    std::memcpy(sections[i].name, info.markers[i].label, strnlen(info.markers[i].label, 47));
                }
            }
            r.sections = sections;
        }
    }

    // The fraction is dropped: 44100.5 becomes 44100, and a file at 44100 Hz then goes out
    // unconverted. An empty file skips conversion as well.
    const int64_t rate = int64_t(requested);
    if (rate != 0 && rate != int64_t(info.samplerate) && frames != 0) {
        logInfo("requested sr: ", rate, " file:", info.samplerate);
        // The estimate gets 65536 spare samples per channel: 44100 frames going from 44100 Hz to
        // 48000 Hz give 48000, so the capacity is 113536. With two channels the limit is 134217728
        // samples each. The negated comparison also refuses a NaN, which a plain >= would let
        // through.
        const double scaled = requested / fileRate * double(frames);
        const double capacityD = std::floor(scaled) + 65536.0;
        if (!(capacityD < double(kMaxConvertedBytes) / sizeof(float) / channels))
            return fail("resampling allocation failure:" + path);
        const uint64_t capacity = uint64_t(capacityD);
        auto** planes = static_cast<float**>(std::calloc(channels, sizeof(float*)));
        auto* block = static_cast<float*>(std::calloc(channels * capacity, sizeof(float)));
        if (!planes || !block) {
            std::free(planes);
            std::free(block);
            logError("resampling allocation failure:");
        } else if (frames > std::numeric_limits<spx_uint32_t>::max()
                   || capacity > std::numeric_limits<spx_uint32_t>::max()) {
            // speex counts samples in 32 bits, so longer input or output is refused. planes and
            // block are not in the record yet, so fail() would not free them.
            std::free(planes);
            std::free(block);
            return fail("resampling allocation failure:" + path);
        } else {
            int error = 0;
            SpeexResamplerState* resampler = speex_resampler_init(channels, spx_uint32_t(info.samplerate),
                                                                  spx_uint32_t(rate), 10, &error);
            if (!resampler) {
                std::free(planes);
                std::free(block);
                return fail("resampling allocation failure:" + path);
            }
            speex_resampler_skip_zeros(resampler);
            // Skipping the filter's lead-in leaves its length of output inside the
            // filter; feeding that much silence after the file brings it out.
            const std::vector<float> tail(size_t(speex_resampler_get_input_latency(resampler)), 0.0f);
            spx_uint32_t produced = 0;
            for (uint32_t c = 0; c < channels; ++c) {
                // Channels lie one after another: with a capacity of 113536, channel 1 starts at
                // sample 113536 of the block. planes[0] is thus the block itself, as
                // closeAudioFile expects.
                planes[c] = block + size_t(c) * capacity;
                // Both lengths go in as limits and come back as the counts consumed and written,
                // so they are set afresh for each channel.
                spx_uint32_t inLength = spx_uint32_t(frames);
                spx_uint32_t outLength = spx_uint32_t(capacity);
                speex_resampler_process_float(resampler, c, static_cast<const float*>(handle->planes[c]), &inLength,
                                              planes[c], &outLength);
                spx_uint32_t tailIn = spx_uint32_t(tail.size());
                // The silence may write only into the room the first call left, directly behind
                // its output.
                spx_uint32_t tailOut = spx_uint32_t(capacity) - outLength;
                speex_resampler_process_float(resampler, c, tail.data(), &tailIn, planes[c] + outLength, &tailOut);
                r.channels[c] = planes[c];
                // Every channel is fed the same lengths, so the last one's total serves as the
                // frame count for all.
                produced = outLength + tailOut;
            }
            speex_resampler_destroy(resampler);
            r.buffers = planes;
            r.frames = produced;
        }
    } else {
        // Unconverted channels point into the handle's own planes, so the file has to stay open
        // for as long as the plug-in reads them.
        for (uint32_t c = 0; c < channels; ++c)
            r.channels[c] = static_cast<float*>(handle->planes[c]);
    }
    r.channelCount = channels;
    // The field goes back holding the file's own rate, also after a conversion, and no longer the
    // rate that was asked for.
    r.sampleRate = fileRate;
    // An empty file is served too: the plug-in decides what nothing means to it.
    r.result = 1;
    finish();
}

void closeAudioFileRequest(PluginAudioFileRequest* request)
{
    logInfo("Plugin::host_dispatch1:host_close_audiofile: 0x", addressText(request));
    PluginAudioFileRequest r;
    std::memcpy(&r, request, sizeof r);
    closeAudioFile(r);
    std::memcpy(request, &r, sizeof r);
}

constexpr const char* kRamFile = "Plugin::host_dispatch1::host_open_ram_file";

// Loads a container and hands the plug-in its data and a heap-allocated header, both held through
// the record until closeRamFile. Version 0 is logged and the record left unwritten; a missing or
// unreadable file writes back result 0 with null pointers.
void openRamFile(PluginRamFileRequest* request)
{
    PluginRamFileRequest r;
    std::memcpy(&r, request, sizeof r);
    if (r.version == 0) {
        logError(kRamFile, " wrong version:", r.version);
        return;
    }
    r.result = 0;
    r.data = nullptr;
    r.container = nullptr;
    const std::string path = r.path ? r.path : "";
    logInfo(kRamFile, " v", r.version, " ", path, " 0x", addressText(request));
    if (path.empty() || !fileExists(path)) {
        if (path.empty() || isRegularFileOrAbsent(path, "RAM file"))
            logWarning(kRamFile, " file doesnt exist *", path, "*");
        std::memcpy(request, &r, sizeof r);
        return;
    }
    auto* header = new VKTContainerHeader();
    uint8_t* data = readContainer(path, *header);
    if (!data) {
        // The header has not reached the record, so closeRamFile would never see it.
        delete header;
        logError(kRamFile, " problem reading:", path);
    } else {
        r.data = data;
        r.container = header;
        r.result = 1;
        r.size = int32_t(header->uncompressedSize);
        std::memcpy(r.extra, header->kindText, sizeof r.extra);
    }
    std::memcpy(request, &r, sizeof r);
}

// delete accepts null and both pointers go back null, so a record from a failed read can be closed
// too, and closing twice releases nothing more.
void closeRamFile(PluginRamFileRequest* request)
{
    logInfo("Plugin::host_dispatch1::host_close_ram_file 0x", addressText(request));
    PluginRamFileRequest r;
    std::memcpy(&r, request, sizeof r);
    delete static_cast<VKTContainerHeader*>(r.container);
    r.container = nullptr;
    if (r.version != 0 && r.data)
        releaseContainerData(static_cast<uint8_t*>(r.data));
    r.data = nullptr;
    std::memcpy(request, &r, sizeof r);
}

} // namespace

// The last stop for requests: the processor and instrument versions take their own first and pass
// the rest down to here.
void Plugin::hostRequest(int32_t request, int64_t argument, void* pointer)
{
    (void)argument;
    switch (request) {
    case host_log:
        logError("Plugin::host_dispatch1:", pointer ? static_cast<const char*>(pointer) : "");
        return;
    case host_refusal:
        // For the engine's message; the plug-in has logged the refusal itself.
        RefusalReason::report(static_cast<const char*>(pointer));
        return;
    case host_open_audiofile:
        if (pointer)
            openAudioFile(static_cast<PluginAudioFileRequest*>(pointer));
        return;
    case host_close_audiofile:
        if (pointer)
            closeAudioFileRequest(static_cast<PluginAudioFileRequest*>(pointer));
        return;
    case host_get_version:
        if (pointer) {
            const int32_t version = PLUGIN_INTERFACE_VERSION;
            std::memcpy(pointer, &version, sizeof version);
        }
        return;
    case host_open_ram_file:
        if (pointer)
            openRamFile(static_cast<PluginRamFileRequest*>(pointer));
        return;
    case host_close_ram_file:
        if (pointer)
            closeRamFile(static_cast<PluginRamFileRequest*>(pointer));
        return;
    case host_latency_changed:
    case host_latency_reference_changed:
    case host_publish_custom_data:
    case host_set_parameter:
    case host_state_changed:
    case host_set_key_info:
    case host_midi_out:
    case host_note_frequency:
    case host_retuning_cents:
    case host_should_filter_note:
        return; // served by the processor and instrument faces only
    default:
        logError("Plugin::host_dispatch1 unknown opcode:", request);
        return;
    }
}

void ProcessorPlugin::hostRequest(int32_t request, int64_t argument, void* pointer)
{
    switch (request) {
    case host_latency_changed:
        for (ProcessorLatencyChangeListener* listener : latencyListeners)
            listener->latencyChanged(this, uint64_t(argument));
        return;
    case host_latency_reference_changed:
        for (ProcessorLatencyChangeListener* listener : latencyListeners)
            listener->maxLatencyChanged(this, uint64_t(argument));
        return;
    case host_publish_custom_data:
        // The argument packs two words: 0x0000000500000002 gives 2 from the low half and 5 from
        // the high half. Going through uint64_t keeps a sign bit from spreading in the shift.
        publishCustomData(static_cast<CustomData*>(pointer), uint32_t(uint64_t(argument) & 0xFFFFFFFFu),
                          uint32_t(uint64_t(argument) >> 32));
        return;
    case host_set_parameter: {
        if (!pointer || !hasParameterOwner || !parameterOwner.values)
            return;
        PluginParameterReport report;
        std::memcpy(&report, pointer, sizeof report);
        if (report.kind != 2)
            return;
        // The plug-in uses its own numbering; number 5 with an offset of 100 lands in entry 105.
        const uint16_t entry = uint16_t(uint16_t(report.number) + parameterOffset);
        // The plug-in's number is not trusted: stay inside the slot's table.
        if (entry >= parameterOwner.count || entry >= kMaxEvents)
            return;
        parameterOwner.values[entry] = report.value;
        return;
    }
    case host_state_changed:
        // process() takes and clears this flag at the end of a block, so several requests in
        // between are reported once.
        stateChanged.store(true);
        return;
    default:
        Plugin::hostRequest(request, argument, pointer);
        return;
    }
}

void InstrumentPlugin::hostRequest(int32_t request, int64_t argument, void* pointer)
{
    // The lowest byte is folded into 0 to 127: 60 stays 60 and 200 becomes 72. The unsigned cast
    // keeps a negative argument from giving a negative note.
    const int note = int(uint64_t(argument) & 0xFF) % 128;
    switch (request) {
    case host_set_key_info: {
        if (!pointer || !keyInfoTarget)
            return;
        // The editor reads the block in place meanwhile: each field is one atomic
        // access, and the counter is published after the kinds it announces.
        const auto* kinds = static_cast<const uint8_t*>(pointer) + 4;
        // Four bytes precede the kinds in the plug-in's record, which then has to hold 128 more,
        // one for each key.
        for (size_t key = 0; key < 128; ++key)
            relaxedStoreAt(keyInfoTarget, kKeyboardKeyKindsOffset + key, kinds[key]);
        const int32_t counter = relaxedLoadAt<int32_t>(keyInfoTarget, kKeyboardChangeCountOffset);
        relaxedStoreAt(keyInfoTarget, kKeyboardChangeCountOffset, counter + 1, std::memory_order_release);
        return;
    }
    case host_midi_out:
        if (pointer) {
            MIDIDevice::ExternalMIDIData data;
            std::memcpy(&data, pointer, sizeof data);
            if (MIDIDevice::Factory* factory = MIDIDevice::Factory::instance())
                factory->pushToFirstOpened(data);
        }
        return;
    case host_note_frequency:
    case host_retuning_cents:
    case host_should_filter_note: {
        // One load: a tuning message may swap the source on another thread.
        QSB::NoteTuningSource* source = tuningSource.load();
        if (!source || !pointer)
            return;
        // The filter answer is one byte and the other two are a double, so the plug-in's memory
        // has to fit the request it made. Without a tuning source nothing is written, and whatever
        // the plug-in had there stands.
        if (request == host_should_filter_note) {
            const uint8_t filtered = source->shouldFilterNote(note) ? 1 : 0;
            std::memcpy(pointer, &filtered, 1);
        } else {
            const double v = request == host_note_frequency ? source->noteFrequency(note) : source->retuningCents(note);
            std::memcpy(pointer, &v, sizeof v);
        }
        return;
    }
    default:
        ProcessorPlugin::hostRequest(request, argument, pointer);
        return;
    }
}

} // namespace tessiv::Vexa
