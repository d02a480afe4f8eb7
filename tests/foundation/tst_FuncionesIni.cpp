// INI files beside the executable, and the settings cache of get_ini.
#include "Funciones.h"
#include "Obj_Ini_Config.h"
#include "Registro.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test points Registro at an executable named amparo inside the temporary directory, so an
// empty file argument makes the INI readers use exeIni(); init also deletes the user registry file
// and that INI, so no cached or written value carries over from an earlier test.
class tst_FuncionesIni : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A failed open records the failure and returns from this helper only; the calling test keeps
    // running and then fails on its own comparison.
    void writeIni(const QString& path, const QByteArray& content) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // The name matches the executable amparo set in init plus .ini, which is the file the readers
    // open when they are given an empty QString as the file name.
    QString exeIni() const { return m_dir.path() + "/amparo.ini"; }

private slots:
    void init() {
        // get_ini caches values through Registro, so this removal keeps one test's cached answer
        // from hiding another test's file content.
        QFile::remove(Registro::userFile());
        QFile::remove(exeIni());
        Registro::setExecutablePath(m_dir.path() + "/amparo");
    }
    void cleanup() { Registro::setExecutablePath(QString()); }

    // The rows fix the scanning rules of get_ini_file. Section and key names ignore letter case.
    // Blanks around = are trimmed, and the value is split at the first =. Only keys inside the
    // named section count. A header with a leading blank is not a header. The first matching line
    // wins, and a line without = is skipped.
    void scan_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[CONFIGSOAP]\nUSER=abc\n") << "CONFIGSOAP"
                               << "USER"
                               << "abc";
        QTest::newRow("blanks around =")
            << QByteArray("[CONFIGSOAP]\nUSER = abc \n") << "CONFIGSOAP"
            << "USER"
            << "abc";
        QTest::newRow("letter case") << QByteArray("[configsoap]\r\nuser=Abc\r\n") << "CONFIGSOAP"
                                     << "USER"
                                     << "Abc";
        QTest::newRow("value holds =") << QByteArray("[S]\nPASS=a=b\n") << "S"
                                       << "PASS"
                                       << "a=b";
        QTest::newRow("key only in a later section")
            << QByteArray("[CONFIGSOAP]\nPASS=x\n[OTRA]\nUSER=abc\n") << "CONFIGSOAP"
            << "USER"
            << "";
        QTest::newRow("key of an earlier section")
            << QByteArray("[OTRA]\nUSER=abc\n[CONFIGSOAP]\nPASS=x\n") << "CONFIGSOAP"
            << "USER"
            << "";
        QTest::newRow("blank before header")
            << QByteArray(" [CONFIGSOAP]\nUSER=abc\n") << "CONFIGSOAP"
            << "USER"
            << "";
        QTest::newRow("first of two") << QByteArray("[S]\nK=1\nK=2\n") << "S"
                                      << "K"
                                      << "1";
        QTest::newRow("line without =") << QByteArray("[S]\nK\nK=2\n") << "S"
                                        << "K"
                                        << "2";
        // The hex escape is closed by splitting the literal, because a C++ hex escape would
        // otherwise also take the following a, which is a hex digit; the Latin-1 byte and the
        // UTF-8 pair must both decode to the same text.
        QTest::newRow("latin-1 value") << QByteArray("[S]\nK=Pe\xf1"
                                                     "a\n")
                                       << "S"
                                       << "K" << QString::fromUtf8("Peña");
        QTest::newRow("utf-8 value") << QByteArray("[S]\nK=Pe\xc3\xb1"
                                                   "a\n")
                                     << "S"
                                     << "K" << QString::fromUtf8("Peña");
    }
    void scan() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeIni(exeIni(), content);
        QCOMPARE(get_ini_file(QString(), section, key), expected);
    }

    // Get_Config_Value_Str is stricter than get_ini_file. A blank between the key and = makes the
    // key unmatched, giving an empty string. The key's letter case is still ignored, and a blank
    // after = is trimmed.
    void configKeyMustStandBeforeEquals_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank before =") << QByteArray("[PLANILLA]\nTIPO =1\n") << "";
        QTest::newRow("lower case") << QByteArray("[PLANILLA]\ntipo=1\n") << "1";
        QTest::newRow("blank after =") << QByteArray("[PLANILLA]\nTIPO= 1\n") << "1";
    }
    void configKeyMustStandBeforeEquals() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        writeIni(exeIni(), content);
        QCOMPARE(Get_Config_Value_Str("PLANILLA", "TIPO"), expected);
    }

    // The first get_ini stores the value under the section path, with the key upper-cased to USER.
    // Later get_ini calls return that cached abc even after the file changes, while get_ini_file
    // rereads the file and sees changed.
    void getIniCachesFirstRead() {
        writeIni(exeIni(), "[CONFIGSOAP]\nuser=abc\n");
        QCOMPARE(get_ini(QString(), "CONFIGSOAP", "user"), QString("abc"));
        const QString cache = "Software\\Veltrano\\amparo\\Ini\\CONFIGSOAP";
        QCOMPARE(Registro::readString(cache, "USER"), QString("abc"));
        writeIni(exeIni(), "[CONFIGSOAP]\nuser=changed\n");
        QCOMPARE(get_ini(QString(), "CONFIGSOAP", "user"), QString("abc"));
        QCOMPARE(get_ini_file(QString(), "CONFIGSOAP", "user"), QString("changed"));
    }

    // The cache path uses aduana, the base name of the file argument. A value that is not found is
    // still cached as an empty string, so valueExists is true afterwards.
    void getIniLeavesEmptyValueWhenNotFound() {
        QCOMPARE(get_ini("aduana.ini", "CONFIGSOAP", "PASS"), QString());
        const QString cache = "Software\\Veltrano\\aduana\\Ini\\CONFIGSOAP";
        QVERIFY(Registro::valueExists(cache, "PASS"));
        QCOMPARE(Registro::readString(cache, "PASS"), QString());
    }

    // If the named path does not exist, get_ini_file looks for the same file name in windir(). A
    // path that exists is read directly. The windir copy is removed at the end because it lies
    // outside the temporary directory.
    void namedFileFallsBackToWindir() {
        QDir().mkpath(windir());
        writeIni(windir() + "/aduana.ini", "[CONFIGSOAP]\nUSER=deposito\n");
        QCOMPARE(get_ini_file("/no/such/folder/aduana.ini", "CONFIGSOAP", "USER"),
                 QString("deposito"));
        writeIni(m_dir.path() + "/aduana.ini", "[CONFIGSOAP]\nUSER=local\n");
        QCOMPARE(get_ini_file(m_dir.path() + "/aduana.ini", "CONFIGSOAP", "USER"),
                 QString("local"));
        QFile::remove(windir() + "/aduana.ini");
    }

    // A value written by Set_ini is seen by get_ini but not by Get_Config_Value_Str, so the two
    // readers do not share that stored key.
    void setIniIsNotTheConfigKey() {
        Set_ini(QString(), "PLANILLA", "TIPO", "1");
        QCOMPARE(get_ini(QString(), "PLANILLA", "TIPO"), QString("1"));
        QCOMPARE(Get_Config_Value_Str("PLANILLA", "TIPO"), QString());
    }

    // Callers build paths as windir() + "/name", which gives a doubled slash if windir() ends in
    // one.
    void windirHasNoTrailingSlash() {
        QVERIFY(!windir().endsWith('/'));
        QVERIFY(windir().endsWith("/Veltrano"));
    }
};

QTEST_GUILESS_MAIN(tst_FuncionesIni)
#include "tst_FuncionesIni.moc"
