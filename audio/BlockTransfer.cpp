// One block per wake: capture ring -> staging ring -> m_rawBlock and the
// monitor ring. Runs on the UI thread each time m_notifyEvent is set.
#include <cstring>

#include "audio/Engine.h"

HRESULT32 ScopeState::TransferBlock() {
    if (!g_captureBuffer || !g_monitorBuffer || !g_stagingBuffer)
        return EngineRefused(QStringLiteral("The sound streams have not been started"));

    uint32_t status = 0;
    HRESULT32 hr = g_monitorBuffer->GetStatus(status);
    if (hr < 0) return EngineCallFailed(hr);
    hr = g_stagingBuffer->GetStatus(status);
    if (hr < 0) return EngineCallFailed(hr);
    if (status & kSoundStatusBufferLost) {
        // The output was lost: restart from silence, realigned on the
        // capture cursor. No block moves on this wake.
        hr = StartStreams();
        return hr < 0 ? hr : S_OK32;
    }

    uint8_t* captured = nullptr;
    uint8_t* monitor = nullptr;
    uint8_t* staging = nullptr;
    uint32_t capturedLength = 0, outputLength = 0;
    hr = g_captureBuffer->Lock(g_captureReadOffset, g_blockBytes, captured, capturedLength);
    if (hr < 0) return EngineCallFailed(hr);
    hr = g_monitorBuffer->Lock(g_outputWriteOffset, g_blockBytes, monitor, outputLength);
    if (hr < 0) {
        hr = EngineCallFailed(hr);
        g_captureBuffer->Unlock(captured, 0);
        return hr;
    }
    hr = g_stagingBuffer->Lock(g_outputWriteOffset, g_blockBytes, staging, outputLength);
    if (hr < 0) {
        hr = EngineCallFailed(hr);
        g_monitorBuffer->Unlock(monitor, 0);
        g_captureBuffer->Unlock(captured, 0);
        return hr;
    }
    if (outputLength != capturedLength) {
        // Nothing is copied; the regions are given back unwritten.
        g_monitorBuffer->Unlock(monitor, 0);
        g_stagingBuffer->Unlock(staging, 0);
        g_captureBuffer->Unlock(captured, 0);
        return EngineRefused(
            QStringLiteral("The captured block (%1 bytes) and the output block (%2 bytes) differ")
                .arg(capturedLength)
                .arg(outputLength));
    }

    std::memcpy(staging, captured, capturedLength);
    TapBlock(staging, outputLength);
    std::memcpy(monitor, staging, outputLength);

    g_monitorBuffer->Unlock(monitor, outputLength);
    g_stagingBuffer->Unlock(staging, outputLength);
    g_captureBuffer->Unlock(captured, capturedLength);

    g_captureReadOffset = (g_captureReadOffset + capturedLength) % g_captureBufferBytes;
    g_outputWriteOffset = (g_outputWriteOffset + outputLength) % g_outputBufferBytes;
    ++g_blocksTransferred;
    return S_OK32;
}

uint32_t ScopeState::TapBlock(const uint8_t* block, uint32_t length) {
    const uint32_t n = length < static_cast<uint32_t>(kRawBlockBytes) ? length : kRawBlockBytes;
    std::memcpy(m_rawBlock, block, n);
    return length;
}
