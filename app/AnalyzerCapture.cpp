// The analyzer window's capture files (File > Save Capture..., Open
// Capture...): analyzer/CaptureFile.h does the work; an opened capture is
// shown paused, its settings in the controls and its values in the table.
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "analyzer/CaptureFile.h"
#include "app/AnalyzerWindow.h"
#include "app/ShellUi.h"
#include "app/MeasurementTable.h"

namespace analyzer {

namespace {

const QString kCaptureFilter = QStringLiteral("Vantor captures (*.vcap);;All files (*)");

}  // namespace

bool AnalyzerWindow::SaveCapture(const QString& path, QString* error) {
    return analyzer::SaveCapture(m_control, path, error);
}

bool AnalyzerWindow::OpenCapture(const QString& path, QString* error) {
    if (!analyzer::OpenCapture(m_control, path, error)) return false;
    SetPaused(true);
    Refresh();
    // The table is not refreshed while paused: it shows the capture now.
    for (int c = 0; c < 2; ++c) m_table->ShowColumn(c, m_control.MeasurementColumn(c));
    m_table->ShowMath(m_control.MathName());
    if (!m_control.MathName().isEmpty()) m_table->ShowColumn(MeasurementTable::kMathColumn, m_control.MathMeasurementColumn());
    emit settingsApplied();
    return true;
}

void AnalyzerWindow::BuildCaptureMenu(QMenu* file) {
    QAction* open = file->addAction(QStringLiteral("&Open Capture..."), this, [this] {
        if (!QtShellUi::HasDisplay()) return;  // nobody to answer the dialog
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open Capture"), QString(), kCaptureFilter);
        QString error;
        if (!path.isEmpty() && !OpenCapture(path, &error)) QMessageBox::warning(this, windowTitle(), error);
    });
    open->setToolTip(QStringLiteral("Show a saved capture as a paused acquisition; Run goes back to the input"));
    QAction* save = file->addAction(QStringLiteral("Save &Capture..."), this, [this] {
        if (!QtShellUi::HasDisplay()) return;
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Capture"),
                                                          QStringLiteral("capture.vcap"), kCaptureFilter);
        QString error;
        if (!path.isEmpty() && !SaveCapture(path, &error)) QMessageBox::warning(this, windowTitle(), error);
    });
    save->setToolTip(QStringLiteral("Save the held history of both channels with the settings and references"));
    file->addSeparator();
}

}  // namespace analyzer
