#pragma once
// Stand-ins for the desktop's programs, alone on the PATH while the object lives: "xdg-mime"
// that knows a program for .xlsx files, "xdg-open" and "soffice" that note the files they are
// given. An opener can be made to fail as xdg-open does when no program opens a file.
#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class ProgramasDelEscritorio {
public:
    ProgramasDelEscritorio(bool predeterminado, bool libreoffice) : m_path(qgetenv("PATH")) {
        if (predeterminado)
            escribo("xdg-mime", "#!/bin/sh\necho calc.desktop\n");
        if (libreoffice)
            escribo("soffice", "#!/bin/sh\necho \"$@\" >> \"${0%/*}/abiertos\"\n");
        escribo("xdg-open", "#!/bin/sh\necho \"$@\" >> \"${0%/*}/abiertos-escritorio\"\n");
        qputenv("PATH", m_dir.path().toLocal8Bit());
    }
    ~ProgramasDelEscritorio() { qputenv("PATH", m_path); }
    ProgramasDelEscritorio(const ProgramasDelEscritorio&) = delete;
    ProgramasDelEscritorio& operator=(const ProgramasDelEscritorio&) = delete;

    // The opener (xdg-open or soffice) notes the file, says why on its error output and ends
    // with the code given; 3 is xdg-open's "no program found".
    void falla(const char* programa, int codigo, const char* porque) {
        escribo(programa, QByteArray("#!/bin/sh\necho \"$@\" >> \"${0%/*}/fallidos\"\necho '") +
                              porque + "' >&2\nexit " + QByteArray::number(codigo) + "\n");
    }
    // The opener stays in the foreground, as a desktop that runs the file's program there does,
    // until the test lets it go (suelto) or a few seconds pass, and then ends with the code
    // given; what it saw is read by primerPlano.
    void enPrimerPlano(const char* programa, int codigo) {
        const QByteArray fin = "exit " + QByteArray::number(codigo) + "\n";
        escribo(programa, "#!/bin/sh\nd=\"${0%/*}\"\necho \"$@\" >> \"$d/fallidos\"\n"
                          ": > \"$d/corriendo\"\ni=0\nwhile [ $i -lt 30 ]; do\n"
                          "  if [ -e \"$d/suelto\" ]; then echo suelto > \"$d/visto\"; " +
                              fin +
                              "  fi\n  /bin/sleep 0.1\n  i=$((i + 1))\ndone\n"
                              "echo solo > \"$d/visto\"\n" +
                              fin);
    }
    // Whether an opener in the foreground is running.
    bool corriendo() const { return QFile::exists(m_dir.filePath(QStringLiteral("corriendo"))); }
    // Lets the opener in the foreground go.
    void suelto() { escribo("suelto", QByteArray()); }
    // How the opener in the foreground ended: "suelto" when the test let it go while it ran,
    // "solo" when it tired of waiting.
    QString primerPlano() const {
        const QStringList visto = lineas("visto", 1);
        return visto.isEmpty() ? QString() : visto.first();
    }
    // No xdg-open at all.
    void sinAbridor() { QFile::remove(m_dir.filePath(QStringLiteral("xdg-open"))); }

    // What soffice was given, one line per call.
    QStringList abiertos(int esperados) const { return lineas("abiertos", esperados); }
    // What xdg-open was given.
    QStringList abiertosEscritorio(int esperados = 0) const {
        return lineas("abiertos-escritorio", esperados);
    }
    // What a failing opener was given.
    QStringList fallidos() const { return lineas("fallidos", 0); }

private:
    // The openers may run detached: waits for as many lines as expected.
    QStringList lineas(const char* archivo, int esperados) const {
        QStringList out;
        for (int i = 0; i < 100; ++i) {
            QFile f(m_dir.filePath(QLatin1String(archivo)));
            if (f.open(QIODevice::ReadOnly))
                out = QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
            if (out.size() >= esperados)
                break;
            QTest::qWait(50);
        }
        return out;
    }
    void escribo(const char* nombre, const QByteArray& texto) {
        QFile f(m_dir.filePath(QLatin1String(nombre)));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(texto);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QTemporaryDir m_dir;
    QByteArray m_path;
};
