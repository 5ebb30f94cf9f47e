/*
 * Sorts the items of one drop by type and hands them to the view under the pointer or to the drop
 * listener. Files are gathered and delivered together after the loop, while a text or link that
 * the view refuses goes to the listener at once. One that the view accepts waits until the loop is
 * over. Views receive local coordinates, the listener receives frame coordinates.
 */
#include "CFrameDroppable.h"

#include "CDragContainer.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

namespace {

// Searches depth first in child order. A container that accepts files itself is returned before
// its children are looked at; null means that nothing below accepts.
CView* firstAcceptingFiles(CViewContainer* container)
{
    for (std::int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* v = container->getView(i);
        if (v->acceptsFiles() != 0)
            return v;
        if (v->isTypeOf("CViewContainer"))
            if (CView* found = firstAcceptingFiles(static_cast<CViewContainer*>(v)))
                return found;
    }
    return nullptr;
}

bool isPng(const std::string& path)
{
    vktstring extension;
    // Lower case first, so that "PNG" and "png" count alike.
    toLowerCase(getFileExtension(vktstring(path.c_str())), extension);
    return std::string(extension.c_str()) == "png";
}

} // namespace

CFrameDroppable::CFrameDroppable(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor, DropListener* listener,
                                 bool forwardFileDrops)
    : CFrame(size, systemWindow, editor), m_dropListener(listener), m_forwardFileDrops(forwardFileDrops)
{
}

CFrameDroppable::CFrameDroppable(const CRect& size, std::unique_ptr<IPlatformFrame> platform, VSTGUIEditorInterface* editor,
                                 DropListener* listener, bool forwardFileDrops)
    : CFrame(size, std::move(platform), editor), m_dropListener(listener), m_forwardFileDrops(forwardFileDrops)
{
}

std::int32_t CFrameDroppable::onDrop(CDragContainer* drag, const CPoint& where)
{
    if (!m_dropListener || !drag)
        return 0;
    // The deepest view under the point: a container where none of its children is, so
    // that forwarding below can find one; the frame itself is no target.
    CView* target = getViewAt(where, true, true);
    if (target == this)
        target = nullptr;
    const std::int32_t op = drag->getDropMode() == 1 ? 2 : 1;
    const std::int32_t x = static_cast<std::int32_t>(where.x);
    const std::int32_t y = static_cast<std::int32_t>(where.y);
    bool result = true;
    std::int32_t accepted = 0;
    std::int32_t kind = 0;
    bool pngSeen = false;
    std::set<std::string> files;
    std::string shownText;

    // A text or link the target accepts is kept for it; otherwise the listener gets it now.
    auto offer = [&](std::int32_t answer, const std::string& item, std::int32_t itemKind,
                     void (DropListener::*toListener)(const std::string&, std::int32_t, std::int32_t, std::int32_t)) {
        // A null target arrives here as answer 0 and so counts as a refusal.
        if (answer != 0) {
            accepted = answer;
            shownText = item;
        } else {
            (m_dropListener->*toListener)(item, x, y, op);
        }
        kind = itemKind;
    };
    auto link = [&](const std::string& item) { offer(target ? target->acceptsUrl(item) : 0, item, 3, &DropListener::onURLDropped); };

    std::int32_t size = 0;
    std::int32_t type = 0;
    const std::int32_t count = drag->getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        // The first call starts the walk through the items and the later ones continue it; both
        // fill in size and type.
        void* data = i == 0 ? drag->first(size, type) : drag->next(size, type);
        logInfo("onDrop type:", type);
        // The length is passed along, so the data needs no terminating 0; an item without data
        // becomes an empty string.
        const std::string item = data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
        if (type == 0) {
            // The target is not asked about a PNG, which by itself therefore ends up with the
            // listener. It also rules out the forwarding below.
            if (isPng(item)) {
                pngSeen = true;
            } else if (target) {
                const std::int32_t answer = target->acceptsFiles();
                if (answer != 0)
                    accepted = answer;
            }
            files.insert(item);
            kind = 0;
        } else if (type == 3) {
            link(item);
        } else if (type == 1 || type == 2) {
            if (item.size() > 5 && item.compare(0, 4, "http") == 0) {
                link(item);
            } else {
                offer(target ? target->acceptsText() : 0, item, 1, &DropListener::onTextDropped);
            }
        } else if (type == -1 || type == -2) {
            // Spoils only the return value; the other items are still delivered.
            result = false;
        }
    }

    // Only a target can have given a non-zero answer, so it is not null in this branch.
    if (accepted != 0) {
        // A copy, because the conversion changes the point in place and the parameter is const.
        CPoint local = where;
        target->frameToLocal(local);
        const std::int32_t lx = static_cast<std::int32_t>(local.x);
        const std::int32_t ly = static_cast<std::int32_t>(local.y);
        if (kind == 1)
            target->onTextDropped(shownText, lx, ly, op);
        else if (kind == 3)
            target->onUrlDropped(shownText, lx, ly, op);
        else
            target->onFilesDropped(files, lx, ly, op);
    } else {
        // Forwarding needs a container under the pointer that did not accept the files itself. The
        // view found gets position 0, 0, as the drop point was not on it.
        if (m_forwardFileDrops && target && !pngSeen && kind == 0 && !files.empty() && target->isTypeOf("CViewContainer"))
            if (CView* v = firstAcceptingFiles(static_cast<CViewContainer*>(target)))
                v->onFilesDropped(files, 0, 0, op);
        // Runs after a forwarded drop too: the listener hears of the files in either case.
        if (!files.empty())
            m_dropListener->onFilesDropped(files, x, y, op);
    }
    return result ? 1 : 0;
}
