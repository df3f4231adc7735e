#include "scope/ScopeState.h"

#include <cstring>

#include "audio/Engine.h"

ScopeState::ScopeState(std::shared_ptr<DuplexEngine> engine)
    : m_engine(engine ? std::move(engine) : std::make_shared<DuplexEngine>()) {
    // The block buffer starts as 8-bit silence over the largest block
    // (22048 bytes); the rest stays 0.
    std::memset(m_rawBlock, 0, sizeof m_rawBlock);
    std::memset(m_rawBlock, 128, 22048);
    m_engine->SetBlockTarget(m_rawBlock, kRawBlockBytes);
}

ScopeState::~ScopeState() {
    // The engine may outlive the form: it must not write into a form gone.
    m_engine->SetBlockTarget(nullptr, 0);
}

HRESULT32 ScopeState::ApplySelectedFormat() {
    if (m_measuringFormat.rate != 0) {
        // The form shows the measuring stream's blocks: its axes follow the
        // real rate.
        const HRESULT32 hr = m_engine->ApplySoundFormat(m_measuringFormat);
        if (hr >= 0) m_sampleRate = double(m_measuringFormat.rate);
        return hr;
    }
    return m_engine->ApplySoundFormat(PcmFormat::FromSelection(m_rateIndex, m_stereo, m_sixteenBit));
}

PaneSurface* ScopeState::OpenPane(int) { return nullptr; }
void ScopeState::ClosePane(PaneSurface*) {}
bool ScopeState::UpdateData(bool) { return true; }
void ScopeState::ShowFields(std::span<const int>) {}
void ScopeState::SetDisplayTimer(int) {}
void ScopeState::EnableControl(int, bool) {}
void ScopeState::SetText(int, const QString&) {}

void ScopeState::ShowError(const QString&) {}
QWidget* ScopeState::DialogParent() { return nullptr; }
void ScopeState::InvalidateForm() {}
