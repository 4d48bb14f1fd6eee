/*
 * Opens an image chooser limited to the formats Qt can read and returns at once; the path reaches
 * the callback later, when the user confirms a file.
 */
#include "Sidebar/IconFilePanel.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImageReader>

namespace vorel {

void IconFilePanel::chooseIconFile(QWidget* parent, std::function<void(const QString&)> chosen)
{
    // A sheet on the asking window, opened without a loop of its own; a
    // cancelled panel calls nothing.
    auto* panel = new QFileDialog(
        parent, QCoreApplication::translate("ConnectionStore", "Choose an image for this connection."));
    panel->setObjectName(QStringLiteral("iconPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFile);
    QStringList patterns;
    // The formats depend on the image plugins present at run time, so the filter is built on each
    // call. With png and jpg it reads "Images (*.png *.jpg)".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    panel->setNameFilter(QCoreApplication::translate("ConnectionStore", "Images") + QStringLiteral(" (")
                         + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    panel->setLabelText(QFileDialog::Accept, QCoreApplication::translate("ConnectionStore", "Use Icon"));
    // The callback belongs to the panel's connection and is released when the panel deletes
    // itself.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, std::move(chosen));
    panel->open();
}

} // namespace vorel
