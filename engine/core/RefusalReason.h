// The reason a plug-in gives (host request 16) when it refuses a file or data the
// engine hands it on this thread. The engine opens one around a hand-over whose
// message should say why, and reads it afterwards; with none open the reason is only
// logged. Nested hand-overs report into the outermost one.
#pragma once

#include <TVK/ThreadCurrent.h>

#include <string>

namespace tessiv {

class RefusalReason {
public:
    RefusalReason() : m_outer(current())
    {
        if (!m_outer)
            setCurrent(this);
    }
    ~RefusalReason()
    {
        if (!m_outer)
            setCurrent(nullptr);
    }
    RefusalReason(const RefusalReason&) = delete;
    RefusalReason& operator=(const RefusalReason&) = delete;

    // The first reason given while this one was open; empty when none was.
    const std::string& text() const { return m_outer ? m_outer->text() : m_text; }

    // True when a RefusalReason on this thread took the text.
    static bool report(const char* text)
    {
        RefusalReason* open = current();
        if (!open || !text || !*text)
            return false;
        if (open->m_text.empty())
            open->m_text = text;
        return true;
    }

private:
    static RefusalReason* current() { return ThreadCurrent<RefusalReason>::get(); }
    static void setCurrent(RefusalReason* open) { ThreadCurrent<RefusalReason>::set(open); }

    RefusalReason* m_outer;
    std::string m_text;
};

} // namespace tessiv
