// Shared set-up of the client tests: a staged fake engine and a product descriptor.
#pragma once

#include "FakeCastine.h"

#include "EngineBoundary.h"
#include "VEXAWrapper.h"
#include "VEXAWrapperHolder.h"

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

inline const ProductDescriptor kTestProduct = {
    0x544B5630, 0, 2, 128, 0, "Tessiv Klangwerk, Inc", "quorvella Daskell", {0, 0}, 0, 32,
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // message boxes must never wait for anyone
        folder = tessiv::test::testDir() + "/product";
        FakeCastine::stage("quorvella Daskell", folder);
        fake = std::make_unique<FakeCastine>();
        // The module log opens once per process; open it now so the capture below
        // keeps the lines.
        if (captureLog()) {
            openWrapperLogOnce(kTestProduct, 0xFA96);
            recapture();
        }
    }
    virtual bool captureLog() const { return true; }
    // A fresh capture; the old one must go first, as its end detaches the log.
    void recapture()
    {
        capture.reset();
        capture = std::make_unique<tessiv::test::LogCapture>();
    }
    void TearDown() override
    {
        client.reset();
        capture.reset();
        fake.reset();
    }

    // A client started the way the CLAP module starts it.
    bool start(tessiv::VEXAWrapper::HostCallback callback = nullptr, int32_t kinds = 0xF0)
    {
        client = std::make_unique<tessiv::VEXAWrapper>(0xFA96, 2124, 128);
        if (callback != nullptr)
            client->setHostCallback(callback, this, kinds);
        return init_internal(client.get(), 44100, 1024, kTestProduct, false);
    }

    std::string folder;
    std::unique_ptr<FakeCastine> fake;
    std::unique_ptr<tessiv::test::LogCapture> capture;
    std::unique_ptr<tessiv::VEXAWrapper> client;
};
