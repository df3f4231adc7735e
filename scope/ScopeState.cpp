#include "scope/ScopeState.h"

#include "audio/Engine.h"

ScopeState::ScopeState(std::shared_ptr<DuplexEngine> engine)
    : m_engine(engine ? std::move(engine) : std::make_shared<DuplexEngine>()) {}

ScopeState::~ScopeState() = default;

HRESULT32 ScopeState::ApplySelectedFormat() {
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
