/*
 * Serves a load with message texts in the language chosen at construction and passes progress
 * dialogs to the host callback manager, identified by the engine settings pointer.
 */
#include "SFZLoadContext.h"

#include "HostCallbackManager.h"
#include "MessageTexts.h"

namespace tessiv::Vexa {

std::string EngineLoadContext::message(int entry) const { return messageText(entry, m_language); }

PxProgressDialogBase* EngineLoadContext::createProgress(const std::string& title, int64_t total)
{
    return HostCallbackManager::instance()->createProgressDialog(title, total, m_settings, false);
}

void EngineLoadContext::destroyProgress(PxProgressDialogBase* dialog)
{
    HostCallbackManager::destroyProgressDialog(dialog);
}

} // namespace tessiv::Vexa
