// The analyzer window's picture (File > Export Picture..., Print...,
// --export-analyzer): the scope and the spectrum as the views last drew
// them, one above the other, through our drawing surface on a QImage (PNG),
// Qt SVG's generator (SVG) or a PDF writer and the printer, so lines and
// texts stay vector in the last three. Files are written through an
// OutputFile: complete or not at all, never over what it did not create.
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSvgGenerator>

#include "app/AnalyzerWindow.h"
#include "app/ShellUi.h"
#include "platform/OutputFile.h"
#include "platform/QPainterSurface.h"

namespace analyzer {

namespace {

constexpr int kDefaultWidth = 1000, kDefaultHeight = 400;  // a view never drawn

}  // namespace

std::optional<AnalyzerWindow::PictureFormat> AnalyzerWindow::PictureFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return PictureFormat::Png;
    if (suffix == QLatin1String("svg")) return PictureFormat::Svg;
    if (suffix == QLatin1String("pdf")) return PictureFormat::Pdf;
    return std::nullopt;
}

QSize AnalyzerWindow::PictureSize() {
    // The plots as last drawn; one never drawn is filled at a default size.
    if (m_scopePlot.width <= 0) {
        m_control.FillScopePlot(m_scopePlot, kDefaultWidth, kDefaultHeight, 1.0);
        m_scopeView->Invalidate();
    }
    if (m_spectrumPlot.width <= 0) {
        m_control.FillSpectrumPlot(m_spectrumPlot, kDefaultWidth, kDefaultHeight, 1.0, std::nullopt);
        m_spectrumView->Invalidate();
    }
    int width = 0, height = 0;
    if (Settings().showScope) {
        width = std::max(width, m_scopePlot.width);
        height += m_scopePlot.height;
    }
    if (Settings().showSpectrum) {
        width = std::max(width, m_spectrumPlot.width);
        height += m_spectrumPlot.height;
    }
    return {width, height};
}

void AnalyzerWindow::PaintPicture(QPainter& painter) {
    int y = 0;
    // Each view drawn below the one before, through our own surface.
    auto place = [&](int height, const auto& draw) {
        painter.save();
        painter.translate(0, y);
        {
            QPainterSurface dc(painter);
            draw(dc);
        }
        painter.restore();
        y += height;
    };
    if (Settings().showScope)
        place(m_scopePlot.height, [this](QPainterSurface& dc) { DrawScopePlot(dc, m_scopePlot); });
    if (Settings().showSpectrum)
        place(m_spectrumPlot.height, [this](QPainterSurface& dc) { DrawSpectrumPlot(dc, m_spectrumPlot); });
}

bool AnalyzerWindow::WritePicture(PictureFormat format, QIODevice& device, QString* why) {
    const QSize size = PictureSize();
    if (size.isEmpty()) {
        *why = QStringLiteral("neither the scope nor the spectrum is shown");
        return false;
    }
    QPainter painter;
    switch (format) {
    case PictureFormat::Png: {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        if (!painter.begin(&image)) break;
        PaintPicture(painter);
        painter.end();
        if (image.save(&device, "PNG")) return true;
        *why = QStringLiteral("the image could not be written");
        return false;
    }
    case PictureFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&device);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(96);
        generator.setTitle(QStringLiteral("Vantor: analyzer"));
        if (!painter.begin(&generator)) break;
        PaintPicture(painter);
        return painter.end();
    }
    case PictureFormat::Pdf: {
        // One page the picture's size, one device unit a picture pixel.
        QPdfWriter writer(&device);
        writer.setTitle(QStringLiteral("Vantor: analyzer"));
        writer.setCreator(QStringLiteral("Vantor"));
        writer.setResolution(96);
        writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!painter.begin(&writer)) break;
        PaintPicture(painter);
        return painter.end();
    }
    }
    *why = QStringLiteral("the picture could not be started");
    return false;
}

bool AnalyzerWindow::ExportPicture(const QString& path, QString* error) {
    const std::optional<PictureFormat> format = PictureFormatOf(path);
    if (!format) {
        *error = QStringLiteral("cannot write %1: the name must end in .png, .svg or .pdf").arg(path);
        return false;
    }
    OutputFile file(path);
    if (!file.Open(error)) return false;
    QString why;
    if (!WritePicture(*format, *file.Device(), &why)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return false;
    }
    return file.Commit(error);
}

bool AnalyzerWindow::PrintPicture(QPrinter& printer) {
    const QSize size = PictureSize();
    QPainter painter;
    if (size.isEmpty() || !painter.begin(&printer)) return false;
    // As large as the page takes, the proportions kept.
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const double scale = std::min(page.width() / size.width(), page.height() / size.height());
    painter.scale(scale, scale);
    PaintPicture(painter);
    return painter.end();
}

void AnalyzerWindow::BuildPictureMenu(QMenu* file) {
    QAction* picture = file->addAction(QStringLiteral("Export &Picture..."), this, [this] {
        const QString path = m_askFile(this, QStringLiteral("analyzer.png"));
        QString error;
        if (!path.isEmpty() && !ExportPicture(path, &error)) QMessageBox::warning(this, windowTitle(), error);
    });
    picture->setToolTip(QStringLiteral("The scope and the spectrum as shown, as PNG, SVG or PDF"));
    QAction* print = file->addAction(QStringLiteral("P&rint..."), this, [this] {
        // Without a display nobody can answer the dialog: cancelled.
        if (!QtShellUi::HasDisplay()) return;
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
        if (!PrintPicture(printer))
            QMessageBox::warning(this, windowTitle(), QStringLiteral("The print job could not be started."));
    });
    print->setToolTip(QStringLiteral("The scope and the spectrum as shown, on one page"));
    file->addSeparator();
}

}  // namespace analyzer
