// What the mouse and the keys move on the analyzer's scope plot: the trigger
// marker and the two time and two level cursors. Each item knows where it is
// drawn (from the plot and the settings), whether a point grabs it, where a
// drag puts it and what a key step does; ScopeItems picks the item a press
// grabs and the one the keys move. In XY none of them is on the plot.
#pragma once

#include <QPointF>
#include <memory>
#include <optional>
#include <vector>

#include "analyzer/AnalyzerPlots.h"
#include "analyzer/AnalyzerSettings.h"

namespace analyzer {

class PlotItem {
public:
    virtual ~PlotItem() = default;
    // Whether the item is on the plot with these settings.
    virtual bool Shown(const WindowSettings& s) const = 0;
    // Whether `pos` (device pixels) is near enough to grab it.
    virtual bool Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const = 0;
    // Puts it at `pos`, a point inside the plot rectangle.
    virtual void DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const = 0;
    // Whether it moves along the time axis (the left and right keys) rather
    // than up and down.
    virtual bool MovesInTime() const = 0;
    // One key step, a tenth of a division, up (sign 1) or down (-1);
    // `sourceScale`: the trigger source's full-scale units -> its unit.
    virtual void Step(WindowSettings& s, int sign, double sourceScale) const = 0;
};

// The trigger level's marker at the plot's right edge.
class TriggerMarker : public PlotItem {
public:
    bool Shown(const WindowSettings& s) const override { return !s.xy; }
    bool Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const override;
    void DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const override;
    bool MovesInTime() const override { return false; }
    void Step(WindowSettings& s, int sign, double sourceScale) const override;
};

// Item 0 or 1 of a pair (cursors, markers): shown while its pair is
// switched on (`on`) and the plot is not in XY.
class PairedItem : public PlotItem {
public:
    bool Shown(const WindowSettings& s) const override { return s.*m_on && !s.xy; }

protected:
    PairedItem(int index, bool WindowSettings::*on) : m_i(index), m_on(on) {}
    int m_i;

private:
    bool WindowSettings::*m_on;
};

// A vertical line at a time from the trigger point (`at[index]`): grabbed
// near the line, dragged to the pointer's time, stepped a tenth of a
// division by the left and right keys.
class TimeLine : public PairedItem {
public:
    bool Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const override;
    void DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const override;
    bool MovesInTime() const override { return true; }
    void Step(WindowSettings& s, int sign, double sourceScale) const override;

protected:
    TimeLine(int index, bool WindowSettings::*on, double (WindowSettings::*at)[2])
        : PairedItem(index, on), m_at(at) {}
    double& At(WindowSettings& s) const { return (s.*m_at)[m_i]; }
    double At(const WindowSettings& s) const { return (s.*m_at)[m_i]; }

private:
    double (WindowSettings::*m_at)[2];
};

// Time cursor 0 or 1.
class TimeCursor : public TimeLine {
public:
    explicit TimeCursor(int index) : TimeLine(index, &WindowSettings::timeCursors, &WindowSettings::cursorT) {}
};

// Level cursor 0 or 1: a horizontal line on the trigger source's channel.
class LevelCursor : public PairedItem {
public:
    explicit LevelCursor(int index) : PairedItem(index, &WindowSettings::levelCursors) {}
    bool Hit(const ScopePlot& p, const WindowSettings& s, QPointF pos) const override;
    void DragTo(const ScopePlot& p, WindowSettings& s, QPointF pos) const override;
    bool MovesInTime() const override { return false; }
    void Step(WindowSettings& s, int sign, double sourceScale) const override;
};

// The scope's items. A press grabs the first shown item under the pointer
// (the trigger marker before the cursors); a move drags it; the release
// makes it the one the keys move. Space picks the next shown item; the
// arrows along its axis move it.
class ScopeItems {
public:
    enum Item { kTrigger, kTime0, kTime1, kLevel0, kLevel1, kMarker0, kMarker1, kCount };
    ScopeItems();

    // Answers whether an item was grabbed.
    bool Press(const ScopePlot& p, const WindowSettings& s, QPointF pos);
    // The settings with the grabbed item at `pos` (held inside the plot);
    // none when nothing is grabbed.
    std::optional<WindowSettings> Move(const ScopePlot& p, const WindowSettings& s, QPointF pos) const;
    void Release();
    struct KeyResult {
        bool used = false;
        std::optional<WindowSettings> settings;  // when the key moved an item
    };
    KeyResult Key(const WindowSettings& s, int key, double sourceScale);

    int Grabbed() const { return m_drag; }  // -1: none
    int Selected() const { return m_selected; }
    const PlotItem& At(int item) const { return *m_items[size_t(item)]; }

private:
    std::vector<std::unique_ptr<PlotItem>> m_items;  // in Item order, the order Space walks
    int m_drag = -1;
    int m_selected = kTrigger;
};

}  // namespace analyzer
