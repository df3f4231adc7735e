/*
 * Implements the scope's draggable items and the way ScopeItems routes presses, drags, releases
 * and arrow keys to them. Move and Key change a copy of the window settings and return it, leaving
 * the caller's settings untouched. Press records the grabbed item, Move drags it, and Release
 * makes it the item later key steps move.
 */
#include "analyzer/PlotItems.h"

#include <Qt>
#include <algorithm>
#include <cmath>

#include "analyzer/ScopeMarkers.h"

namespace analyzer {

namespace {

double Grab(const ScopePlot& p) { return 6 * p.scale; }
int Source(const WindowSettings& s) { return std::clamp(s.triggerSource, 0, 1); }
// Source holds the trigger source to channel 0 or 1; a level key step is a tenth of that channel's
// units per division.
double LevelStep(const WindowSettings& s) { return UnitsPerDivTable()[size_t(s.unitsIndex[Source(s)])] / 10; }

}  // namespace

bool TriggerMarker::Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const {
    const int src = Source(s);
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const double y = ScopeLevelToY(p, src, s.triggerLevel * p.ch[src].unitScale);
    // The marker is grabbed within three grab widths of the rectangle's right edge and within one
    // grab width above or below its level.
    return pos.x() >= r.right - 3 * Grab(p) && std::fabs(pos.y() - y) <= Grab(p);
}

void TriggerMarker::DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const {
    const int src = Source(s);
    // The level is kept in full-scale units, so the dragged level is divided by the channel's unit
    // scale and held within -1 to 1.
    s.triggerLevel = std::clamp(ScopeYToLevel(p, src, pos.y()) / p.ch[src].unitScale, -1.0, 1.0);
}

void TriggerMarker::Step(WindowSettings& s, int sign, double sourceScale) const {
    s.triggerLevel = std::clamp(s.triggerLevel + sign * LevelStep(s) / sourceScale, -1.0, 1.0);
}

bool TimeLine::Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const {
    return std::fabs(pos.x() - ScopeTimeToX(p, At(s))) <= Grab(p);
}

void TimeLine::DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const { At(s) = ScopeXToTime(p, pos.x()); }

void TimeLine::Step(WindowSettings& s, int sign, double) const {
    At(s) += sign * TimePerDivTable()[size_t(s.timeIndex)] / 10;
}

bool LevelCursor::Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const {
    return std::fabs(pos.y() - ScopeLevelToY(p, Source(s), s.cursorV[m_i])) <= Grab(p);
}

void LevelCursor::DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const {
    s.cursorV[m_i] = ScopeYToLevel(p, Source(s), pos.y());
}

void LevelCursor::Step(WindowSettings& s, int sign, double) const { s.cursorV[m_i] += sign * LevelStep(s); }

ScopeItems::ScopeItems() {
    m_items.push_back(std::make_unique<TriggerMarker>());
    m_items.push_back(std::make_unique<TimeCursor>(0));
    m_items.push_back(std::make_unique<TimeCursor>(1));
    m_items.push_back(std::make_unique<LevelCursor>(0));
    m_items.push_back(std::make_unique<LevelCursor>(1));
    m_items.push_back(std::make_unique<ScopeMarker>(0));
    m_items.push_back(std::make_unique<ScopeMarker>(1));
}

bool ScopeItems::Press(const ScopePlot& p, const WindowSettings& s, QPointF pos) {
    // Any earlier grab is dropped first, so a press that misses leaves nothing to drag.
    m_drag = -1;
    if (p.width == 0) return false;
    // Where items meet, the trigger marker wins, then each cursor pair in
    // turn, time before level.
    for (int item : {kTrigger, kTime0, kLevel0, kTime1, kLevel1, kMarker0, kMarker1}) {
        if (At(item).Shown(s) && At(item).Hit(p, s, pos)) {
            m_drag = item;
            return true;
        }
    }
    return false;
}

std::optional<WindowSettings> ScopeItems::Move(const ScopePlot& p, const WindowSettings& s, QPointF pos) const {
    if (m_drag < 0 || p.width == 0) return std::nullopt;
    const PlotRect r = ScopeRect(p.width, p.height, p.scale);
    const QPointF inside(std::clamp(pos.x(), double(r.left), double(r.right)),
                         std::clamp(pos.y(), double(r.top), double(r.bottom)));
    WindowSettings moved = s;
    At(m_drag).DragTo(p, moved, inside);
    return moved;
}

void ScopeItems::Release() {
    // Only a press that grabbed an item changes the selection.
    if (m_drag >= 0) m_selected = m_drag;
    m_drag = -1;
}

ScopeItems::KeyResult ScopeItems::Key(const WindowSettings& s, int key, double sourceScale) {
    if (key == Qt::Key_Space) {
        // Space walks forward from the selection and wraps, stopping at the first shown item; if
        // none is shown the selection stays, yet the key still counts as used.
        for (int i = 1; i <= kCount; ++i) {
            const int next = (m_selected + i) % kCount;
            if (At(next).Shown(s)) {
                m_selected = next;
                break;
            }
        }
        return {true, std::nullopt};
    }
    // A selection that is no longer shown falls back to the trigger marker.
    if (!At(m_selected).Shown(s)) m_selected = kTrigger;
    if (!At(m_selected).Shown(s)) return {};  // XY: nothing to move
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    const int sign = key == Qt::Key_Up || key == Qt::Key_Right ? 1 : key == Qt::Key_Down || key == Qt::Key_Left ? -1 : 0;
    // Up and down move only items that are not time items, and left and right move only time
    // items; any other key, or an arrow across the item's axis, is reported unused.
    if (sign == 0 || horizontal != At(m_selected).MovesInTime()) return {};
    WindowSettings moved = s;
    At(m_selected).Step(moved, sign, sourceScale);
    return {true, moved};
}

}  // namespace analyzer
