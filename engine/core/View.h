// What every editor offers its engine. The engine never calls a view on its own:
// the editor's idle asks the engine to update its views, and the engine then pushes
// values, texts, custom data and messages into each one and asks it to write or
// restore its GUI state for the session.
//
// A data id is a 64-bit word: category in bits 48-63, slot in 32-47 (0xFFFF = none
// or the current one), index in 16-31, sub-index in 0-15.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

class TiXmlElement;

namespace tessiv {

// Something that keeps its state in a "GUI" element of the session.
class Serializable {
public:
    virtual ~Serializable() = default;
    // Restores from the element; the engine ignores the answer.
    virtual bool readState(const TiXmlElement* element) = 0;
    // Writes into the element; partial is the session writer's flag, handed through.
    virtual bool writeState(TiXmlElement* element, int32_t partial) = 0;
};

} // namespace tessiv

namespace tessiv::Vexa {

class CustomDataClient;
struct CustomDataKey;

constexpr uint64_t makeDataId(uint16_t category, uint16_t slot, uint16_t index, uint16_t subIndex = 0)
{
    return (uint64_t(category) << 48) | (uint64_t(slot) << 32) | (uint64_t(index) << 16) | subIndex;
}
constexpr uint16_t dataIdCategory(uint64_t id) { return uint16_t(id >> 48); }
constexpr uint16_t dataIdSlot(uint64_t id) { return uint16_t(id >> 32); }
constexpr uint16_t dataIdIndex(uint64_t id) { return uint16_t(id >> 16); }
constexpr uint16_t dataIdSubIndex(uint64_t id) { return uint16_t(id); }

// Every call comes on the user-interface thread, inside the engine's view update
// unless noted; pointers handed in are valid only during the call.
class View : public tessiv::Serializable {
public:
    ~View() override = default;

    // A plain view keeps no GUI state.
    bool readState(const TiXmlElement* element) override
    {
        (void)element;
        return true;
    }
    bool writeState(TiXmlElement* element, int32_t partial) override
    {
        (void)element, (void)partial;
        return true;
    }
    // Values of indices 0..count-1 of the data id's category and slot.
    virtual void setParameters(uint64_t dataId, const float* values, int32_t count) = 0;
    // One item of engine data: mostly a UTF-8 text and a second text (both empty for
    // a notification); some slot data ids name a block instead, and then extra is a
    // second text or a pointer to the item's count.
    virtual void onEngineData(uint64_t dataId, const void* data, const void* extra) = 0;
    // A slot's block was made (kind 0), loaded (1), changed or announced (2).
    // context: the slot's data id (category 2 index 152, or category 5 index 2);
    // sender: the client that changed it, or null; argument: the client's own value,
    // -1 when announced. Called with the slot's block lock held: no provider calls.
    virtual void onCustomData(uint64_t context, CustomDataClient* sender, const CustomDataKey& key, uint32_t kind,
                              int32_t argument)
    {
        (void)context, (void)sender, (void)key, (void)kind, (void)argument;
    }
    // False for a view that keeps the empty onCustomData: providers skip it.
    virtual bool receivesCustomData() const { return false; }
    // A titled message for the user; may come outside the view update.
    virtual void showMessage(uint64_t dataId, const vktstring& title, const vktstring& text)
    {
        (void)dataId, (void)title, (void)text;
    }
};

} // namespace tessiv::Vexa
