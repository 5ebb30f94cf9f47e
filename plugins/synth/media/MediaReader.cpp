/*
 * Makes a media reader through the factory last set, or a VGM::Reader when that is null; flags
 * reach only the factory.
 */
#include "MediaReader.h"

#include "Reader.h"

namespace {

MediaReaderFactory g_factory = nullptr;

} // namespace

void setMediaReaderFactory(MediaReaderFactory factory) { g_factory = factory; }

std::unique_ptr<MediaReader> createMediaReader(MediaCallback* callback, PixelCanvas* canvas, uint32_t flags)
{
    if (g_factory)
        return g_factory(callback, canvas, flags);
    return std::make_unique<VGM::Reader>(callback, canvas);
}
