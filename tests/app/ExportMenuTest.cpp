// File > Export in the window: each command asks for a file with its own
// filter and name, through the modal runner, and writes what the form
// shows; cancelling writes nothing, failures are told.
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FormApp.h"
#include "app/MainFrame.h"
#include "app/ScopeExport.h"
#include "app/ScopeViewHost.h"
#include "app/ShellUi.h"
#include "app/VantorApp.h"
#include "audio/Engine.h"
#include "audio/VirtualSound.h"
#include "platform/ModalRunner.h"
#include "resources/ShellResources.h"
#include "scope/VantorView.h"
#include "../audio/SoundFiles.h"
#include "../frequency/QStringPrinter.h"

namespace {

// What a file dialog offered.
struct Asked {
    QString title;
    QStringList filters;
    QString proposed;  // the file name it proposed
    QString folder;
};

class ExportMenu : public FormAppTest {
protected:
    void SetUp() override {
        FormAppTest::SetUp();
        ASSERT_TRUE(files.isValid());
        // Every file dialog: note what it offered, then answer with the next
        // answer (none: cancel).
        previousRunner = SetModalRunner([this](QDialog& d) {
            auto* dialog = qobject_cast<QFileDialog*>(&d);
            if (!dialog) return int(QDialog::Rejected);
            asked.push_back({dialog->windowTitle(), dialog->nameFilters(),
                             QFileInfo(dialog->selectedFiles().value(0)).fileName(), dialog->directory().path()});
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            if (answers.empty()) return int(QDialog::Rejected);
            dialog->selectFile(answers.front());
            answers.pop_front();
            return int(QDialog::Accepted);
        });
        ASSERT_NO_FATAL_FAILURE(StartProgram(VirtualCardEngine(), [this](ScopeViewHost& h) {
            h.SetCardFactory([] { return std::make_shared<VirtualSound>(); });
            h.SetSoundFileAsker([this](QWidget*, bool) { return Path("in.wav"); });
        }));
        // Something to show: a stereo block in the arrays.
        view->Model().m_signal.m_stereo = 1;
        for (int k = 0; k < ScopeState::kSampleCount; ++k) {
            view->Model().m_left[k] = k % 50;
            view->Model().m_right[k] = -(k % 30);
        }
        for (int k = 0; k < 256; ++k) view->Model().m_spectrum[k] = k;
    }
    QString Path(const char* name) const { return files.filePath(QString::fromLatin1(name)); }
    QStringList Files() const {
        return QDir(files.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void Export(int id) { app->MainFrame()->Command(id)->trigger(); }

    QTemporaryDir files;
    std::deque<QString> answers;
    std::vector<Asked> asked;
};

}  // namespace

// The five commands sit in File > Export, below the classic items.
TEST_F(ExportMenu, TheExportSubmenuFollowsTheClassicItems) {
    QMenu* file = app->MainFrame()->menuBar()->actions().value(0)->menu();
    ASSERT_NE(file, nullptr);
    const QList<QAction*> items = file->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[3]->isSeparator());
    EXPECT_EQ(items[4]->text(), QStringLiteral("Export(&E)"));
    ASSERT_NE(items[4]->menu(), nullptr);
    std::vector<int> ids;
    for (QAction* a : items[4]->menu()->actions()) {
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
        if (!a->isSeparator()) {
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        }
    }
    EXPECT_EQ(ids, (std::vector<int>{cmd::ExportPanesPng, cmd::ExportPanesSvg, 0, cmd::ExportBlockCsv,
                                     cmd::ExportBlockWav, 0, cmd::ExportSpectrumCsv}));
}

// Each command asks with its own filter and name, and writes its file: the
// same bytes as the export of the form itself (the PNG the same picture).
TEST_F(ExportMenu, EachCommandWritesItsFileWhereTheUserChose) {
    struct Case {
        int id;
        const char* proposed;
        const char* filter;
        const char* answer;  // without a suffix: the type's is added
        const char* written;
        ScopeExport kind;
    };
    const Case cases[] = {
        {cmd::ExportPanesPng, "vantor-panes.png", "PNG images (*.png)", "picture", "picture.png", ScopeExport::PanesPng},
        {cmd::ExportPanesSvg, "vantor-panes.svg", "SVG drawings (*.svg)", "drawing.svg", "drawing.svg",
         ScopeExport::PanesSvg},
        {cmd::ExportBlockCsv, "vantor-block.csv", "CSV files (*.csv)", "block", "block.csv", ScopeExport::BlockCsv},
        {cmd::ExportBlockWav, "vantor-block.wav", "WAV files (*.wav)", "block.wav", "block.wav", ScopeExport::BlockWav},
        {cmd::ExportSpectrumCsv, "vantor-spectrum.csv", "CSV files (*.csv)", "spectrum.csv", "spectrum.csv",
         ScopeExport::SpectrumCsv},
    };
    QTemporaryDir reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        asked.clear();
        answers = {Path(c.answer)};
        Export(c.id);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].proposed, QString::fromLatin1(c.proposed));
        EXPECT_EQ(asked[0].filters.value(0), QString::fromLatin1(c.filter));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        const QString written = Path(c.written);
        ASSERT_TRUE(QFileInfo::exists(written));
        const QString expected = reference.filePath(QString::fromLatin1(c.written));
        QString error;
        ASSERT_TRUE(ExportScopeFile(c.kind, view->Model(), expected, &error)) << error.toStdString();
        if (c.kind == ScopeExport::PanesPng)
            EXPECT_EQ(QImage(written), QImage(expected));
        else if (c.kind == ScopeExport::PanesSvg)
            EXPECT_TRUE(Contents(written).contains("<svg"));  // its contents are checked in ScopeExportTest
        else
            EXPECT_EQ(Contents(written), Contents(expected));
    }
    // The next dialog opens where the last export went.
    asked.clear();
    Export(cmd::ExportBlockCsv);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(QDir(asked[0].folder), QDir(files.path()));
    EXPECT_EQ(Files(), (QStringList{"block.csv", "block.wav", "drawing.svg", "picture.png", "spectrum.csv"}));
}

// Cancel writes nothing; a file that cannot be written, or the sound file
// in use, is told and left as it was.
TEST_F(ExportMenu, CancelWritesNothingAndFailuresAreTold) {
    Export(cmd::ExportBlockCsv);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    ASSERT_TRUE(sndtest::WriteWav(Path("in.wav"), 22050, 1, SF_FORMAT_PCM_16, sndtest::Sine(500, 0.5, 22050, 0.2)));
    const QByteArray input = Contents(Path("in.wav"));
    app->MainFrame()->Command(cmd::SoundInputFile)->trigger();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    struct Case {
        int id;
        QString answer;
        QString message;
    };
    const Case cases[] = {
        {cmd::ExportBlockWav, Path("in.wav"),
         QStringLiteral("cannot write %1: it is the sound file in use (%1)").arg(Path("in.wav"))},
        {cmd::ExportPanesSvg, Path("none/p.svg"),
         QStringLiteral("cannot write %1: the folder %2 does not exist").arg(Path("none/p.svg"), Path("none"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        messages.clear();
        answers = {c.answer};
        Export(c.id);
        EXPECT_EQ(messages, QStringList{c.message});
    }
    EXPECT_EQ(Contents(Path("in.wav")), input);
    EXPECT_EQ(Files(), QStringList{"in.wav"});
}
