// Templates of the modal dialogs: information dialogs (100, 161, 166) and the
// sound format dialogs (139, 155), and the lookup of every template by id.
#include "resources/Templates.h"

#include <cstdlib>

namespace {
using K = ControlKind;
using namespace style;
// Every template in this file names this face, followed by the number 9.
const QString kDialogFont = QStringLiteral("ＭＳ Ｐゴシック");

// Each control entry gives an id, a kind, a text, x, y, width, height and style flags. The
// picture's text "128" is the number of res::kMainFrame, whose resources include the icon.
const DialogTemplate kAbout{
    tpl::About, QStringLiteral("Zendra Version Information"), kDialogFont, 9, 235, 59,
    {
        {kStaticId, K::Picture, QStringLiteral("128"), 11, 17, 20, 20, 0},
        {kStaticId, K::Label, QStringLiteral("Zendra.exe Version 1.3"), 40, 8, 119, 8, 0},
        {kStaticId, K::Label, QStringLiteral("Copyright (C) 2026 Tessaryn"), 40, 23, 127, 8, 0},
        {kIdOk, K::DefaultPushButton, QStringLiteral("OK"), 178, 7, 50, 14, Group | TabStop},
        {kStaticId, K::Label, QStringLiteral("https://github.com/tessaryn/vantor"), 39, 37, 127, 8, 0},
    }};

// The three numbered lines are stacked labels 146 wide; their heights of 26, 22 and 27 leave room
// for the text to wrap.
const DialogTemplate kRequirement{
    tpl::Requirement, QStringLiteral("System Requirement"), kDialogFont, 9, 182, 135,
    {
        {kIdOk, K::DefaultPushButton, QStringLiteral("OK"), 66, 103, 50, 14, TabStop},
        {kStaticId, K::Label,
         QStringLiteral("1) Sound card needs to be full-duplex type, which accepts recording and "
                        "playing concurrently. "),
         17, 17, 146, 26, 0},
        {kStaticId, K::Label,
         QStringLiteral("2) Microphone and speakers are connected to the card."), 17, 47, 146, 22,
         0},
        // The program reaches the card through the PulseAudio client library,
        // so a PipeWire (with its PulseAudio service) or PulseAudio server
        // must run; plain ALSA alone is not enough.
        {kStaticId, K::Label,
         QStringLiteral("3) A PipeWire or PulseAudio sound server needs to be running. "
                        "Get it at https://pipewire.org/"),
         17, 73, 146, 27, 0},
    }};

const DialogTemplate kHowToInput{
    tpl::HowToInput, QStringLiteral("How to input signal"), kDialogFont, 9, 187, 75,
    {
        {kIdOk, K::DefaultPushButton, QStringLiteral("OK"), 130, 7, 50, 14, TabStop},
        {kStaticId, K::Label, QStringLiteral("How to input signal. "), 18, 13, 100, 12, 0},
        {kStaticId, K::Label,
         QStringLiteral("The signal needs to be injected via microphone of your PC's sound card. "),
         18, 35, 140, 25, 0},
    }};

// Each run of radios begins with a control flagged Group | TabStop, and the radios after it with
// no flag join that run. 1013 to 1015 choose the rate, 1009 and 1010 the channels, and 1011 and
// 1012 the bits. The three group boxes come last and only frame the runs.
const DialogTemplate kSoundFormat{
    tpl::SoundFormat, QStringLiteral("Sound Format"), kDialogFont, 9, 187, 140,
    {
        {kIdOk, K::DefaultPushButton, QStringLiteral("OK"), 31, 84, 50, 18, TabStop},
        {1013, K::Radio, QStringLiteral("11025 Hz"), 34, 23, 46, 12, Group | TabStop},
        {1014, K::Radio, QStringLiteral("22050 Hz"), 34, 38, 46, 11, 0},
        {1015, K::Radio, QStringLiteral("44100 Hz"), 34, 52, 57, 12, 0},
        {1009, K::Radio, QStringLiteral("Mono"), 122, 25, 40, 12, Group | TabStop},
        {1010, K::Radio, QStringLiteral("Stereo"), 122, 40, 41, 12, 0},
        {1011, K::Radio, QStringLiteral("8 bits"), 126, 76, 45, 13, Group | TabStop},
        {1012, K::Radio, QStringLiteral("16 bits"), 126, 90, 45, 13, 0},
        {kStaticId, K::GroupBox, QStringLiteral("Sampling Frequency"), 18, 11, 82, 58, 0},
        {kStaticId, K::GroupBox, QStringLiteral("Channel"), 114, 11, 52, 47, 0},
        {kStaticId, K::GroupBox, QStringLiteral("Bits"), 111, 66, 63, 41, 0},
    }};

// The three read-only edits reuse 1009, 1010 and 1011, the numbers the Sound Format dialog gives
// to its Mono, Stereo and 8 bits radios. Here, by the labels beside them, 1009 holds the sampling
// frequency, 1010 the bits and 1011 the channel count.
const DialogTemplate kFormatLocked{
    tpl::FormatLocked, QStringLiteral("Warning!!"), kDialogFont, 9, 155, 139,
    {
        {kIdOk, K::DefaultPushButton, QStringLiteral("OK"), 53, 115, 50, 14, TabStop},
        {kStaticId, K::Label, QStringLiteral("Sampling Freq ="), 31, 20, 59, 11, 0},
        {1009, K::Edit, QString(), 93, 18, 31, 12, ReadOnly | Border | TabStop},
        {kStaticId, K::Label, QStringLiteral("Bits ="), 59, 39, 27, 12, 0},
        {1010, K::Edit, QString(), 93, 37, 31, 12, ReadOnly | Border | TabStop},
        {kStaticId, K::Label, QStringLiteral("Channel ="), 51, 57, 39, 12, 0},
        {1011, K::Edit, QString(), 93, 57, 31, 12, ReadOnly | Border | TabStop},
        {kStaticId, K::Label, QStringLiteral("You can't change the format"), 33, 82, 106, 11, 0},
        {kStaticId, K::Label, QStringLiteral("while recording!!"), 41, 95, 85, 11, 0},
    }};
}  // namespace

// Declared outside the anonymous namespace, so it names the object defined in
// ScopeFormTemplate.cpp rather than a new local one.
extern const DialogTemplate kScopeFormTemplate;  // ScopeFormTemplate.cpp

// Searches the six templates in a fixed order and returns the first with a matching id; e.g. 155
// gives &kFormatLocked. An id not in the list gives nullptr.
const DialogTemplate* FindTemplate(int id) {
    for (const DialogTemplate* t :
         {&kAbout, &kScopeFormTemplate, &kSoundFormat, &kFormatLocked, &kRequirement, &kHowToInput})
        if (t->id == id) return t;
    return nullptr;
}

const DialogTemplate& Template(int id) {
    const DialogTemplate* t = FindTemplate(id);
    // std::abort stops the program, so no reference is ever made from a null pointer.
    if (!t) std::abort();  // a programming error: every id used is one of tpl::
    return *t;
}
