#include "LogCapture.h"

#include <TVK/ALSAMessages.h>

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessiv::ALSAMessagesToLog;
using tessiv::test::LogCapture;

namespace {

std::vector<std::string> g_hostLines;

// A host process's own printer.
void hostPrinter(const char*, int, const char*, int, const char* fmt, ...) { g_hostLines.push_back(fmt); }

bool openUnknownPCM()
{
    snd_pcm_t* pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, "tessiv_no_such_pcm", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0)
        snd_pcm_close(pcm);
    return rc == 0;
}

class ALSAMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { g_hostLines.clear(); }
    void TearDown() override { snd_lib_error_set_handler(nullptr); }
};

// A failed probe of a real ALSA name: its line, ALSA's own words, in the log and none on
// the terminal; ALSA's printer is back afterwards.
TEST_F(ALSAMessagesTest, ProbeFailureGoesToLogNotTerminal)
{
    const snd_lib_error_handler_t before = snd_lib_error;
    LogCapture log;
    testing::internal::CaptureStderr();
    {
        const ALSAMessagesToLog quiet;
        EXPECT_FALSE(openUnknownPCM());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log.count("I:"), log.count("ALSA lib "));
    EXPECT_EQ(log.count("ALSA lib pcm.c:"), 1) << log.text();
    EXPECT_EQ(log.count("(snd_pcm_open_noupdate) Unknown PCM tessiv_no_such_pcm"), 1) << log.text();
    EXPECT_EQ(snd_lib_error, before);
}

// Scopes nest; the host's printer comes back only when the last one ends, and a printer
// someone set inside a scope is kept.
TEST_F(ALSAMessagesTest, NestedScopesGiveBackTheHostPrinter)
{
    snd_lib_error_set_handler(&hostPrinter);
    LogCapture log;
    {
        const ALSAMessagesToLog outer;
        {
            const ALSAMessagesToLog inner;
            openUnknownPCM();
        }
        openUnknownPCM();
        EXPECT_TRUE(g_hostLines.empty());
    }
    EXPECT_EQ(snd_lib_error, &hostPrinter);
    EXPECT_EQ(log.count("Unknown PCM tessiv_no_such_pcm"), 2);
    openUnknownPCM();
    EXPECT_FALSE(g_hostLines.empty());

    g_hostLines.clear();
    snd_lib_error_set_handler(nullptr);
    {
        const ALSAMessagesToLog quiet;
        snd_lib_error_set_handler(&hostPrinter);
    }
    EXPECT_EQ(snd_lib_error, &hostPrinter);
}

} // namespace
