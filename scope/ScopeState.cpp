#include "scope/ScopeState.h"

#include <cstring>

ScopeState::ScopeState() {
    // The block buffer starts as 8-bit silence over the largest block
    // (22048 bytes); the rest stays 0.
    std::memset(m_rawBlock, 0, sizeof m_rawBlock);
    std::memset(m_rawBlock, 128, 22048);
}

ScopeState::~ScopeState() = default;

PaneSurface* ScopeState::OpenPane(int) { return nullptr; }
void ScopeState::ClosePane(PaneSurface*) {}
int ScopeState::SpinPos(int) { return -1; }
bool ScopeState::UpdateData(bool) { return true; }
void ScopeState::SetDisplayTimer(int) {}
void ScopeState::EnableControl(int, bool) {}
void ScopeState::ShowError(const QString&) {}
QWidget* ScopeState::DialogParent() { return nullptr; }
void ScopeState::InvalidateForm() {}
