#include "Arranque.h"
#include "DBobj.h"
#include "LoopbackHttpServer.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <optional>

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

// The environment of a program started with only the given data sources (name -> definition
// of an existing one).
QProcessEnvironment programEnvironment(const QList<QPair<QString, QString>>& sources) {
    const QString dir = testenv::root() + "/child";
    QDir().mkpath(dir);
    QFile::remove(dir + "/odbcinst.ini");
    QFile::copy(testenv::odbcDir() + "/odbcinst.ini", dir + "/odbcinst.ini");
    QString ini;
    const QByteArray ours = testenv::fileBytes(testenv::odbcDir() + "/odbc.ini");
    for (const auto& s : sources)
        ini += '[' + s.first + "]\n" + testenv::iniSection(ours, s.second).join('\n') + "\n\n";
    QFile user(dir + "/user.ini");
    user.open(QIODevice::WriteOnly | QIODevice::Truncate);
    user.write(ini.toUtf8());
    user.close();
    QFile system(dir + "/odbc.ini");
    system.open(QIODevice::WriteOnly | QIODevice::Truncate);
    system.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ODBCSYSINI", dir);
    env.insert("ODBCINI", dir + "/user.ini");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Runs the program's start in a process of its own, with only the given data sources; its
// messages come back as its error output.
Run runProgram(const QStringList& arguments, const QList<QPair<QString, QString>>& sources) {
    QProcess p;
    p.setProcessEnvironment(programEnvironment(sources));
    p.start(QStringLiteral(AMPARO_START_EXE), arguments);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitCode();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

const QString kAmparos = QStringLiteral("No se pudo conectar a la base de datos de Amparos");
const QString kAduana = QStringLiteral("No se pudo conectar a la base de datos ADUANA");

} // namespace

class TestArranque : public QObject {
    Q_OBJECT
private slots:
    void alias_data();
    void alias();
    void opensBothDatabases_data() { testenv::addEngineColumn(); }
    void opensBothDatabases();
    void missingRequestDatabase_data() { testenv::addEngineColumn(); }
    void missingRequestDatabase();
    void programExitCodes_data();
    void programExitCodes();
    void sourceThatDoesNotOpen_data();
    void sourceThatDoesNotOpen();
    void sharedObjects_data();
    void sharedObjects();
    void twoStationsStartAtOnce_data() { testenv::addEngineColumn(); }
    void twoStationsStartAtOnce();
    void noDisplay();
    void mailProgramsReadAtStart();
    void shippedProgramRunsUntilEnded();
};

void TestArranque::alias_data() {
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("alias");
    QTest::newRow("none") << QStringList() << "AMPARO";
    QTest::newRow("lower case accepted") << QStringList{"/alias=Prueba"} << "PRUEBA";
    QTest::newRow("later wins") << QStringList{"/ALIAS=UNO", "/ALIAS=DOS"} << "DOS";
    QTest::newRow("without equals") << QStringList{"/ALIAS"} << "";
    QTest::newRow("stops at empty") << QStringList{"", "/ALIAS=X"} << "AMPARO";
    QTest::newRow("other parameters ignored") << QStringList{"/DEBUG", "/ALIAS=B"} << "B";
    QTest::newRow("quoted equals") << QStringList{"/ALIAS=\"MI=BASE\""} << "MI=BASE";
    QTest::newRow("blanks trimmed") << QStringList{" /ALIAS = PRUEBA "} << "PRUEBA";
}

void TestArranque::alias() {
    QFETCH(QStringList, parameters);
    QFETCH(QString, alias);
    QCOMPARE(Tt::aliasFromArguments(parameters), alias);
}

void TestArranque::opensBothDatabases() {
    QFETCH(QString, engine);
    // The shared objects made after the connections need the deposit's and catalogue's tables.
    TestDb fixture(engine, TestDb::Schema);
    REQUIRE_DB(fixture);
    RecordingDialogs dialogs;
    Tt start;
    QVERIFY(start.FormCreate({}));
    QVERIFY(dialogs.errors.isEmpty());
    QVERIFY(dbDeposito->IsConnected());
    QVERIFY(dbDeposito->componentName().startsWith("_AMPARO#"));
    QVERIFY(dbAduana->IsConnected());
    QVERIFY(dbAduana->componentName().startsWith("ADUANA#"));
    QCOMPARE(dbDeposito->Usuario, QString("sysdba"));
    QCOMPARE(dbDeposito->TipoMotor, fixture.isMariaDb() ? QString("MYSQL") : QString());
    // The exchange object made last reuses the record that the catalogue connection left, for
    // its own "WS" connection.
    QCOMPARE(DBParameters.Alias, QString("WS"));
    QCOMPARE(DBParameters.Username, QString("sysdba"));
    QCOMPARE(DBParameters.Tipo, BDFireDac);
    delete dbDeposito;
    delete dbAduana;
    dbDeposito = dbAduana = nullptr;
}

void TestArranque::missingRequestDatabase() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    RecordingDialogs dialogs;
    Tt start;
    QVERIFY(!start.FormCreate({"/ALIAS=NO_EXISTE"}));
    QCOMPARE(dialogs.errors.size(), 1);
    QVERIFY2(dialogs.errors[0].startsWith(kAmparos + "\n\nFuente de datos: NO_EXISTE\nMotivo: la "
                                                     "fuente de datos no está definida"),
             qPrintable(dialogs.errors[0]));
    QVERIFY(dbAduana == nullptr || !dbAduana->IsConnected());
    delete dbDeposito;
    dbDeposito = nullptr;
}

void TestArranque::programExitCodes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("sources"); // "NAME=DEFINITION_OF"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data sources") << QStringList() << QStringList() << 1 << kAmparos;
    QTest::newRow("catalogue missing")
        << QStringList() << QStringList{"AMPARO=AMPARO"} << 1 << kAduana;
    QTest::newRow("both") << QStringList()
                          << QStringList{"AMPARO=AMPARO", "ADUANA_DEPO=ADUANA_DEPO"} << 0 << "";
    QTest::newRow("alias") << QStringList{"/alias=prueba"}
                           << QStringList{"PRUEBA=AMPARO", "ADUANA_DEPO=ADUANA_DEPO"} << 0 << "";
    QTest::newRow("alias without name")
        << QStringList{"/ALIAS"} << QStringList{"AMPARO=AMPARO", "ADUANA_DEPO=ADUANA_DEPO"} << 1
        << kAmparos;
    QTest::newRow("empty parameter first")
        << QStringList{"", "/ALIAS=X"} << QStringList{"AMPARO=AMPARO", "ADUANA_DEPO=ADUANA_DEPO"}
        << 0 << "";
}

void TestArranque::programExitCodes() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, sources);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TestDb fixture(testenv::currentEngine(), TestDb::Schema);
    REQUIRE_DB(fixture);
    QList<QPair<QString, QString>> list;
    for (const QString& s : sources)
        list.append({s.section('=', 0, 0), s.section('=', 1)});
    const Run r = runProgram(arguments, list);
    QCOMPARE(r.exitCode, exitCode);
    if (message.isEmpty())
        QVERIFY2(!r.errors.contains("No se pudo"), qPrintable(r.errors));
    else
        QVERIFY2(r.errors.contains(message), qPrintable(r.errors));
}

void TestArranque::sourceThatDoesNotOpen_data() {
    QTest::addColumn<QString>("database"); // the data source that does not open
    QTest::addColumn<QString>("message");
    // What it names: "file" (missing), "server" (nothing listens), "silent" (takes the
    // connection and never speaks, also with the driver given by its library) or "reset" (resets
    // it during the greeting).
    QTest::addColumn<QString>("kind");
    QTest::newRow("requests, file missing") << "AMPARO" << kAmparos << "file";
    QTest::newRow("requests, server does not answer") << "AMPARO" << kAmparos << "server";
    QTest::newRow("requests, server never speaks") << "AMPARO" << kAmparos << "silent";
    QTest::newRow("requests, server never speaks, driver library")
        << "AMPARO" << kAmparos << "silent library";
    QTest::newRow("requests, server resets") << "AMPARO" << kAmparos << "reset";
    QTest::newRow("catalogue, file missing") << "ADUANA_DEPO" << kAduana << "file";
    QTest::newRow("catalogue, server does not answer") << "ADUANA_DEPO" << kAduana << "server";
    QTest::newRow("catalogue, server never speaks") << "ADUANA_DEPO" << kAduana << "silent";
}

// A data source that names a missing SQLite file or a server that does not answer ends the
// start with the message, the data source, what it names and why; the file is not created. A
// server that takes the connection and then never speaks, or resets it, ends the start too,
// within the connection's own time-out (the run gives up, failing, long after it).
void TestArranque::sourceThatDoesNotOpen() {
    QFETCH(QString, database);
    QFETCH(QString, message);
    QFETCH(QString, kind);
    TestDb fixture(testenv::currentEngine(), TestDb::Demo);
    REQUIRE_DB(fixture);
    const QString file = testenv::root() + "/borrada.db";
    std::optional<MutePort> mute;
    if (kind.startsWith("silent") || kind == "reset")
        mute.emplace(kind == "reset" ? MutePort::Mode::Reset : MutePort::Mode::Silent);
    const QString port = mute ? QString::number(mute->port()) : testenv::closedPort();
    const QString driver = kind.endsWith("library") ? testenv::driverLibrary("libmaodbc.so")
                                                    : QString("MariaDB Unicode");
    QVERIFY(!driver.isEmpty());
    testenv::writeDataSource("BORRADA", {"Driver=SQLite3", "Database=" + file});
    testenv::writeDataSource(
        "APAGADA", {"Driver=" + driver, "SERVER=127.0.0.1", "PORT=" + port, "DATABASE=amparo"});
    const QString bad = kind == "file" ? "BORRADA" : "APAGADA";
    QList<QPair<QString, QString>> sources{{"AMPARO", "AMPARO"}, {"ADUANA_DEPO", "ADUANA_DEPO"}};
    for (auto& s : sources)
        if (s.first == database)
            s.second = bad;
    const Run r = runProgram({}, sources);
    QCOMPARE(r.exitCode, 1);
    const QString said = message + "\n\nFuente de datos: " + database + "\n" +
                         (kind == "file" ? "Archivo: " + file + "\nMotivo: el archivo no existe."
                                         : "Servidor: 127.0.0.1, puerto " + port +
                                               "\nMotivo: el servidor no responde.\nDetalle: ");
    QVERIFY2(r.errors.contains(said), qPrintable(r.errors));
    QVERIFY2(!r.errors.contains("DUA000"), qPrintable(r.errors));
    QVERIFY(!QFileInfo::exists(file));
}

// Two stations opened at the same moment on a server whose databases the program has not set
// up yet both add its tables and columns; neither may stop on what the other just added.
void TestArranque::twoStationsStartAtOnce() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("stations share a database through a server");
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        TestDb fixture(engine, TestDb::Schema);
        REQUIRE_DB(fixture);
        const QProcessEnvironment env =
            programEnvironment({{"AMPARO", "AMPARO"}, {"ADUANA_DEPO", "ADUANA_DEPO"}});
        QProcess uno, dos;
        for (QProcess* p : {&uno, &dos}) {
            p->setProcessEnvironment(env);
            p->start(QStringLiteral(AMPARO_START_EXE), {});
        }
        for (QProcess* p : {&uno, &dos}) {
            QVERIFY(p->waitForFinished(120000));
            const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
            QVERIFY2(p->exitCode() == 0, qPrintable(errors));
        }
        QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00005"), QString("1"));
    }
}

void TestArranque::sharedObjects_data() {
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // No "WS" data source: the exchange object goes on without it.
    QTest::newRow("every object made") << ""
                                       << "" << 0 << "";
    QTest::newRow("consignee table missing") << "AMPARO"
                                             << "drop table DUA00004" << 1 << "DUA00004";
    QTest::newRow("package-type table missing") << "ADUANA_DEPO"
                                                << "drop table DUA00016" << 1 << "DUA00016";
}

// A shared object that cannot be made ends the start with its error and exit code 1.
void TestArranque::sharedObjects() {
    QFETCH(QString, dataSource);
    QFETCH(QString, statement);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TestDb fixture(testenv::currentEngine(), TestDb::Demo);
    REQUIRE_DB(fixture);
    if (!statement.isEmpty())
        QCOMPARE(fixture.exec(dataSource, statement), QString());
    const Run r = runProgram({}, {{"AMPARO", "AMPARO"}, {"ADUANA_DEPO", "ADUANA_DEPO"}});
    QCOMPARE(r.exitCode, exitCode);
    if (message.isEmpty())
        QVERIFY2(!r.errors.contains("No se pudo"), qPrintable(r.errors));
    else
        QVERIFY2(r.errors.contains(message, Qt::CaseInsensitive), qPrintable(r.errors));
}

// The mail programs are read first: even a start that ends at its first database knows them.
void TestArranque::mailProgramsReadAtStart() {
    QDir().mkpath(QFileInfo(Registro::machineFile()).absolutePath());
    {
        QSettings m(Registro::machineFile(), QSettings::IniFormat);
        m.setValue("SOFTWARE/Clients/Mail/Thunderbird/DLLPath", "x");
    }
    const Run r = runProgram({}, {});
    QFile::remove(Registro::machineFile());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errors.contains("Programa de correo: Thunderbird"), qPrintable(r.errors));
}

void TestArranque::noDisplay() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(AMPARO_EXE), {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains("pantalla"));
}

// The shipped program itself, started with both data sources, stays up with its main window
// until it is ended from outside.
void TestArranque::shippedProgramRunsUntilEnded() {
    TestDb fixture(testenv::currentEngine(), TestDb::Demo);
    REQUIRE_DB(fixture);
    QProcess p;
    p.setProcessEnvironment(
        programEnvironment({{"AMPARO", "AMPARO"}, {"ADUANA_DEPO", "ADUANA_DEPO"}}));
    p.start(QStringLiteral(AMPARO_EXE), {});
    QVERIFY(p.waitForStarted());
    QVERIFY2(!p.waitForFinished(3000), qPrintable(p.readAllStandardError()));
    p.terminate();
    QVERIFY(p.waitForFinished(60000));
}

QTEST_MAIN(TestArranque)
#include "tst_Arranque.moc"
