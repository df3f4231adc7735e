/*
 * Every port request's do-nothing default. Without a window nothing is drawn or shown, and
 * UpdateData returns true, so a read never counts as failed.
 */
#include "scope/ScopePort.h"

PaneSurface* ScopePort::OpenPane(int) { return nullptr; }
void ScopePort::ClosePane(PaneSurface*) {}
bool ScopePort::UpdateData(bool) { return true; }
void ScopePort::ShowFields(std::span<const int>) {}
void ScopePort::SetDisplayTimer(int) {}
void ScopePort::EnableControl(int, bool) {}
void ScopePort::SetText(int, const QString&) {}
void ScopePort::ShowError(const QString&) {}
QWidget* ScopePort::DialogParent() { return nullptr; }
void ScopePort::InvalidateForm() {}
