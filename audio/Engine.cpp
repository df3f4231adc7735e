// Opening the devices, applying the format, creating the rings, starting and
// restarting the streams, restoring lost output buffers and releasing it all.
#include "audio/Engine.h"

#include <cstring>

std::shared_ptr<SoundLayer> g_soundLayer;
std::unique_ptr<SoundPlaybackDevice> g_soundDevice;
std::unique_ptr<SoundCaptureDevice> g_captureDevice;
std::unique_ptr<SoundCaptureBuffer> g_captureBuffer;
std::unique_ptr<SoundOutputBuffer> g_monitorBuffer;
std::unique_ptr<SoundOutputBuffer> g_stagingBuffer;
SoundNotifyPosition g_notifyPositions[kNotifyCount];

uint32_t g_blockBytes = 0;
uint32_t g_captureBufferBytes = 0;
uint32_t g_outputBufferBytes = 0;
uint32_t g_captureReadOffset = 0;
uint32_t g_outputWriteOffset = 0;
uint64_t g_blocksTransferred = 0;

namespace {
QString g_engineErrorText;
// Why the last InitSoundDevices failed, told with every later refusal for
// want of devices.
QString g_openErrorText;
// The format of the capture ring in use, kept so a format that cannot be
// applied can give the previous ring back.
PcmFormat g_appliedFormat;
bool g_formatApplied = false;

const char* const kDevicesNotOpen = "The sound devices are not open";
const char* const kNoFormat = "No sound format has been applied";
const char* const kNoOutputBuffers = "The sound output buffers have not been created";
const char* const kFormatLocked = "The sound format cannot change while the streams exist";
}  // namespace

QString EngineErrorText() { return g_engineErrorText; }

// A layer call failed: keep its text for the window and answer its code.
HRESULT32 EngineCallFailed(HRESULT32 code) {
    QString text = g_soundLayer ? g_soundLayer->LastErrorText() : QString();
    if (text.isEmpty())
        text = QStringLiteral("Sound call failed (code 0x%1)")
                   .arg(static_cast<uint32_t>(code), 8, 16, QLatin1Char('0'));
    g_engineErrorText = text;
    return code;
}

// An operation refused because an object it needs does not exist.
HRESULT32 EngineRefused(const QString& text) {
    g_engineErrorText = text;
    return E_FAIL32;
}

namespace {
HRESULT32 RefusedWithoutDevices() {
    if (g_openErrorText.isEmpty()) return EngineRefused(kDevicesNotOpen);
    return EngineRefused(QStringLiteral("%1: %2").arg(QLatin1String(kDevicesNotOpen), g_openErrorText));
}
HRESULT32 OpeningFailed(HRESULT32 code) {
    EngineCallFailed(code);
    g_openErrorText = g_engineErrorText;
    return code;
}
}  // namespace

uint32_t BlockBytesFor(const PcmFormat& format) {
    const uint32_t avg = format.avgBytesPerSec;
    uint32_t block = (avg & ~7u) >= 0x8000 ? avg / 8 : 4096;
    if (format.blockAlign != 0) block -= block % format.blockAlign;
    return block;
}

HRESULT32 ScopeState::InitSoundDevices() {
    // Opening again (the initial update ran once more) first lets go of
    // whatever the previous opening made.
    if (g_soundLayer) ReleaseSoundDevices();
    g_engineErrorText.clear();
    g_openErrorText.clear();

    for (SoundNotifyPosition& p : g_notifyPositions) p = SoundNotifyPosition{};
    g_outputBufferBytes = 0;
    g_captureBufferBytes = 0;
    g_blockBytes = 0;
    g_outputWriteOffset = 0;
    g_blocksTransferred = 0;
    g_formatApplied = false;

    std::shared_ptr<SoundLayer> layer = CurrentSoundLayer();
    g_soundLayer = layer;
    HRESULT32 hr = layer->Initialize();
    if (hr < 0) {
        hr = OpeningFailed(hr);
        g_soundLayer.reset();  // nothing to end: it never became ready
        return hr;
    }
    hr = layer->OpenPlaybackDevice(g_soundDevice);
    if (hr < 0) return OpeningFailed(hr);
    hr = layer->OpenCaptureDevice(g_captureDevice);
    if (hr < 0) return OpeningFailed(hr);
    return S_OK32;
}

HRESULT32 ScopeState::ApplySoundFormat() {
    const PcmFormat capture = PcmFormat::FromSelection(m_rateIndex, m_stereo, m_sixteenBit);
    const PcmFormat primary = capture;
    const HRESULT32 hr = SetupCaptureBuffer(capture, primary);
    return hr < 0 ? hr : S_OK32;
}

HRESULT32 ScopeState::SetupCaptureBuffer(const PcmFormat& capture, const PcmFormat& primary) {
    if (!g_soundDevice || !g_captureDevice) return RefusedWithoutDevices();
    // The output rings are made in the capture ring's format; once they
    // exist a new capture ring would no longer match them.
    if (g_monitorBuffer || g_stagingBuffer) return EngineRefused(kFormatLocked);

    HRESULT32 hr = g_soundDevice->SetFormat(primary);
    if (hr < 0) return EngineCallFailed(hr);  // geometry and ring stay as they were

    const uint32_t block = BlockBytesFor(capture);
    if (block == 0) return EngineRefused(QStringLiteral("Unsupported sound format"));
    const uint32_t captureBytes = block * kNotifyCount;
    const uint32_t outputBytes = captureBytes / 2;

    // The old ring goes before the new one is made.
    g_captureBuffer.reset();
    hr = g_captureDevice->CreateCaptureBuffer(capture, captureBytes, g_captureBuffer);
    if (hr < 0) {
        hr = EngineCallFailed(hr);
        const QString text = g_engineErrorText;
        g_captureBuffer.reset();
        // Give the previous format back so the engine stays as it was.
        if (g_formatApplied) {
            g_soundDevice->SetFormat(g_appliedFormat);
            g_captureDevice->CreateCaptureBuffer(g_appliedFormat, g_captureBufferBytes,
                                                 g_captureBuffer);
            if (g_captureBuffer == nullptr) g_formatApplied = false;
        }
        g_engineErrorText = text;
        return hr;
    }
    g_blockBytes = block;
    g_captureBufferBytes = captureBytes;
    g_outputBufferBytes = outputBytes;
    g_appliedFormat = capture;
    g_formatApplied = true;
    return S_OK32;
}

HRESULT32 ScopeState::CreateOutputBuffers() {
    if (!g_soundDevice) return RefusedWithoutDevices();
    if (!g_captureBuffer) return EngineRefused(kNoFormat);

    PcmFormat format;  // the capture ring's real format; the answer is not needed
    g_captureBuffer->GetFormat(format);

    g_monitorBuffer.reset();
    g_stagingBuffer.reset();
    HRESULT32 hr = g_soundDevice->CreateOutputBuffer(format, g_outputBufferBytes, g_monitorBuffer);
    if (hr < 0) return EngineCallFailed(hr);
    hr = g_soundDevice->CreateOutputBuffer(format, g_outputBufferBytes, g_stagingBuffer);
    if (hr < 0) {
        hr = EngineCallFailed(hr);
        g_monitorBuffer.reset();  // both rings or neither
        return hr;
    }

    for (int k = 0; k < kNotifyCount; ++k) {
        g_notifyPositions[k].offset = static_cast<uint32_t>(k + 1) * g_blockBytes - 1;
        g_notifyPositions[k].event = &m_notifyEvent;
    }
    hr = g_captureBuffer->SetNotificationPositions(kNotifyCount, g_notifyPositions);
    if (hr < 0) {
        // Without notifications the run loop would never wake: no rings either.
        hr = EngineCallFailed(hr);
        g_monitorBuffer.reset();
        g_stagingBuffer.reset();
        return hr;
    }
    return S_OK32;
}

HRESULT32 ScopeState::StartStreams() {
    if (!g_captureBuffer) return EngineRefused(kNoFormat);
    if (!g_monitorBuffer || !g_stagingBuffer) return EngineRefused(kNoOutputBuffers);

    HRESULT32 hr = RestoreLostBuffer(g_monitorBuffer.get());
    if (hr < 0) return hr;
    hr = RestoreLostBuffer(g_stagingBuffer.get());
    if (hr < 0) return hr;

    // Realign on the block that holds the capture cursor; write two blocks on.
    g_captureBuffer->GetCurrentPosition(g_captureReadOffset);
    g_captureReadOffset -= g_captureReadOffset % g_blockBytes;
    g_outputWriteOffset = (g_captureReadOffset + 2 * g_blockBytes) % g_outputBufferBytes;

    g_captureBuffer->Start();
    g_monitorBuffer->SetCurrentPosition(g_outputWriteOffset);
    g_stagingBuffer->SetCurrentPosition(g_outputWriteOffset);

    PcmFormat format;
    g_monitorBuffer->GetFormat(format);
    g_stagingBuffer->GetFormat(format);

    uint8_t* monitor = nullptr;
    uint8_t* staging = nullptr;
    uint32_t monitorLength = 0, stagingLength = 0;
    hr = g_monitorBuffer->Lock(0, g_outputBufferBytes, monitor, monitorLength);
    if (hr < 0) return EngineCallFailed(hr);
    hr = g_stagingBuffer->Lock(0, g_outputBufferBytes, staging, stagingLength);
    if (hr < 0) {
        hr = EngineCallFailed(hr);
        g_monitorBuffer->Unlock(monitor, 0);
        return hr;
    }
    const uint8_t silence = format.bits == 8 ? 0x80 : 0x00;
    std::memset(monitor, silence, monitorLength);
    std::memset(staging, silence, stagingLength);
    g_monitorBuffer->Unlock(monitor, monitorLength);
    g_stagingBuffer->Unlock(staging, stagingLength);

    g_monitorBuffer->Play();
    return S_OK32;
}

HRESULT32 ScopeState::RestoreLostBuffer(SoundOutputBuffer* buffer) {
    if (buffer == nullptr) return 1;
    uint32_t status = 0;
    HRESULT32 hr = buffer->GetStatus(status);
    if (hr < 0) return EngineCallFailed(hr);
    if ((status & kSoundStatusBufferLost) == 0) return 1;

    // Two restores per pass, a pause after each buffer-lost answer. Any other
    // failure ends the attempt at once; buffer-lost answers end it after
    // about two seconds.
    SoundLayer& layer = *g_soundLayer;
    const int64_t start = layer.NowMs();
    auto giveUp = [](HRESULT32 code) {
        EngineCallFailed(code);
        g_engineErrorText = QStringLiteral("The sound output could not be restored: %1")
                                .arg(g_engineErrorText);
        return code;
    };
    for (;;) {
        hr = buffer->Restore();
        if (hr == DSERR_BUFFERLOST32)
            layer.Sleep(kRestorePauseMs);
        else if (hr < 0)
            return giveUp(hr);
        hr = buffer->Restore();
        if (hr == S_OK32) break;
        if (hr != DSERR_BUFFERLOST32) return giveUp(hr < 0 ? hr : E_FAIL32);
        if (layer.NowMs() - start >= kRestoreGiveUpMs) return giveUp(hr);
    }
    return S_OK32;
}

HRESULT32 ScopeState::ReleaseSoundDevices() {
    g_monitorBuffer.reset();
    g_stagingBuffer.reset();
    g_captureBuffer.reset();
    g_captureDevice.reset();
    g_soundDevice.reset();
    if (g_soundLayer) {
        g_soundLayer->Uninitialize();
        g_soundLayer.reset();
    }
    g_formatApplied = false;
    return S_OK32;
}

void ScopeState::OnSoundOnOff() {
    if (m_started == 0) return;
    if (g_monitorBuffer) {
        if (m_playbackOn != 0)
            g_monitorBuffer->Stop();
        else
            g_monitorBuffer->Play();
    }
    m_playbackOn = m_playbackOn != 0 ? 0 : 1;
}
