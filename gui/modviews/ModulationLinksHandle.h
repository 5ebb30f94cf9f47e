// How modulation-aware controls reach the modulation matrix: the editor's one handle,
// pointing at the links container of the GUI once the builder made it. Without a
// container every operation does nothing and the queries answer nothing.
//
// A container and the handles that store it know each other: when the container goes
// (a slot's GUI container reloaded, the view tree torn down) it leaves every handle
// that points at it, and a handle that goes first leaves its container. So neither
// order of destruction leaves a pointer behind.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

class ModulationLinkList;
class ModulationLinksHandle;

// What the links container is for the handle: the owner of the link list (through its
// scroll view's inner view).
class ModulationLinksHost {
public:
    ModulationLinksHost(const ModulationLinksHost&) = delete;
    ModulationLinksHost& operator=(const ModulationLinksHost&) = delete;

    // The list of the inner view; null while the scroll view or inner view is missing.
    virtual ModulationLinkList* getModulationLinkList() = 0;

protected:
    ModulationLinksHost() = default;
    // Leaves every handle that stores this host.
    virtual ~ModulationLinksHost();

private:
    friend class ModulationLinksHandle;
    std::vector<ModulationLinksHandle*> m_handles;
};

class ModulationLinksHandle {
public:
    ModulationLinksHandle() = default;
    ~ModulationLinksHandle();
    ModulationLinksHandle(const ModulationLinksHandle&) = delete;
    ModulationLinksHandle& operator=(const ModulationLinksHandle&) = delete;

    void setContainer(ModulationLinksHost* container);
    ModulationLinksHost* getContainer() const { return m_container; }
    // Clears the container when it is the one stored; another one stays.
    void forgetContainer(const ModulationLinksHost* container);

    // Stored, and passed on to the link list while there is one.
    void setSourceFilterFlag(bool on);
    void setSourceFilterFlag2(bool on);
    void setRowFilterFlag(bool on);
    bool getSourceFilterFlag() const { return m_sourceFilterFlag; }
    bool getSourceFilterFlag2() const { return m_sourceFilterFlag2; }
    bool getRowFilterFlag() const { return m_rowFilterFlag; }

    void addLink(std::uint32_t source, std::uint32_t destination);
    void removeLink(std::uint32_t source, std::uint32_t destination);
    void getDestinationsOf(std::uint32_t source, std::vector<std::uint32_t>& out) const;
    void getSourcesOf(std::uint32_t destination, std::vector<std::uint32_t>& out) const;

private:
    ModulationLinkList* list() const;

    ModulationLinksHost* m_container = nullptr;
    bool m_sourceFilterFlag = false;
    bool m_sourceFilterFlag2 = false;
    bool m_rowFilterFlag = false;
};
