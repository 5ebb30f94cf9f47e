/*
 * Keeps the link between a handle and its host two-way and sends the handle's operations to the
 * host's link list. setContainer is the one place that changes both sides, m_container here and
 * m_handles in the host, and both destructors go through it. Each operation asks list() again
 * instead of keeping the pointer, because the host may have no list for a time.
 */
#include "ModulationLinksHandle.h"

#include "ModulationLinkList.h"

#include <algorithm>

ModulationLinksHost::~ModulationLinksHost()
{
    // Loops over a copy, since forgetContainer erases from m_handles through setContainer. The
    // derived host is already destroyed here, so nothing on this path may call
    // getModulationLinkList().
    const std::vector<ModulationLinksHandle*> handles = m_handles;
    for (ModulationLinksHandle* handle : handles)
        handle->forgetContainer(this);
}

ModulationLinksHandle::~ModulationLinksHandle() { setContainer(nullptr); }

void ModulationLinksHandle::setContainer(ModulationLinksHost* container)
{
    if (container == m_container)
        return;
    if (m_container) {
        auto& handles = m_container->m_handles;
        handles.erase(std::remove(handles.begin(), handles.end(), this), handles.end());
    }
    m_container = container;
    if (m_container)
        m_container->m_handles.push_back(this);
}

void ModulationLinksHandle::forgetContainer(const ModulationLinksHost* container)
{
    if (container && container == m_container)
        setContainer(nullptr);
}

ModulationLinkList* ModulationLinksHandle::list() const
{
    return m_container ? m_container->getModulationLinkList() : nullptr;
}

void ModulationLinksHandle::setSourceFilterFlag(bool on)
{
    // Kept even without a list, so the getter answers the last value set.
    m_sourceFilterFlag = on;
    if (ModulationLinkList* links = list())
        links->setSourceFilterFlag(on ? 1 : 0);
}

void ModulationLinksHandle::setSourceFilterFlag2(bool on)
{
    m_sourceFilterFlag2 = on;
    if (ModulationLinkList* links = list())
        links->setSourceFilterFlag2(on ? 1 : 0);
}

void ModulationLinksHandle::setRowFilterFlag(bool on)
{
    m_rowFilterFlag = on;
    if (ModulationLinkList* links = list())
        links->updateRowAvailability(on);
}

void ModulationLinksHandle::addLink(std::uint32_t source, std::uint32_t destination)
{
    if (ModulationLinkList* links = list())
        links->addLink(source, destination);
}

void ModulationLinksHandle::removeLink(std::uint32_t source, std::uint32_t destination)
{
    if (ModulationLinkList* links = list())
        links->removeLink(source, destination);
}

void ModulationLinksHandle::getDestinationsOf(std::uint32_t source, std::vector<std::uint32_t>& out) const
{
    // Without a list, out keeps whatever the caller had in it.
    if (ModulationLinkList* links = list())
        links->getDestinationsOf(source, out);
}

void ModulationLinksHandle::getSourcesOf(std::uint32_t destination, std::vector<std::uint32_t>& out) const
{
    if (ModulationLinkList* links = list())
        links->getSourcesOf(destination, out);
}
