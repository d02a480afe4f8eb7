#pragma once
// The send fixture (tests/fixtures/envio_desatendido.cpp) in a process of its own, for tests
// that stop the program for real: started with the test's settings, read line by line, and
// killed (SIGKILL) once it says it reached the step a test waits for.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <signal.h>

class EnvioEnOtroProceso {
public:
    // `entorno`: further variables of the fixture (its pauses), each "NAME=value".
    explicit EnvioEnOtroProceso(const QStringList& args, const QStringList& entorno = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The settings the test wrote: the relay, the certificate's name.
        e.insert(QStringLiteral("AMPARO_PROGRAMA"), QCoreApplication::applicationFilePath());
        for (const QString& v : entorno)
            e.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
        m_p.setProcessEnvironment(e);
        m_p.start(QString::fromUtf8(AMPARO_SEND_EXE), args);
        m_arranco = m_p.waitForStarted();
    }
    ~EnvioEnOtroProceso() { mato(); }
    EnvioEnOtroProceso(const EnvioEnOtroProceso&) = delete;
    EnvioEnOtroProceso& operator=(const EnvioEnOtroProceso&) = delete;

    // Its arguments: a send of `codigos` by the station `estacion` of the data folder `carpeta`
    // that stops after `etapa`.
    static QStringList argumentos(const QString& estacion, const QString& carpeta,
                                  const QString& etapa, const QList<int>& codigos) {
        QStringList args{estacion, carpeta, etapa};
        for (int c : codigos)
            args << QString::number(c);
        return args;
    }

    bool arranco() const { return m_arranco; }

    // Its next line on the standard output, trimmed (empty when it ended or two minutes went
    // by first).
    QByteArray linea() {
        QDeadlineTimer plazo(120000);
        while (!m_p.canReadLine() && m_p.state() == QProcess::Running && !plazo.hasExpired())
            m_p.waitForReadyRead(500);
        return m_p.readLine().trimmed();
    }
    // Goes on from a pause.
    void sigo() { m_p.write("\n"); }
    // What it told on its error output so far.
    QByteArray errores() { return m_p.readAllStandardError(); }
    // Killed for real, and waited for; true when it was running and the kill ended it.
    bool mato() {
        if (m_p.state() == QProcess::NotRunning)
            return false;
        if (::kill(pid_t(m_p.processId()), SIGKILL) != 0)
            return false;
        return m_p.waitForFinished(30000);
    }
    // Waits for it to end by itself.
    bool termina() { return m_p.waitForFinished(120000); }

private:
    QProcess m_p;
    bool m_arranco = false;
};
