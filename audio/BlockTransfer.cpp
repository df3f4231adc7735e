// The block transfer: capture ring -> staging ring -> the block sink, the
// observers and the monitor ring (or the output source's block instead). Runs on the UI thread each time the
// notification event is set, and moves every complete block waiting, so a
// wake that stands for several block ends (the event coalesces them) loses
// nothing.
#include <algorithm>
#include <cstring>

#include "audio/Engine.h"

HRESULT32 DuplexEngine::TransferBlock() {
    if (!m_captureBuffer || !m_monitorBuffer || !m_stagingBuffer)
        return Refused(QStringLiteral("The sound streams have not been started"));

    uint32_t status = 0;
    HRESULT32 hr = m_monitorBuffer->GetStatus(status);
    if (hr < 0) return CallFailed(hr);
    hr = m_stagingBuffer->GetStatus(status);
    if (hr < 0) return CallFailed(hr);
    if (status & kSoundStatusBufferLost) {
        // The output was lost: restart from silence, realigned on the
        // capture cursor. No block moves on this wake.
        ++m_counters.restarts;
        hr = StartStreams();
        return hr < 0 ? hr : S_OK32;
    }

    uint64_t captured = 0;
    hr = m_captureBuffer->GetCapturedBytes(captured);
    if (hr < 0) {
        // The output may have been lost since its status was asked (the
        // whole server went): that is restored, not a failure.
        uint32_t now = 0;
        if (m_stagingBuffer->GetStatus(now) >= 0 && (now & kSoundStatusBufferLost)) {
            ++m_counters.restarts;
            hr = StartStreams();
            return hr < 0 ? hr : S_OK32;
        }
        return CallFailed(hr);
    }
    ++m_counters.wakes;
    const int64_t waiting = static_cast<int64_t>(captured) - m_readTotal;
    uint64_t blocks = waiting > 0 ? static_cast<uint64_t>(waiting) / m_blockBytes : 0;

    // The capture ring holds 16 blocks. With 16 or more complete blocks
    // waiting, the oldest are being (or have been) written over: they are
    // lost, counted, and reading resumes at the oldest block still whole.
    constexpr uint64_t kReadable = kNotifyCount - 1;
    if (blocks > kReadable) {
        const uint64_t lost = blocks - kReadable;
        m_counters.blocksLost += lost;
        ++m_counters.overruns;
        m_captureReadOffset = static_cast<uint32_t>(
            (m_captureReadOffset + lost % kNotifyCount * m_blockBytes) % m_captureBufferBytes);
        m_readTotal += static_cast<int64_t>(lost * m_blockBytes);
        blocks = kReadable;
    }

    if (blocks > 1) ++m_counters.catchUpWakes;
    for (uint64_t i = 0; i < blocks; ++i) {
        hr = MoveOneBlock(/*tap=*/i + 1 == blocks);
        if (hr < 0) return hr;
    }
    return S_OK32;
}

HRESULT32 DuplexEngine::MoveOneBlock(bool tap) {
    uint8_t* captured = nullptr;
    uint8_t* monitor = nullptr;
    uint8_t* staging = nullptr;
    uint32_t capturedLength = 0, outputLength = 0;
    HRESULT32 hr = m_captureBuffer->Lock(m_captureReadOffset, m_blockBytes, captured, capturedLength);
    if (hr < 0) return CallFailed(hr);
    hr = m_monitorBuffer->Lock(m_outputWriteOffset, m_blockBytes, monitor, outputLength);
    if (hr < 0) {
        hr = CallFailed(hr);
        m_captureBuffer->Unlock(captured, 0);
        return hr;
    }
    hr = m_stagingBuffer->Lock(m_outputWriteOffset, m_blockBytes, staging, outputLength);
    if (hr < 0) {
        hr = CallFailed(hr);
        m_monitorBuffer->Unlock(monitor, 0);
        m_captureBuffer->Unlock(captured, 0);
        return hr;
    }
    if (outputLength != capturedLength) {
        // Nothing is copied; the regions are given back unwritten.
        m_monitorBuffer->Unlock(monitor, 0);
        m_stagingBuffer->Unlock(staging, 0);
        m_captureBuffer->Unlock(captured, 0);
        return Refused(
            QStringLiteral("The captured block (%1 bytes) and the output block (%2 bytes) differ")
                .arg(capturedLength)
                .arg(outputLength));
    }

    std::memcpy(staging, captured, capturedLength);
    if (!m_appliedFormat.IsSupported()) CheckMeasuringBlock(staging, capturedLength);
    if (tap) {
        if (!m_appliedFormat.IsSupported() && m_formatApplied)
            m_sink.TakeAs16Bits(staging, outputLength, m_appliedFormat.sample);
        else
            m_sink.Take(staging, outputLength);
    }
    for (BlockObserver* observer : m_observers) observer->OnBlock(staging, outputLength, m_appliedFormat);
    if (!m_outputSource || !m_outputSource->FillBlock(monitor, outputLength, m_appliedFormat))
        std::memcpy(monitor, staging, outputLength);

    m_monitorBuffer->Unlock(monitor, outputLength);
    m_stagingBuffer->Unlock(staging, outputLength);
    m_captureBuffer->Unlock(captured, capturedLength);

    m_captureReadOffset = (m_captureReadOffset + capturedLength) % m_captureBufferBytes;
    m_outputWriteOffset = (m_outputWriteOffset + outputLength) % m_outputBufferBytes;
    m_readTotal += capturedLength;
    ++m_counters.blocksTransferred;
    return S_OK32;
}

void DuplexEngine::CheckMeasuringBlock(uint8_t* block, uint32_t length) {
    const size_t samples = length / uint32_t(SampleBytes(m_appliedFormat.sample));
    const SampleCheck check = CheckSamples(block, samples, m_appliedFormat.sample);
    m_counters.samplesClipped += check.clipped;
    if (!check.Refused()) return;
    // Never turned into numbers: the whole block is silence from here on.
    m_inputRefusal = QStringLiteral("The input was refused: %1").arg(check.Reason(block, m_appliedFormat.sample));
    ++m_counters.blocksRefused;
    std::memset(block, m_appliedFormat.SilenceByte(), length);
}

