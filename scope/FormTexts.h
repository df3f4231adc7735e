// The form's texts: the hidden edit beside each up-down that shows its
// setting, and the axis readouts beside the panes. The form owns them (bound
// to its edits by the data exchange); the step handler and the format change
// make new texts and hand them over through the port's SetText
// (ScopePort). The step controls' texts are found through their rows.
#pragma once

#include <QString>
#include <span>

struct FormTexts {
    QString m_triggerText = QStringLiteral("   0");
    QString m_timeYRangeText = QStringLiteral("    50");
    QString m_timeXRangeText = QStringLiteral("  x1");
    QString m_timeXDelayText = QStringLiteral("   0");
    QString m_timeYShiftText = QStringLiteral("   0");
    QString m_timeCursor1YText = QStringLiteral("   0");
    QString m_timeCursor2YText = QStringLiteral("   0");
    QString m_timeCursor1XText = QStringLiteral("   0");
    QString m_timeCursor2XText = QStringLiteral("   0");
    QString m_freqYRangeText = QStringLiteral("    10");
    QString m_freqYShiftText = QStringLiteral("   0");
    QString m_freqXRangeText = QStringLiteral("  x1");
    QString m_freqXShiftText = QStringLiteral("   0");
    QString m_freqCursor1YText = QStringLiteral("   0");
    QString m_freqCursor2YText = QStringLiteral("   0");
    QString m_freqCursor1XText = QStringLiteral("   0");
    QString m_freqCursor2XText = QStringLiteral("   0");
    QString m_sweepPeriodText = QStringLiteral(" 200");
    QString m_freqAxisRightText;
    QString m_freqAxisTopText;
    QString m_timeAxisRightText;
    QString m_timeAxisTopText;
    QString m_timeAxisBottomText;
    QString m_freqAxisBottomText;
    QString m_freqAxisLeftText;

    // The text of edit `id`; nullptr for an edit that shows no text of these.
    QString* TextOf(int id);

    // The axis readouts beside the panes (the step controls' own texts are
    // their rows' textMember), in the order the data exchange visits them.
    struct Readout {
        int id;
        QString FormTexts::*text;
    };
    static std::span<const Readout> Readouts();
};
