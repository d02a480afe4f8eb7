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

// A private home and ODBC file for runs of the script, apart from the data sources that
// this process's own fixtures define.
struct ScriptHome {
    QString home;
    QString dataDir;
    QString ini;

    explicit ScriptHome(const QString& name)
        : home(testenv::root() + "/demo-sources-" + name),
          dataDir(home + "/.local/share/Veltrano/amparo"), ini(home + "/odbc/odbc.ini") {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
    }
    ~ScriptHome() { QDir(home).removeRecursively(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("ODBCINI", ini);
        return env;
    }

    // Runs scripts/demo-sources; returns its exit code and keeps what it printed.
    int run(QString* out = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(AMPARO_SOURCE_DIR "/scripts/demo-sources"), {});
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput()) +
                   QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // What unixODBC's own client prints for a query on a data source of the ODBC file,
    // so that the entries are read by the driver manager as the program reads them.
    QString query(const QString& dsn, const QByteArray& sql) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("isql"), {"-b", "-d|", dsn});
        if (!p.waitForStarted())
            return "<isql did not start>";
        p.write(sql + "\n");
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return "<isql did not finish>";
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

    QString amparoDb() const { return dataDir + "/amparo.db"; }
    QString aduanaDb() const { return dataDir + "/aduana.db"; }
};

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
