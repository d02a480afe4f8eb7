#include "AperturaDeArchivos.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// How long an opener is given to fail before the file counts as shown: an opener that finds
// no program ends well within it; one that runs the program until the file is closed does not.
constexpr int kEsperaApertura = 5000;

QString abro_con(const QString& programa, const TArchivoParaAbrir& a) {
    // Detached, so that the file's program outlives this one; the shell around it notes how
    // the opener ended. An opener that finds nothing to open the file with ends at once with a
    // failure, one that shows it ends well or keeps running while the file is shown.
    QTemporaryDir carpeta;
    if (!carpeta.isValid())
        return QStringLiteral("no se pudo crear una carpeta temporal: ") + carpeta.errorString();
    const QString estado = carpeta.filePath(QStringLiteral("estado"));
    QProcess p;
    p.setProgram(QStringLiteral("/bin/sh"));
    p.setArguments({QStringLiteral("-c"),
                    QStringLiteral("\"$1\" \"$2\" </dev/null >/dev/null 2>&1; echo $? >\"$3\""),
                    QStringLiteral("sh"), programa, a.archivo, estado});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    if (!p.startDetached())
        return QStringLiteral("no se pudo ejecutar ") + programa;
    const QString nombre = QFileInfo(programa).fileName();
    const QString abrir = a.femenino ? QStringLiteral("abrirla") : QStringLiteral("abrirlo");
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < kEsperaApertura) {
        QFile f(estado);
        bool leido = false;
        const int codigo = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt(&leido) : 0;
        if (leido) {
            if (codigo == 0)
                return QString();
            if (codigo == 126 || codigo == 127)
                return QStringLiteral("no se pudo ejecutar ") + programa;
            const QString fin =
                QStringLiteral("%1 terminó con el código %2").arg(nombre).arg(codigo);
            // xdg-open's own codes: 3, no program for the file's type; 4, that program failed.
            if (nombre == QLatin1String("xdg-open") && codigo == 3)
                return QStringLiteral("no hay ningún programa instalado para abrir archivos %1 "
                                      "(%2)")
                    .arg(a.extension, fin);
            if (nombre == QLatin1String("xdg-open") && codigo == 4)
                return QStringLiteral("el programa del escritorio para archivos %1 no pudo %2 "
                                      "(%3)")
                    .arg(a.extension, abrir, fin);
            return QStringLiteral("el programa no pudo %1 (%2)").arg(abrir, fin);
        }
        QThread::msleep(20);
    }
    return QString();
}

} // namespace

QString abro_archivo(const TArchivoParaAbrir& a, const QString& programa) {
    const QString abridor =
        programa.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : programa;
    if (abridor.isEmpty())
        return QStringLiteral("no se encontró el programa xdg-open, que abre cada archivo con el "
                              "programa del escritorio");
    return abro_con(abridor, a);
}
