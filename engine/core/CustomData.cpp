#include "CustomData.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessiv::Vexa {

void clearCustomData(CustomData* block)
{
    std::memset(block, 0, 18);
    block->bigEndian = 0; // little-endian platform
    block->marker = 1;
}

std::string CustomDataKey::text() const
{
    if (type == 0 || name.empty())
        return {};
    char tail[64];
    std::snprintf(tail, sizeof tail, "|%d|%04X|%02d", static_cast<int>(number), static_cast<unsigned>(type),
                  static_cast<int>(index));
    return name + tail;
}

bool CustomDataKey::parse(const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (fields.size() != 4) {
        name = text;
        number = 0;
        index = 0;
        return true;
    }
    name = fields[0];
    int n = 0;
    unsigned t = 0;
    int i = 0;
    number = std::sscanf(fields[1].c_str(), "%d", &n) == 1 ? n : 0;
    type = std::sscanf(fields[2].c_str(), "%X", &t) == 1 ? static_cast<int32_t>(t) : 0;
    index = std::sscanf(fields[3].c_str(), "%d", &i) == 1 ? i : 0;
    return true;
}

CustomDataProvider::CustomDataProvider() = default;

CustomDataProvider::~CustomDataProvider()
{
    const bool locked = m_lock.lock();
    for (auto& [block, entry] : m_entries)
        std::free(block);
    m_entries.clear();
    if (locked)
        m_lock.unlock();
}

CustomData* CustomDataProvider::getCustomData(CustomDataClient* client, const CustomDataKey& key)
{
    const bool locked = m_lock.lock();
    CustomData* found = nullptr;
    for (auto& [block, entry] : m_entries) {
        if (entry.key == key && block->type == key.type) {
            entry.claimed = true;
            found = block;
            if (client)
                entry.clients.insert(client);
            break;
        }
    }
    if (!found) {
        const size_t bytes = CustomData::allocationSize(key.type);
        found = static_cast<CustomData*>(std::calloc(1, bytes));
        clearCustomData(found);
        found->type = key.type;
        found->size = CustomData::isLarge(key.type) ? static_cast<int32_t>(bytes) : 0;
        found->flags = CDClaimed;
        found->owner = this;
        Entry entry;
        entry.key = key;
        entry.key.block = found;
        if (client)
            entry.clients.insert(client);
        m_entries.emplace(found, std::move(entry));
    }
    if (locked)
        m_lock.unlock();
    return found;
}

void CustomDataProvider::setCustomData(const CustomData* source, const CustomDataKey& key, bool notify)
{
    CustomData* block = getCustomData(nullptr, key);
    const bool locked = m_lock.lock();
    const size_t capacity = CustomData::allocationSize(block->type);
    size_t bytes = std::max<size_t>(source->size > 0 ? static_cast<size_t>(source->size) : 0, kCustomDataSize);
    bytes = std::min(bytes, std::min(capacity, CustomData::allocationSize(source->type)));
    std::memmove(block, source, bytes);
    block->flags |= CDFilled;
    block->owner = this;
    if (notify) {
        Entry& entry = m_entries.at(block);
        entry.pendingKind = 1;
        for (CustomDataClient* client : entry.clients)
            client->onCustomData(entry.key, 1, 0); // the stored key carries the block
    }
    if (locked)
        m_lock.unlock();
}

void CustomDataProvider::notifyClients(CustomDataClient* sender, CustomData* block, uint32_t kind, int32_t argument)
{
    auto it = m_entries.find(block);
    if (it == m_entries.end())
        return;
    Entry& entry = it->second;
    if (entry.pendingKind != 1) {
        entry.pendingKind = kind;
        entry.pendingArgument = static_cast<uint32_t>(argument);
        entry.pendingSender = sender;
    }
    for (CustomDataClient* client : entry.clients)
        if (client != sender)
            client->onCustomData(entry.key, kind, argument);
}

void CustomDataProvider::removeAllClients()
{
    const bool locked = m_lock.lock();
    for (auto& [block, entry] : m_entries) {
        if (block->flags & CDKeepFilled)
            block->flags = (block->flags & ~CDClaimed) | CDFilled;
        else
            block->flags = (block->flags & ~CDFilled) | CDClaimed;
        entry.clients.clear();
        entry.claimed = false;
    }
    if (locked)
        m_lock.unlock();
}

void CustomDataProvider::serialize(TiXmlElement* element, bool compact)
{
    if (!element)
        return;
    std::map<std::string, TiXmlElement*> written;
    const bool locked = m_lock.lock();
    for (auto& [block, entry] : m_entries) {
        std::string key = entry.key.text();
        if (key.empty() || written.count(key) || !isToBeSaved(block, compact))
            continue;
        if (TiXmlElement* data = toXML(block, CustomData::allocationSize(block->type)))
            written.emplace(std::move(key), data);
    }
    if (locked)
        m_lock.unlock();
    for (auto& [key, data] : written) {
        auto* target = new TiXmlElement("Target");
        target->SetAttribute("name", key);
        target->LinkEndChild(data);
        element->LinkEndChild(target);
    }
}

} // namespace tessiv::Vexa
