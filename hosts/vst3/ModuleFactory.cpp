/*
 * Describes the module's three classes to the host and creates them on request. A static table
 * pairs each class's description with its create function; the information calls copy from it in
 * the layout asked for, and createInstance searches it by class id. One factory object serves all
 * callers: getPluginFactory makes it or adds a reference, and the last release deletes it and
 * clears the module's run loop, which setHostContext sets. Both ends work under g_factoryMutex.
 * The compatibility class writes a JSON text built from the product's ids and name.
 */
#include "ModuleFactory.h"

#include "PlugController.h"
#include "PlugProcessor.h"
#include "Timer.h"
#include "Vst3Product.h"
#include "Vst3Text.h"


#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

using namespace Steinberg;

namespace vst3module {

namespace {

using CreateFunction = FUnknown* (*)(void*);

struct ClassEntry {
    PClassInfo2 info;
    CreateFunction create;
};

// Copies text into a fixed field, cut to the field and zero-filled.
template <size_t N>
void copyField(char8 (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    // strncpy writes no terminator when the text reaches its limit, so the last byte is left out
    // and keeps the zero from memset. A 70-character name in a 64-byte field keeps its first 63
    // characters.
    std::strncpy(field, text, N - 1);
}

ClassEntry makeEntry(const FUID& id, const char* category, const char* name, uint32 flags, const char* subCategories,
                     CreateFunction create)
{
    ClassEntry entry{};
    id.toTUID(entry.info.cid);
    entry.info.cardinality = PClassInfo::kManyInstances;
    copyField(entry.info.category, category);
    copyField(entry.info.name, name);
    entry.info.classFlags = flags;
    copyField(entry.info.subCategories, subCategories);
    copyField(entry.info.vendor, "");
    copyField(entry.info.version, kClassVersion);
    copyField(entry.info.sdkVersion, kSdkVersionText);
    entry.create = create;
    return entry;
}

const ClassEntry* classes()
{
    // Built once, on the first call, and constant from then on, so references into it stay valid
    // between calls. An entry's position is the index the host passes to the information calls,
    // and the number of entries must agree with kClassCount, which bounds the lookups.
    static const ClassEntry entries[3] = {
        makeEntry(kProcessorUID, "Audio Module Class", kProductName, 0, "Instrument|Synth",
                  &PlugProcessor::createInstance),
        makeEntry(kControllerUID, "Component Controller Class", kControllerName, 0, "",
                  &PlugController::createInstance),
        makeEntry(kCompatibilityUID, "Plugin Compatibility Class", kProductName, 1, "",
                  &PluginCompatibility::createInstance),
    };
    return entries;
}
constexpr int32 kClassCount = 3;

class ModuleFactory;
std::mutex g_factoryMutex;
ModuleFactory* g_factory = nullptr;

class ModuleFactory final : public IPluginFactory3 {
public:
    virtual ~ModuleFactory() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid.toTUID()) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory::iid.toTUID()) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid.toTUID()) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid.toTUID())) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++m_refs; }
    uint32 PLUGIN_API release() override
    {
        // Held across the decrement and the delete, so getPluginFactory cannot pick up g_factory
        // between the count reaching zero and the pointer being cleared. The mutex is a global
        // because it is unlocked after the object is gone; the count is returned from a local for
        // the same reason.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        const uint32 left = --m_refs;
        if (left == 0) {
            g_factory = nullptr;
            setModuleRunLoop(nullptr);
            delete this;
        }
        return left;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo();
        copyField(info->vendor, kVendorFullName);
        copyField(info->url, kVendorUrl);
        copyField(info->email, kVendorEmail);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return kClassCount; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (info == nullptr || index < 0 || index >= kClassCount)
            return kInvalidArgument;
        const PClassInfo2& c = classes()[index].info;
        *info = PClassInfo();
        std::memcpy(info->cid, c.cid, sizeof(TUID));
        info->cardinality = c.cardinality;
        std::memcpy(info->category, c.category, sizeof(info->category));
        std::memcpy(info->name, c.name, sizeof(info->name));
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (info == nullptr || index < 0 || index >= kClassCount)
            return kInvalidArgument;
        *info = classes()[index].info;
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (info == nullptr || index < 0 || index >= kClassCount)
            return kInvalidArgument;
        const PClassInfo2& c = classes()[index].info;
        *info = PClassInfoW();
        std::memcpy(info->cid, c.cid, sizeof(TUID));
        info->cardinality = c.cardinality;
        std::memcpy(info->category, c.category, sizeof(info->category));
        // In this layout the name, vendor and versions are UTF-16, while the category and
        // subcategories stay 8-bit and are copied whole. The sizes passed count UTF-16 units, not
        // bytes.
        utf8ToUtf16(c.name, reinterpret_cast<Vst::TChar*>(info->name), PClassInfo::kNameSize);
        info->classFlags = c.classFlags;
        std::memcpy(info->subCategories, c.subCategories, sizeof(info->subCategories));
        utf8ToUtf16(c.vendor, reinterpret_cast<Vst::TChar*>(info->vendor), PClassInfoW::kVendorSize);
        utf8ToUtf16(c.version, reinterpret_cast<Vst::TChar*>(info->version), PClassInfoW::kVersionSize);
        utf8ToUtf16(c.sdkVersion, reinterpret_cast<Vst::TChar*>(info->sdkVersion), PClassInfoW::kVersionSize);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr)
            return kInvalidArgument;
        for (int32 i = 0; i < kClassCount; ++i) {
            const ClassEntry& entry = classes()[i];
            // The id is typed as a string but points at 16 raw bytes, which may include zeros, so
            // it is compared by size and never as text.
            if (std::memcmp(entry.info.cid, cid, sizeof(TUID)) != 0)
                continue;
            FUnknown* instance = entry.create(nullptr);
            if (instance == nullptr)
                return kOutOfMemory;
            // A successful query adds the caller's reference, and the release then gives up the
            // one from creation. When the class lacks the interface, that release drops the only
            // reference and the object goes away.
            const tresult result = instance->queryInterface(iid, obj);
            instance->release();
            if (result != kResultOk)
                *obj = nullptr;
            return result == kResultOk ? kResultOk : kNoInterface;
        }
        return kNoInterface;
    }
    // Keeps the host's run loop for the view's timers.
    tresult PLUGIN_API setHostContext(FUnknown* context) override
    {
        // A null context, or one that offers no run loop, clears a run loop set earlier.
        FUnknownPtr<Linux::IRunLoop> runLoop(context);
        setModuleRunLoop(runLoop ? runLoop.getInterface() : nullptr);
        return kResultOk;
    }

private:
    std::atomic<uint32> m_refs{1};
};

} // namespace

IPluginFactory* getPluginFactory()
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    if (g_factory == nullptr) {
        g_factory = new (std::nothrow) ModuleFactory();
        // A new factory starts with a count of 1, which is this caller's reference; only the later
        // calls add one. Null is returned when the allocation fails.
        return g_factory;
    }
    g_factory->addRef();
    return g_factory;
}

std::string makeCompatibilityJSON()
{
    char text[40];
    std::string newId;
    TUID cid;
    kProcessorUID.toTUID(cid);
    for (size_t i = 0; i < sizeof(TUID); ++i) {
        // Without the cast to uint8_t, a byte above 7F would be sign-extended where char is
        // signed: F0 would print as FFFFFFF0.
        std::snprintf(text, sizeof(text), "%02X", static_cast<unsigned>(static_cast<uint8_t>(cid[i])));
        newId += text;
    }
    std::string oldDigits;
    std::snprintf(text, sizeof(text), "%06X", 0x565354u);
    oldDigits += text;
    std::snprintf(text, sizeof(text), "%08X", kVst2Id);
    oldDigits += text;
    // The digits so far are 6 + 8 = 14; nine bytes at two digits each add 18, which gives the 32
    // digits of a 16-byte id. kProductName must therefore hold at least nine bytes, its terminator
    // included.
    for (size_t i = 0; i < 9; ++i) {
        std::snprintf(text, sizeof(text), "%02X", static_cast<unsigned>(static_cast<uint8_t>(kProductName[i])));
        oldDigits += text;
    }
    // Read back into an id and written out again, so the text is a well-formed id.
    FUID oldId;
    oldId.fromString(oldDigits.c_str());
    char8 oldText[33] = {};
    oldId.toString(oldText);
    const std::string oldIdText = oldText;
    return "[\n"
           "    {\n"
           "        \"New\": \"" + newId + "\",\n"
           "        \"Old\" : [\n"
           "          \"" + oldIdText + "\",\n"
           "          \"" + oldIdText + "\"\n"
           "        ],\n"
           "    },\n"
           "]\n";
}

FUnknown* PluginCompatibility::createInstance(void*)
{
    auto* object = new (std::nothrow) PluginCompatibility();
    // The object inherits FUnknown through both of its bases, so the cast names the one to go
    // through; a direct conversion would be ambiguous.
    return object ? static_cast<IPluginCompatibility*>(object) : nullptr;
}

tresult PLUGIN_API PluginCompatibility::getCompatibilityJSON(IBStream* stream)
{
    if (stream == nullptr)
        return kInvalidArgument;
    std::string text = makeCompatibilityJSON();
    return stream->write(text.data(), static_cast<int32>(text.size()), nullptr);
}

} // namespace vst3module
