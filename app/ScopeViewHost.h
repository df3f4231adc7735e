// The frame's central widget: the scope form inside a scroll area (the form
// is taller than the frame leaves room for, so it scrolls as a form view
// does), answering the frame's commands for it.
#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>

#include "app/ViewCommands.h"
#include "audio/WavSound.h"

class AnalyzerModel;
class CVantorView;
namespace analyzer {
class AnalyzerWindow;
}
class DuplexEngine;
class SoundLayer;

class ScopeViewHost : public QScrollArea, public ViewCommands {
    Q_OBJECT
public:
    // `engine`: the duplex engine the program made for the form.
    explicit ScopeViewHost(std::shared_ptr<DuplexEngine> engine, QWidget* parent = nullptr);
    ~ScopeViewHost() override;

    CVantorView* View() const { return m_view; }

    void OnInitialUpdate() override;
    void OnNewOrOpen(const QString& title) override;
    void OnFilePrint() override;
    void OnFilePrintDirect() override;
    void OnFilePrintPreview() override;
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

    // View > Analyzer: the first opening makes the window and starts feeding
    // it every block the engine moves; later ones show and raise it.
    void OnViewAnalyzer() override;
    analyzer::AnalyzerWindow* Analyzer() const { return m_analyzer.get(); }
    const SoundRoute& Route() const { return m_route; }
    // Switches to `route`; false when its layer could not be made or the
    // devices did not open on it.
    bool UseRoute(const SoundRoute& route);

    // How a WAV file is asked for (`forOutput` for the monitor file); empty
    // means cancelled. Default: a file dialog, cancelled without a display.
    using SoundFileAsker = std::function<QString(QWidget* parent, bool forOutput)>;
    void SetSoundFileAsker(SoundFileAsker asker) { m_askSoundFile = std::move(asker); }
    // Makes the sound card's layer for routes that use the card (default:
    // PulseSound).
    void SetCardFactory(std::function<std::shared_ptr<SoundLayer>()> factory) {
        m_cardFactory = std::move(factory);
    }

private:
    // Shrinks the frame so the form fits without empty space around it; the
    // frame never grows.
    void FitFrame();
    // Check marks of the Sound menu after a switch; the commands go away
    // when acquisition starts.
    void UpdateSoundMenu();
    void DisableSoundMenu();

    CVantorView* m_view;
    SoundRoute m_route;
    SoundFileAsker m_askSoundFile;
    std::function<std::shared_ptr<SoundLayer>()> m_cardFactory;
    std::unique_ptr<AnalyzerModel> m_analyzerModel;
    std::unique_ptr<analyzer::AnalyzerWindow> m_analyzer;
};
