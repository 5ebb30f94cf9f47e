// Reference-counted root of every shared toolkit object, and the message constants.
//
// Counts are plain integers: the toolkit lives on the user-interface thread only.
#pragma once

#include <cstdint>

// Messages are compared by identity (the same constant), never by content.
using CMessage = const char*;
extern const char kMsgCheckIfViewContainer[];
extern const char kMsgNewFocusView[];
extern const char kMsgOldFocusView[];

class CBaseObject {
public:
    CBaseObject() = default;
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject() = default;

    // Destroys the object when the count reaches exactly 0.
    virtual void dropReference();
    virtual void addReference() { ++m_referenceCount; }
    // 1 when handled, 0 otherwise.
    virtual std::int32_t notify(CBaseObject* sender, CMessage message);
    virtual std::int32_t reservedQuery() { return 0; }
    // A coded message with a data pointer and a value (the editor takes control
    // requests this way); 0 when not handled.
    virtual std::int32_t notifyCode(CBaseObject* sender, std::int32_t code, void* data, float value)
    {
        (void)sender, (void)code, (void)data, (void)value;
        return 0;
    }

    std::int32_t getNbReference() const { return m_referenceCount; }

private:
    std::int32_t m_referenceCount = 1;
};
