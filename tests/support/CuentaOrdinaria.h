#pragma once
// Runs a command as an ordinary account runs it: not root (for root, a made-up account with
// no home and no groups), with an ordinary PATH (no sbin folder) and the extra variables given,
// nothing else of this environment.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace cuentaOrdinaria {

// The made-up account that root runs the command as.
constexpr int kId = 65534;
inline const QString kPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");

// The template of a temporary folder that the account can reach (this process's own temporary
// folder lies inside a private one).
inline const QString kCarpeta = QStringLiteral("/tmp/amparo-cuenta-XXXXXX");

// Gives a folder made here to that account (nothing to do when this is not root).
inline bool entrego(const QString& folder) {
    return geteuid() != 0 || chown(QFile::encodeName(folder).constData(), kId, kId) == 0;
}

// The command line; `variables` are "NAME=value", PATH among them to set another one.
inline QStringList linea(const QStringList& command, const QStringList& variables = {}) {
    QStringList line;
    if (geteuid() == 0)
        line << "setpriv" << QString("--reuid=%1").arg(kId) << QString("--regid=%1").arg(kId)
             << "--clear-groups";
    line << "env"
         << "-i"
         << "PATH=" + kPath << variables << command;
    return line;
}

// Starts the command without waiting for it; what it prints, both outputs, is read together.
inline void empiezo(QProcess& p, const QStringList& command, const QStringList& variables = {}) {
    const QStringList line = linea(command, variables);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(line.first(), line.mid(1));
}

// Waits for the command; its exit code (-1 when it did not run or end), and what it printed.
inline int termino(QProcess& p, QString* out) {
    if (!p.waitForStarted() || !p.waitForFinished(180000))
        return -1;
    *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline int corro(const QStringList& command, QString* out, const QStringList& variables = {}) {
    QProcess p;
    empiezo(p, command, variables);
    return termino(p, out);
}

} // namespace cuentaOrdinaria
