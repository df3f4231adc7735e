// The stereo goniometer's transform: a frame of the left and right channels
// as mid and side, the picture turned by 45 degrees so that a mono signal
// (L = R) stands upright and one out of phase (L = -R) lies flat, as audio
// users read a stereo image.
#pragma once

namespace analyzer {

struct StereoPoint {
    double side = 0;  // (L - R) / sqrt 2: across
    double mid = 0;   // (L + R) / sqrt 2: up
};

// Turns (L, R) by 45 degrees: lengths are kept, so a channel alone at level
// a draws a line of length a at 45 degrees.
StereoPoint MidSide(double left, double right);

}  // namespace analyzer
