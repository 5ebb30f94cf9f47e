// A draw context on an off-screen cairo image, for timing draws without a window.
#pragma once

#include "CDrawContext.h"
#include "CairoDrawContext.h"

struct OffscreenCanvas {
    OffscreenCanvas(int width, int height)
    {
        platform.attachImage(width, height);
        platform.setClipRect(CRect(0, 0, width, height));
        context = new CDrawContext(nullptr, nullptr, nullptr, &platform);
        context->setClipRect(CRect(0, 0, width, height));
    }
    ~OffscreenCanvas() { context->dropReference(); }
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    CairoDrawContext platform;
    CDrawContext* context = nullptr;
};
