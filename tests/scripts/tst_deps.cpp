// scripts/deps on a machine still missing packages, with stand-ins for apt-get, dpkg-query
// and sudo first on the PATH: apt-get fails at once, as apt does, while another apt-get runs.
#include "CuentaOrdinaria.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        write("apt.lock", {});
        // Real apt answers a busy lock at once: "Could not get lock", exit code 100.
        write("apt-get",
              "#!/bin/sh\n"
              "exec 9<\"${0%/*}/apt.lock\"\n"
              "if ! flock -n 9; then\n"
              "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held "
              "by process 1 (apt-get)' >&2\n"
              "  exit 100\n"
              "fi\n"
              "echo \"$*\" >> \"${0%/*}/calls\"\n"
              "sleep 2\n"
              "if [ \"$1\" = install ]; then\n"
              "  shift\n"
              "  for p; do case $p in -*) ;; *) echo \"$p\" >> \"${0%/*}/installed\";; "
              "esac; done\n"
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

    QString deps() const { return m_dir.path() + "/deps.sh"; }
    QString path() const { return m_dir.path() + ':' + qEnvironmentVariable("PATH"); }
    QString ordinaryPath() const { return "PATH=" + m_dir.path() + ':' + cuentaOrdinaria::kPath; }
    QStringList calls() const {
        QFile f(m_dir.path() + "/calls");
        return f.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList{"<no calls file>"};
    }

private:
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

} // namespace

class TestDeps : public QObject {
    Q_OBJECT
private slots:
    void twoAtOnceInstallOnce();
    void noRootNoSudoSaysWhatIsMissing();
};

// The second waits for the first, says so, and then finds nothing missing; apt runs once.
void TestDeps::twoAtOnceInstallOnce() {
    Apt apt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", apt.path());
    QProcess first, second;
    for (QProcess* p : {&first, &second}) {
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(apt.deps(), {});
    }
    QString said;
    for (QProcess* p : {&first, &second}) {
        QVERIFY(p->waitForFinished(60000));
        const QString out = QString::fromUtf8(p->readAll());
        said += out;
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(out));
    }
    QCOMPARE(apt.calls(),
             QStringList({"update -qq", "install -y -qq --no-install-recommends sqlite3 xauth"}));
    QCOMPARE(said.count("Installing: sqlite3 xauth"), 1);
    QCOMPARE(said.count("another deps.sh is installing packages; waiting for it to end..."), 1);
    QCOMPARE(said.count("deps.sh: nothing is missing now."), 1);
    QVERIFY2(!said.contains("Could not get lock"), qPrintable(said));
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
