#include "AperturaDeArchivos.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

// How long an opener is given to fail before the file counts as shown: an opener that finds
// no program ends well within it; one that runs the program until the file is closed does not.
constexpr int kEsperaApertura = 5000;
// How often a running opener is looked at.
constexpr int kIntervaloApertura = 20;

// One opener at work on one file, from its start until its end is known.
class TApertura {
public:
    TApertura(const TArchivoParaAbrir& a, const QString& programa) : m_a(a), m_programa(programa) {
        m_reloj.start();
        if (m_programa.isEmpty()) {
            m_fin = QStringLiteral("no se encontró el programa xdg-open, que abre cada archivo "
                                   "con el programa del escritorio");
            return;
        }
        if (!m_carpeta.isValid()) {
            m_fin =
                QStringLiteral("no se pudo crear una carpeta temporal: ") + m_carpeta.errorString();
            return;
        }
        // Detached, so that the file's program outlives this one; the shell around it notes
        // how the opener ended. An opener that finds nothing to open the file with ends at
        // once with a failure, one that shows it ends well or keeps running while the file is
        // shown.
        m_estado = m_carpeta.filePath(QStringLiteral("estado"));
        QProcess p;
        p.setProgram(QStringLiteral("/bin/sh"));
        p.setArguments({QStringLiteral("-c"),
                        QStringLiteral("\"$1\" \"$2\" </dev/null >/dev/null 2>&1; echo $? >\"$3\""),
                        QStringLiteral("sh"), m_programa, m_a.archivo, m_estado});
        p.setStandardInputFile(QProcess::nullDevice());
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        if (!p.startDetached())
            m_fin = QStringLiteral("no se pudo ejecutar ") + m_programa;
    }

    // Nothing while the opener runs within its wait; then why the file was not opened, empty
    // when it was (or the program is still at it).
    std::optional<QString> fin() {
        if (m_fin)
            return m_fin;
        QFile f(m_estado);
        bool leido = false;
        const int codigo = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt(&leido) : 0;
        if (leido)
            m_fin = porque(codigo);
        else if (m_reloj.elapsed() >= kEsperaApertura)
            m_fin = QString();
        return m_fin;
    }

private:
    QString porque(int codigo) const {
        if (codigo == 0)
            return QString();
        if (codigo == 126 || codigo == 127)
            return QStringLiteral("no se pudo ejecutar ") + m_programa;
        const QString nombre = QFileInfo(m_programa).fileName();
        const QString abrir = m_a.femenino ? QStringLiteral("abrirla") : QStringLiteral("abrirlo");
        const QString fin = QStringLiteral("%1 terminó con el código %2").arg(nombre).arg(codigo);
        // xdg-open's own codes: 3, no program for the file's type; 4, that program failed.
        if (nombre == QLatin1String("xdg-open") && codigo == 3)
            return QStringLiteral("no hay ningún programa instalado para abrir archivos %1 (%2)")
                .arg(m_a.extension, fin);
        if (nombre == QLatin1String("xdg-open") && codigo == 4)
            return QStringLiteral("el programa del escritorio para archivos %1 no pudo %2 (%3)")
                .arg(m_a.extension, abrir, fin);
        return QStringLiteral("el programa no pudo %1 (%2)").arg(abrir, fin);
    }

    const TArchivoParaAbrir m_a;
    const QString m_programa;
    QTemporaryDir m_carpeta;
    QString m_estado;
    QElapsedTimer m_reloj;
    std::optional<QString> m_fin;
};

QString abridor(const QString& programa) {
    return programa.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open"))
                              : programa;
}

} // namespace

QString abro_archivo(const TArchivoParaAbrir& a, const QString& programa) {
    TApertura apertura(a, abridor(programa));
    std::optional<QString> fin;
    while (!(fin = apertura.fin()))
        QThread::msleep(kIntervaloApertura);
    return *fin;
}

void abro_archivo_sin_esperar(const TArchivoParaAbrir& a, QObject* contexto,
                              const std::function<void(const QString& porque)>& alTerminar,
                              const QString& programa) {
    auto apertura = std::make_shared<TApertura>(a, abridor(programa));
    auto* reloj = new QTimer(contexto);
    reloj->setInterval(kIntervaloApertura);
    QObject::connect(reloj, &QTimer::timeout, reloj, [reloj, apertura, alTerminar] {
        const std::optional<QString> fin = apertura->fin();
        if (!fin)
            return;
        // What is said may wait on the user (a box): the opener is not looked at again.
        reloj->stop();
        reloj->deleteLater();
        alTerminar(*fin);
    });
    reloj->start();
}
