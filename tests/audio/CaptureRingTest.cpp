// The capture ring the PulseAudio and WAV-file back ends share: where its
// notification positions fire and how it counts what was captured.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "audio/CaptureRing.h"

namespace {

// A capture ring written by the test as a back end's producer thread would.
class TestRing final : public CaptureRing<TestRing> {
public:
    TestRing(uint32_t bytes) : CaptureRing(PcmFormat::Make(11025, 1, 8), bytes) {}
    std::lock_guard<std::mutex> RingLock() { return std::lock_guard<std::mutex>(m_mutex); }
    HRESULT32 ReportFailure(HRESULT32 code, const QString&) { return code; }
    HRESULT32 Start() override { return S_OK32; }
    HRESULT32 Lock(uint32_t offset, uint32_t length, uint8_t*& region, uint32_t& regionLength) override {
        return LockRegion(offset, length, region, regionLength);
    }
    // `n` bytes written at the cursor.
    void Write(uint32_t n) {
        const uint32_t from = m_cursor.load();
        m_cursor.store((from + n) % m_size);
        SignalPositionsPassed(from, n);
    }
    void Place(uint32_t cursor) { m_cursor.store(cursor); }

private:
    std::mutex m_mutex;
};

}  // namespace

// A position fires once the byte at it has been written, never a byte
// early, also across the end of the ring.
TEST(CaptureRing, NotificationFiresOnlyOnceItsByteIsWritten) {
    AutoResetEvent event;
    ASSERT_TRUE(event.Create());
    TestRing ring(65536);
    std::vector<SoundNotifyPosition> positions;
    for (uint32_t k = 0; k < 16; ++k) positions.push_back({(k + 1) * 4096 - 1, &event});
    ASSERT_EQ(ring.SetNotificationPositions(16, positions.data()), S_OK32);

    struct Case {
        uint32_t cursor, bytes;
        bool fires;
    } cases[] = {
        {0, 4095, false},     // bytes 0 ... 4094: position 4095 not yet written
        {4095, 1, true},      // byte 4095
        {0, 4096, true},      // bytes 0 ... 4095
        {4096, 4095, false},  // bytes 4096 ... 8190
        {65530, 5, false},    // bytes 65530 ... 65534
        {65530, 6, true},     // ... 65535, the ring's last byte
        {65535, 4096, true},  // across the end: 65535 and 0 ... 4094
        {1, 4094, false},     // bytes 1 ... 4094
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << ", " << c.bytes << " bytes");
        event.Take();
        ring.Place(c.cursor);
        ring.Write(c.bytes);
        EXPECT_EQ(event.Take(), c.fires);
    }
}

TEST(CaptureRing, CapturedBytesCountOnPastTheEndOfTheRing) {
    TestRing ring(4096);
    uint64_t total = 1;
    ASSERT_EQ(ring.GetCapturedBytes(total), S_OK32);
    EXPECT_EQ(total, 0u);
    ring.Write(3000);
    ring.Write(3000);
    ASSERT_EQ(ring.GetCapturedBytes(total), S_OK32);
    EXPECT_EQ(total, 6000u);
    uint32_t cursor = 0;
    ring.GetCurrentPosition(cursor);
    EXPECT_EQ(cursor, 6000u % 4096u);
}
