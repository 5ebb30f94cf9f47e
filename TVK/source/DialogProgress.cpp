// The log-only progress dialog and the file selector that selects nothing.
#include <TVK/Dialogs.h>

#include <TVK/Log.h>

#include <cstdlib>

namespace tessiv {

PxProgressDialog::PxProgressDialog(const vktstring& title, void*, std::int64_t totalSteps)
    : m_title(title), m_total(totalSteps)
{
    logInfo("progess title:", m_title, " max:", m_total);
}

bool PxProgressDialog::step(const vktstring& text)
{
    ++m_position;
    logInfo("progess step:", text);
    return true;
}

bool PxProgressDialog::stepNoText()
{
    ++m_position;
    return true;
}

} // namespace tessiv

// The request is kept for the destructor, which reads and frees through it, so it must outlive
// this selector. The outcome is an empty selection.
int PFileSelector::run(FileSelectRequest* request)
{
    m_request = request;
    if (!request)
        return 0;
    request->resultCount = 0;
    if (request->resultPath) // a text buffer holds at least its terminator
        request->resultPath[0] = '\0';
    return 0;
}

PFileSelector::~PFileSelector()
{
    if (!m_request)
        return;
    if (m_request->ownsResultPath == 1) {
        // The buffer must come from malloc or its kin. Clearing pointer and size keeps the request
        // from referring to freed memory.
        std::free(m_request->resultPath);
        m_request->resultPath = nullptr;
        m_request->resultPathSize = 0;
    }
    if (m_request->resultPaths) {
        // The strings go before the array, which is the only way to reach them here.
        for (std::int32_t i = 0; i < m_request->resultCount; ++i)
            std::free(m_request->resultPaths[i]);
        std::free(m_request->resultPaths);
        m_request->resultPaths = nullptr;
    }
}
