// The deposit's tables, the customs catalogue and the demo data of data/ load on both
// engines and hold what the program expects; scripts/demo-sources makes the user's demo
// data sources once and never touches existing ones.
#include "TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The check of a Uruguayan RUT: 12 digits, the ninth and tenth 0, positions 3 to 8 not all
// 0, the first two between 01 and 21, the last a modulo-11 check digit.
bool rutValido(const QString& s) {
    if (s.size() < 12)
        return false;
    int d[12];
    for (int i = 0; i < 12; ++i) {
        if (!s.at(i).isDigit())
            return false;
        d[i] = s.at(i).digitValue();
    }
    if (d[8] != 0 || d[9] != 0)
        return false;
    if (s.mid(2, 6) == QLatin1String("000000"))
        return false;
    const int head = d[0] * 10 + d[1];
    if (head < 1 || head > 21)
        return false;
    static const int weights[11] = {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    int sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += d[i] * weights[i];
    int expected = 11 - sum % 11;
    if (expected == 11)
        expected = 0;
    return expected != 10 && d[11] == expected;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(testenv::fileBytes(path), QCryptographicHash::Sha256);
}

// A private home and ODBC files for runs of the script, apart from the data sources that
// this process's own fixtures define.
struct ScriptHome {
    QString home;
    QString dataDir;
    QString ini;
    QProcessEnvironment env;

    explicit ScriptHome(const QString& name)
        : home(testenv::root() + "/demo-sources-" + name),
          dataDir(home + "/.local/share/Veltrano/amparo"), ini(home + "/odbc/odbc.ini"),
          env(QProcessEnvironment::systemEnvironment()) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        // The system files: the drivers of this test run and no data source.
        const QString sys = home + "/sys";
        writeFile(sys + "/odbcinst.ini", testenv::fileBytes(testenv::odbcDir() + "/odbcinst.ini"));
        writeFile(sys + "/odbc.ini", QByteArray());
        env.insert("ODBCSYSINI", sys);
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("ODBCINI", ini);
    }
    ~ScriptHome() { QDir(home).removeRecursively(); }

    // Runs a program with this environment; returns its exit code and keeps what it printed.
    int start(const QString& program, const QStringList& arguments, QString* out = nullptr,
              const QByteArray& input = {}) const {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        if (!p.waitForStarted())
            return -1;
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()) +
                   QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs scripts/demo-sources.
    int run(QString* out = nullptr, const QStringList& arguments = {}) const {
        return start(QStringLiteral(AMPARO_SOURCE_DIR "/scripts/demo-sources"), arguments, out);
    }

    // What unixODBC's own client prints for a query on a data source of the ODBC files,
    // so that the entries are read by the driver manager as the program reads them.
    QString query(const QString& dsn, const QByteArray& sql) const {
        QString out;
        if (start(QStringLiteral("isql"), {"-b", "-d|", dsn}, &out, sql + "\n") < 0)
            return "<isql did not run>";
        return out;
    }

    QString amparoDb() const { return dataDir + "/amparo.db"; }
    QString aduanaDb() const { return dataDir + "/aduana.db"; }
};

// The user's file as unixODBC finds it without ODBCINI: in the account's own home directory.
QString accountOdbcFile() {
    const struct passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_dir) + "/.odbc.ini" : QString();
}

// What a file holds, or that it is missing.
QByteArray state(const QString& path) {
    return QFileInfo::exists(path) ? digest(path) : QByteArray("missing");
}

} // namespace

class tst_DemoData : public QObject {
    Q_OBJECT

private slots:
    void schemaAndDemoLoad_data() { testenv::addEngineColumn(); }
    void schemaAndDemoLoad() {
        QFETCH(QString, engine);
        TestDb db(engine, TestDb::Demo);
        REQUIRE_DB(db);
        QCOMPARE(db.value("AMPARO", "select count(*) from CARGA005"), QString("1"));
    }

    void demoRows_data() { testenv::addEngineColumn(); }
    void demoRows() {
        QFETCH(QString, engine);
        TestDb db(engine, TestDb::Demo);
        REQUIRE_DB(db);
        struct Check {
            const char* dsn;
            const char* query;
            QStringList expected;
        };
        const Check checks[] = {
            {"AMPARO", "select lugar from CARGA005", {"VELDEMO"}},
            {"AMPARO", "select deposito from CARGA005", {"41"}},
            {"AMPARO", "select mail_dna from CARGA005", {"aduana@deposito-demo.example"}},
            {"AMPARO",
             "select tipobulto from CARGA001 where movimiento=1002.000000 and ano_mov=2024",
             {"PAL"}},
            {"AMPARO",
             "select bruto from CARGA001 where movimiento=1001 and ano_mov=2024",
             {"2400.5"}},
            {"AMPARO",
             "select fecha from CARGA001 where movimiento=15 and ano_mov=2025",
             {"2025-01-10"}},
            {"AMPARO", "select count(*) from CARGA001 where amparo=0", {"6"}},
            {"AMPARO",
             "select nombre from DUA00004 where tipo=4 order by cod",
             {"IMPORTADORA DEL SUR SA", "LOGISTICA ATLANTICA SRL", "AGROINSUMOS DEL LITORAL SA"}},
            {"AMPARO", "select contactos from DUA00004 where cod=1", {"Ana Pérez"}},
            {"ADUANA_DEPO",
             "select nombre from DUA00002 where amparo=1 order by codigo",
             {"MONTEVIDEO", "COLONIA", "FRAY BENTOS", "AEROPUERTO DE CARRASCO"}},
            {"ADUANA_DEPO", "select nombre from DUA00003 where terr=1", {"TERRESTRE"}},
            {"ADUANA_DEPO", "select codigo from DUA00006 order by codigo", {"0", "2", "4"}},
            {"ADUANA_DEPO", "select nombre from DUA00007 where codigo=724", {"ESPAÑA"}},
            {"ADUANA_DEPO", "select nombre from DUA00014 where codigo=41", {"DEPOSITO DEMO"}},
            {"ADUANA_DEPO", "select codigo from DUA00016 where granel=1", {"GRA"}},
            {"ADUANA_DEPO", "select codigodna from DUA00023 where nombre='KILOGRAMO'", {"02"}},
        };
        for (const Check& c : checks)
            QCOMPARE(db.column(c.dsn, QString::fromUtf8(c.query)), c.expected);
    }

    // The configuration row and the RUT consignees carry RUTs that pass the check.
    void demoRutsAreValid_data() { testenv::addEngineColumn(); }
    void demoRutsAreValid() {
        QFETCH(QString, engine);
        QVERIFY(!rutValido("210000000019")); // positions 3 to 8 all zero
        QVERIFY(!rutValido("211234560018")); // wrong check digit
        TestDb db(engine, TestDb::Demo);
        REQUIRE_DB(db);
        const QString ruc = db.value("AMPARO", "select ruc from CARGA005");
        QCOMPARE(ruc.size(), 12);
        QVERIFY2(rutValido(ruc), qPrintable(ruc));
        const QStringList ruts = db.column("AMPARO", "select codigo from DUA00004 where tipo=4");
        QVERIFY(!ruts.isEmpty());
        for (const QString& r : ruts)
            QVERIFY2(rutValido(r), qPrintable(r));
    }

    // Codes that the demo movements, consignees and configuration carry exist in the catalogue.
    void demoRowsReferToCatalogue_data() { testenv::addEngineColumn(); }
    void demoRowsReferToCatalogue() {
        QFETCH(QString, engine);
        TestDb db(engine, TestDb::Demo);
        REQUIRE_DB(db);
        const QStringList packages = db.column("ADUANA_DEPO", "select codigo from DUA00016");
        for (const QString& t : db.column("AMPARO", "select tipobulto from CARGA001"))
            QVERIFY2(packages.contains(t), qPrintable(t));
        const QStringList countries = db.column("ADUANA_DEPO", "select codigo from DUA00007");
        for (const QString& p : db.column("AMPARO", "select pais from DUA00004"))
            QVERIFY2(countries.contains(p), qPrintable(p));
        const QStringList names = db.column("AMPARO", "select nombre from DUA00004");
        for (const QString& c : db.column("AMPARO", "select cliente from CARGA001"))
            QVERIFY2(names.contains(c), qPrintable(c));
        const QStringList deposits = db.column("ADUANA_DEPO", "select codigo from DUA00014");
        QVERIFY(deposits.contains(db.value("AMPARO", "select deposito from CARGA005")));
    }

    // What the program adds at start-up must be missing, so that its probes add it.
    void programOwnedPartsMissing_data() { testenv::addEngineColumn(); }
    void programOwnedPartsMissing() {
        QFETCH(QString, engine);
        TestDb db(engine, TestDb::Demo);
        REQUIRE_DB(db);
        const QList<QPair<QString, QString>> probes = {
            {"AMPARO", "select zonaFranca from CARGA005"},
            {"AMPARO", "select tarifa from DUA00004 where nivel=0"},
            {"AMPARO", "select doc_Zumbal from DUA00004 where nivel=0"},
            {"AMPARO", "select mailfact from DUA00004 where nivel=0"},
            {"AMPARO", "select usuariozf from DUA00004 where nivel=0"},
            {"AMPARO", "select idwsfrac from DUA00004 where nivel=0"},
            {"AMPARO", "select idwspagos from DUA00004 where nivel=0"},
            {"AMPARO", "select departamento from DUA00004 where nivel=0"},
            {"AMPARO", "select codigo from AMP00001"},
            {"AMPARO", "select * from TABLESUPDATE"},
            {"ADUANA_DEPO", "select uc from DUA00016"},
            {"ADUANA_DEPO", "select codigo from bultos_referencias"},
            {"ADUANA_DEPO", "select codigo_pais from DUA00007"},
            {"ADUANA_DEPO", "select codigo from DUA00007R where codigo=0"},
        };
        for (const auto& p : probes) {
            const QStringList result = db.column(p.first, p.second);
            QVERIFY2(result.size() == 1 && result.first().startsWith("<ERROR"),
                     qPrintable(p.second + " gave " + result.join('|')));
        }
    }

    void scriptCreatesBothSourcesOnce() {
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("The script makes SQLite files; it is checked in the sqlite run.");
        ScriptHome h("once");
        QString out;
        QCOMPARE(h.run(&out), 0);
        QVERIFY2(out.contains("AMPARO") && out.contains("ADUANA_DEPO"), qPrintable(out));
        QCOMPARE(out.trimmed().count('\n'), 0);
        QVERIFY(QFile::exists(h.amparoDb()));
        QVERIFY(QFile::exists(h.aduanaDb()));
        const QByteArray ini = testenv::fileBytes(h.ini);
        QCOMPARE(testenv::iniSection(ini, "AMPARO").filter("Driver=").value(0),
                 QString("Driver=SQLite3"));
        QVERIFY(testenv::iniSection(ini, "AMPARO").contains("Database=" + h.amparoDb()));
        QCOMPARE(testenv::iniSection(ini, "ADUANA_DEPO").filter("Driver=").value(0),
                 QString("Driver=SQLite3"));
        QVERIFY(testenv::iniSection(ini, "ADUANA_DEPO").contains("Database=" + h.aduanaDb()));

        const QByteArray amparo = digest(h.amparoDb()), aduana = digest(h.aduanaDb());
        QCOMPARE(h.run(&out), 0);
        QVERIFY2(out.contains("nothing created"), qPrintable(out));
        QCOMPARE(testenv::fileBytes(h.ini), ini);
        QCOMPARE(digest(h.amparoDb()), amparo);
        QCOMPARE(digest(h.aduanaDb()), aduana);

        // The entries work through the ODBC driver manager.
        QString answer = h.query("AMPARO", "select ruc from CARGA005");
        QCOMPARE(answer.trimmed(), QString("211234560019"));
        answer = h.query("ADUANA_DEPO", "select nombre from DUA00014 where codigo=41");
        QCOMPARE(answer.trimmed(), QString("DEPOSITO DEMO"));
    }

    // unixODBC reads the user's file from the account's home directory, not from HOME: the
    // script writes where unixODBC reads, or names the file that the program must be given.
    // The account is a made-up password entry, so the real account's files stay untouched.
    void scriptWritesWhereUnixOdbcReads_data() {
        QTest::addColumn<bool>("accountHome"); // the account's home directory exists
        QTest::addColumn<bool>("homeSet");
        QTest::addColumn<bool>("odbciniSet");  // ODBCINI names a file in a folder not yet made
        QTest::addColumn<QString>("expected"); // "account", "config" or "odbcini"
        QTest::newRow("fresh HOME, no ODBCINI") << true << true << false << "account";
        QTest::newRow("no HOME, no ODBCINI") << true << false << false << "account";
        QTest::newRow("account without home, no ODBCINI") << false << true << false << "config";
        QTest::newRow("ODBCINI in a new folder") << true << true << true << "odbcini";
    }
    void scriptWritesWhereUnixOdbcReads() {
        QFETCH(bool, accountHome);
        QFETCH(bool, homeSet);
        QFETCH(bool, odbciniSet);
        QFETCH(QString, expected);
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("The script makes SQLite files; it is checked in the sqlite run.");
        const QByteArray ownBefore = state(accountOdbcFile());

        ScriptHome h("fresh-account");
        const QString account = h.home + "/account";
        const QString home = h.home + "/fresh";
        if (accountHome)
            QDir().mkpath(account);
        QDir().mkpath(home);
        writeFile(h.home + "/passwd", QStringLiteral("amparo-demo:x:%1:%2:Demo:%3:/bin/sh\n")
                                          .arg(geteuid())
                                          .arg(getegid())
                                          .arg(account)
                                          .toUtf8());
        writeFile(h.home + "/group", QStringLiteral("amparo-demo:x:%1:\n").arg(getegid()).toUtf8());
        h.env.insert("LD_PRELOAD", "libnss_wrapper.so");
        h.env.insert("NSS_WRAPPER_PASSWD", h.home + "/passwd");
        h.env.insert("NSS_WRAPPER_GROUP", h.home + "/group");
        // The sanitizers' runtime would refuse a library loaded before it.
        h.env.insert("ASAN_OPTIONS", h.env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "ODBCINI"})
            h.env.remove(v);
        if (homeSet)
            h.env.insert("HOME", home);
        else
            h.env.remove("HOME");
        const QString odbcini = home + "/elsewhere/odbc.ini";
        if (odbciniSet)
            h.env.insert("ODBCINI", odbcini);

        QString out;
        QCOMPARE(h.start("getent", {"passwd", "amparo-demo"}, &out), 0);
        QVERIFY2(out.contains(account), "libnss-wrapper is missing (scripts/deps installs it)");

        const QString file = expected == "account"  ? account + "/.odbc.ini"
                             : expected == "config" ? home + "/.config/Veltrano/odbc.ini"
                                                    : odbcini;
        const QString userHome = homeSet ? home : account;
        QCOMPARE(h.run(&out, {"--print-ini"}), 0);
        QCOMPARE(out.trimmed(), file);
        QCOMPARE(h.run(&out), 0);
        QVERIFY2(out.contains("created") && out.contains(file), qPrintable(out));
        const QByteArray ini = testenv::fileBytes(file);
        const QString data = userHome + "/.local/share/Veltrano/amparo";
        QVERIFY(testenv::iniSection(ini, "AMPARO").contains("Database=" + data + "/amparo.db"));
        QVERIFY(
            testenv::iniSection(ini, "ADUANA_DEPO").contains("Database=" + data + "/aduana.db"));
        QVERIFY(!QFile::exists(home + "/.odbc.ini") || file == home + "/.odbc.ini");

        // As scripts/run starts it: HOME from the password entry when unset, ODBCINI named only
        // when unixODBC would not find the file by itself.
        if (!homeSet)
            h.env.insert("HOME", account);
        if (expected == "config")
            h.env.insert("ODBCINI", file);
        QCOMPARE(h.query("AMPARO", "select ruc from CARGA005").trimmed(), QString("211234560019"));
        h.env.insert("QT_QPA_PLATFORM", "offscreen");
        // The program's own start, ended once the main window is built.
        const int code = h.start(QStringLiteral(AMPARO_START_EXE), {}, &out);
        QVERIFY2(code == 0, qPrintable(out));

        QCOMPARE(h.run(&out), 0);
        QVERIFY2(out.contains("nothing created"), qPrintable(out));
        QCOMPARE(state(accountOdbcFile()), ownBefore);
    }

    void scriptLeavesExistingSourceAlone() {
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("The script makes SQLite files; it is checked in the sqlite run.");
        ScriptHome h("existing-source");
        const QByteArray before =
            "[Amparo]\nDriver=MariaDB Unicode\nSERVER=db.example\nDATABASE=deposito";
        writeFile(h.ini, before);
        QString out;
        QCOMPARE(h.run(&out), 0);
        QVERIFY2(!out.contains("data source AMPARO") && out.contains("data source ADUANA_DEPO"),
                 qPrintable(out));
        const QByteArray after = testenv::fileBytes(h.ini);
        QVERIFY2(after.startsWith(before + '\n'), after.constData());
        QCOMPARE(testenv::iniSection(after, "AMPARO"),
                 QStringList({"Driver=MariaDB Unicode", "SERVER=db.example", "DATABASE=deposito"}));
        QVERIFY(!QFile::exists(h.amparoDb()));
        QVERIFY(testenv::iniSection(after, "ADUANA_DEPO").contains("Database=" + h.aduanaDb()));
        QVERIFY(QFile::exists(h.aduanaDb()));

        QCOMPARE(h.run(&out), 0);
        QCOMPARE(testenv::fileBytes(h.ini), after);
        QVERIFY(!QFile::exists(h.amparoDb()));
    }

    // A data source that the system's file defines is the one the program opens: the user's
    // file gets no demo entry that would hide it.
    void scriptLeavesSystemSourceAlone() {
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("The script makes SQLite files; it is checked in the sqlite run.");
        ScriptHome h("system-source");
        const QString sys = h.env.value("ODBCSYSINI") + "/odbc.ini";
        writeFile(sys, "[amparo]\nDriver=MariaDB Unicode\nSERVER=db.example\n");
        QString out;
        QCOMPARE(h.run(&out), 0);
        QVERIFY2(out.contains("data source ADUANA_DEPO") && !out.contains("data source AMPARO"),
                 qPrintable(out));
        QVERIFY(testenv::iniSection(testenv::fileBytes(h.ini), "AMPARO").isEmpty());
        QVERIFY(!QFile::exists(h.amparoDb()));
        QCOMPARE(testenv::fileBytes(sys),
                 QByteArray("[amparo]\nDriver=MariaDB Unicode\nSERVER=db.example\n"));
    }

    void scriptLeavesExistingFileAlone() {
        if (testenv::currentEngine() != QLatin1String("sqlite"))
            QSKIP("The script makes SQLite files; it is checked in the sqlite run.");
        ScriptHome h("existing-file");
        writeFile(h.aduanaDb(), "kept as it is");
        QString out;
        QCOMPARE(h.run(&out), 0);
        QCOMPARE(testenv::fileBytes(h.aduanaDb()), QByteArray("kept as it is"));
        QVERIFY(testenv::iniSection(testenv::fileBytes(h.ini), "ADUANA_DEPO")
                    .contains("Database=" + h.aduanaDb()));
        const QString answer = h.query("AMPARO", "select count(*) from CARGA001");
        QCOMPARE(answer.trimmed(), QString("6"));
    }
};

QTEST_GUILESS_MAIN(tst_DemoData)
#include "tst_DemoData.moc"
