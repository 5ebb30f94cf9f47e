// Shared set-up: a factory initialised afresh for each case (so libsndfile state
// never leaks between cases), the log captured, and helpers that open and
// internalize files in the test's own folder.
#pragma once

#include "AudioFileFactory.h"

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace samplefiles_test {

class SampleFilesTest : public ::testing::Test {
protected:
    void SetUp() override { initFactory("libsndfile.so.1"); }
    void TearDown() override { tessiv::QUDA::Factory::destroy(); }

    // Drops the factory and its libsndfile binding, then attaches `library`.
    void initFactory(const char* library)
    {
        tessiv::QUDA::Factory::destroy();
        m_log.reset(); // one capture at a time: the old one unhooks the log
        m_log = std::make_unique<tessiv::test::LogCapture>();
        factory()->init(library);
    }

    tessiv::QUDA::Factory* factory() { return tessiv::QUDA::Factory::instance(); }
    std::string text() const { return m_log->text(); }
    // Lines with the given level tag ('E', 'W', 'I').
    int lines(char tag) const
    {
        int n = 0;
        const std::string all = m_log->text();
        std::size_t at = 0;
        while (at < all.size()) {
            if (all[at] == tag && at + 1 < all.size() && all[at + 1] == ':')
                ++n;
            const std::size_t next = all.find('\n', at);
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
        return n;
    }
    void clearLog()
    {
        m_log.reset();
        m_log = std::make_unique<tessiv::test::LogCapture>();
    }

    std::string file(const std::string& name) const { return tessiv::test::testDir() + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = file(name);
        EXPECT_TRUE(tessiv::test::writeWholeFile(path, bytes));
        return path;
    }
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    // Opens, internalizes and closes; the planes come back as plain vectors.
    template <typename T>
    std::vector<std::vector<T>> load(const std::string& path, std::uint32_t mode, bool reverse = false,
                                     AudioFileInfo* infoOut = nullptr)
    {
        AudioFileInfo info;
        AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
        if (!h)
            return {};
        std::vector<std::vector<T>> planes;
        if (factory()->internalize(h, info, sizeof(T), reverse) != 0) {
            for (int c = 0; c < info.channels; ++c) {
                const T* p = static_cast<const T*>(h->planes[c]);
                planes.emplace_back(p, p + info.frames);
            }
        }
        factory()->close(h);
        if (infoOut)
            *infoOut = info;
        return planes;
    }

private:
    std::unique_ptr<tessiv::test::LogCapture> m_log;
};

} // namespace samplefiles_test
