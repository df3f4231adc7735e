// Opening the devices, applying the format, creating the rings, starting and
// restarting the streams, restoring lost output buffers and releasing it all.
#include "audio/Engine.h"

#include <algorithm>
#include <cstring>

#include "platform/AutoResetEvent.h"

namespace {
const char* const kNoLayer = "No sound back end was chosen";
const char* const kDevicesNotOpen = "The sound devices are not open";
const char* const kNoFormat = "No sound format has been applied";
const char* const kNoOutputBuffers = "The sound output buffers have not been created";
const char* const kFormatLocked = "The sound format cannot change while the streams exist";
}  // namespace

uint32_t BlockBytesFor(const PcmFormat& format) {
    const uint32_t avg = format.avgBytesPerSec;
    uint32_t block = (avg & ~7u) >= 0x8000 ? avg / 8 : 4096;
    if (format.blockAlign != 0) block -= block % format.blockAlign;
    return block;
}

DuplexEngine::DuplexEngine(std::shared_ptr<SoundLayer> layer) : m_chosenLayer(std::move(layer)) {
    m_observers.reserve(4);
}

DuplexEngine::~DuplexEngine() { ReleaseSoundDevices(); }

void DuplexEngine::SetSoundLayer(std::shared_ptr<SoundLayer> layer) {
    if (layer == m_chosenLayer) return;
    ReleaseSoundDevices();
    m_chosenLayer = std::move(layer);
}

// A layer call failed: keep its text for the window and answer its code.
HRESULT32 DuplexEngine::CallFailed(HRESULT32 code) {
    QString text = m_soundLayer ? m_soundLayer->LastErrorText() : QString();
    if (text.isEmpty())
        text = QStringLiteral("Sound call failed (code 0x%1)")
                   .arg(static_cast<uint32_t>(code), 8, 16, QLatin1Char('0'));
    m_errorText = text;
    return code;
}

// An operation refused because an object it needs does not exist.
HRESULT32 DuplexEngine::Refused(const QString& text) {
    m_errorText = text;
    return E_FAIL32;
}

HRESULT32 DuplexEngine::RefusedWithoutDevices() {
    if (m_openErrorText.isEmpty()) return Refused(QString::fromLatin1(kDevicesNotOpen));
    return Refused(QStringLiteral("%1: %2").arg(QLatin1String(kDevicesNotOpen), m_openErrorText));
}

HRESULT32 DuplexEngine::InitSoundDevices() {
    // Opening again first lets go of whatever the previous opening made.
    if (m_soundLayer) ReleaseSoundDevices();
    m_errorText.clear();
    m_openErrorText.clear();

    for (SoundNotifyPosition& p : m_notifyPositions) p = SoundNotifyPosition{};
    m_outputBufferBytes = 0;
    m_captureBufferBytes = 0;
    m_blockBytes = 0;
    m_outputWriteOffset = 0;
    m_counters = EngineCounters{};
    m_inputRefusal.clear();
    m_lastDeviceFormat = PcmFormat{};
    m_lastCaptureRate = 0;
    m_lastMonitorStats = MonitorCounters{};
    m_lastInputStats = InputHoldUps{};
    m_formatApplied = false;

    if (!m_chosenLayer) return Refused(QString::fromLatin1(kNoLayer));
    m_soundLayer = m_chosenLayer;
    // A failed opening is remembered: later refusals for want of devices
    // tell why they are missing.
    auto openingFailed = [this](HRESULT32 code) {
        CallFailed(code);
        m_openErrorText = m_errorText;
        return code;
    };
    HRESULT32 hr = m_soundLayer->Initialize();
    if (hr < 0) {
        hr = openingFailed(hr);
        m_soundLayer.reset();  // nothing to end: it never became ready
        return hr;
    }
    hr = m_soundLayer->OpenPlaybackDevice(m_soundDevice);
    if (hr < 0) return openingFailed(hr);
    hr = m_soundLayer->OpenCaptureDevice(m_captureDevice);
    if (hr < 0) return openingFailed(hr);
    return S_OK32;
}

HRESULT32 DuplexEngine::ApplySoundFormat(const PcmFormat& selection) {
    const PcmFormat capture = selection;
    const PcmFormat primary = selection;
    const HRESULT32 hr = SetupCaptureBuffer(capture, primary);
    return hr < 0 ? hr : S_OK32;
}

HRESULT32 DuplexEngine::SetupCaptureBuffer(const PcmFormat& capture, const PcmFormat& primary) {
    if (!m_soundDevice || !m_captureDevice) return RefusedWithoutDevices();
    // The output rings are made in the capture ring's format; once they
    // exist a new capture ring would no longer match them.
    if (m_monitorBuffer || m_stagingBuffer) return Refused(QString::fromLatin1(kFormatLocked));

    HRESULT32 hr = m_soundDevice->SetFormat(primary);
    if (hr < 0) return CallFailed(hr);  // geometry and ring stay as they were

    const uint32_t block = BlockBytesFor(capture);
    if (block == 0) return Refused(QStringLiteral("Unsupported sound format"));
    const uint32_t captureBytes = block * kNotifyCount;
    const uint32_t outputBytes = captureBytes / 2;

    // The old ring goes before the new one is made.
    m_captureBuffer.reset();
    hr = m_captureDevice->CreateCaptureBuffer(capture, captureBytes, m_captureBuffer);
    if (hr < 0) {
        hr = CallFailed(hr);
        const QString text = m_errorText;
        m_captureBuffer.reset();
        // Give the previous format back so the engine stays as it was.
        if (m_formatApplied) {
            m_soundDevice->SetFormat(m_appliedFormat);
            m_captureDevice->CreateCaptureBuffer(m_appliedFormat, m_captureBufferBytes, m_captureBuffer);
            if (m_captureBuffer == nullptr) m_formatApplied = false;
        }
        m_errorText = text;
        return hr;
    }
    m_blockBytes = block;
    m_captureBufferBytes = captureBytes;
    m_outputBufferBytes = outputBytes;
    m_appliedFormat = capture;
    m_formatApplied = true;
    m_lastCaptureRate = capture.rate;
    return S_OK32;
}

HRESULT32 DuplexEngine::CreateOutputBuffers() {
    if (!m_soundDevice) return RefusedWithoutDevices();
    if (!m_captureBuffer) return Refused(QString::fromLatin1(kNoFormat));

    PcmFormat format;  // the capture ring's real format; the answer is not needed
    m_captureBuffer->GetFormat(format);

    m_monitorBuffer.reset();
    m_stagingBuffer.reset();
    HRESULT32 hr = m_soundDevice->CreateOutputBuffer(format, m_outputBufferBytes, m_monitorBuffer);
    if (hr < 0) return CallFailed(hr);
    hr = m_soundDevice->CreateOutputBuffer(format, m_outputBufferBytes, m_stagingBuffer);
    if (hr < 0) {
        hr = CallFailed(hr);
        m_monitorBuffer.reset();  // both rings or neither
        return hr;
    }

    for (int k = 0; k < kNotifyCount; ++k) {
        m_notifyPositions[k].offset = static_cast<uint32_t>(k + 1) * m_blockBytes - 1;
        m_notifyPositions[k].event = &m_notifyEvent;
    }
    hr = m_captureBuffer->SetNotificationPositions(kNotifyCount, m_notifyPositions);
    if (hr < 0) {
        // Without notifications the run loop would never wake: no rings either.
        hr = CallFailed(hr);
        m_monitorBuffer.reset();
        m_stagingBuffer.reset();
        return hr;
    }
    return S_OK32;
}

HRESULT32 DuplexEngine::StartStreams() {
    if (!m_captureBuffer) return Refused(QString::fromLatin1(kNoFormat));
    if (!m_monitorBuffer || !m_stagingBuffer) return Refused(QString::fromLatin1(kNoOutputBuffers));

    HRESULT32 hr = RestoreLostBuffer(m_monitorBuffer.get());
    if (hr < 0) return hr;
    hr = RestoreLostBuffer(m_stagingBuffer.get());
    if (hr < 0) return hr;

    // Realign on the block that holds the capture cursor; write two blocks on.
    // The running count places the read offset in what was captured so far.
    uint64_t captured = 0;
    m_captureBuffer->GetCapturedBytes(captured);
    m_captureBuffer->GetCurrentPosition(m_captureReadOffset);
    const uint32_t intoBlock = m_captureReadOffset % m_blockBytes;
    m_captureReadOffset -= intoBlock;
    m_readTotal = static_cast<int64_t>(captured) - intoBlock;
    m_outputWriteOffset = (m_captureReadOffset + 2 * m_blockBytes) % m_outputBufferBytes;

    m_captureBuffer->Start();
    m_monitorBuffer->SetCurrentPosition(m_outputWriteOffset);
    m_stagingBuffer->SetCurrentPosition(m_outputWriteOffset);

    PcmFormat format;
    m_monitorBuffer->GetFormat(format);
    m_stagingBuffer->GetFormat(format);

    uint8_t* monitor = nullptr;
    uint8_t* staging = nullptr;
    uint32_t monitorLength = 0, stagingLength = 0;
    hr = m_monitorBuffer->Lock(0, m_outputBufferBytes, monitor, monitorLength);
    if (hr < 0) return CallFailed(hr);
    hr = m_stagingBuffer->Lock(0, m_outputBufferBytes, staging, stagingLength);
    if (hr < 0) {
        hr = CallFailed(hr);
        m_monitorBuffer->Unlock(monitor, 0);
        return hr;
    }
    const uint8_t silence = format.SilenceByte();
    std::memset(monitor, silence, monitorLength);
    std::memset(staging, silence, stagingLength);
    m_monitorBuffer->Unlock(monitor, monitorLength);
    m_stagingBuffer->Unlock(staging, stagingLength);

    m_monitorBuffer->Play();
    return S_OK32;
}

HRESULT32 DuplexEngine::RestoreLostBuffer(SoundOutputBuffer* buffer) {
    if (buffer == nullptr) return 1;
    uint32_t status = 0;
    HRESULT32 hr = buffer->GetStatus(status);
    if (hr < 0) return CallFailed(hr);
    if ((status & kSoundStatusBufferLost) == 0) return 1;

    // Two restores per pass, a pause after each buffer-lost answer. Any other
    // failure ends the attempt at once; buffer-lost answers end it after
    // about two seconds.
    SoundLayer& layer = *m_soundLayer;
    const int64_t start = layer.NowMs();
    auto giveUp = [this](HRESULT32 code) {
        CallFailed(code);
        m_errorText = QStringLiteral("The sound output could not be restored: %1").arg(m_errorText);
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

HRESULT32 DuplexEngine::ReleaseSoundDevices() {
    m_lastMonitorStats = MonitorStats();
    m_lastInputStats = InputStats();
    if (m_soundLayer) m_lastDeviceFormat = m_soundLayer->InputDeviceFormat();
    m_monitorBuffer.reset();
    m_stagingBuffer.reset();
    m_captureBuffer.reset();
    m_captureDevice.reset();
    m_soundDevice.reset();
    if (m_soundLayer) {
        m_soundLayer->Uninitialize();
        m_soundLayer.reset();
    }
    m_formatApplied = false;
    return S_OK32;
}

HRESULT32 DuplexEngine::StopMonitor() { return m_monitorBuffer ? m_monitorBuffer->Stop() : S_OK32; }

HRESULT32 DuplexEngine::PlayMonitor() { return m_monitorBuffer ? m_monitorBuffer->Play() : S_OK32; }

InputHoldUps DuplexEngine::InputStats() const {
    if (m_captureBuffer) m_lastInputStats = m_captureBuffer->GetInputHoldUps();
    return m_lastInputStats;
}

MonitorCounters DuplexEngine::MonitorStats() const {
    if (m_monitorBuffer) m_lastMonitorStats = m_monitorBuffer->GetMonitorCounters();
    return m_lastMonitorStats;
}

void DuplexEngine::AddBlockObserver(BlockObserver* observer) {
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void DuplexEngine::RemoveBlockObserver(BlockObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

PcmFormat DuplexEngine::InputDeviceFormat() const {
    return m_soundLayer ? m_soundLayer->InputDeviceFormat() : m_lastDeviceFormat;
}

bool DuplexEngine::ResampledByServer() const {
    const uint32_t device = InputDeviceFormat().rate;
    return m_lastCaptureRate != 0 && device != 0 && device != m_lastCaptureRate;
}
