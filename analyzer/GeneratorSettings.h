// The generator window's settings (View > Generator, app/GeneratorPanel.h)
// and their table (analyzer/SettingTable.h), kept under "Generator/": the
// window's controls, their loading, saving and defaults come from the rows.
#pragma once

#include <QSettings>
#include <QString>
#include <span>

#include "analyzer/SettingTable.h"
#include "generator/Generator.h"

namespace analyzer {

struct GeneratorPanelSettings {
    GeneratorPanelSettings();

    int signal;               // into GeneratorKinds()
    double frequency;         // Hz; a sweep's start
    double sweepEnd;          // Hz
    double sweepSeconds;
    double levelDb;           // dBFS
    int channels;             // gen::Channels
    double dutyPercent;
    bool bandLimited;
    int cyclesOn, cyclesOff;  // a burst's
    bool hann;                // a burst's on-part shaped by a Hann window
    QString tones;            // a multitone's, "Hz@dBFS;..."
    bool dither;

    // A key missing from the store, one that does not read as its kind and
    // one out of its range (or not among its choices) keep the default.
    void Load(QSettings& s);
    void Save(QSettings& s) const;
    // The generator's settings; tones that do not read leave the list empty
    // (the generator then says why it cannot start).
    gen::Settings ToGenerator() const;
    friend bool operator==(const GeneratorPanelSettings&, const GeneratorPanelSettings&) = default;
};

// The signals the window offers, in its list's order.
std::span<const gen::Kind> GeneratorKinds();

using GeneratorRow = TableRow<GeneratorPanelSettings>;
std::span<const GeneratorRow> GeneratorSettingRows();

}  // namespace analyzer
