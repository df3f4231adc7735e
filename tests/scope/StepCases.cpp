/*
 * Builds the one table of step-control cases that the scope tests walk. MakeCases fills one
 * StepCase per control, plus a 16-bit twin where the values differ. Each case holds a vector of
 * settings and a vector of readout texts, indexed by position minus lower. All builds the table
 * once, on first call, and returns the same vector after that. OfPane and Named read copies or
 * references out of it. OfPane keeps only 8-bit cases, chosen by the first pane they redraw. Named
 * fails loudly on an unknown name.
 */
#include "StepCases.h"

#include <cmath>
#include <functional>
#include <stdexcept>


namespace stepcases {
namespace {

using fields::InFreq;
using fields::InTime;
using fields::Own;
using FS = frequency::FreqSettings;
using TS = timedomain::TimeSettings;
using M = ScopeModel;
using FT = FormTexts;

// Formats the single int with the given printf-style format. With "%6d" the number is
// right-aligned in six characters, so 200 becomes "   200" and -50 becomes "   -50".
QString Fmt(const char* format, int v) { return QString::asprintf(format, v); }

// "%6.0f Hz" with halves rounded away from zero.
QString Hz(double v) { return QString::asprintf("%6.0f Hz", std::round(v)); }

// One value per position, lowest position first.
template <class T>
std::vector<T> ByPos(int lower, int upper, const std::function<T(int)>& f) {
    // Calls f once for each position from lower to upper inclusive, so the result has
    // upper-lower+1 entries and index 0 belongs to lower. ByPos(30, 130, ...) gives 101 entries,
    // and entry 0 is position 30. If upper is below lower, the result is empty.
    std::vector<T> v;
    for (int pos = lower; pos <= upper; ++pos) v.push_back(f(pos));
    return v;
}

// Converts each literal as Latin-1 and keeps the order, so entry i is the text for position
// lower+i.
std::vector<QString> Texts(std::initializer_list<const char*> texts) {
    std::vector<QString> v;
    for (const char* t : texts) v.push_back(QString::fromLatin1(t));
    return v;
}

// The form at its start: 8-bit samples at 11025 Hz, Y-Shift 0 in both panes,
// time Y-Rng 50, frequency Y-Rng 10, zoom 1, frequency shift 0.
// (Made on first use: the tests' tables are made before main.)
std::vector<StepCase> MakeCases() {
    // The order of panes in redraws is the order the tests expect them drawn. OfPane keys on the
    // front entry, so the two cases that use kBoth count as time-pane cases.
    const std::vector<int> kBoth{ctl::TimePane, ctl::FreqPane};
    const std::vector<int> kTime{ctl::TimePane};
    const std::vector<int> kFreq{ctl::FreqPane};
    std::vector<StepCase> cases;

    // Start 2 (200 ms) and movePos 4 (1000 ms) give different settings and texts, as movePos
    // requires. armsTimer marks this as the only case whose setting is the display timer's
    // interval.
    cases.push_back({.name = "SweepPeriod", .spin = ctl::SweepPeriod, .buddy = ctl::SweepPeriodPos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 4, .redraws = kBoth,
                     .settings = {{&Own<&M::m_sweepPeriodMs>, {50, 100, 200, 500, 1000}}},
                     .readouts = {{ctl::SweepPeriodText, Texts({"   50", "  100", "  200", "  500", " 1000"})}},
                     .ownText = &FT::m_sweepPeriodText, .armsTimer = true});
    // Start 5 is level 0. movePos 10 gives level 100 with the text "   100".
    cases.push_back({.name = "Trigger", .spin = ctl::Trigger, .buddy = ctl::TriggerPos,
                     .lower = 0, .upper = 10, .start = 5, .movePos = 10, .redraws = kBoth,
                     .settings = {{&Own<&M::m_triggerLevel>, {-100, -80, -60, -40, -20, 0, 20, 40, 60, 80, 100}}},
                     .readouts = {{ctl::TriggerText, Texts({"  -100", "   -80", "   -60", "   -40", "   -20", "     0",
                                                            "    20", "    40", "    60", "    80", "   100"})}},
                     .ownText = &FT::m_triggerText});
    // This case shares the spin with Trigger but sets sixteenBit. OfPane skips it, so only
    // Named("Trigger16") or All reaches it. Its values are 200 times the 8-bit column, for example
    // -40 becomes -8000.
    cases.push_back({.name = "Trigger16", .sixteenBit = true, .spin = ctl::Trigger, .buddy = ctl::TriggerPos,
                     .lower = 0, .upper = 10, .start = 5, .movePos = 10, .redraws = kBoth,
                     .settings = {{&Own<&M::m_triggerLevel>,
                                   {-20000, -16000, -12000, -8000, -4000, 0, 4000, 8000, 12000, 16000, 20000}}},
                     .readouts = {{ctl::TriggerText, Texts({"-20000", "-16000", "-12000", " -8000", " -4000", "     0",
                                                            "  4000", "  8000", " 12000", " 16000", " 20000"})}},
                     .ownText = &FT::m_triggerText});
    // With Y-Shift 0, the top axis shows +R and the bottom axis shows -R. For example, position 2
    // gives R 50, "   50" and "  -50". The axis texts are five characters wide, while the
    // control's own text is six.
    cases.push_back({.name = "TimeYRange", .spin = ctl::TimeYRange, .buddy = ctl::TimeYRangePos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 4, .touched = &InTime<&TS::m_timeYRangeTouched>,
                     .redraws = kTime, .settings = {{&InTime<&TS::m_timeYRangeValue>, {10, 20, 50, 100, 200}}},
                     .readouts = {{ctl::TimeYRangeText, Texts({"    10", "    20", "    50", "   100", "   200"})},
                                  {ctl::TimeAxisTop, Texts({"   10", "   20", "   50", "  100", "  200"})},
                                  {ctl::TimeAxisBottom, Texts({"  -10", "  -20", "  -50", " -100", " -200"})}},
                     .ownText = &FT::m_timeYRangeText});
    cases.push_back({.name = "TimeYRange16", .sixteenBit = true, .spin = ctl::TimeYRange, .buddy = ctl::TimeYRangePos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 4, .touched = &InTime<&TS::m_timeYRangeTouched>,
                     .redraws = kTime, .settings = {{&InTime<&TS::m_timeYRangeValue>, {2000, 5000, 10000, 20000, 40000}}},
                     .readouts = {{ctl::TimeYRangeText, Texts({"  2000", "  5000", " 10000", " 20000", " 40000"})},
                                  {ctl::TimeAxisTop, Texts({" 2000", " 5000", "10000", "20000", "40000"})},
                                  {ctl::TimeAxisBottom, Texts({"-2000", "-5000", "-10000", "-20000", "-40000"})}},
                     .ownText = &FT::m_timeYRangeText});
    // With R 50, the top axis is 50 plus the shift and the bottom is -50 plus the shift. Position
    // 0 (shift -40) gives top 10 and bottom -90.
    cases.push_back({.name = "TimeYShift", .spin = ctl::TimeYShift, .buddy = ctl::TimeYShiftPos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 4, .touched = &InTime<&TS::m_timeYShiftTouched>,
                     .redraws = kTime, .settings = {{&InTime<&TS::m_timeYShift>, {-40, -20, 0, 20, 40}}},
                     .readouts = {{ctl::TimeYShiftText, Texts({"   -40", "   -20", "     0", "    20", "    40"})},
                                  {ctl::TimeAxisTop, Texts({"   10", "   30", "   50", "   70", "   90"})},
                                  {ctl::TimeAxisBottom, Texts({"  -90", "  -70", "  -50", "  -30", "  -10"})}},
                     .ownText = &FT::m_timeYShiftText});
    // Two settings move together, and position 3 is x1 with both at 1. The right-axis time at x1,
    // 32.653 ms, equals 360/11025 s. x1/10 multiplies it by ten to 326.531 ms, and x10 divides it
    // by ten to 3.265 ms.
    cases.push_back({.name = "TimeXRange", .spin = ctl::TimeXRange, .buddy = ctl::TimeXRangePos,
                     .lower = 0, .upper = 6, .start = 3, .movePos = 6, .touched = &InTime<&TS::m_timeXRangeTouched>,
                     .redraws = kTime,
                     .settings = {{&InTime<&TS::m_timeXRangeDiv>, {1, 1, 1, 1, 2, 5, 10}},
                                  {&InTime<&TS::m_timeXRangeMul>, {10, 5, 2, 1, 1, 1, 1}}},
                     .readouts = {{ctl::TimeXRangeText, Texts({"x1/10", "x1/5", "x1/2", "  x1", "  x2", "  x5", "  x10"})},
                                  {ctl::TimeAxisRight, Texts({"326.531 ms", "163.265 ms", "65.306 ms", "32.653 ms",
                                                              "16.327 ms", "6.531 ms", "3.265 ms"})}},
                     .ownText = &FT::m_timeXRangeText});
    // The delay is ten per step from start 0, so movePos 20 gives 200 and "   200". This control
    // has no touched flag.
    cases.push_back({.name = "TimeXDelay", .spin = ctl::TimeXDelay, .buddy = ctl::TimeXDelayPos,
                     .lower = 0, .upper = 20, .start = 0, .movePos = 20, .redraws = kTime,
                     .settings = {{&InTime<&TS::m_timeXDelay>, ByPos<int>(0, 20, [](int p) { return 10 * p; })}},
                     .readouts = {{ctl::TimeXDelayText, ByPos<QString>(0, 20, [](int p) { return Fmt("%6d", 10 * p); })}},
                     .ownText = &FT::m_timeXDelayText});
    // The level cursors: the position less 50; the time cursors: the position.
    for (const bool first : {true, false}) {
        // Each pass builds one cursor's case. first picks the control ids, flag, member and text
        // between cursor 1 and cursor 2. There are 101 positions, and start 50 is level 0.
        cases.push_back({.name = first ? "TimeCursor1Y" : "TimeCursor2Y",
                         .spin = first ? ctl::TimeCursor1Y : ctl::TimeCursor2Y,
                         .buddy = first ? ctl::TimeCursor1YPos : ctl::TimeCursor2YPos,
                         .lower = 0, .upper = 100, .start = 50, .movePos = 100,
                         .touched = first ? &InTime<&TS::m_timeCursor1YTouched> : &InTime<&TS::m_timeCursor2YTouched>,
                         .redraws = kTime,
                         .settings = {{first ? &InTime<&TS::m_timeCursor1Y> : &InTime<&TS::m_timeCursor2Y>,
                                       ByPos<int>(0, 100, [](int p) { return p - 50; })}},
                         .readouts = {{first ? ctl::TimeCursor1YText : ctl::TimeCursor2YText,
                                       ByPos<QString>(0, 100, [](int p) { return Fmt("%6d", p - 50); })}},
                         .ownText = first ? &FT::m_timeCursor1YText : &FT::m_timeCursor2YText});
    }
    for (const bool first : {true, false}) {
        // Positions 0 to 360 map one-to-one onto the setting, which gives 361 entries per vector.
        cases.push_back({.name = first ? "TimeCursor1X" : "TimeCursor2X",
                         .spin = first ? ctl::TimeCursor1X : ctl::TimeCursor2X,
                         .buddy = first ? ctl::TimeCursor1XPos : ctl::TimeCursor2XPos,
                         .lower = 0, .upper = 360, .start = 0, .movePos = 360,
                         .touched = first ? &InTime<&TS::m_timeCursor1XTouched> : &InTime<&TS::m_timeCursor2XTouched>,
                         .redraws = kTime,
                         .settings = {{first ? &InTime<&TS::m_timeCursor1X> : &InTime<&TS::m_timeCursor2X>,
                                       ByPos<int>(0, 360, [](int p) { return p; })}},
                         .readouts = {{first ? ctl::TimeCursor1XText : ctl::TimeCursor2XText,
                                       ByPos<QString>(0, 360, [](int p) { return Fmt("%6d", p); })}},
                         .ownText = first ? &FT::m_timeCursor1XText : &FT::m_timeCursor2XText});
    }

    // movePos is 3, not upper. The top axis is 0.8R and the bottom is -0.2R, so position 2 (R 20)
    // shows "   16" and "   -4".
    cases.push_back({.name = "FreqYRange", .spin = ctl::FreqYRange, .buddy = ctl::FreqYRangePos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 3, .touched = &InFreq<&FS::m_freqYRangeTouched>,
                     .redraws = kFreq, .settings = {{&InFreq<&FS::m_freqYRangeValue>, {5, 10, 20, 50, 100}}},
                     .readouts = {{ctl::FreqYRangeText, Texts({"     5", "    10", "    20", "    50", "   100"})},
                                  {ctl::FreqAxisTop, Texts({"    4", "    8", "   16", "   40", "   80"})},
                                  {ctl::FreqAxisBottom, Texts({"   -1", "   -2", "   -4", "  -10", "  -20"})}},
                     .ownText = &FT::m_freqYRangeText});
    // The 16-bit ranges keep the same 0.8R and -0.2R split. For example, R 5000 gives " 4000" and
    // "-1000".
    cases.push_back({.name = "FreqYRange16", .sixteenBit = true, .spin = ctl::FreqYRange, .buddy = ctl::FreqYRangePos,
                     .lower = 0, .upper = 4, .start = 2, .movePos = 3, .touched = &InFreq<&FS::m_freqYRangeTouched>,
                     .redraws = kFreq, .settings = {{&InFreq<&FS::m_freqYRangeValue>, {1000, 2000, 5000, 10000, 20000}}},
                     .readouts = {{ctl::FreqYRangeText, Texts({"  1000", "  2000", "  5000", " 10000", " 20000"})},
                                  {ctl::FreqAxisTop, Texts({"  800", " 1600", " 4000", " 8000", "16000"})},
                                  {ctl::FreqAxisBottom, Texts({" -200", " -400", "-1000", "-2000", "-4000"})}},
                     .ownText = &FT::m_freqYRangeText});
    // Two decimals after a Y-Shift change; R = 10.
    cases.push_back({.name = "FreqYShift", .spin = ctl::FreqYShift, .buddy = ctl::FreqYShiftPos,
                     .lower = 0, .upper = 4, .start = 3, .movePos = 0, .touched = &InFreq<&FS::m_freqYShiftTouched>,
                     .redraws = kFreq, .settings = {{&InFreq<&FS::m_freqYShift>, {-60, -40, -20, 0, 20}}},
                     .readouts = {{ctl::FreqYShiftText, Texts({"   -60", "   -40", "   -20", "     0", "    20"})},
                                  {ctl::FreqAxisTop, Texts({" 2.00", " 4.00", " 6.00", " 8.00", "10.00"})},
                                  {ctl::FreqAxisBottom, Texts({"-8.00", "-6.00", "-4.00", "-2.00", " 0.00"})}},
                     .ownText = &FT::m_freqYShiftText});
    // The right axis is half of 11025 Hz divided by the zoom, rounded half away from zero. x1
    // gives 5512.5, shown as 5513. x2 gives 2756.25, shown as 2756. x5 gives 1102.5, shown as
    // 1103. With no shift, the left axis stays at 0 Hz.
    cases.push_back({.name = "FreqXRange", .spin = ctl::FreqXRange, .buddy = ctl::FreqXRangePos,
                     .lower = 0, .upper = 3, .start = 0, .movePos = 1, .touched = &InFreq<&FS::m_freqXRangeTouched>,
                     .redraws = kFreq, .settings = {{&InFreq<&FS::m_freqXZoom>, {1, 2, 5, 10}}},
                     .readouts = {{ctl::FreqXRangeText, Texts({" x1", " x2", " x5", "x10"})},
                                  {ctl::FreqAxisRight, Texts({"  5513 Hz", "  2756 Hz", "  1103 Hz", "   551 Hz"})},
                                  {ctl::FreqAxisLeft, Texts({"     0 Hz", "     0 Hz", "     0 Hz", "     0 Hz"})}},
                     .ownText = &FT::m_freqXRangeText});
    // Shift in spectrum elements; position 18 shares 36 with position 19.
    const std::vector<int> shifts{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 36, 38};
    // Hertz per spectrum element: 11025/512 = 21.533203125.
    const double bin = 11025.0 / 512;
    // The right axis is (256+shift)·bin, so shift 0 gives 5512.5, shown as "  5513 Hz", matching
    // FreqXRange at x1. Shift 38 gives 6330.76, shown as 6331. The left axis is shift·bin, so 36
    // gives 775.2, shown as 775. The lambdas capture shifts by reference, but ByPos runs them
    // before MakeCases returns.
    cases.push_back({.name = "FreqXShift", .spin = ctl::FreqXShift, .buddy = ctl::FreqXShiftPos,
                     .lower = 0, .upper = 20, .start = 0, .movePos = 1, .touched = &InFreq<&FS::m_freqXShiftTouched>,
                     .redraws = kFreq, .settings = {{&InFreq<&FS::m_freqXShift>, shifts}},
                     .readouts = {{ctl::FreqXShiftText, ByPos<QString>(0, 20, [&](int p) { return Fmt("%6d", shifts[p]); })},
                                  {ctl::FreqAxisRight,
                                   ByPos<QString>(0, 20, [&](int p) { return Hz((256 + shifts[p]) * bin); })},
                                  {ctl::FreqAxisLeft, ByPos<QString>(0, 20, [&](int p) { return Hz(shifts[p] * bin); })}},
                     .ownText = &FT::m_freqXShiftText});
    // The level cursors: the position less 50; the element cursors: the position.
    for (const bool first : {true, false}) {
        // The range starts at 30, so byPos index i is position 30+i. Index 0 is level -20, start
        // 50 is level 0, and movePos 70 is level 20.
        cases.push_back({.name = first ? "FreqCursor1Y" : "FreqCursor2Y",
                         .spin = first ? ctl::FreqCursor1Y : ctl::FreqCursor2Y,
                         .buddy = first ? ctl::FreqCursor1YPos : ctl::FreqCursor2YPos,
                         .lower = 30, .upper = 130, .start = 50, .movePos = 70,
                         .touched = first ? &InFreq<&FS::m_freqCursor1YTouched> : &InFreq<&FS::m_freqCursor2YTouched>,
                         .redraws = kFreq,
                         .settings = {{first ? &InFreq<&FS::m_freqCursor1Y> : &InFreq<&FS::m_freqCursor2Y>,
                                       ByPos<int>(30, 130, [](int p) { return p - 50; })}},
                         .readouts = {{first ? ctl::FreqCursor1YText : ctl::FreqCursor2YText,
                                       ByPos<QString>(30, 130, [](int p) { return Fmt("%6d", p - 50); })}},
                         .ownText = first ? &FT::m_freqCursor1YText : &FT::m_freqCursor2YText});
    }
    for (const bool first : {true, false}) {
        // Positions 0 to 256 map directly onto the element setting, giving 257 entries. movePos is
        // 100.
        cases.push_back({.name = first ? "FreqCursor1X" : "FreqCursor2X",
                         .spin = first ? ctl::FreqCursor1X : ctl::FreqCursor2X,
                         .buddy = first ? ctl::FreqCursor1XPos : ctl::FreqCursor2XPos,
                         .lower = 0, .upper = 256, .start = 0, .movePos = 100,
                         .touched = first ? &InFreq<&FS::m_freqCursor1XTouched> : &InFreq<&FS::m_freqCursor2XTouched>,
                         .redraws = kFreq,
                         .settings = {{first ? &InFreq<&FS::m_freqCursor1X> : &InFreq<&FS::m_freqCursor2X>,
                                       ByPos<int>(0, 256, [](int p) { return p; })}},
                         .readouts = {{first ? ctl::FreqCursor1XText : ctl::FreqCursor2XText,
                                       ByPos<QString>(0, 256, [](int p) { return Fmt("%6d", p); })}},
                         .ownText = first ? &FT::m_freqCursor1XText : &FT::m_freqCursor2XText});
    }
    // The cases come out in push order, and All keeps that order.
    return cases;
}

}  // namespace

const std::vector<StepCase>& All() {
    // The function-local static is built on the first call and never rebuilt. The returned
    // reference stays valid for the rest of the program.
    static const std::vector<StepCase> cases = MakeCases();
    return cases;
}

// Returns copies of the 8-bit cases whose first redraw pane is paneId. It relies on every case
// having a non-empty redraws vector, which every case built above has.
std::vector<StepCase> OfPane(int paneId) {
    std::vector<StepCase> of;
    for (const StepCase& c : All())
        if (!c.sixteenBit && c.redraws.front() == paneId) of.push_back(c);
    return of;
}

// A linear search that returns the first case with this exact name. An unknown name throws
// std::logic_error naming it, which fails the test that asked.
const StepCase& Named(const std::string& name) {
    for (const StepCase& c : All())
        if (c.name == name) return c;
    throw std::logic_error("no step case " + name);
}

}  // namespace stepcases
