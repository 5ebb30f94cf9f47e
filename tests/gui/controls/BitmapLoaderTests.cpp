// The editors' shared bitmap cache: one bitmap per path and map, ids, releases and the
// empty bitmap of a file that cannot be read.
#include "CBitmap.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "XMLGUIBitmapLoader.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include <sys/stat.h>

namespace {

using tessiv::test::LogCapture;

// Destroying the cache before and after each case makes absolute numbers usable in the checks: ids
// start at 0 and entryCount sees just the bitmaps of the running case. The constructor also writes
// a real 6 by 4 PNG to load.
struct BitmapLoader : ::testing::Test {
    BitmapLoader()
    {
        // Each case starts from a fresh cache, as after the last editor closed.
        XMLGUIBitmapLoader::destroy();
        png = folder.path() + "/dot.png";
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 4);
        cairo_surface_write_to_png(s, png.c_str());
        cairo_surface_destroy(s);
    }
    ~BitmapLoader() override { XMLGUIBitmapLoader::destroy(); }
    // Asks for the shared cache on each use, because a reference kept across destroy() would point
    // to a deleted object.
    XMLGUIBitmapLoader& cache() { return XMLGUIBitmapLoader::shared(); }
    struct Folder {
        std::string path() const { return tessiv::test::testDir(); }
    } folder;
    std::string png;
};

TEST_F(BitmapLoader, OneBitmapPerPathAndMapWithIdsFromZero)
{
    CBitmap* a = cache().getBitmap(png, 0);
    // Each getBitmap takes a reference, even when it finds the entry, so two calls need two
    // releases.
    CBitmap* b = cache().getBitmap(png.c_str(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getNbReference(), 2);
    EXPECT_EQ(a->getTag(), 0);
    // A luminance of 0 asks for the plain bitmap and another value for the variant. Since the
    // variants of a path share one entry, 0.25 gets the bitmap already made for 0.5 and the cache
    // holds two entries, not three.
    CBitmap* light = cache().getBitmap(png, 0.5);
    CBitmap* lighter = cache().getBitmap(png, 0.25);
    EXPECT_NE(light, a) << "a luminance variant is another bitmap";
    EXPECT_EQ(light, lighter) << "the variants share one entry per path";
    EXPECT_EQ(light->getTag(), 1);
    EXPECT_EQ(cache().entryCount(), 2u);

    cache().releaseBitmap(light);
    EXPECT_EQ(light->getNbReference(), 2) << "not a plain bitmap: no reference dropped";
    // Both references come from the two variant calls above. Dropping them removes the entry, so
    // light is not to be used after this.
    cache().releaseScaledBitmaps(light, 2);
    EXPECT_EQ(cache().referenceCount(png, 0.5), 0);
    cache().releaseBitmap(a);
    EXPECT_EQ(cache().referenceCount(png), 1) << "one release of two keeps the entry";
    cache().releaseBitmap(b);
    EXPECT_EQ(cache().entryCount(), 0u);
    CBitmap* again = cache().getBitmap(png, 0);
    EXPECT_EQ(again->getTag(), 2) << "ids are never given twice";
    cache().releaseBitmap(again);
}

TEST_F(BitmapLoader, CountedReleasesEraseOnTheLastReference)
{
    // Releasing three of three references erases the entry, while three of four leaves one. A
    // count of zero changes nothing.
    for (int references : {3, 4}) {
        CBitmap* bitmap = nullptr;
        for (int i = 0; i < references; ++i)
            bitmap = cache().getBitmap(png, 0);
        cache().releaseBitmaps(bitmap, 0);
        EXPECT_EQ(bitmap->getNbReference(), references);
        cache().releaseBitmaps(bitmap, 3);
        if (references == 3) {
            // In this branch the bitmap may already be deleted, so the check asks the cache and
            // leaves the pointer alone.
            EXPECT_EQ(cache().entryCount(), 0u);
        } else {
            EXPECT_EQ(cache().referenceCount(png), 1);
            cache().releaseBitmap(bitmap);
        }
    }
}

TEST_F(BitmapLoader, AViewsLastReleaseRemovesTheEntry)
{
    CBitmap* bitmap = cache().getBitmap(png, 0);
    bitmap->addReference(); // a view's
    // Takes the count from two to one: the loader's reference is spent and the view's keeps the
    // entry alive.
    cache().releaseBitmap(bitmap);
    EXPECT_EQ(cache().referenceCount(png), 1);
    bitmap->dropReference(); // the view goes: the loader hears of it
    EXPECT_EQ(cache().entryCount(), 0u);
    CBitmap* fresh = cache().getBitmap(png, 0);
    // Id 1 shows a newly made bitmap from the same cache, since 0 went to the removed one.
    EXPECT_EQ(fresh->getTag(), 1);
    cache().releaseBitmap(fresh);
}

TEST_F(BitmapLoader, UnreadableFilesGiveCachedEmptyBitmaps)
{
    const std::string fifo = folder.path() + "/pipe.png";
    // Opening a pipe for reading normally blocks until someone writes, and /dev/zero never ends,
    // so a loader that simply read these paths would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string garbage = folder.path() + "/garbage.png";
    ASSERT_TRUE(tessiv::test::writeWholeFile(garbage, "not a png"));
    LogCapture log;
    for (const std::string& path : {folder.path() + "/missing.png", fifo, garbage, std::string("/dev/zero")}) {
        CBitmap* empty = cache().getBitmap(path, 0);
        ASSERT_NE(empty, nullptr) << path;
        EXPECT_EQ(empty->getWidth(), 0) << path;
        EXPECT_EQ(empty->getSurface(), nullptr) << path;
        EXPECT_EQ(empty->getName(), path);
        // This second request adds a reference, hence the release of two. The file is not tried
        // again, which the single log line per path confirms.
        EXPECT_EQ(cache().getBitmap(path, 0), empty) << "cached like any other";
        cache().releaseBitmaps(empty, 2);
        EXPECT_EQ(log.count("Cannot open image " + path + ": "), 1) << log.text();
    }
    EXPECT_EQ(log.count("E:"), 4) << "each is refused aloud, once" << log.text();
    EXPECT_EQ(cache().entryCount(), 0u);
}

TEST_F(BitmapLoader, DestroyedCacheDeletesWhatItHoldsAndANewOneStartsEmpty)
{
    CBitmap* held = cache().getBitmap(png, 0);
    held->addReference();
    // Two references are still out, and the cache is dropped all the same. From here on held may
    // dangle and is not touched.
    XMLGUIBitmapLoader::destroy(); // the last editor view went
    EXPECT_EQ(cache().entryCount(), 0u);
    CBitmap* fresh = cache().getBitmap(png, 0);
    // Numbering belongs to the cache instance, so it starts at 0 again, unlike after a mere
    // release.
    EXPECT_EQ(fresh->getTag(), 0);
    cache().releaseBitmap(fresh);
}

TEST_F(BitmapLoader, ScaledVariantsForEveryPlainBitmap)
{
    const std::string svg = folder.path() + "/box.svg";
    ASSERT_TRUE(tessiv::test::writeWholeFile(
        svg, R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"><rect width="8" height="6" fill="#808080"/></svg>)"));
    CBitmap* plain = cache().getBitmap(svg, 0);
    CBitmap* light = cache().getBitmap(svg, 0.2);
    cache().acquireScaledVariants(2.0);
    EXPECT_NE(plain->getScaledVariant(2.0), nullptr);
    EXPECT_EQ(light->getScaledVariant(2.0), nullptr) << "luminance variants are not asked";
    // The variant is handed back while the plain bitmap still exists. The luminance bitmap goes
    // through its own release call, as releaseBitmap would leave its reference in place.
    plain->releaseScaledVariant(2.0);
    cache().releaseBitmap(plain);
    cache().releaseScaledBitmap(light);
}

} // namespace
