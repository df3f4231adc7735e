// Scope markers: two points on a chosen channel's trace. Each sits at a time
// from the trigger point (kept in the settings, so it stays where it was put
// as traces come and go) and reads the trace's level there, in the channel's
// unit, from every new trace. Dragged near a crest or a trough it snaps to
// it (the extremum's time interpolated between samples), so two markers on
// consecutive crests read the period. The readout gives each marker's time
// and level, and between them dt, 1/dt and dV.
#pragma once

#include <QStringList>
#include <optional>

#include "analyzer/AnalyzerPlots.h"
#include "analyzer/PlotItems.h"

namespace analyzer {

// The level of `channel`'s trace at `seconds` from the trigger point, in the
// channel's unit, interpolated between samples by the parabola through the
// nearest three (held within them where they rise or fall); none outside
// the trace or without one.
std::optional<double> ScopeTraceLevel(const ScopePlot& p, int channel, double seconds);

// The time of the crest or trough of `channel`'s trace nearest `seconds`
// within `withinS` either side: the highest or lowest sample of that span
// that is not at its edge (so a true turning point), placed by a parabola
// through it and its neighbours. None where the span holds no turning point.
std::optional<double> ScopeNearestExtremum(const ScopePlot& p, int channel, double seconds, double withinS);

// How far (device pixels) a dragged marker looks for a crest or a trough.
constexpr double kScopeMarkerSnapPx = 10;

// The markers' readout, a line each: "M1 -1.250 ms  0.500 V",
// "M2 ...", "Δt 1.000 ms  1/Δt 1.000 kHz  ΔV 0.000 V". A marker off the
// trace reads "--" as its level. Empty when the markers are off or in XY.
QStringList ScopeMarkerReadout(const ScopePlot& p);

// The markers' lines and the points where they meet the trace.
void DrawScopeMarkers(PaneSurface& dc, const ScopePlot& p);

// Marker 0 or 1 as the mouse and the keys move it: grabbed on its line,
// dragged along the time axis (snapping to a nearby crest or trough of its
// channel), stepped a tenth of a division by the left and right keys.
class ScopeMarker : public TimeLine {
public:
    explicit ScopeMarker(int index) : TimeLine(index, &WindowSettings::scopeMarkers, &WindowSettings::markerT) {}
    void DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const override;
};

}  // namespace analyzer
