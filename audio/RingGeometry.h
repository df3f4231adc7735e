// How many blocks the engine's rings hold: the back ends size their own
// buffers from these, the engine its offsets and notifications.
#pragma once

constexpr int kNotifyCount = 16;   // blocks in the capture ring
constexpr int kOutputBlocks = 8;   // blocks in each output ring
