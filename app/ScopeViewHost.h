// The frame's central widget: the scope form inside a scroll area (the form
// is taller than the frame leaves room for, so it scrolls as a form view
// does), answering the frame's commands for it.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <functional>
#include <memory>

#include "app/ViewCommands.h"
#include "audio/SoundDevices.h"
#include "audio/WavSound.h"

class AnalyzerFormatLink;
class AnalyzerModel;
class CVantorView;
class GeneratorPanel;
class ResponseWindow;
struct ResponseCardAccess;
class QLabel;
namespace analyzer {
class AnalyzerWindow;
}
class DuplexEngine;
class SoundLayer;

// The status bar's sound pane: its text is "In: ... | Out: ...". Where the
// bar leaves it less room than that, each side loses the middle of its name
// (the tool tip has the whole), so both sides stay readable.
class SoundPaneLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

class ScopeViewHost : public QScrollArea, public ViewCommands {
    Q_OBJECT
public:
    // `engine`: the duplex engine the program made for the form.
    explicit ScopeViewHost(std::shared_ptr<DuplexEngine> engine, QWidget* parent = nullptr);
    ~ScopeViewHost() override;

    CVantorView* View() const { return m_view; }

    void OnInitialUpdate() override;
    void OnNewOrOpen(const QString& title) override;
    void UsePrinting(ScopePrinting& printing) override;
    void OnFilePrint() override;
    void OnFilePrintDirect() override;
    void OnFilePrintPreview() override;
    // File > Export: the file dialog (RunModal; the type's name filter and
    // default name, in the folder of the last export), then the file
    // written all or nothing (ScopeExport.h). A failure is told in a message
    // box; the sound files in use are refused.
    void OnFileExport(int id) override;
    bool OnFilePrintTo(const QString& printerName, QString* error) override;
    // Invalidate the form, then show the System Requirement / How to input
    // signal dialog modally (RunModal).
    void OnHelpRequirement() override;
    void OnHelpHowToInput() override;

    // ---- The Sound menu ----------------------------------------------------
    // Each choice builds the sound layer for the new route (MakeSoundLayer)
    // and switches the form's devices to it (CVantorView::SwitchSoundLayer).
    // While no format has been applied, the format selection follows the
    // input file (its own format, or the closest of the twelve), so Set
    // Format offers it; Set Format must still be confirmed. A file that
    // cannot be used leaves everything as it was and tells the user why.
    // Once acquisition starts the three commands are disabled for good.
    void OnSoundInputFile() override;
    void OnSoundMonitorFile() override;
    void OnSoundCard() override;
    void OnSoundInputCard() override;
    void OnSoundMonitorCard() override;

    // View > Analyzer: the first opening makes the window and starts feeding
    // it every block the engine moves; later ones show and raise it.
    void OnViewAnalyzer() override;
    analyzer::AnalyzerWindow* Analyzer() const { return m_analyzer.get(); }
    // While the analyzer window is open on the sound card, its format runs
    // (app/AnalyzerFormatLink.h). The program's window uses it; without this
    // call (scripted runs, whose --format decides) the form's format runs.
    void EnableAnalyzerFormat() { m_analyzerTakesFormat = true; }
    // View > Generator: the first opening makes the generator's window
    // (app/GeneratorPanel.h) on the form's engine; later ones raise it.
    void OnViewGenerator() override;
    GeneratorPanel* Generator() const { return m_generator.get(); }
    // Measure > Response: the response window (app/ResponseWindow.h), made on
    // first use; later ones raise it.
    void OnMeasureResponse() override;
    ResponseWindow* Response() const { return m_response.get(); }
    // What the response window needs to measure through the sound card.
    ResponseCardAccess ResponseCard();
    const SoundRoute& Route() const { return m_route; }

    // ---- The sound server's devices -----------------------------------------
    // The devices chosen for the card sides, by the server's names (empty:
    // its default), remembered in the settings ("Devices/Input",
    // "Devices/Output"). The choice applies from the next Start (or Set
    // Format while no device could be opened): a chosen device the server no
    // longer has is replaced by the default, with a one-line notice in the
    // status bar.
    struct DeviceNames {
        QString input, output;
        bool operator==(const DeviceNames&) const = default;
    };
    // The program's window uses the remembered choice; without this call
    // (scripted runs, tests of other things) the installed layer is opened
    // as it is and Start changes no device.
    void EnableDeviceChoice();
    const DeviceNames& ChosenDevices() const { return m_chosen; }
    // The devices the open card layer was made with.
    const DeviceNames& OpenedDevices() const { return m_opened; }
    void ChooseDevices(const DeviceNames& names);
    // The Sound Devices dialog (RunModal); OK chooses.
    void OnSoundDevices() override;
    // Follows the server's devices (started by the initial update).
    SoundDeviceWatcher& DeviceWatcher() const { return *m_watcher; }
    // The status bar's pane that names the devices or files in use.
    SoundPaneLabel* SoundStatusPane() const { return m_soundPane; }
    // A notice in the status bar that stays readable: it takes the sound
    // pane's room while shown, is shortened to what fits, and the whole text
    // is the status bar's tooltip meanwhile.
    void ShowNotice(const QString& text, int ms);
    // Switches to `route`; false when its layer could not be made or the
    // devices did not open on it.
    bool UseRoute(const SoundRoute& route);

    // How a WAV file is asked for (`forOutput` for the monitor file); empty
    // means cancelled. Default: a file dialog, cancelled without a display.
    using SoundFileAsker = std::function<QString(QWidget* parent, bool forOutput)>;
    void SetSoundFileAsker(SoundFileAsker asker) { m_askSoundFile = std::move(asker); }
    // Makes the sound card's layer for routes that use the card, on the
    // named devices (default: PulseSound on them).
    using CardFactory = std::function<std::shared_ptr<SoundLayer>(const DeviceNames& devices)>;
    void SetCardFactory(CardFactory factory) { m_cardFactory = std::move(factory); }
    void SetCardFactory(std::function<std::shared_ptr<SoundLayer>()> factory) {
        m_cardFactory = [factory](const DeviceNames&) { return factory(); };
    }

protected:
    // Resizes of the viewport: the scroll range follows the room.
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes the form to what the scroll area scrolls: its controls and a
    // margin below them, never the empty rest of the template.
    void FitScrollRange();
    // Shrinks the frame so the form fits without empty space around it; the
    // frame never grows.
    void FitFrame();
    // Check marks of the Sound menu after a switch; the commands go away
    // when acquisition starts.
    void UpdateSoundMenu();
    void DisableSoundMenu();
    // The layer for `route` with the card sides on `devices`.
    std::shared_ptr<SoundLayer> MakeLayer(const SoundRoute& route, const DeviceNames& devices, QString* error);
    // The devices to open: the chosen ones the server has, the default for
    // the others (with the notice when `tell`).
    DeviceNames ResolveDevices(bool tell);
    // Before the devices are opened for a Start: a new layer when the
    // devices to open differ from the open ones.
    std::shared_ptr<SoundLayer> PrepareStart();
    // When a choice made in Sound Devices now takes effect.
    QString DeviceChoiceNote() const;
    void UpdateSoundStatus();


    CVantorView* m_view;
    ScopePrinting* m_printing = nullptr;  // the application's, once handed over
    SoundRoute m_route;
    SoundFileAsker m_askSoundFile;
    CardFactory m_cardFactory;
    SoundDeviceWatcher* m_watcher;
    DeviceNames m_chosen;
    DeviceNames m_opened;
    SoundPaneLabel* m_soundPane = nullptr;
    QString m_noticeShown;  // the status bar's text while ShowNotice's notice is up
    bool m_deviceChoice = false;
    QString m_exportFolder;  // where the last export went
    std::unique_ptr<AnalyzerModel> m_analyzerModel;
    std::unique_ptr<analyzer::AnalyzerWindow> m_analyzer;
    bool m_analyzerTakesFormat = false;
    std::unique_ptr<AnalyzerFormatLink> m_analyzerFormat;  // (gone before the window)
    std::unique_ptr<GeneratorPanel> m_generator;
    std::unique_ptr<ResponseWindow> m_response;
};
