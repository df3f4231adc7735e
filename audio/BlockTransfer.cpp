// The block transfer: capture ring -> staging ring -> the block target, the
// observers and the monitor ring. Runs on the UI thread each time the
// notification event is set; one block per wake.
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

    ++m_counters.wakes;
    return MoveOneBlock(/*tap=*/true);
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
    if (tap) TapBlock(staging, outputLength);
    for (BlockObserver* observer : m_observers) observer->OnBlock(staging, outputLength, m_appliedFormat);
    std::memcpy(monitor, staging, outputLength);

    m_monitorBuffer->Unlock(monitor, outputLength);
    m_stagingBuffer->Unlock(staging, outputLength);
    m_captureBuffer->Unlock(captured, capturedLength);

    m_captureReadOffset = (m_captureReadOffset + capturedLength) % m_captureBufferBytes;
    m_outputWriteOffset = (m_outputWriteOffset + outputLength) % m_outputBufferBytes;
    ++m_counters.blocksTransferred;
    return S_OK32;
}

uint32_t DuplexEngine::TapBlock(const uint8_t* block, uint32_t length) {
    const uint32_t n = length < m_blockTargetBytes ? length : m_blockTargetBytes;
    if (n != 0) std::memcpy(m_blockTarget, block, n);
    return length;
}
