// The shell's resources as data: command ids, the document template string,
// the string table (status-bar prompts and tool tips), the menu, the tool bar
// and the accelerator table of the main frame (resource 128).
#pragma once

#include <QKeySequence>
#include <QString>
#include <vector>

// Command ids of the shell's menu, tool bar and keys.
namespace cmd {
constexpr int FileNew = 57600, FileOpen = 57601, FileSave = 57603, FilePrintSetup = 57606,
              FilePrint = 57607, FilePrintDirect = 57608, FilePrintPreview = 57609,
              EditCopy = 57634, EditCut = 57635, EditPaste = 57637, EditUndo = 57643,
              AppAbout = 57664, AppExit = 57665, NextPane = 57680, PrevPane = 57681,
              ViewToolBar = 59392, ViewStatusBar = 59393,
              HelpRequirement = 32771, HelpHowToInput = 32772;
// The Sound menu: where the input comes from and the monitor goes to, and
// which of the sound server's devices the card sides use.
constexpr int SoundInputFile = 32800, SoundMonitorFile = 32801, SoundCard = 32802,
              SoundDevices = 32803, SoundInputCard = 32804, SoundMonitorCard = 32805;
// View > Analyzer: the analyzer window beside the form.
constexpr int ViewAnalyzer = 32810;
// View > Generator: the signal generator's window.
constexpr int ViewGenerator = 32811;
// Measure > Response: the response measurement's window.
constexpr int MeasureResponse = 32812;
// File > Export: the panes as a picture, the shown block and the spectrum as
// data.
constexpr int ExportPanesPng = 32820, ExportPanesSvg = 32821, ExportBlockCsv = 32822,
              ExportBlockWav = 32823, ExportSpectrumCsv = 32824;
}  // namespace cmd

namespace res {

constexpr int kMainFrame = 128;  // menu, tool bar, keys, icon and template string

// The document template's seven fields, in order: window title, document
// name, new-file name, filter name, filter extension, type id, type name.
enum class DocField { WindowTitle, DocName, FileNewName, FilterName, FilterExt, TypeId, TypeName };
QString TemplateString();
QString TemplateField(DocField field);

QString AppTitle();   // "Vantor": also the settings' application name
QString IdleText();   // the status bar's message pane when nothing else is shown

// "prompt\ntool tip" of a command, empty when the command has none.
QString CommandString(int id);
QString CommandPrompt(int id);   // the part before "\n"
QString CommandToolTip(int id);  // the part after "\n"

struct MenuItem {
    QString text;
    int id;  // kSeparator: a separator line; ignored for a submenu
    std::vector<MenuItem> submenu = {};  // not empty: the item opens these
};
struct MenuPopup {
    QString text;
    std::vector<MenuItem> items;
};
const std::vector<MenuPopup>& MainMenu();

// Tool-bar buttons left to right; kSeparator marks a gap.
constexpr int kSeparator = 0;
const std::vector<int>& ToolBarButtons();
constexpr int kToolBarImageWidth = 16, kToolBarImageHeight = 15;

struct Accelerator {
    QKeySequence key;
    int id;
};
const std::vector<Accelerator>& Accelerators();

// The status bar's indicator panes after the message pane, left to right.
const std::vector<QString>& IndicatorTexts();

}  // namespace res
