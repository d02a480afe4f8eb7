// Owner-only files and folders against what another account could plant at their names.
#include "ArchivoPrivado.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link reports its own mode and not its target's; keeps the permission bits with
// setuid, setgid and sticky (07777), and gives -1 when nothing lies at the path.
int modo(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Gives a placeholder instead of failing when the file can't be opened, so a missing file simply
// compares unequal to any expected content.
QByteArray contenido(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<sin archivo>");
}

} // namespace

class TestArchivoPrivado : public QObject {
    Q_OBJECT

private slots:
    // Each of the seven cases runs once through privado::escribo and once through
    // privado::escribo_entero, 14 rows in all.
    void escribo_data() {
        QTest::addColumn<QString>("antes"); // what lies at the name first
        QTest::addColumn<bool>("escrito");
        // Written in place, or whole (a new file put in place of the name) and flushed.
        QTest::addColumn<bool>("entero");
        // Only an absent name or a regular file (even an empty one) may be written; a link, a
        // dangling link, a named pipe or a folder at the name must be refused.
        const std::pair<const char*, bool> casos[] = {
            {"", true},          {"file", true},  {"empty", true}, {"link", false},
            {"dangling", false}, {"fifo", false}, {"dir", false},
        };
        const QHash<QString, QString> nombres{{"", "nothing"},
                                              {"file", "a file readable by all"},
                                              {"empty", "an empty file readable by all"},
                                              {"link", "a link to another file"},
                                              {"dangling", "a dangling link"},
                                              {"fifo", "a named pipe"},
                                              {"dir", "a folder"}};
        // Row names come from the table, with ", whole" added for the second pass, e.g. "a named
        // pipe, whole".
        for (const bool entero : {false, true})
            for (const auto& [antes, escrito] : casos)
                QTest::newRow(qPrintable(nombres.value(antes) + (entero ? ", whole" : "")))
                    << QString(antes) << escrito << entero;
    }
    void escribo() {
        QFETCH(QString, antes);
        QFETCH(bool, escrito);
        QFETCH(bool, entero);
        QTemporaryDir dir;
        const QString path = dir.filePath("captura.xml");
        // Target for the planted link; its content is checked afterwards to show the write did not
        // go through the link.
        const QString ajeno = dir.filePath("ajeno.txt");
        QFile a(ajeno);
        QVERIFY(a.open(QIODevice::WriteOnly));
        a.write("intacto");
        a.close();
        if (antes == "file" || antes == "empty") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (antes == "file")
                f.write("un texto anterior mas largo");
            f.close();
            // Readable by all beforehand, so the later 0600 check shows the write narrows an
            // existing file's mode.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        } else if (antes == "link") {
            QVERIFY(QFile::link(ajeno, path));
        } else if (antes == "dangling") {
            // Points at a name that must still not exist after the call, checked below.
            QVERIFY(QFile::link(dir.filePath("no-existe"), path));
        } else if (antes == "fifo") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0);
        } else if (antes == "dir") {
            QVERIFY(QDir().mkdir(path));
        }
        QString error;
        // The row chooses which function runs; its result must match the expected outcome.
        QCOMPARE(entero ? privado::escribo_entero(path, "nuevo", &error)
                        : privado::escribo(path, "nuevo", &error),
                 escrito);
        // An error text is set exactly when the write is refused.
        QCOMPARE(error.isEmpty(), escrito);
        QCOMPARE(contenido(ajeno), QByteArray("intacto"));
        QVERIFY(!QFile::exists(dir.filePath("no-existe")));
        if (escrito) {
            // For the "file" case the old, longer text must be gone entirely, with no tail of it
            // left after "nuevo".
            QCOMPARE(contenido(path), QByteArray("nuevo"));
            QCOMPARE(modo(path), 0600);
        }
        // Nothing half-written is left beside it: the other file and the name alone.
        QCOMPARE(QDir(dir.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                     .size(),
                 2);
    }

    // Creates the missing parent "a" as well; calling again on a folder widened to 0755 narrows it
    // back to 0700.
    void carpeta() {
        QTemporaryDir dir;
        const QString nueva = dir.filePath("a/b");
        QVERIFY(privado::carpeta(nueva));
        QCOMPARE(modo(nueva), 0700);
        QVERIFY(::chmod(QFile::encodeName(nueva).constData(), 0755) == 0);
        QVERIFY(privado::carpeta(nueva));
        QCOMPARE(modo(nueva), 0700);
        // A link planted at the name is not taken for the folder, nor is its target changed.
        const QString otra = dir.filePath("otra");
        QVERIFY(QDir().mkdir(otra));
        QVERIFY(::chmod(QFile::encodeName(otra).constData(), 0755) == 0);
        QVERIFY(QFile::link(otra, dir.filePath("enlace")));
        QString error;
        QVERIFY(!privado::carpeta(dir.filePath("enlace"), &error));
        QVERIFY(error.contains("no es una carpeta"));
        QCOMPARE(modo(otra), 0755);
    }

    // Both group-readable (0640) and other-readable (0604) count, while a file just written by
    // privado::escribo does not.
    void legiblePorOtros() {
        QTemporaryDir dir;
        const QString path = dir.filePath("clave.pem");
        QVERIFY(privado::escribo(path, "clave"));
        QVERIFY(!privado::legible_por_otros(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QVERIFY(privado::legible_por_otros(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
        QVERIFY(privado::legible_por_otros(path));
    }
};

QTEST_GUILESS_MAIN(TestArchivoPrivado)
#include "tst_ArchivoPrivado.moc"
