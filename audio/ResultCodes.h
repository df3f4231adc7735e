// Result codes of the duplex engine and the sound layer: 32-bit, COM style
// (negative = failure, 0 = success).
#pragma once

#include <cstdint>

using HRESULT32 = int32_t;
constexpr HRESULT32 S_OK32 = 0;
constexpr HRESULT32 E_FAIL32 = static_cast<HRESULT32>(0x80004005u);
constexpr HRESULT32 DSERR_BUFFERLOST32 = static_cast<HRESULT32>(0x88780096u);
