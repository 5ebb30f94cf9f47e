// The session document: written whole by serializeSession, read back by the
// loaders. A load replaces what the document names and leaves the rest; the
// instrument slots from the first target slot on that the document does not load
// are emptied, so a session never inherits a stale program.
#include "EngineSettings.h"
#include "RelaxedValue.h"

#include "CustomData.h"
#include "SampleBufferHeap.h"

#include <ESlotDetails.h>
#include <SessionValue.h>
#include <ISlotDetails.h>

#include <TVK/Desktop.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <XmlDocumentFile.h>

#include <tinyxml.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

using namespace tessiv::Vexa;

namespace {

// The two constants must change together: a load compares the integer with the document's version,
// while the messages show the text, which is the same number in thousandths (2124 shows as 2.124).
constexpr int32_t kSessionVersion = 2124;
constexpr const char* kSessionVersionText = "2.124";

// Whole numbers the document gives: a text that is no integer keeps `out`, past its
// type's range it is held, each with a line.
bool readSigned(const TiXmlElement& element, const char* name, int32_t& out)
{
    return readSessionAttribute(name, element, name, integerRange<int32_t>(out), out);
}

bool readUnsigned(const TiXmlElement& element, const char* name, uint32_t& out)
{
    return readSessionAttribute(name, element, name, integerRange<uint32_t>(out), out);
}

// The slot an element's "id" names, `first` on: an id that is no slot number (not a
// whole number from 0 to 65535) names none, never slot 0 or a wrapped one.
constexpr uint32_t kNoSlotIndex = 0xFFFFFFFFu;
// Adds the element's id to `first`: with first 4, id "2" gives slot 6 and an element without an id
// gives slot 4. An id held to the range, such as "70000", is not AsGiven and yields kNoSlotIndex.
// Callers pass at most 65535 as `first`, so the sum can neither wrap nor equal kNoSlotIndex.
uint32_t slotIndex(const TiXmlElement& element, uint32_t first)
{
    const char* text = element.Attribute("id");
    if (!text)
        return first;
    const tessiv::OutsideValue id = tessiv::readOutsideValue(text, {0.0, 65535.0, 0.0}, ValueKind::Integer);
    return id.taken == tessiv::ValueTaken::AsGiven ? first + uint32_t(id.value) : kNoSlotIndex;
}

// A count of voices: never negative, never past what an int holds.
void readPolyphony(const TiXmlElement& element, int32_t& out)
{
    // The third number of the range is the fallback, here the polyphony already set.
    readSessionAttribute("globalPoly", element, "globalPoly", SessionRange{0.0, 2147483647.0, double(out)}, out);
}

// The editor's images are bounded for a zoom of 4; below a half its text is unreadable.
constexpr SessionRange kZoomRange{0.5, 4.0, 1.0};

// A value an editor or a host left at NaN or an infinity is written as a load would
// hold it: a session holds numbers only.
double finiteForSession(double value, const SessionRange& range)
{
    // A finite value passes unchanged even when it lies outside the range; only NaN and the
    // infinities go through heldToRange.
    return std::isfinite(value) ? value : heldToRange(value, range);
}

// 2124 gives "2.124" and 1 gives "0.001".
std::string thousandths(uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%1.3f", double(float(value) / 1000.0f));
    return text;
}

} // namespace

std::string tessiv::Vexa::sessionNumberText(double value)
{
    char text[40];
    // The bounds are tested before the cast because converting a NaN, an infinity or a value
    // outside int32 to int32_t is undefined. Such values fall through to the 16-digit form, so
    // 2147483648 is still printed in full.
    if (std::isfinite(value) && value >= -2147483648.0 && value < 2147483648.0) {
        const int32_t whole = int32_t(value);
        // The tolerance is absolute, so 3.0 is written as "3", 0.5 goes on to the 16-digit form,
        // and a leftover as small as 1e-17 is written as "0".
        if (std::fabs(value - double(whole)) <= DBL_EPSILON) {
            std::snprintf(text, sizeof text, "%d", whole);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "%.16g", value);
    return text;
}

// The limit is static, so changing it through one engine, as loading a session does, changes what
// each engine in the process reads. It is stored only after the sample pool has accepted it, which
// keeps the number reported here equal to the last one the pool took.
void EngineSettings::setMaxRAM(uint64_t megabytes)
{
    logInfo("EngineSettings: trying changing MAX RAM from ", maxStreamRAM(), " to ", megabytes);
    if (tessiv::SampleBufferHeap::instance()->setMaximumAllocMB(megabytes))
        s_maxStreamRAM.store(megabytes, std::memory_order_relaxed);
    else
        logError("EngineSettings: setMaximumAllocMB not applied!");
}

// The visibility changers become two parallel lists in map order: {"eq": shown, "mixer": hidden}
// is written as "eq|mixer" and "1|0". The reader pairs them by position and drops both when their
// lengths differ, so a name must not contain the separator. An empty MIDI input is left out, which
// the reader turns back into an empty name.
void EngineSettings::writeUserSettings(TiXmlElement& element) const
{
    if (!userSettings.midiInput.empty())
        element.SetAttribute("midiInput", userSettings.midiInput);
    element.SetAttribute("viewZoomRatio", sessionNumberText(finiteForSession(userSettings.zoomRatio, kZoomRange)));
    if (userSettings.visibilityChangers.empty())
        return;
    std::string names, states;
    for (const auto& [name, shown] : userSettings.visibilityChangers) {
        if (!names.empty())
            names += "|";
        names += name;
        if (!states.empty())
            states += "|";
        states += shown ? "1" : "0";
    }
    element.SetAttribute("visibilityChangersName", names);
    element.SetAttribute("visibilityChangersState", states);
}

void EngineSettings::readUserSettings(const TiXmlElement& element)
{
    const char* midiInput = element.Attribute("midiInput");
    userSettings.midiInput = midiInput ? midiInput : "";
    // Set even when the attribute is missing: it records that the document had user settings at
    // all, so an empty name now means that no input was chosen.
    userSettings.midiInputRead = true;
    readSessionAttribute("viewZoomRatio", element, "viewZoomRatio", kZoomRange, userSettings.zoomRatio);
    const char* names = element.Attribute("visibilityChangersName");
    const char* states = element.Attribute("visibilityChangersState");
    // The element is the whole of the user settings: without both texts the
    // changers are empty, as they were when it was written.
    userSettings.visibilityChangers.clear();
    if (!names || !states)
        return;
    std::vector<vktstring> nameList, stateList;
    splitString(vktstring(names), "|", nameList);
    splitString(vktstring(states), "|", stateList);
    // The map was cleared above, so lists that do not match leave no changers rather than pairing
    // names with the wrong states.
    if (nameList.empty() || nameList.size() != stateList.size())
        return;
    // Any state other than "1" counts as hidden, and of two equal names the first is kept, since
    // emplace does not overwrite.
    for (size_t i = 0; i < nameList.size(); ++i)
        userSettings.visibilityChangers.emplace(nameList[i], stateList[i] == "1");
}

// Builds the tree in the order in which a load walks it: settings first, then attributes and user
// settings, then the slots and the views. The streaming and quality values are therefore in place
// before any slot loads its program. What a partial document leaves out, such as the tuning, keeps
// its current value on load.
bool EngineSettings::serializeSession(TiXmlDocument& document, bool complete, bool tags, bool workOnly)
{
    // Has to run before writeUserSettings, which saves the zoom ratio and visibility changers that
    // this takes from the editor.
    readEditorLayout();
    // LinkEndChild hands each node to its parent, and the document frees the whole tree, so
    // nothing made with new here is deleted by hand.
    auto* declaration = new TiXmlDeclaration("1.0", "", "");
    auto* save = new TiXmlElement("Save");
    save->SetAttribute("version", std::to_string(kSessionVersion));
    save->SetAttribute("productID", std::to_string(productId));
    save->SetAttribute("productVersion", std::to_string(productVersion));

    auto* settings = new TiXmlElement("Settings");
    settings->SetAttribute("quality", std::to_string(quality));
    settings->SetAttribute("streaming", std::to_string(streaming));
    // Narrowed to 32 bits, the width in which readSettingsElement takes it back.
    settings->SetAttribute("maxStreamAllocMB", std::to_string(uint32_t(maxStreamRAM())));
    settings->SetAttribute("MIDIOutMode", std::to_string(midiOutMode));
    settings->SetAttribute("automationSlot", std::to_string(automationSlot));
    settings->SetAttribute("liveMode", std::to_string(liveMode));
    if (complete) {
        settings->SetAttribute("scala", scalaFile);
        settings->SetAttribute("scalaCenter", std::to_string(unsigned(scalaCenter)));
        settings->SetAttribute("globalTuning", sessionNumberText(finiteForSession(globalTuning, kGlobalTuningRange)));
        settings->SetAttribute("MTS", std::to_string(mtsActive));
    }
    save->LinkEndChild(settings);
    if (complete || tags) {
        for (const auto& [name, value] : userAttributes) {
            auto* attribute = new TiXmlElement("Attribute");
            attribute->SetAttribute("name", name);
            attribute->SetAttribute("value", value);
            save->LinkEndChild(attribute);
        }
    }
    if (complete) {
        auto* user = new TiXmlElement("UserSettings");
        writeUserSettings(*user);
        save->LinkEndChild(user);
    }

    uint16_t instruments = 0, effects = 0;
    // getSlotCounts is virtual, so an engine may ask for fewer slots than the vectors hold. The
    // second bound in each loop guards against a count larger than the vector.
    getSlotCounts(instruments, effects);
    const bool partial = !complete;
    const int slotFlags = (partial ? 1 : 0) | (workOnly ? SlotBase::kSerializeWorkOnly : 0);
    for (size_t i = 0; i < instruments && i < instrumentSlots.size(); ++i)
        instrumentSlots[i]->serialize(save, slotFlags);
    for (size_t i = 0; i < effects && i < effectSlots.size(); ++i)
        effectSlots[i]->serialize(save, slotFlags);
    serializeView(save, partial);

    document.LinkEndChild(declaration);
    document.LinkEndChild(save);
    return true;
}

bool EngineSettings::saveSessionFile(const std::string& path, bool complete, bool tags)
{
    TiXmlDocument document;
    if (!serializeSession(document, complete, tags))
        return false;
    // Printed into memory exactly as TinyXML prints a file, then written beside the old
    // session and renamed over it: a full disk or a size limit leaves the old one whole.
    char* text = nullptr;
    size_t size = 0;
    // The stream sets text and size reliably only once it is flushed or closed, so neither may be
    // used before the fclose below.
    FILE* memory = open_memstream(&text, &size);
    bool printed = memory && document.SaveFile(memory);
    // fclose stands before `printed` in the condition so that the stream is closed even when
    // printing failed. A failed close also counts as a failed print, because the last bytes may be
    // missing.
    printed = memory && std::fclose(memory) == 0 && printed;
    bool saved = false;
    if (!printed)
        logError("Could not write ", path, ": not enough memory to print the session");
    else
        saved = writeFile(path, text, size);
    // The buffer of open_memstream belongs to the caller, also after a failure; it is still null
    // when the stream could not be opened, which free accepts.
    std::free(text);
    return saved;
}

// False covers two different outcomes: a refused document, which left the slots as they were, and
// a partial one, whose other parts have been applied. Callers that must tell them apart use
// readSessionDocument.
bool EngineSettings::load_session(const TiXmlDocument& document, int32_t firstSlot)
{
    return readSessionDocument(document, firstSlot) == SessionLoad::Read;
}

// Works in two passes. The first only inspects the document and is where each refusal happens; the
// second applies the elements in document order, and the slots that were not loaded are emptied
// afterwards. Each return calls endLoad first, to match the beginLoad of the caller, so a new
// early return must do the same.
EngineSettings::SessionLoad EngineSettings::readSessionDocument(const TiXmlDocument& document, int32_t firstSlot,
                                                                const std::string& name)
{
    DocumentLines lines(name);
    const void* self = this;
    sessionRefusal.clear();
    const TiXmlNode* node = document.FirstChild("Save");
    const TiXmlElement* save = node ? node->ToElement() : nullptr;
    if (!save) {
        logError(self, " EngineSettings::load_session main section not found");
        endLoad();
        return SessionLoad::Refused;
    }
    // Measured before any slot is read, so an oversized document is turned away before its data is
    // unpacked into slots. The shift by 20 turns bytes into whole MB for the message.
    if (const uint64_t bytes = customDataBytes(*save); bytes > kMaxDocumentCustomDataBytes) {
        logError(self, " EngineSettings::load_session refused: its custom data would take ", bytes >> 20,
                 " MB, more than ", kMaxDocumentCustomDataBytes >> 20, " MB, in ", name);
        endLoad();
        return SessionLoad::Refused;
    }
    // A document without a version keeps 0 and passes as an old one. Version 2125 would be refused
    // and shown as 2.125; the text is set before the test because the message uses it.
    uint32_t version = 0;
    readUnsigned(*save, "version", version);
    sessionVersionText = thousandths(version);
    if (version > uint32_t(kSessionVersion)) {
        const std::string text = "This session was made for Castine " + sessionVersionText +
                                 " while your version is " + kSessionVersionText + ". please update!";
        logWarning(text);
        logError("Cannot read ", name, ": it was made for Castine ", sessionVersionText, ", newer than this ",
                 kSessionVersionText);
        showInfoMessage(nullptr, "CASTINE Session Loader", text);
        endLoad();
        return SessionLoad::Refused;
    }
    // -1 stands for a document that names no product, which is accepted. A different product is
    // refused only when there is a whitelist and it lacks that product; with an empty whitelist
    // the load goes on after a warning.
    int32_t documentProduct = -1;
    readSigned(*save, "productID", documentProduct);
    if (documentProduct != -1 && documentProduct != productId) {
        logWarning("Session from:", documentProduct, " which is a different product than curr:", productId);
        // The whitelist names the products whose sessions this one may read.
        if (!whitelistedBanks.empty() && whitelistedBanks.count(documentProduct) == 0) {
            logWarning("bank not whitelisted, skipping");
            logError("Cannot read ", name, ": it was made for product ", documentProduct,
                     ", whose sessions product ", productId, " does not read");
            endLoad();
            return SessionLoad::Refused;
        }
    }
    // Each slot loads its program, which takes a good part of a second, so a small
    // document naming one slot a hundred thousand times would hold the thread for
    // hours: of several elements for one slot only the last is read, leaving the
    // slot as reading them all in turn would.
    std::map<uint32_t, const TiXmlElement*> lastSlot, lastEffectSlot;
    // Later elements overwrite earlier ones in the maps, which is how the last one wins. With
    // firstSlot 4, two Slot elements with id "1" both map to 5 and the second pointer remains.
    // Only instrument slots are shifted by firstSlot; effect slots count from 0.
    for (const TiXmlElement* element = save->FirstChildElement(); element; element = element->NextSiblingElement()) {
        const bool instrument = element->ValueStr() == "Slot";
        if (!instrument && element->ValueStr() != "EffectSlot")
            continue;
        const uint32_t index = slotIndex(*element, instrument ? uint32_t(uint16_t(firstSlot)) : 0u);
        if (index == kNoSlotIndex)
            logWarning(self, " ", element->ValueStr(), " id \"", element->Attribute("id"),
                       "\" is no slot number, the element is left out");
        (instrument ? lastSlot : lastEffectSlot)[index] = element;
    }
    // A slot whose program cannot be found would be emptied, or an effect slot loaded in
    // part, after the settings and the other slots had been replaced: such a document is
    // refused before anything changes. An instrument slot without a program name is no
    // slot this engine writes; an effect slot without one is written for an empty slot.
    auto refuse = [&](const std::string& why) {
        // Only this path fills sessionRefusal. The refusals above leave it empty, as it was
        // cleared at the start of the load.
        sessionRefusal = why;
        logError("Cannot read ", name, ": ", sessionRefusal);
        endLoad();
        return SessionLoad::Refused;
    };
    // Asks whether the program can be found without loading it. The element must have a name,
    // which both loops below check before calling. For bank 12 the reason reads: its program "Pad"
    // of bank 12 is not in this instrument; without a bankId the bank is left out.
    auto available = [&](const TiXmlElement& element, std::string& why) {
        ProgramRequest request;
        request.name = element.Attribute("name");
        int32_t bankId = -1;
        readSigned(element, "bankId", bankId);
        request.bankId = bankId;
        if (SlotBase::recallProgramAvailable(request, productId))
            return true;
        why = "its program \"" + request.name + "\"" +
              (bankId == -1 ? std::string() : " of bank " + std::to_string(bankId)) + " is not in this instrument";
        return false;
    };
    for (const auto& [index, element] : lastSlot) {
        // Slots beyond this setup are not checked, since they will not be loaded: a session of 16
        // slots can still be read by an engine with 8, even if the programs of the others are
        // missing.
        if (index >= instrumentSlots.size())
            continue;
        const char* program = element->Attribute("name");
        if (!program || !*program)
            return refuse("its slot " + std::to_string(index) + " names no program");
        if (std::string why; !available(*element, why))
            return refuse(why);
    }
    for (const auto& [index, element] : lastEffectSlot) {
        const char* program = element->Attribute("name");
        if (index >= effectSlots.size() || !program || !*program)
            continue;
        if (std::string why; !available(*element, why))
            return refuse(why);
    }

    // From here on the load changes the engine, and no later path answers Refused. Any new check
    // that may turn a document away belongs above this line.
    uint32_t documentProductVersion = 1;
    readUnsigned(*save, "productVersion", documentProductVersion);
    sessionProductVersionText = thousandths(documentProductVersion);
    // Attributes are replaced as a whole, not merged: a document without Attribute elements leaves
    // none.
    userAttributes.clear();

    // Starts with each slot from firstSlot on and loses those that load. With 8 slots and
    // firstSlot 2 it holds 2 to 7; if the document loads 2 and 3, slots 4 to 7 are emptied at the
    // end. Slots below firstSlot are never touched by it.
    std::set<uint16_t> flush;
    for (size_t i = size_t(uint16_t(firstSlot)); i < instrumentSlots.size(); ++i)
        flush.insert(uint16_t(i));
    // Compares element addresses, so both passes must walk the same unchanged document and work
    // out the index in the same way.
    auto isLast = [](const std::map<uint32_t, const TiXmlElement*>& last, uint32_t index, const TiXmlElement* e) {
        auto found = last.find(index);
        return found != last.end() && found->second == e;
    };

    bool result = true;
    // A document of many such elements gives one line of each and a count.
    for (const TiXmlNode* child = save->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlElement* element = child->ToElement();
        if (!element)
            continue;
        const std::string& tag = element->ValueStr();
        if (tag == "Settings") {
            readSettingsElement(*element, firstSlot);
        } else if (tag == "Attribute") {
            const char* key = element->Attribute("name");
            const char* value = element->Attribute("value");
            if (key && value)
                userAttributes[key] = value;
            else
                logError("load_session::Attribute bad entry");
        } else if (tag == "UserSettings") {
            readUserSettings(*element);
        } else if (tag == "Slot") {
            const uint32_t index = slotIndex(*element, uint32_t(uint16_t(firstSlot)));
            if (index < instrumentSlots.size() && !isLast(lastSlot, index, element)) {
                logWarning(self, " Slot ", index, " named again further on in ", name, ", this one left out");
            } else if (index < instrumentSlots.size()) {
                // A slot that fails stays in the flush set and is emptied after the loop, while
                // the remaining elements are still read.
                if (instrumentSlots[index]->deserialize(element))
                    flush.erase(index);
                else
                    result = false;
            } else {
                // An instrument slot outside the setup is only logged; it does not turn the result
                // into Partial.
                logInfo(self, " Loaded ISlot ID not in bound with current setup:", index, " max:",
                        instrumentSlots.size());
            }
        } else if (tag == "EffectSlot") {
            const uint32_t index = slotIndex(*element, 0);
            if (index >= effectSlots.size()) {
                logInfo(self, " Loaded ESlot ID not in bound with current setup:", index, " max:",
                        effectSlots.size());
                endLoad();
                return SessionLoad::Partial;
            }
            if (!isLast(lastEffectSlot, index, element)) {
                logWarning(self, " EffectSlot ", index, " named again further on in ", name, ", this one left out");
                continue;
            }
            if (!effectSlots[index]->deserialize(element)) {
                logError(self, " deserialize problem id:", index);
                result = false;
            }
            // Also called after a failure, when the slot may have taken over part of the new
            // state.
            effectSlots[index]->stateChanged();
        } else if (tag == "GUI") {
            // The element belongs to the document, which the file and text loaders destroy when
            // they return. An override that needs it after the load must keep a copy.
            keepGUIElement(element);
        } else {
            logInfo(self, " child->Type()==1", element->ValueStr());
        }
    }

    for (uint16_t index : flush) {
        ISlotDetails* slot = instrumentSlots[index];
        if (!slot->isActive())
            continue;
        logInfo(self, " EngineSettings::load_session( Flushing slot:", index);
        slot->empty(nullptr);
    }
    endLoad();
    return result ? SessionLoad::Read : SessionLoad::Partial;
}

// Only streaming, quality and polyphony depend on firstSlot. With streaming at 64, a session added
// at slot 3 that asks for 32 leaves 64, while one loaded at slot 0 sets 32. The temporaries start
// from the current values, so a missing attribute changes nothing in either case.
void EngineSettings::readSettingsElement(const TiXmlElement& element, int32_t firstSlot)
{
    if (firstSlot != 0) {
        // A session added into a later slot only raises what the others need.
        int32_t readStreaming = streaming, readQuality = quality, readPoly = globalPolyphony;
        readSigned(element, "streaming", readStreaming);
        readSigned(element, "quality", readQuality);
        readPolyphony(element, readPoly);
        streaming = std::max(streaming, readStreaming);
        quality = std::max(quality, readQuality);
        globalPolyphony = std::max(globalPolyphony, readPoly);
    } else {
        readSigned(element, "streaming", streaming);
        readSigned(element, "quality", quality);
        readPolyphony(element, globalPolyphony);
    }
    readSessionAttribute("globalTuning", element, "globalTuning", kGlobalTuningRange, globalTuning);
    // Starts from the current limit, so a document without the attribute just asks for the same
    // limit again.
    uint32_t maxRAM = uint32_t(maxStreamRAM());
    readUnsigned(element, "maxStreamAllocMB", maxRAM);
    setMaxRAM(maxRAM);
    // The audio thread reads these while a session loads.
    int32_t value = 0;
    // Read into a local first and then stored in one relaxed write, so the audio thread never
    // meets a plain write to the field. A missing attribute skips the store and keeps the old
    // value.
    if (readSigned(element, "MIDIOutMode", value))
        relaxedStore(midiOutMode, value);
    if (readSigned(element, "automationSlot", value))
        relaxedStore(automationSlot, value);
    // Any other word leaves the level as it is.
    if (const char* level = element.Attribute("automationLevel")) {
        if (std::strcmp(level, "effect") == 0)
            relaxedStore(automationLevel, 3);
        else if (std::strcmp(level, "instrument") == 0)
            relaxedStore(automationLevel, 0);
    }
    if (readSigned(element, "liveMode", value))
        relaxedStore(liveMode, value);
    logInfo("eng params ", streaming, " ", quality, " ", globalPolyphony, " ", globalTuning, " ", maxStreamRAM(), " ",
            " alevel:", automationLevel, "aslot:", automationSlot, " liveMode:", liveMode);
    // The centre note is 60 when the document gives none and is held to 0 to 127, so the cast to
    // uint8_t cannot lose anything: "200" becomes 127.
    if (const char* scala = element.Attribute("scala")) {
        int32_t centre = 60;
        readSessionAttribute("scalaCenter", element, "scalaCenter", SessionRange{0.0, 127.0, 60.0}, centre);
        loadScala(scala, uint8_t(centre));
    }
    // Without the attribute the current state is applied again; zero and negative values switch it
    // off.
    readSigned(element, "MTS", mtsActive);
    setMTSActive(mtsActive > 0);
}

bool EngineSettings::load_session(const std::string& path, int32_t firstSlot)
{
    const void* self = this;
    DocumentLines lines("session file " + path);
    logInfo(self, " EngineSettings::load_session( ", path, ")");
    // Cleared here as well, because readSessionDocument is not reached when the file cannot be
    // parsed, and an older reason would otherwise remain.
    sessionRefusal.clear();
    beginLoad();
    TiXmlDocument document;
    // On success readSessionDocument calls endLoad, so only the failure path below calls it here;
    // the beginLoad above is matched once either way.
    if (loadXmlDocument(document, path, "session file"))
        return readSessionDocument(document, firstSlot, "session file " + path) == SessionLoad::Read;
    logError(self, " EngineSettings::load_session( ", path, ") doc error! file exists:", fileExists(path) ? 1 : 0);
    endLoad();
    return false;
}

// A null text is treated like an empty one, which readSessionText refuses without parsing.
bool EngineSettings::load_session_xml_ram(const char* text, int32_t firstSlot)
{
    return readSessionText(text ? text : "", firstSlot, "session text") == SessionLoad::Read;
}

// Takes the text by value so that it can be moved into the parser without another copy; it must
// not be used after that. Unlike the bool loaders it passes Partial on, for callers that accept a
// document with failed slots.
EngineSettings::SessionLoad EngineSettings::readSessionText(std::string text, int32_t firstSlot,
                                                            const std::string& name)
{
    const void* self = this;
    DocumentLines lines(name);
    logInfo(self, " EngineSettings::load_session_xml_ram()");
    sessionRefusal.clear();
    beginLoad();
    TiXmlDocument document;
    if (!text.empty() && parseXmlText(document, std::move(text), name))
        return readSessionDocument(document, firstSlot, name);
    logError(self, " EngineSettings::load_session_xml_ram doc error!");
    endLoad();
    return SessionLoad::Refused;
}

