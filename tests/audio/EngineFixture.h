// An engine on the virtual sound layer, with the format selection the
// scope's Set Format would make.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/Engine.h"
#include "audio/VirtualSound.h"

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine->NotifyEvent().Create()); }
    void TearDown() override { engine->ReleaseSoundDevices(); }

    // Releases the engine and starts over on a fresh virtual layer (object
    // names count from 1 again), for tables of cases.
    void Reset() {
        engine->ReleaseSoundDevices();
        sound = std::make_shared<VirtualSound>();
        engine->SetSoundLayer(sound);
    }

    void Select(int rateIndex, int stereo, int sixteenBit) {
        selection = PcmFormat::FromSelection(rateIndex, stereo, sixteenBit);
    }
    // Applies the selection, as Set Format does.
    HRESULT32 ApplySelected() { return engine->ApplySoundFormat(selection); }
    // Opens the devices, applies the selection and creates the output rings.
    void Arm(int rateIndex = 0, int stereo = 0, int sixteenBit = 0) {
        Select(rateIndex, stereo, sixteenBit);
        ASSERT_EQ(engine->InitSoundDevices(), S_OK32);
        ASSERT_EQ(ApplySelected(), S_OK32);
        ASSERT_EQ(engine->CreateOutputBuffers(), S_OK32);
    }
    // Arm, place the capture cursor, start the streams (the first Start press).
    void StartAt(uint32_t cursor, int rateIndex = 0, int stereo = 0, int sixteenBit = 0) {
        Arm(rateIndex, stereo, sixteenBit);
        ASSERT_NE(ring(), nullptr);
        ring()->PlaceCursor(cursor);
        ASSERT_EQ(engine->StartStreams(), S_OK32);
    }

    VirtualCaptureBuffer* ring() const { return sound->capture(); }
    VirtualOutputBuffer* monitor() const { return sound->output(0); }
    VirtualOutputBuffer* staging() const { return sound->output(1); }

    // Captures `n` bytes of value `value`; answers whether the event woke.
    bool FeedBytes(uint32_t n, uint8_t value) {
        std::vector<uint8_t> bytes(n, value);
        EXPECT_TRUE(ring()->Feed(bytes.data(), bytes.size()));
        return engine->NotifyEvent().Take();
    }
    // A block whose bytes count up from `seed`, so blocks are told apart.
    static std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
        std::vector<uint8_t> b(n);
        for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
        return b;
    }
    static bool All(const uint8_t* p, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != v) return false;
        return true;
    }

    std::shared_ptr<VirtualSound> sound = std::make_shared<VirtualSound>();
    std::shared_ptr<DuplexEngine> engine = std::make_shared<DuplexEngine>(sound);
    PcmFormat selection = PcmFormat::FromSelection(0, 0, 0);
};
