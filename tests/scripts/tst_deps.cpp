// scripts/deps on a machine still missing packages, with stand-ins for apt-get, dpkg-query
// and sudo first on the PATH, in a folder of each test's own: nothing outside it is shared with
// another copy of the test or anyone else.
#include "CuentaOrdinaria.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Two of the packages that scripts/deps asks for, missing until the stand-in apt installs them.
const QByteArray kMissing = "sqlite3\nxauth\n";

class Apt {
public:
    Apt() {
        QVERIFY(m_dir.isValid());
        write("missing", kMissing);
        write("installed", {});
        write("calls", {});
        write("lists.lock", {});
        write("frontend.lock", {});
        write("go", {});
        // As apt does: `update` takes the package lists' lock and never waits for it; `install`
        // takes the package manager's lock and waits for it as long as DPkg::Lock::Timeout says.
        // Either answers a busy lock at once with "Could not get lock", exit code 100. Once it
        // holds its lock, it goes on only when "go" is there.
        write("apt-get",
              "#!/bin/sh\n"
              "d=${0%/*}; espera=-n; cerrojo=$d/frontend.lock\n"
              "if [ \"$1\" = -o ]; then\n"
              "  case $2 in DPkg::Lock::Timeout=*) espera=\"-w ${2#*=}\";; esac\n"
              "  shift 2\n"
              "fi\n"
              "[ \"$1\" = update ] && { cerrojo=$d/lists.lock; espera=-n; }\n"
              "exec 9<\"$cerrojo\"\n"
              "if ! flock $espera 9; then\n"
              "  echo \"E: Could not get lock $cerrojo. It is held by process 1 (apt-get)\" >&2\n"
              "  exit 100\n"
              "fi\n"
              "echo \"$*\" >> \"$d/calls\"\n"
              "i=0\n"
              "while [ ! -e \"$d/go\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
              "if [ \"$1\" = install ]; then\n"
              "  shift\n"
              "  for p; do case $p in -*) ;; *) grep -qx \"$p\" \"$d/installed\" || "
              "echo \"$p\" >> \"$d/installed\";; esac; done\n"
              "fi\n",
              true);
        write("dpkg-query",
              "#!/bin/sh\n"
              "for p; do :; done\n"
              "if grep -qx \"$p\" \"${0%/*}/missing\" && "
              "! grep -qx \"$p\" \"${0%/*}/installed\"; then\n"
              "  echo \"dpkg-query: no packages found matching $p\" >&2\n"
              "  exit 1\n"
              "fi\n"
              "printf 'install ok installed'\n",
              true);
        // For an account that is not root: sudo that lets it in, or asks for a password that no
        // terminal can give.
        sudoLetsIn(true);
        QVERIFY(QFile::copy(AMPARO_SOURCE_DIR "/scripts/deps", m_dir.path() + "/deps.sh"));
        QVERIFY(cuentaOrdinaria::entrego(m_dir.path()));
    }

    void sudoLetsIn(bool yes) {
        write("sudo",
              yes ? "#!/bin/sh\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n"
                  : "#!/bin/sh\necho 'sudo: a password is required' >&2\nexit 1\n",
              true);
    }

    // Every apt-get stops once it holds its lock, until letGo().
    void hold() { QVERIFY(QFile::remove(file("go"))); }
    void letGo() { write("go", {}); }

    QString file(const QString& name) const { return m_dir.path() + '/' + name; }
    QString deps() const { return file("deps.sh"); }
    QString path() const { return m_dir.path() + ':' + qEnvironmentVariable("PATH"); }
    QString ordinaryPath() const { return "PATH=" + m_dir.path() + ':' + cuentaOrdinaria::kPath; }
    QStringList calls() const { return lines("calls"); }
    QStringList installed() const { return lines("installed"); }

private:
    QStringList lines(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList{"<no " + name + " file>"};
    }
    void write(const QString& name, const QByteArray& text, bool program = false) {
        QFile f(m_dir.path() + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        f.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther |
            (program ? QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther : QFile::Permissions()));
    }
    QTemporaryDir m_dir{cuentaOrdinaria::kCarpeta};
};

// What a running script printed so far, both outputs together.
class Salida {
public:
    explicit Salida(QProcess& p) : m_p(p) {}
    bool dice(const QString& text) {
        m_said += QString::fromUtf8(m_p.readAll());
        return m_said.contains(text);
    }
    QString todo() {
        dice({});
        return m_said;
    }

private:
    QProcess& m_p;
    QString m_said;
};

const QString kEspera =
    QStringLiteral("deps.sh: another program is installing packages; waiting for it to end...\n");
const QStringList kInstalados{"sqlite3", "xauth"};

} // namespace

class TestDeps : public QObject {
    Q_OBJECT
private slots:
    void secondCopyWaitsForTheFirst();
    void waitsForAnotherProgramsInstall();
    void noRootNoSudoSaysWhatIsMissing();

private:
    static void empiezo(QProcess& p, const Apt& apt) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", apt.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(apt.deps(), {});
    }
};

// A second copy started while the first updates the package lists waits for it and says so,
// once. The packages are installed once, whichever way the second then finds them.
void TestDeps::secondCopyWaitsForTheFirst() {
    Apt apt;
    apt.hold();
    QProcess first, second;
    empiezo(first, apt);
    QTRY_COMPARE_WITH_TIMEOUT(apt.calls(), QStringList{"update -qq"}, 60000);
    empiezo(second, apt);
    Salida saidFirst(first), saidSecond(second);
    QTRY_VERIFY_WITH_TIMEOUT(saidSecond.dice(kEspera), 60000);
    apt.letGo();
    QVERIFY(first.waitForFinished(60000));
    QVERIFY(second.waitForFinished(60000));
    const QString said = saidFirst.todo() + "\n--\n" + saidSecond.todo();
    QVERIFY2(first.exitStatus() == QProcess::NormalExit && first.exitCode() == 0, qPrintable(said));
    QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0,
             qPrintable(said));
    QVERIFY2(saidFirst.todo().startsWith("Installing: sqlite3 xauth\n"), qPrintable(said));
    QVERIFY2(saidSecond.todo().startsWith(kEspera), qPrintable(said));
    QCOMPARE(saidSecond.todo().count("waiting"), 1);
    QVERIFY2(!said.contains("Could not get lock"), qPrintable(said));
    QCOMPARE(apt.installed(), kInstalados);
}

// Another program holding the package manager's lock: the script updates the lists, says it
// waits, and installs once apt, waiting on its own lock, gets it.
void TestDeps::waitsForAnotherProgramsInstall() {
    Apt apt;
    int otro =
        ::open(QFile::encodeName(apt.file("frontend.lock")).constData(), O_RDONLY | O_CLOEXEC);
    const auto suelto = qScopeGuard([&] {
        if (otro >= 0)
            ::close(otro);
    });
    QVERIFY(otro >= 0);
    QVERIFY(::flock(otro, LOCK_EX) == 0);
    QProcess p;
    empiezo(p, apt);
    Salida said(p);
    QTRY_VERIFY_WITH_TIMEOUT(said.dice(kEspera), 60000);
    QCOMPARE(apt.calls(), QStringList{"update -qq"});
    ::close(otro);
    otro = -1;
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(said.todo(), "Installing: sqlite3 xauth\n" + kEspera);
    QVERIFY(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0);
    QCOMPARE(apt.calls(), QStringList({"update -qq", "install -y -qq --no-install-recommends "
                                                     "sqlite3 xauth"}));
    QCOMPARE(apt.installed(), kInstalados);
}

// Without root and without sudo that lets it in, it names what is missing and who can install
// it, in its own words: neither sudo's nor apt's.
void TestDeps::noRootNoSudoSaysWhatIsMissing() {
    Apt apt;
    apt.sudoLetsIn(false);
    QString out;
    QCOMPARE(cuentaOrdinaria::corro({apt.deps()}, &out, {apt.ordinaryPath()}), 1);
    QCOMPARE(out, QString("deps.sh: these packages are missing: sqlite3 xauth\n"
                          "deps.sh: installing them needs root; someone with root (or sudo) must "
                          "run scripts/deps.\n"));
    QCOMPARE(apt.calls(), QStringList());
}

QTEST_MAIN(TestDeps)
#include "tst_deps.moc"
