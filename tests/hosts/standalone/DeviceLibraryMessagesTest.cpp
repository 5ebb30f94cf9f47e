/*
 * Checks that JACK's messages reach the log instead of the terminal while a DeviceLibraryMessages
 * object is alive, and that JACK's callbacks are as before once it is gone. A client open that
 * must fail makes JACK print, while LogCapture and gtest's captures record where the text lands.
 * The second test replaces the error callback inside the scope and expects its own to survive.
 */
#include "LogCapture.h"

#include <DeviceLibraryMessages.h>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using tessiv::DeviceLibraryMessages;
using tessiv::test::LogCapture;

namespace {

// Reaching for a JACK server that is not there, as PortAudio's JACK host API does.
void openClientWithoutServer()
{
    // The process id keeps the name from matching a server that happens to run.
    const std::string server = "tessiv-none-" + std::to_string(getpid());
    jack_status_t status{};
    jack_client_t* client =
        jack_client_open("tessiv-test", jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
    ASSERT_EQ(client, nullptr);
}

TEST(DeviceLibraryMessagesTest, JACKFailureGoesToLogNotTerminal)
{
    const auto errorBefore = jack_error_callback;
    const auto infoBefore = jack_info_callback;
    LogCapture log;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    {
        const DeviceLibraryMessages outer;
        {
            // The inner scope ends before JACK speaks, so its end must leave the outer redirection
            // in place.
            const DeviceLibraryMessages inner;
        }
        openClientWithoutServer();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(log.count("JACK: "), 1) << log.text();
    EXPECT_EQ(log.count("JACK: jack server is not running or cannot be started"), 1) << log.text();
    EXPECT_EQ(jack_error_callback, errorBefore);
    EXPECT_EQ(jack_info_callback, infoBefore);
}

// A client that set its own printer inside the scope (PortAudio's, when a server runs)
// keeps it.
TEST(DeviceLibraryMessagesTest, PrinterSetInsideTheScopeStays)
{
    const auto silent = [](const char*) {};
    {
        const DeviceLibraryMessages quiet;
        jack_set_error_function(silent);
    }
    EXPECT_EQ(jack_error_callback, static_cast<void (*)(const char*)>(silent));
    jack_set_error_function(nullptr);
}

} // namespace
