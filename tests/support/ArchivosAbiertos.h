#pragma once
// Stands in for the desktop's programs: every file that the program asks the desktop to open
// is noted instead of shown.
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

class ArchivosAbiertos : public QObject {
    Q_OBJECT
public:
    ArchivosAbiertos() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "abrir"); }
    ~ArchivosAbiertos() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QStringList archivos;

public slots:
    void abrir(const QUrl& url) { archivos << url.toLocalFile(); }
};
