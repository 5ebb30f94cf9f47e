// Saving and restoring the engine state: chunks and session documents.
#include "Engine.h"

#include "HostCallbackManager.h"

#include <BoundaryRecords.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <Setup.h>

#include <TVK/Log.h>

#include <tinyxml.h>

#include <cstring>

namespace tessiv::Vexa {

bool Engine::saveChunk(const void** chunk, int32_t* size)
{
    (void)chunk, (void)size;
    logError(static_cast<const void*>(this), " Engine::saveChunk not built");
    return false;
}

bool Engine::loadChunk(const void* chunk, int32_t size)
{
    (void)chunk, (void)size;
    logError(static_cast<const void*>(this), " Engine::loadChunk not built");
    return false;
}

bool Engine::loadSession(const vktstring& path, int32_t firstSlot)
{
    beginLoad();
    TiXmlDocument document;
    bool ok = document.LoadFile(path.c_str());
    if (!ok)
        logError(static_cast<const void*>(this), " Engine::loadSession cannot parse ", path);
    else
        ok = loadSessionDocument(document, firstSlot);
    endLoad();
    return ok;
}

bool Engine::loadSessionDocument(const TiXmlDocument& document, int32_t firstSlot)
{
    const TiXmlElement* root = document.RootElement();
    if (!root || std::strcmp(root->Value(), "Save") != 0) {
        logError(static_cast<const void*>(this), " Engine::loadSession no Save element");
        return false;
    }
    int version = 0;
    root->QueryIntAttribute("version", &version);
    if (version > 2124) {
        logError(static_cast<const void*>(this), " Engine::loadSession version too new:", version);
        return false;
    }
    bool ok = true;
    for (const TiXmlElement* e = root->FirstChildElement("Slot"); e; e = e->NextSiblingElement("Slot")) {
        int id = 0;
        e->QueryIntAttribute("id", &id);
        const int64_t index = int64_t(firstSlot) + id;
        if (index < 0 || index >= int64_t(instrumentSlots.size())) {
            logError(static_cast<const void*>(this), " Engine::loadSession no slot ", index);
            ok = false;
            continue;
        }
        ok &= instrumentSlots[size_t(index)]->deserialize(e);
    }
    return ok;
}

} // namespace tessiv::Vexa
