/*
 * Turns method calls into numbered requests to one entry function, castineOpcode, looked up in the
 * engine library at run time. init_internal() reads the product's folder from the configuration,
 * opens the log and runs loadEngine(), which loads the library, creates the engine and sets rate
 * and block size. The audio, parameter, state and editor methods then share m_engine and m_entry
 * and give up early without an engine. A cache of engine values lets getParameter() report
 * changes. Teardown goes from the lists to the view, the engine and last the library.
 */
#include "VEXAWrapper.h"

#include "EngineBoundary.h"
#include "EngineLibrary.h"
#include "VEXAWrapperRecords.h"

#include <TVK/Config.h>
#include <TVK/Dialogs.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/ParameterInfo.h>
#include <TVK/Paths.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

namespace {

// Bounded copy that always terminates within size bytes.
void copyText(char* destination, size_t size, const char* text)
{
    // With size 0 the subtraction below would wrap around and there would be no byte for the
    // terminator.
    if (size == 0)
        return;
    // strncpy does not terminate a text that fills its limit, hence the explicit zero after it.
    // With size 4, "Piano" becomes "Pia".
    std::strncpy(destination, text ? text : "", size - 1);
    destination[size - 1] = 0;
}

// Reads a fixed-size record field that may be filled to its last byte without a terminator;
// strnlen keeps the read inside the field.
std::string fixedText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

namespace tessiv {


// Needs no library: it just prepares the records and a zeroed cache of parameterCount values.
// loadEngine() does the work that can fail.
VEXAWrapper::VEXAWrapper(uint16_t hostKind, uint16_t wrapperVersion, uint64_t parameterCount)
    : m_records(std::make_unique<Records>()),
      m_parameterCount(parameterCount),
      m_parameterCache(new std::atomic<float>[parameterCount]),
      m_hostKind(hostKind),
      m_wrapperVersion(wrapperVersion)
{
    // new[] of atomics is not relied on for a starting value, so each entry is set here;
    // getParameter() compares against these zeros on its first read.
    for (uint64_t i = 0; i < parameterCount; ++i)
        m_parameterCache[i].store(0.0f, std::memory_order_relaxed);
    EngineOpenRecord& open = m_records->open;
    open.inputs = 0;
    open.outputs = 0;
    // Placeholder values: fillOpenRecord() replaces the counts, kind, version and paths before the
    // record reaches the engine. The marker is not among them and stays as set here.
    open.hostKind = 0xB0B0;
    open.hostVersion = 0;
    open.productPath = nullptr;
    open.wrapperPath = nullptr;
    open.marker = kWrapperMarker;
    m_records->callback.version = 1;
    m_records->callback.callback = nullptr;
    m_records->callback.userData = nullptr;
    // -1 has every bit of the mask set; setHostCallback() replaces it with the kinds the host asks
    // for.
    m_records->callback.kindMask = -1;
}

// The order matters: closeView() sends requests to both the view and the engine, so it has to run
// while the engine and its library are still there.
VEXAWrapper::~VEXAWrapper()
{
    // Set first, so that an idle call arriving from now on returns before it touches the view.
    m_closing.store(true);
    freeLists();
    // Unloading the library under an open editor would leave the engine's view
    // registered and its window alive with no code behind it.
    if (m_view != nullptr)
        closeView(m_viewOpener);
    destroyEngine();
}

// The single way into the library. m_entry is not checked here, so callers must test hasEngine()
// first or, as during start-up, run after dlsym has succeeded. A null handle is used for requests
// that address no engine, such as creating one.
int32_t VEXAWrapper::call(void* handle, int32_t opcode, void* ptr, void* ptrB, intptr_t value, int32_t index,
                          float opt, int32_t extra1, int32_t extra2)
{
    return m_entry(handle, opcode, ptr, ptrB, value, index, opt, extra1, extra2);
}

// Vendor requests share one opcode: the request number travels in the index argument and the
// record in ptr.
int32_t VEXAWrapper::vendor(int32_t request, void* record)
{
    return call(m_engine, KSE_ENGINE_VENDOR_SPECIFIC, record, nullptr, 0, request);
}

// Zero means success and logs nothing, so results can be passed straight in without a test.
void VEXAWrapper::logEngineError(int32_t result)
{
    if (result != 0)
        logError("engine error:", result);
}

// --- Start-up ---------------------------------------------------------------------

bool VEXAWrapper::loadEngine(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs,
                             std::string& errorText, const char* enginePath, const std::string& productFolder,
                             const char* extraText)
{
    // Any failure below returns false with errorText filled in and leaves what was already opened
    // in the members; destroyEngine(), run by the destructor, releases it. m_engineReady is set as
    // the last step, once the settings were accepted.
    std::string path;
    if (enginePath != nullptr) {
        path = enginePath;
    } else {
        // An explicit enginePath wins over the configuration. If neither gives a path, the message
        // box is shown and the empty-path test below ends the start-up.
        vktstring configured;
        if (getConfigString("Tessiv/Castine", "path", configured, tessiv::CONFIG_SYSTEM))
            path = configured;
        else
            showInfoMessageBox(nullptr, "Castine Engine",
                               "Can't find Castine Engine install directory, please reinstall product");
    }
    if (path.empty()) {
        errorText = "Tessiv Engine configuration engine path is empty!";
        return false;
    }
    // The configuration is plain text anyone may edit: only an absolute path to a
    // regular file is handed to the loader, never a name it would search for.
    if (path[0] != '/') {
        errorText = "The engine path is not absolute: " + path;
        logError(errorText);
        return false;
    }
    if (!fileExists(path)) {
        errorText = "The engine was not found: " + path;
        logError(errorText);
        return false;
    }
    // dlopen would block on a FIFO named here.
    std::string reason;
    // The descriptor serves as a test of the file type and is closed again at once; the loader
    // opens the file by its path.
    const int fd = openRegularFile(path, "engine library", &reason);
    if (fd < 0) {
        errorText = "The engine is not a regular file: " + path + " (" + reason + ")";
        logError(errorText);
        return false;
    }
    ::close(fd);
    // Replaces links by the real location. If realpath fails, the path as given is kept and tried.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        path = resolved;
    logInfo("Engine library resolved to: ", path);

    logInfo("Trying to dlopen: *", path, "*");
    bool resident = false;
    m_library = openEngineLibrary(path, resident);
    // Resident is the normal case for every instance after the first of a process.
    if (resident)
        logInfo(path, " was already loaded: shared with this process's other instances");
    else
        logInfo(path, " Was not yet in memory");
    if (m_library == nullptr) {
        // dlerror() clears its message when read, so it is called once and the text reused. It may
        // be null, which is why both branches test it before appending.
        const char* text = dlerror();
        if (m_plainStartup) {
            errorText = "Can't load engine from : " + path + " dlerror():" + (text ? text : "");
            return false;
        }
        errorText = "dlopen(" + path + ") failed!";
        if (text)
            errorText += std::string("dlerror :") + text;
        return false;
    }
    // The library's whole interface is this one symbol. Without it m_entry stays null and
    // destroyEngine() skips the engine and just closes the library.
    m_entry = reinterpret_cast<Entry>(dlsym(m_library, "castineOpcode"));
    if (m_entry == nullptr) {
        errorText = "dlsym failed for castineOpcode";
        return false;
    }

    // Kept as a member before the open record is filled, because the record holds a pointer into
    // this string and not a copy.
    m_productFolder = productFolder;
    if (m_plainStartup)
        return createPlainEngine(sampleRate, maxBlock, numInputs, numOutputs, errorText);

    // Works on a null handle, as there is no engine yet. Index 1 asks for the details text;
    // createPlainEngine() uses index 0 for the version. A failure is logged and start-up goes on.
    int32_t rc = call(nullptr, KSE_ENGINE_INFO_STRING, m_details, nullptr, 0, 1);
    m_details[sizeof(m_details) - 1] = 0;
    if (rc != 0)
        logEngineError(rc);
    else
        logInfo("queried details: ", m_details);

    // Copied for the same reason as the folder: the record's wrapperPath points into the member. A
    // null extraText passes null on, not the member's content.
    if (extraText != nullptr)
        m_extraText = extraText;
    EngineOpenRecord& open =
        fillOpenRecord(numInputs, numOutputs, extraText != nullptr ? m_extraText.c_str() : nullptr);
    void* engine = nullptr;
    rc = call(nullptr, KSE_ENGINE_CREATE, &open, &engine);
    if (rc != 0 || engine == nullptr) {
        // A zero result without an engine still counts as a failure and is reported as 2, so the
        // text reads "engine error:2" and never "engine error:0".
        logEngineError(rc != 0 ? rc : 2);
        errorText = "engine error:" + std::to_string(rc != 0 ? rc : 2);
        return false;
    }
    // Stored before the remaining steps, so if one of them fails the destructor still finds this
    // engine and destroys it.
    m_engine = engine;

    EngineInfoRecord& engineInfo = m_records->info;
    // Assigning a fresh record restores version to 1 and clears leftovers from an earlier query.
    // The answer is used for the log, so a failure here does not stop the start-up.
    engineInfo = EngineInfoRecord{};
    rc = vendor(VEXA_ENGINE_INFO, &engineInfo);
    if (rc != 0)
        logEngineError(rc);
    else
        logInfo(engineInfo.engineVersion, ",", fixedText(engineInfo.versionText, sizeof(engineInfo.versionText)), ",",
                fixedText(engineInfo.details, sizeof(engineInfo.details)));

    HostCallbackRecord& callback = m_records->callback;
    // A callback stored through setHostCallback() before loading is registered with its whole
    // record. Otherwise the static hostCallback() is registered, with this wrapper as user data.
    // Either way a refusal ends the start-up.
    if (callback.callback != nullptr)
        rc = vendor(VEXA_ENGINE_HOST_CALLBACK_ADD, &callback);
    else
        rc = call(m_engine, KSE_ENGINE_SET_HOST_CALLBACK, reinterpret_cast<void*>(&VEXAWrapper::hostCallback), this,
                  0, 0x0A);
    if (rc != 0) {
        logEngineError(rc);
        errorText = "engine error:" + std::to_string(rc);
        return false;
    }

    ProductInfoRecord& product = m_records->product;
    // The record doubles as request and answer: version goes in as 1 and comes back as the
    // product's version, so it is reset before the request.
    product = ProductInfoRecord{};
    rc = vendor(VEXA_ENGINE_GET_CURRENT_PRODUCT, &product);
    if (rc != 0) {
        logError("ENGINE_GET_CURRENT_PRODUCT engine error:", rc);
        errorText = "ENGINE_GET_CURRENT_PRODUCT engine error:" + std::to_string(rc);
        return false;
    }
    logInfo("ProductId:", product.productId, "(", fixedText(product.vendorName, sizeof(product.vendorName)), " - ",
            fixedText(product.productName, sizeof(product.productName)), ") slots:", product.slotCount,
            ", url:", fixedText(product.supportURL, sizeof(product.supportURL)));

    // This request has no record: the rate goes in the index argument as a whole number and the
    // block size in extra1. A rate of 44100.5 is sent as 44100.
    rc = call(m_engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, static_cast<int32_t>(sampleRate), 0.0f, maxBlock);
    if (rc != 0) {
        logEngineError(rc);
        errorText = "engine error:" + std::to_string(rc);
        return false;
    }
    m_engineReady = true;
    return true;
}

// Fills the shared open record, whose two path pointers are borrowed: the folder from
// m_productFolder, the extra text from the caller. Both strings must stay unchanged while the
// engine may read them. The marker is left alone.
EngineOpenRecord& VEXAWrapper::fillOpenRecord(int32_t numInputs, int32_t numOutputs, const char* extraText)
{
    EngineOpenRecord& open = m_records->open;
    open.inputs = numInputs;
    open.outputs = numOutputs;
    open.hostKind = m_hostKind;
    open.hostVersion = m_wrapperVersion;
    open.productPath = m_productFolder.c_str();
    open.wrapperPath = extraText;
    return open;
}

// The shorter start-up for m_plainStartup: no extra text, no callback registration and no product
// query. Its outcome depends on whether the engine handle was filled in, not on the returned
// codes.
bool VEXAWrapper::createPlainEngine(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs,
                                    std::string& errorText)
{
    // 32 characters and a terminator; the last byte is forced to zero so that the text can be
    // logged and copied whatever the engine wrote.
    char version[33] = {};
    call(nullptr, KSE_ENGINE_INFO_STRING, version, nullptr, 0, 0);
    version[32] = 0;
    copyText(m_details, sizeof(m_details), version);
    logInfo("fetched Version:", version);

    EngineOpenRecord& open = fillOpenRecord(numInputs, numOutputs, nullptr);
    // Clears the marker the constructor set, since fillOpenRecord() does not touch it.
    open.marker = 0;
    void* engine = nullptr;
    call(nullptr, KSE_ENGINE_CREATE, &open, &engine);
    if (engine == nullptr) {
        logError("Engine creation failed!");
        // One second attempt with the same record; a handle still null after it ends the start-up.
        call(nullptr, KSE_ENGINE_CREATE, &open, &engine);
        if (engine == nullptr) {
            logError("no engine ticket!");
            errorText = "no engine ticket!";
            return false;
        }
        logInfo("found the file in the current directory : ", m_productFolder);
    }
    m_engine = engine;
    call(m_engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, static_cast<int32_t>(sampleRate), 0.0f, maxBlock);
    m_engineReady = true;
    return true;
}

// Unlike the plain settings request, this one also changes the input and output counts. The record
// lives on the stack and is valid just for the duration of the call. The fraction of the rate is
// dropped.
bool VEXAWrapper::setAudioConfig(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs)
{
    if (!hasEngine())
        return false;
    EngineSettingsRecord settings;
    settings.version = 1;
    settings.inputs = numInputs;
    settings.outputs = numOutputs;
    settings.flags = 1;
    settings.sampleRate = static_cast<int64_t>(sampleRate);
    settings.maxBlock = maxBlock;
    return call(m_engine, KSE_ENGINE_SETTINGS_EX_SET, &settings) == 0;
}

// Sends rate and block size first, then resumes. Refused settings are logged but do not prevent
// the resume, and the result reflects the resume alone. setRateAndBlock() and resumeOnly() offer
// the two steps separately.
bool VEXAWrapper::resume(double sampleRate, int32_t maxBlock, bool offline, EngineLatencyRecord* latency)
{
    if (!hasEngine())
        return false;
    logEngineError(call(m_engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, static_cast<int32_t>(sampleRate), 0.0f,
                        maxBlock));
    // latency is handed over for the engine to fill in while resuming; resumeOnly() passes null in
    // its place.
    return call(m_engine, KSE_ENGINE_RESUME, latency, nullptr, 0, offline ? 1 : 0) == 0;
}

bool VEXAWrapper::setRateAndBlock(double sampleRate, int32_t maxBlock)
{
    return hasEngine() &&
           call(m_engine, KSE_ENGINE_SETTINGS_SET, nullptr, nullptr, 0, static_cast<int32_t>(sampleRate), 0.0f,
                maxBlock) == 0;
}

bool VEXAWrapper::resumeOnly(bool offline)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_RESUME, nullptr, nullptr, 0, offline ? 1 : 0) == 0;
}

bool VEXAWrapper::requestRestart()
{
    return hasEngine() && call(m_engine, KSE_ENGINE_RESTART) == 0;
}

bool VEXAWrapper::suspend()
{
    return hasEngine() && call(m_engine, KSE_ENGINE_SUSPEND) == 0;
}

bool VEXAWrapper::getLatency(EngineLatencyRecord* latency)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_GET_LATENCY, latency) == 0;
}

bool VEXAWrapper::getEngineValue(EngineValueRecord* record)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_GET_VALUE, record) == 0;
}

// The request itself goes to a null handle, yet an engine is required first, because that also
// means m_entry is set. The guard constant goes along as the index.
bool VEXAWrapper::setRandomOff()
{
    if (!hasEngine())
        return false;
    const int32_t rc = call(nullptr, KSE_PRANDOM_OFF, nullptr, nullptr, 0, kPrandomOffGuard);
    logEngineError(rc);
    return rc == 0;
}

// Runs on the audio path, so it adds no copy or allocation: the caller's record goes through as it
// is. A result other than zero is logged and not returned.
[[gnu::hot]] void VEXAWrapper::process(EngineProcessRecord* record)
{
    if (!hasEngine())
        return;
    logEngineError(call(m_engine, KSE_ENGINE_PROCESS2, record));
}

void VEXAWrapper::processRecordV1(float** inputs, float** outputs, void* eventsIn, int32_t frames,
                                  HostTimeInfo* timeInfo)
{
    if (!hasEngine())
        return;
    // Wraps plain arguments into a version 1 record on the stack. outEvents is null, so this form
    // brings no events back to the host.
    EngineProcessRecord record;
    record.version = 1;
    record.inEvents = eventsIn;
    record.outEvents = nullptr;
    record.inputs = inputs;
    record.outputs = outputs;
    record.time = timeInfo;
    record.frames = frames;
    logEngineError(call(m_engine, KSE_ENGINE_PROCESS, &record));
}

// The form without a record: events go in ptr, the output buffers in ptrB and the frame count in
// the index. It has no room for inputs or time information.
void VEXAWrapper::processArgs(float** outputs, void* eventsIn, int32_t frames)
{
    if (!hasEngine())
        return;
    logEngineError(call(m_engine, KSE_ENGINE_PROCESS_ARGS, eventsIn, outputs, 0, frames));
}

// Can be called repeatedly, since each part is released under a null test and then cleared.
void VEXAWrapper::destroyEngine()
{
    if (m_entry != nullptr && m_engine != nullptr) {
        // The members are cleared before the request, so code that looks at them while the engine
        // shuts down finds no engine. The local copy keeps the handle for the call.
        void* engine = m_engine;
        m_engine = nullptr;
        m_engineReady = false;
        logEngineError(call(engine, KSE_ENGINE_DESTROY));
    }
    // The standalone keeps the library for the life of the process.
    if (m_library != nullptr && !m_plainStartup) {
        logInfo("VEXAWrapper::destroyEngine() calling dlclose(m_hEngineSO)");
        // m_entry points into the library and is dropped together with it.
        dlclose(m_library);
        m_library = nullptr;
        m_entry = nullptr;
    }
}

// --- Parameters ---------------------------------------------------------------------

bool VEXAWrapper::getParameterInfo(uint32_t index, const ParameterInfo** info)
{
    // Cleared up front, so the caller gets null and not a stale pointer on every early return.
    if (info != nullptr)
        *info = nullptr;
    if (!hasEngine())
        return false;
    void* descriptor = nullptr;
    // Sends just the low 16 bits of the index: 0x10005 asks for parameter 5. The descriptor stays
    // the engine's and is not to be freed here.
    const int32_t rc = call(m_engine, KSE_PARAM_GET_INFO, &descriptor, nullptr, 0, static_cast<int32_t>(index & 0xFFFF));
    if (info != nullptr)
        *info = static_cast<const ParameterInfo*>(descriptor);
    return rc == 0;
}

// Converts the host's value with the parameter's descriptor, then caches and sends it. An index at
// or past m_parameterCount is ignored, which also keeps the cache access in bounds.
void VEXAWrapper::setParameter(uint32_t index, bool normalized, float value)
{
    if (!hasEngine() || index >= m_parameterCount)
        return;
    void* descriptor = nullptr;
    logEngineError(call(m_engine, KSE_PARAM_GET_INFO, &descriptor, nullptr, 0, static_cast<int32_t>(index & 0xFFFF)));
    // Without a descriptor the value goes to the engine as the host gave it.
    if (descriptor != nullptr) {
        const ParameterInfo* info = static_cast<const ParameterInfo*>(descriptor);
        if (normalized)
            info->unpack01(value);
        else
            info->unpackSwitch(value);
    }
    // Caches the converted value, the form getParameter() compares with, so a host's own change
    // does not come back as changed when the engine reads it back unaltered. Relaxed order is
    // enough: no other data is published through the cache.
    m_parameterCache[index].store(value, std::memory_order_relaxed);
    logEngineError(call(m_engine, KSE_PARAM_SET, nullptr, nullptr, 0, static_cast<int32_t>(index & 0xFFFF), value));
}

// Reads the engine's value, compares it with the cache and converts it for the host. An index out
// of range gives 0 with changed false.
float VEXAWrapper::getParameter(uint32_t index, bool normalized, bool& changed)
{
    changed = false;
    if (!hasEngine() || index >= m_parameterCount)
        return 0.0f;
    float value = 0.0f;
    logEngineError(call(m_engine, KSE_PARAM_GET, &value, nullptr, 0, static_cast<int32_t>(index & 0xFFFF)));
    // The comparison has to come before the store, and both before the conversion, as the cache
    // holds engine values. With 0.0 cached and 0.5 read, changed is true once; the next read of
    // 0.5 gives false.
    changed = value != m_parameterCache[index].load(std::memory_order_relaxed);
    m_parameterCache[index].store(value, std::memory_order_relaxed);
    void* descriptor = nullptr;
    logEngineError(call(m_engine, KSE_PARAM_GET_INFO, &descriptor, nullptr, 0, static_cast<int32_t>(index & 0xFFFF)));
    if (descriptor != nullptr) {
        const ParameterInfo* info = static_cast<const ParameterInfo*>(descriptor);
        if (normalized)
            info->pack01(value);
        else
            info->packSwitch(value);
    }
    return value;
}

// Reloads the whole cache without reporting anything, so that values replaced in bulk, as by
// setChunk(), do not each show up as changed in later getParameter() calls.
void VEXAWrapper::refreshParameterCache()
{
    if (!hasEngine())
        return;
    for (uint64_t i = 0; i < m_parameterCount; ++i) {
        float value = 0.0f;
        logEngineError(call(m_engine, KSE_PARAM_GET, &value, nullptr, 0, static_cast<int32_t>(i & 0xFFFF)));
        m_parameterCache[i].store(value, std::memory_order_relaxed);
    }
}

// Reads a value addressed by kind and slot. Unlike getParameter() it neither converts the value
// nor touches the cache, and m_parameterCount does not limit the index. The engine handle is
// passed a second time in ptrB.
float VEXAWrapper::getParameterValue(uint32_t index, int32_t kind, int32_t slot)
{
    if (!hasEngine())
        return 0.0f;
    float value = 0.0f;
    logEngineError(call(m_engine, KSE_PARAM_GET, &value, m_engine, 0, static_cast<int32_t>(index & 0xFFFF), 0.0f, kind,
                        slot));
    return value;
}

// The counterpart of getParameterValue(): the value is sent unconverted and the cache is left as
// it was.
void VEXAWrapper::setParameterValue(uint32_t index, int32_t kind, int32_t slot, float value)
{
    if (!hasEngine())
        return;
    logEngineError(call(m_engine, KSE_PARAM_SET, nullptr, m_engine, 0, static_cast<int32_t>(index & 0xFFFF), value, kind,
                        slot));
}

// Leaves the buffer untouched when there is no engine, so callers should give it a content
// beforehand.
void VEXAWrapper::getParameterName(uint32_t index, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0 || !hasEngine())
        return;
    const char* name = nullptr;
    logEngineError(call(m_engine, KSE_PARAM_GET_NAME, &name, nullptr, 0, static_cast<int32_t>(index & 0xFFFF)));
    // A missing or empty name is replaced by a made-up one, padded to at least three digits: index
    // 7 gives "p007", 1234 gives "p1234".
    if (name != nullptr && name[0] != 0)
        copyText(buffer, size, name);
    else
        std::snprintf(buffer, size, "p%03u", index);
}

// The same as getParameterName() for a parameter addressed by kind and slot, with the same
// fallback text.
void VEXAWrapper::getSlotParameterName(uint32_t index, int32_t kind, int32_t slot, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0 || !hasEngine())
        return;
    const char* name = nullptr;
    logEngineError(call(m_engine, KSE_PARAM_GET_NAME, &name, m_engine, 0, static_cast<int32_t>(index & 0xFFFF), 0.0f,
                        kind, slot));
    if (name != nullptr && name[0] != 0)
        copyText(buffer, size, name);
    else
        std::snprintf(buffer, size, "p%03u", index);
}

// --- State chunk ------------------------------------------------------------------------

uint32_t VEXAWrapper::getChunk(const void** data)
{
    if (data != nullptr)
        *data = nullptr;
    // A copy made by cacheChunk() takes precedence over the engine's present state and is returned
    // even without an engine. It belongs to the wrapper and stays valid until the next
    // cacheChunk(). With data null the length alone is returned.
    if (m_cachedChunk != nullptr) {
        if (data != nullptr)
            *data = m_cachedChunk.get();
        return m_cachedChunkLength;
    }
    if (!hasEngine() || data == nullptr)
        return 0;
    void* chunk = nullptr;
    uint32_t length = 0;
    // Here the pointer comes from the engine and is handed on without a copy; the caller must not
    // free it.
    const int32_t rc = call(m_engine, KSE_ENGINE_CHUNK_SAVE, &chunk, &length);
    if (rc != 0 || chunk == nullptr) {
        logEngineError(rc);
        return 0;
    }
    *data = chunk;
    return length;
}

uint32_t VEXAWrapper::getWorkChunk(const void** data)
{
    if (data != nullptr)
        *data = nullptr;
    // Passes over the cached copy and asks the engine each time; kChunkWorkOnly in the index is
    // what sets this request apart from the one in getChunk().
    if (!hasEngine() || data == nullptr)
        return 0;
    void* chunk = nullptr;
    uint32_t length = 0;
    const int32_t rc = call(m_engine, KSE_ENGINE_CHUNK_SAVE, &chunk, &length, 0, kChunkWorkOnly);
    if (rc != 0 || chunk == nullptr) {
        logEngineError(rc);
        return 0;
    }
    *data = chunk;
    return length;
}

// Loads a state and returns the engine's code. When why is given, it is emptied first and gets the
// engine's explanation if the load fails.
int32_t VEXAWrapper::setChunk(const void* data, uint32_t length, std::string* why)
{
    if (why)
        why->clear();
    if (!hasEngine())
        return 0;
    char reason[512] = {};
    // The reason buffer and its size are sent just when the caller wants the text; otherwise both
    // are zero. The const_cast is needed because the entry takes one untyped pointer for either
    // direction.
    const int32_t rc = call(m_engine, KSE_ENGINE_CHUNK_LOAD, const_cast<void*>(data), why ? reason : nullptr,
                            why ? intptr_t(sizeof reason) : 0, static_cast<int32_t>(length));
    if (why && rc != 0) {
        // Terminates the buffer in case the engine filled it completely.
        reason[sizeof reason - 1] = 0;
        *why = reason;
    }
    logEngineError(rc);
    // Runs after a failed load too, so the cache matches whatever values the engine holds now.
    refreshParameterCache();
    return rc;
}

uint32_t VEXAWrapper::cacheChunk()
{
    // The old copy goes first, so a failure below leaves no outdated state for getChunk() to
    // return.
    m_cachedChunk.reset();
    m_cachedChunkLength = 0;
    if (!hasEngine())
        return 0;
    void* chunk = nullptr;
    uint32_t length = 0;
    const int32_t rc = call(m_engine, KSE_ENGINE_CHUNK_SAVE, &chunk, &length);
    // An empty state counts as a failure as well, so a cached copy has at least one byte.
    if (rc != 0 || chunk == nullptr || length == 0) {
        logEngineError(rc);
        return 0;
    }
    m_cachedChunk.reset(new uint8_t[length]);
    // Copied into memory of the wrapper's own, which lets getChunk() answer later without asking
    // the engine.
    std::memcpy(m_cachedChunk.get(), chunk, length);
    m_cachedChunkLength = length;
    return length;
}

// --- Editor --------------------------------------------------------------------------

bool VEXAWrapper::createView()
{
    if (!hasEngine())
        return false;
    // Creates the view once and keeps it for later calls; getViewSize() and openView() both come
    // through here, so they may run in either order.
    if (m_view == nullptr) {
        const std::string description = m_productFolder + "/Product.xml";
        void* view = nullptr;
        // View creation takes a null handle, with the engine passed as an integer in value and the
        // product's description file in ptr.
        const int32_t rc = call(nullptr, KSE_VIEW_CREATE, const_cast<char*>(description.c_str()), &view,
                                reinterpret_cast<intptr_t>(m_engine));
        logEngineError(rc);
        if (rc == 0)
            m_view = view;
    }
    return m_view != nullptr;
}

// Opens the editor in the host's window and attaches it to the engine. The view may exist already
// from a size query.
bool VEXAWrapper::openView(void* opener, uint64_t parentWindow, bool keepFlags)
{
    if (!createView())
        return false;
    // A second open is noted on the error stream but not refused; the new opener replaces the old
    // one.
    if (m_viewOpener != nullptr)
        std::cerr << "host wants to create second window?" << std::endl;
    m_viewOpener = opener;
    uint64_t window = parentWindow;
    const int32_t rc = call(m_view, KSE_VIEW_OPEN, &window, nullptr, 0, 0, 0.0f, 0, keepFlags ? 0 : 8);
    if (rc != 0) {
        // An editor that failed to open is not attached; drop it so the next open
        // starts from a fresh view.
        logEngineError(rc);
        logEngineError(call(m_view, KSE_VIEW_DESTROY));
        m_view = nullptr;
        m_viewOpener = nullptr;
        return false;
    }
    return call(m_engine, KSE_ENGINE_ADD_VIEW, m_view) == 0;
}

bool VEXAWrapper::closeView(void* /*opener*/)
{
    if (!viewReady())
        return false;
    // Detach before destroying, so the engine never holds a view that is gone. Clearing m_view
    // makes the next createView() build a new one.
    logEngineError(call(m_engine, KSE_ENGINE_REMOVE_VIEW, m_view));
    logEngineError(call(m_view, KSE_VIEW_DESTROY));
    m_view = nullptr;
    m_viewOpener = nullptr;
    return true;
}

bool VEXAWrapper::getViewSize(int32_t& width, int32_t& height)
{
    if (!createView())
        return false;
    // The engine answers height first, then width. The caller's variables are written after
    // success, so they keep their values on failure.
    int32_t h = 0;
    int32_t w = 0;
    if (call(m_view, KSE_VIEW_GET_SIZE, &h, &w) != 0)
        return false;
    width = w;
    height = h;
    return true;
}

void VEXAWrapper::idleView()
{
    // m_closing is tested first, so that idle calls stop as soon as the destructor has begun.
    if (m_closing.load() || !viewReady())
        return;
    logEngineError(call(m_view, KSE_VIEW_IDLE));
}

// Passes a ready descriptor from the host's event loop to the view, in the index argument;
// onTimer() does the same with a timer's number.
void VEXAWrapper::onFdReady(int32_t fd)
{
    if (!viewReady())
        return;
    logEngineError(call(m_view, KSE_VIEW_FD_READY, nullptr, nullptr, 0, fd));
}

void VEXAWrapper::onTimer(int32_t timerId)
{
    if (!viewReady())
        return;
    logEngineError(call(m_view, KSE_VIEW_TIMER, nullptr, nullptr, 0, timerId));
}

// Attaches a view the caller owns. m_view is not involved, so closeView() and the destructor do
// not detach it; the caller pairs this with removeView().
bool VEXAWrapper::addView(void* view)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_ADD_VIEW, view) == 0;
}

bool VEXAWrapper::removeView(void* view)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_REMOVE_VIEW, view) == 0;
}

// --- Host callbacks ---------------------------------------------------------------------

void VEXAWrapper::setHostCallback(HostCallback callback, void* userData, int32_t kinds)
{
    // Just stores the values. They reach the engine when loadEngine() or registerHostCallback()
    // sends the record, so a host calls this before loading.
    HostCallbackRecord& record = m_records->callback;
    record.callback = callback;
    record.userData = userData;
    record.kindMask = kinds;
}

bool VEXAWrapper::registerHostCallback(HostCallback callback, void* userData, int32_t kinds)
{
    // Stored even when there is no engine yet, so a later loadEngine() registers it.
    setHostCallback(callback, userData, kinds);
    if (!hasEngine())
        return false;
    const int32_t rc = vendor(VEXA_ENGINE_HOST_CALLBACK_ADD, &m_records->callback);
    logEngineError(rc);
    return rc == 0;
}

bool VEXAWrapper::removeHostCallback(HostCallback callback, void* userData)
{
    if (!hasEngine())
        return false;
    // Names the callback by function and user data together. The record stored by
    // setHostCallback() is not cleared.
    const int32_t rc =
        call(m_engine, KSE_ENGINE_REMOVE_HOST_CALLBACK, reinterpret_cast<void*>(callback), userData);
    logEngineError(rc);
    return rc == 0;
}

// Registers a callback directly and leaves the stored record alone, so a later loadEngine() knows
// nothing of it.
bool VEXAWrapper::addHostCallback(HostCallback callback, void* userData, int32_t kinds)
{
    if (!hasEngine())
        return false;
    const int32_t rc =
        call(m_engine, KSE_ENGINE_SET_HOST_CALLBACK, reinterpret_cast<void*>(callback), userData, 0, kinds);
    logEngineError(rc);
    return rc == 0;
}

// The receiver used when the host supplied none. It is static and ignores its user data, so it
// depends on no wrapper's state.
int32_t VEXAWrapper::hostCallback(uint32_t code, const void* p, void* q, int32_t a, int32_t, int32_t, float, void*)
{
    switch (code) {
    case 0x1000: {
        const char* title = static_cast<const char*>(p);
        const char* text = static_cast<const char*>(q);
        static const char* const kHeads[] = {"ENGINE INFO: Title:", "ENGINE WARNING: Title:", "ENGINE ERROR: Title:"};
        // The range test guards the table: 1 logs the warning heading, while 3 or -1 logs the
        // message without a heading.
        if (a >= 0 && a <= 2)
            logInfo(kHeads[a]);
        logInfo(title ? title : "", " Content:", text ? text : "");
        return 0;
    }
    // Known notifications that need no action here; answering 0 keeps them apart from the unknown
    // codes below, which are logged and answered with 2.
    case 0x1001:
    case 0x1002:
    case 0x1003:
    case 0x2002:
    case 0x2004:
    case 0x2005:
    case 0x2006:
    case 0x2009:
        return 0;
    default:
        logError("KSE_HostOpcode unknown id:", code);
        return 2;
    }
}

// Level 1 goes to the information log and level 2 to the error log; other levels are dropped.
void VEXAWrapper::logMessage(const char* text, int level)
{
    if (level == 1)
        logInfo(text ? text : "");
    else if (level == 2)
        logError(text ? text : "");
}

// --- Lists ------------------------------------------------------------------------------

void VEXAWrapper::freeLists()
{
    // Frees the list records' arrays and resets pointers and counts, so running it again does no
    // harm.
    Records& r = *m_records;
    delete[] r.bankList.entries;
    r.bankList.entries = nullptr;
    r.bankList.count = 0;
    // The map holds plain pointers: the entries array has to go before the record that points to
    // it, and clear() afterwards removes the dangling pointers.
    for (auto& [id, record] : r.bankPrograms) {
        delete[] record->entries;
        delete record;
    }
    r.bankPrograms.clear();
    for (auto& [name, record] : r.presetDetails) {
        delete[] record->entries;
        delete record;
    }
    r.presetDetails.clear();
    delete[] r.presetList.entries;
    r.presetList.entries = nullptr;
    r.presetList.count = 0;
}

} // namespace tessiv

// --- Start-up of a client and the module's log ---------------------------------------

namespace {

// Maps either full company name to the short word used in configuration domains and folders;
// another vendor's name passes through unchanged.
std::string makerWord(const std::string& vendor)
{
    return vendor == kVendorFullName || vendor == kMakerFullName ? std::string(kVendorShortName) : vendor;
}

const char* hostKindSuffix(uint16_t kind)
{
    switch (kind) {
    case 0xFA90: return "_SA";
    case 0xFA91: return "_VST2X";
    case 0xFA92: return "_VST3";
    case 0xFA93: return "_AU";
    case 0xFA94: return "_AAX";
    case 0xFA95: return "_MSVCTEST";
    case 0xFA96: return "_CLAP";
    case 0xFA97: return "_TTEST";
    default: return "";
    }
}

// Takes the last path component and cuts it at its last dot: "/opt/daw-7.2" gives "daw-7". A name
// without a dot stays whole.
std::string hostProgramName()
{
    std::string path = getExecutablePath();
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path = path.substr(slash + 1);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos)
        path = path.substr(0, dot);
    return path;
}

std::unique_ptr<ConsoleLogger>& wrapperLogger()
{
    static std::unique_ptr<ConsoleLogger> logger;
    return logger;
}

} // namespace

// One log per process: the first client's descriptor and host kind decide its name, and later
// calls do nothing.
void openWrapperLogOnce(const ProductDescriptor& descriptor, uint16_t hostKind)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        const std::string vendor = fixedText(descriptor.vendorName, sizeof(descriptor.vendorName));
        const std::string product = fixedText(descriptor.productName, sizeof(descriptor.productName));
        const std::string folder = getUserDataFolder(makerWord(vendor), product);
        // Without a user folder there is no log, and since the once flag is used up by then, no
        // later client tries again.
        if (folder.empty())
            return;
        // A product "Foo" of kind 0xFA96 in a program "host" logs to "Foo_CLAP_host.log"; "_Multi"
        // goes before the extension when both flags are set.
        std::string path = folder + "/" + product + hostKindSuffix(hostKind) + "_" + hostProgramName();
        if (descriptor.multiOutputFlags[0] != 0 && descriptor.multiOutputFlags[1] != 0)
            path += "_Multi";
        path += ".log";
        auto& logger = wrapperLogger();
        logger.reset();
        logger = std::make_unique<ConsoleLogger>();
        logger->open(path);
    });
}

// Brings a constructed client to a working engine, or returns false after telling the user why. A
// null client fails silently.
bool init_internal(tessiv::VEXAWrapper* client, double sampleRate, int32_t maxBlock,
                   const ProductDescriptor& descriptor, bool useAlternateIO)
{
    if (client == nullptr)
        return false;
    const std::string vendor = fixedText(descriptor.vendorName, sizeof(descriptor.vendorName));
    const std::string product = fixedText(descriptor.productName, sizeof(descriptor.productName));
    // The configuration is looked up under the short maker word, while the dialog title shows the
    // vendor's name as the descriptor gives it.
    const std::string domain = makerWord(vendor) + "/" + product;
    const std::string title = vendor + " " + product;

    vktstring baseDir;
    if (!getConfigString(domain, "base_dir", baseDir, tessiv::CONFIG_SYSTEM)) {
        showInfoMessageBox(nullptr, title, "Can't find install directory, please reinstall");
        return false;
    }
    vktstring productFolder;
    toForwardSlashes(baseDir, productFolder);

    // Comes before loadEngine(), so the log is set up by the time the loading steps write their
    // messages.
    openWrapperLogOnce(descriptor, client->hostKind());

    const int32_t inputs = useAlternateIO ? descriptor.altInputs : descriptor.numInputs;
    const int32_t outputs = useAlternateIO ? descriptor.altOutputs : descriptor.numOutputs;
    std::string errorText;
    // A null engine path makes loadEngine() take the path from the configuration.
    const bool ok = client->loadEngine(sampleRate, maxBlock, inputs, outputs, errorText, nullptr, productFolder,
                                       "/NOCLUE");
    if (!ok) {
        logError("init_internal*", errorText, "*");
        showInfoMessageBox(nullptr, title, errorText);
    }
    return ok;
}
