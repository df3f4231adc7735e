// The duplex engine's process-wide state. Its operations are ScopeState
// members (InitSoundDevices ... ReleaseSoundDevices in Engine.cpp,
// TransferBlock and TapBlock in BlockTransfer.cpp); there is one engine per
// process.
//
// Ring geometry: the capture ring holds 16 blocks and carries a notification
// at the last byte of each; the monitor and staging rings hold 8 blocks each.
// All offsets are byte offsets and stay on block boundaries.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "audio/SoundLayer.h"

constexpr int kNotifyCount = 16;         // blocks in the capture ring
constexpr int kOutputBlocks = 8;         // blocks in each output ring
constexpr int kRestoreGiveUpMs = 2000;   // a lost output buffer is retried this long
constexpr int kRestorePauseMs = 10;      // pause after a buffer-lost answer

// Back end in use, from InitSoundDevices to ReleaseSoundDevices.
extern std::shared_ptr<SoundLayer> g_soundLayer;
extern std::unique_ptr<SoundPlaybackDevice> g_soundDevice;   // default output
extern std::unique_ptr<SoundCaptureDevice> g_captureDevice;  // default input
extern std::unique_ptr<SoundCaptureBuffer> g_captureBuffer;  // 16-block capture ring
extern std::unique_ptr<SoundOutputBuffer> g_monitorBuffer;   // played output ring
extern std::unique_ptr<SoundOutputBuffer> g_stagingBuffer;   // never played; each block passes it
extern SoundNotifyPosition g_notifyPositions[kNotifyCount];

extern uint32_t g_blockBytes;          // bytes moved per notification
extern uint32_t g_captureBufferBytes;  // 16 blocks
extern uint32_t g_outputBufferBytes;   // 8 blocks
extern uint32_t g_captureReadOffset;   // where the next block is read in the capture ring
extern uint32_t g_outputWriteOffset;   // where the next block is written in both output rings
// Blocks moved by TransferBlock since InitSoundDevices (restarts after a
// loss move none); kept after ReleaseSoundDevices for statistics.
extern uint64_t g_blocksTransferred;

// Bytes per block for a capture format: an eighth of a second (whole frames)
// for 32768 bytes a second or more, else 4096 bytes (whole frames).
uint32_t BlockBytesFor(const PcmFormat& format);

// Readable text of the engine's most recent failure, for the window to show
// (InitSoundDevices clears it).
QString EngineErrorText();

// For the engine's own files: a layer call answered `code` (its text becomes
// the engine's error text); an operation refused for want of an object.
HRESULT32 EngineCallFailed(HRESULT32 code);
HRESULT32 EngineRefused(const QString& text);
