/*
 * Holds the main frame's fixed resources as code: the document template string, the title and idle
 * text, command strings, the menu tree, the tool-bar order, the key table and the indicator texts.
 * Each table is a function-local static built on the first call and returned by reference, so
 * callers may keep that reference. Lookups by command id go through CommandString; CommandPrompt
 * and CommandToolTip split its "prompt\ntool tip" text.
 */
#include "resources/ShellResources.h"

#include <QStringList>
#include <map>

namespace res {

QString TemplateString() {
    // The string has seven newline-separated fields in DocField order. The filter name and filter
    // extension are empty, which puts three "\n" in a row.
    return QStringLiteral("Ondulix\nZendra.exe\nZendra\n\n\nZendra.Document\nZendra Document");
}

QString TemplateField(DocField field) {
    // Splits the string again on every call, keeping empty parts, and picks the field by the
    // enum's position. QStringList::value returns an empty string for an index past the end, and
    // DocField::FilterExt (index 4) also yields an empty string.
    return TemplateString().split(QLatin1Char('\n')).value(static_cast<int>(field));
}

QString AppTitle() { return QStringLiteral("Vantor"); }

QString IdleText() { return QStringLiteral("ﾚﾃﾞｨ"); }

QString CommandString(int id) {
    // The map is built once, on the first call. A command missing from the map gives an empty
    // string, so its prompt and its tool tip are both empty too.
    static const std::map<int, QString> strings = {
        {cmd::FileNew, QStringLiteral("新規にﾌｧｲﾙを作成\n新規ﾌｧｲﾙ")},
        {cmd::FileOpen, QStringLiteral("既存のﾌｧｲﾙを開く\n開く")},
        {cmd::FileSave, QStringLiteral("作業中のﾌｧｲﾙを上書きして保存\n保存")},
        {cmd::FilePrintSetup, QStringLiteral("ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更\n印刷設定")},
        {cmd::FilePrint, QStringLiteral("作業中のﾌｧｲﾙを印刷\n印刷")},
        {cmd::FilePrintPreview, QStringLiteral("印刷ｲﾒｰｼﾞを表示\n印刷ﾌﾟﾚﾋﾞｭｰ")},
        {cmd::EditCopy, QStringLiteral("選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟｰ")},
        {cmd::EditCut, QStringLiteral("選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り")},
        {cmd::EditPaste, QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け")},
        {cmd::AppAbout, QStringLiteral("ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報")},
        {cmd::ViewToolBar, QStringLiteral("ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え")},
        {cmd::ViewStatusBar, QStringLiteral("ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え")},
        {cmd::ViewAnalyzer, QStringLiteral("Open the analyzer window: both channels, measurements, spectrum\nAnalyzer")},
        {cmd::ViewGenerator, QStringLiteral("Open the signal generator: tones, noise, sweeps on the output\nGenerator")},
        {cmd::MeasureResponse, QStringLiteral("Measure a device's response with a sweep: magnitude, phase, distortion, impulse\nResponse")},
        {cmd::ExportPanesPng, QStringLiteral("Save both panes as a PNG image\nExport PNG")},
        {cmd::ExportPanesSvg, QStringLiteral("Save both panes as an SVG drawing\nExport SVG")},
        {cmd::ExportBlockCsv, QStringLiteral("Save the shown block as CSV: time, left, right\nExport block CSV")},
        {cmd::ExportBlockWav, QStringLiteral("Save the shown block as a WAV file\nExport block WAV")},
        {cmd::ExportSpectrumCsv, QStringLiteral("Save the shown spectrum as CSV: frequency, amplitude\nExport spectrum CSV")},
    };
    auto it = strings.find(id);
    return it == strings.end() ? QString() : it->second;
}

// section(sep, 0, 0) keeps the text before the first newline. For a string with no newline it
// returns the whole string, while section 1 (the tool tip) comes back empty.
QString CommandPrompt(int id) { return CommandString(id).section(QLatin1Char('\n'), 0, 0); }

QString CommandToolTip(int id) { return CommandString(id).section(QLatin1Char('\n'), 1, 1); }

const std::vector<MenuPopup>& MainMenu() {
    // An item's text may have a tab; the part after it is a shortcut hint, such as Ctrl+P, which
    // matches the entry in Accelerators. The Export item carries kSeparator as its id, but its
    // non-empty submenu makes it a submenu, and a submenu's id is ignored.
    static const std::vector<MenuPopup> menu = {
        {QStringLiteral("Print(&F)"),
         {{QStringLiteral("Print(&P)...\tCtrl+P"), cmd::FilePrint},
          {QStringLiteral("Print Preview(&V)"), cmd::FilePrintPreview},
          {QStringLiteral("Printer Settings(&R)..."), cmd::FilePrintSetup},
          {QString(), kSeparator},
          {QStringLiteral("Export(&E)"), kSeparator,
           {{QStringLiteral("Panes as PNG Image(&P)..."), cmd::ExportPanesPng},
            {QStringLiteral("Panes as SVG Drawing(&S)..."), cmd::ExportPanesSvg},
            {QString(), kSeparator},
            {QStringLiteral("Shown Block as CSV(&C)..."), cmd::ExportBlockCsv},
            {QStringLiteral("Shown Block as WAV(&W)..."), cmd::ExportBlockWav},
            {QString(), kSeparator},
            {QStringLiteral("Spectrum as CSV(&F)..."), cmd::ExportSpectrumCsv}}}}},
        {QStringLiteral("View(&V)"),
         {{QStringLiteral("Tool Bar(&T)"), cmd::ViewToolBar},
          {QStringLiteral("Status Bar(&S)"), cmd::ViewStatusBar},
          {QStringLiteral("Analyzer(&A)..."), cmd::ViewAnalyzer},
          {QStringLiteral("Generator(&G)..."), cmd::ViewGenerator}}},
        {QStringLiteral("Sound(&S)"),
         {{QStringLiteral("Input from Sound Card(&N)"), cmd::SoundInputCard},
          {QStringLiteral("Input from WAV File(&I)..."), cmd::SoundInputFile},
          {QString(), kSeparator},
          {QStringLiteral("Monitor to Sound Card(&M)"), cmd::SoundMonitorCard},
          {QStringLiteral("Monitor to WAV File(&O)..."), cmd::SoundMonitorFile},
          {QString(), kSeparator},
          {QStringLiteral("Sound Card(&C)"), cmd::SoundCard},
          {QStringLiteral("Sound Devices(&D)..."), cmd::SoundDevices}}},
        {QStringLiteral("Measure(&M)"), {{QStringLiteral("Response(&R)..."), cmd::MeasureResponse}}},
        {QStringLiteral("Help(&H)"),
         {{QStringLiteral("Requirement(&R)"), cmd::HelpRequirement},
          {QStringLiteral("How to input(&I)"), cmd::HelpHowToInput},
          {QStringLiteral("Version(&A)..."), cmd::AppAbout}}},
    };
    return menu;
}

const std::vector<int>& ToolBarButtons() {
    // kSeparator (0) marks gaps between the eight command buttons. Each of these commands has an
    // image in res::ToolBarImage.
    static const std::vector<int> buttons = {
        cmd::FileNew, cmd::FileOpen, cmd::FileSave, kSeparator,
        cmd::EditCut, cmd::EditCopy, cmd::EditPaste, kSeparator,
        cmd::FilePrint, kSeparator,
        cmd::AppAbout,
    };
    return buttons;
}

const std::vector<Accelerator>& Accelerators() {
    // Cut, copy, paste and undo each have two keys: the Ctrl+letter form and an older form
    // (Shift+Delete, Ctrl+Insert, Shift+Insert, Alt+Backspace). F6 and Shift+F6 move between
    // panes.
    static const std::vector<Accelerator> keys = {
        {QKeySequence(Qt::CTRL | Qt::Key_N), cmd::FileNew},
        {QKeySequence(Qt::CTRL | Qt::Key_O), cmd::FileOpen},
        {QKeySequence(Qt::CTRL | Qt::Key_S), cmd::FileSave},
        {QKeySequence(Qt::CTRL | Qt::Key_P), cmd::FilePrint},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), cmd::EditUndo},
        {QKeySequence(Qt::CTRL | Qt::Key_X), cmd::EditCut},
        {QKeySequence(Qt::CTRL | Qt::Key_C), cmd::EditCopy},
        {QKeySequence(Qt::CTRL | Qt::Key_V), cmd::EditPaste},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), cmd::EditUndo},
        {QKeySequence(Qt::SHIFT | Qt::Key_Delete), cmd::EditCut},
        {QKeySequence(Qt::CTRL | Qt::Key_Insert), cmd::EditCopy},
        {QKeySequence(Qt::SHIFT | Qt::Key_Insert), cmd::EditPaste},
        {QKeySequence(Qt::Key_F6), cmd::NextPane},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), cmd::PrevPane},
    };
    return keys;
}

const std::vector<QString>& IndicatorTexts() {
    // The order of these four texts is the order of the panes to the right of the message pane.
    static const std::vector<QString> texts = {
        QStringLiteral("ｶﾅ"), QStringLiteral("CAP"), QStringLiteral("NUM"), QStringLiteral("SCRL")};
    return texts;
}

}  // namespace res
