// CFrameDroppable: the editor's top-level frame. Dropped items go to the view under
// the pointer when it accepts them, else to the editor's drop listener.
#pragma once

#include "CFrame.h"

#include <set>
#include <string>

// What the editor does with drops that no view takes.
class DropListener {
public:
    virtual ~DropListener() = default;
    virtual void onFilesDropped(const std::set<std::string>& files, std::int32_t x, std::int32_t y, std::int32_t operation) = 0;
    virtual void onURLDropped(const std::string& url, std::int32_t x, std::int32_t y, std::int32_t operation) = 0;
    virtual void onTextDropped(const std::string& text, std::int32_t x, std::int32_t y, std::int32_t operation) = 0;
};

class CFrameDroppable : public CFrame {
public:
    // In an X11 window inside *systemWindow.
    CFrameDroppable(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor, DropListener* listener,
                    bool forwardFileDrops);
    // On the given window (tests pass an off-screen one).
    CFrameDroppable(const CRect& size, std::unique_ptr<IPlatformFrame> platform, VSTGUIEditorInterface* editor,
                    DropListener* listener, bool forwardFileDrops);
    ~CFrameDroppable() override = default;

    // 1 when every item was understood; 0 without listener or with a failed item.
    std::int32_t onDrop(CDragContainer* drag, const CPoint& where) override;

private:
    DropListener* m_dropListener = nullptr;
    bool m_forwardFileDrops = false;
};
