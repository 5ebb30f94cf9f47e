/*
 * Deletes objects on their last dropped reference and defines each message constant once, so
 * comparing addresses works.
 */
#include "CBaseObject.h"

const char kMsgCheckIfViewContainer[] = "kMsgCheckIfViewContainer";
const char kMsgNewFocusView[] = "kMsgNewFocusView";
const char kMsgOldFocusView[] = "kMsgOldFocusView";

void CBaseObject::dropReference()
{
    if (--m_referenceCount == 0)
        delete this;
}

std::int32_t CBaseObject::notify(CBaseObject*, CMessage) { return 0; }
