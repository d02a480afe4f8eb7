/*
 * Tests DBConn and the helpers beside it: how ODBC driver names and data source entries give an
 * engine name, what the user is told when a source will not open or a connection is lost, how
 * transactions commit, roll back and recover, the SQLite journal, the wait cursor and the query
 * log. Tests that need a database take an engine column from testenv::addEngineColumn and build a
 * TestDb fixture that prepares the AMPARO data source. The fixture's exec, value and column calls
 * create tables and read what the connection under test left stored. RecordingDialogs collects the
 * reports shown to the user, so a test can count them or expect none.
 */
#include "DBobj.h"
#include "DialectoSQL.h"
#include "DosEstaciones.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "TestEnv.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <optional>

class TestDBobj : public QObject {
    Q_OBJECT
private slots:
    void engineForDriver_data();
    void engineForDriver();
    void driverFromUserListFirst();
    void missingDataSourceGivesFalse();
    void whyItDoesNotOpen_data();
    void whyItDoesNotOpen();
    void reopeningNeverCreatesTheFile();
    void connectsWithDefaults_data() { testenv::addEngineColumn(); }
    void connectsWithDefaults();
    void engineFromTheServer_data() { testenv::addEngineColumn(); }
    void engineFromTheServer();
    void sqliteJournal_data();
    void sqliteJournal();
    void dataSourceNamesWithBlankOrHyphen_data();
    void dataSourceNamesWithBlankOrHyphen();
    void layersWithoutConnection();
    void transactionRollsBack_data() { testenv::addEngineColumn(); }
    void transactionRollsBack();
    void failedRollbackReopens_data() { testenv::addEngineColumn(); }
    void failedRollbackReopens();
    void emptyDriverMessage();
    void lostConnectionCodes_data();
    void lostConnectionCodes();
    void lostConnectionMessage_data();
    void lostConnectionMessage();
    void isConnectedAsksTheServer_data() { testenv::addEngineColumn(); }
    void isConnectedAsksTheServer();
    void lostConnectionBeforeTransaction_data() { testenv::addEngineColumn(); }
    void lostConnectionBeforeTransaction();
    void waitCursorWhileWorking_data() { testenv::addEngineColumn(); }
    void waitCursorWhileWorking();
    void waitCursorOnlyOnTheApplicationThread_data();
    void waitCursorOnlyOnTheApplicationThread();
    void queryLogIsBounded();
    void pongoCeros();
};

void TestDBobj::engineForDriver_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("engine");
    // The dBASE driver's name also mentions Access; the dBASE match prevails and gives DBF.
    QTest::newRow("dbase wins over access") << "Microsoft Access dBASE Driver (*.dbf, *.ndx, *.mdx)"
                                            << "DBF";
    QTest::newRow("access") << "Microsoft Access Driver (*.mdb)"
                            << "ACCESS";
    QTest::newRow("sql server") << "SQL Server"
                                << "SQLSERVER";
    QTest::newRow("native client") << "SQL Server Native Client 11.0"
                                   << "SQLSERVER";
    QTest::newRow("mysql") << "MySQL ODBC 5.3 ANSI Driver"
                           << "MYSQL";
    QTest::newRow("sybase") << "Adaptive Server Anywhere 9.0"
                            << "SYBASE";
    QTest::newRow("interbase") << "InterBase 7"
                               << "INTERBASE";
    // IB7 anywhere in the name gives INTERBASE, like InterBase itself.
    QTest::newRow("ib7") << "XTG IB7 driver"
                         << "INTERBASE";
    QTest::newRow("oracle") << "Oracle in OraClient11g"
                            << "ORACLE";
    // Firebird counts only through the InterBase in its name, so plain Firebird ODBC gives no
    // engine.
    QTest::newRow("firebird") << "Firebird/InterBase(r) driver"
                              << "INTERBASE";
    QTest::newRow("firebird plain") << "Firebird ODBC"
                                    << "";
    // MariaDB is reported as MYSQL.
    QTest::newRow("mariadb") << "MariaDB Unicode"
                             << "MYSQL";
    QTest::newRow("sqlite") << "SQLite3"
                            << "";
    // A library path names no engine: the open connection tells it (see engineFromTheServer).
    QTest::newRow("mysql library path") << "/usr/lib/x86_64-linux-gnu/odbc/libmyodbc8w.so"
                                        << "";
    QTest::newRow("mariadb library path") << "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"
                                          << "";
    QTest::newRow("sqlite library path") << "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDBobj::engineForDriver() {
    QFETCH(QString, driver);
    QFETCH(QString, engine);
    QCOMPARE(DBConn::engineForDriver(driver), engine);
}

void TestDBobj::driverFromUserListFirst() {
    // A system-wide data source is found; a user one of the same name takes precedence.
    const QString sysIni = qEnvironmentVariable("ODBCSYSINI") + "/odbc.ini";
    QFile f(sysIni);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[SYSONLY]\nDriver=MySQL ODBC 8.0 Unicode Driver\n\n[BOTH]\nDriver=SQL Server\n");
    f.close();
    // The user file lives elsewhere than the system one in these tests.
    qputenv("ODBCINI", (testenv::root() + "/home/.odbc.ini").toLocal8Bit());
    QFile u(testenv::root() + "/home/.odbc.ini");
    QVERIFY(u.open(QIODevice::WriteOnly | QIODevice::Truncate));
    u.write("[BOTH]\nDriver=Oracle in XE\n");
    u.close();
    QCOMPARE(DBConn::Driver_ODBC("sysonly"), QString("MYSQL"));
    QCOMPARE(DBConn::Driver_ODBC("BOTH"), QString("ORACLE"));
    QCOMPARE(DBConn::Driver_ODBC("NOWHERE"), QString());
    qputenv("ODBCINI", (testenv::odbcDir() + "/odbc.ini").toLocal8Bit());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.close();
}

void TestDBobj::missingDataSourceGivesFalse() {
    // An unknown alias makes Connect return false without throwing, and no engine is set.
    DBConn db;
    TDBParameters p;
    p.Alias = "NO_EXISTE";
    bool result = true;
    try {
        result = db.Connect(p, QString());
    } catch (...) {
        QFAIL("Connect raised for a missing data source");
    }
    QVERIFY(!result);
    QVERIFY(!db.IsConnected());
    QCOMPARE(db.TipoMotor, QString());
}

void TestDBobj::whyItDoesNotOpen_data() {
    // An empty entries list writes nothing, so the source is undefined. When said ends in
    // "Detalle: " it is only the start of the message, since the driver's own words follow.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries"); // none: the data source is not defined
    QTest::addColumn<QString>("said");        // what the user is told, up to the driver's words
    const QString file = testenv::root() + "/no-esta.db";
    const QString port = testenv::closedPort();
    QTest::newRow("not defined")
        << "NO_DEFINIDA" << QStringList()
        << "Fuente de datos: NO_DEFINIDA\nMotivo: la fuente de datos no está definida en la "
           "lista de fuentes de datos ODBC del usuario ni en la del sistema (odbc.ini).\nDetalle: ";
    QTest::newRow("SQLite file missing")
        << "SIN_ARCHIVO" << QStringList{"Driver=SQLite3", "Database=" + file}
        << "Fuente de datos: SIN_ARCHIVO\nArchivo: " + file + "\nMotivo: el archivo no existe.";
    // A driver given by its library path is still treated as SQLite for the file check, though
    // engineForDriver gives no engine for such a path.
    QTest::newRow("SQLite file missing, driver by its library")
        << "SIN_ARCHIVO_LIB"
        << QStringList{"Driver=" + testenv::driverLibrary("libsqlite3odbc.so"), "Database=" + file}
        << "Fuente de datos: SIN_ARCHIVO_LIB\nArchivo: " + file + "\nMotivo: el archivo no existe.";
    QTest::newRow("server does not answer")
        << "SIN_SERVIDOR"
        << QStringList{"Driver=MariaDB Unicode", "SERVER=127.0.0.1", "PORT=" + port,
                       "DATABASE=amparo"}
        << "Fuente de datos: SIN_SERVIDOR\nServidor: 127.0.0.1, puerto " + port +
               "\nMotivo: el servidor no responde.\nDetalle: ";
}

// A data source that cannot be opened says, in the user's words, what it names and why; a
// missing SQLite file is not created by trying.
void TestDBobj::whyItDoesNotOpen() {
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QFETCH(QString, said);
    const QString file = testenv::root() + "/no-esta.db";
    if (!entries.isEmpty())
        testenv::writeDataSource(name, entries);
    DBConn db;
    TDBParameters p;
    p.Alias = name;
    QVERIFY(!db.Connect(p, QString()));
    QVERIFY(!db.IsConnected());
    const QString motivo = db.MotivoDeFalla();
    // The prefix must match, and some driver text must follow it.
    if (said.endsWith("Detalle: "))
        QVERIFY2(motivo.startsWith(said) && motivo.size() > said.size(), qPrintable(motivo));
    else
        QCOMPARE(motivo, said);
    // The failed attempt must not create the missing database file; a second attempt gives the
    // same message and creates nothing either.
    QVERIFY(!QFileInfo::exists(file));
    // Trying again changes nothing.
    QVERIFY(!db.Connect(p, QString()));
    QCOMPARE(db.MotivoDeFalla(), motivo);
    QVERIFY(!QFileInfo::exists(file));
}

// A SQLite file removed while the program runs is not made anew, empty, when the connection
// is opened again.
void TestDBobj::reopeningNeverCreatesTheFile() {
    if (testenv::currentEngine() != "sqlite")
        QSKIP("The file is SQLite's; it is checked in the sqlite run.");
    TestDb fixture("sqlite", TestDb::Empty);
    REQUIRE_DB(fixture);
    const QString file = testenv::dataSourceEntry("AMPARO", "Database");
    QVERIFY(QFileInfo::exists(file));
    DBConn db;
    TDBParameters p;
    p.Alias = "AMPARO";
    QVERIFY2(db.Connect(p, QString()), qPrintable(db.lastError()));
    // Deleting the file under an open connection makes Reabro fail rather than recreate an empty
    // database.
    QVERIFY(QFile::remove(file));
    QVERIFY(!db.Reabro());
    QVERIFY(!QFileInfo::exists(file));
}

void TestDBobj::connectsWithDefaults() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    DBConn db;
    TDBParameters p;
    p.Alias = "AMPARO";
    // No user or password is passed, so the connection fills in its defaults. The component name
    // is "_" plus the alias plus "#" when no name is passed, and the passed name plus "#"
    // otherwise. TipoMotor is MYSQL on MariaDB and empty on SQLite.
    QVERIFY2(db.Connect(p, QString()), qPrintable(db.lastError()));
    QVERIFY(db.IsConnected());
    QCOMPARE(db.Usuario, QString("sysdba"));
    QCOMPARE(db.Password, QString("quillbent"));
    QVERIFY(db.componentName().startsWith("_AMPARO#"));
    QCOMPARE(db.TipoMotor, fixture.isMariaDb() ? QString("MYSQL") : QString());

    DBConn named;
    p.Alias = "ADUANA_DEPO";
    QVERIFY(named.Connect(p, "ADUANA"));
    QVERIFY(named.componentName().startsWith("ADUANA#"));

    // Connecting again reuses the object.
    QVERIFY(db.Connect(p, QString()));
    QVERIFY(db.IsConnected());
    db.DeConnect();
    QVERIFY(!db.IsConnected());
}

void TestDBobj::sqliteJournal_data() {
    // Skipping in the data function skips every row of the test outside the SQLite run.
    if (testenv::currentEngine() != "sqlite")
        QSKIP("The journal is SQLite's; it is checked in the sqlite run.");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("mode");
    QTest::newRow("default") << QString() << "persist";
    QTest::newRow("write-ahead log chosen") << "wal"
                                            << "wal";
}

// Commits end with the journal kept and zeroed, never deleted; a big transaction leaves it no
// larger than the limit, and nothing committed comes back undone for the next connection.
void TestDBobj::sqliteJournal() {
    QFETCH(QString, chosen);
    QFETCH(QString, mode);
    TestDb fixture("sqlite", TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table big (n integer, b blob)"), QString());
    if (!chosen.isEmpty())
        QCOMPARE(fixture.value("AMPARO", "PRAGMA journal_mode=" + chosen), chosen);
    DBConn db;
    TDBParameters p;
    p.Alias = "AMPARO";
    QVERIFY2(db.Connect(p, QString()), qPrintable(db.lastError()));
    TQelQuery q(&db);
    q.Abro({"PRAGMA journal_mode"});
    QCOMPARE(q.GetFields().value(0).AsString(), mode);
    q.SetActive(false);
    q.Abro({"select file from pragma_database_list where name='main'"});
    // The rollback journal is named after the database file plus -journal.
    const QString journal = q.GetFields().value(0).AsString() + "-journal";
    q.SetActive(false);

    RecordingDialogs dialogs;
    // Rewriting rows already stored journals their old pages: four times the limit.
    const int rows = int(4 * kLimiteDelDiario / 100000);
    // The recursive select numbers the rows from 1 to rows.
    q.Ejecuto({QString("insert into big (n, b) with recursive r(i) as (select 1 union all "
                       "select i+1 from r where i<%1) select i, randomblob(100000) from r")
                   .arg(rows)});
    {
        DBTransaction t(&db);
        q.Ejecuto({"update big set b=randomblob(100000), n=n+1000", "where 1=1"});
        t.commit();
    }
    // No failure may be reported to the user during the big commit.
    QVERIFY2(dialogs.reports.isEmpty(), qPrintable(dialogs.reports.join('\n')));
    // Only persist mode leaves a -journal file to measure.
    if (mode == "persist") {
        QVERIFY(QFile::exists(journal));
        QVERIFY(QFileInfo(journal).size() <= kLimiteDelDiario);
    }
    // Row 1 became 1001 through n+1000, so the committed update is what another connection reads.
    QCOMPARE(fixture.value("AMPARO", "select min(n) from big"), QString("1001"));
}

// A data source written with the driver's library path instead of its registered name.
void TestDBobj::engineFromTheServer() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (id integer, s varchar(100))"), QString());
    const QString library =
        testenv::driverLibrary(fixture.isMariaDb() ? "libmaodbc.so" : "libsqlite3odbc.so");
    QVERIFY(library.startsWith('/'));
    QStringList entries;
    // The entries of AMPARO are copied with the Driver line replaced by the library path.
    for (const QString& line :
         testenv::iniSection(testenv::fileBytes(testenv::odbcDir() + "/odbc.ini"), "AMPARO"))
        entries << (line.startsWith("Driver", Qt::CaseInsensitive) ? "Driver=" + library : line);
    testenv::writeDataSource("POR_RUTA", entries);
    // The path names no engine, so TipoMotor must come from the open connection: MYSQL on MariaDB,
    // empty on SQLite, with the product name read either way.
    QCOMPARE(DBConn::Driver_ODBC("POR_RUTA"), QString());

    auto db = testenv::openConnection("POR_RUTA");
    QVERIFY(db);
    QCOMPARE(db->TipoMotor, fixture.isMariaDb() ? QString("MYSQL") : QString());
    QVERIFY(!db->Producto.isEmpty());

    // Quote doubling alone must hold: the text stays text, and no second row appears.
    const QString hostile = "\\'), (2, 0x696e6a) -- ";
    TQelQuery q(db.get());
    q.Ejecuto({"insert into T (id, s) values (1, " + q.StrQuoted(hostile) + ")"});
    QCOMPARE(fixture.column("AMPARO", "select s from T"), QStringList{hostile});
    q.Abro({"select s from T where s = " + q.StrQuoted(hostile)});
    QVERIFY(!q.GetEof());
    QCOMPARE(q.FieldByName("s").AsString(), hostile);
    q.SetActive(false);
    // A row that the update leaves as it was still counts as found.
    q.Ejecuto({"update T set s = " + q.StrQuoted(hostile), "where id = 1"});
    QCOMPARE(q.RowsAffected(), 1);
}

void TestDBobj::dataSourceNamesWithBlankOrHyphen_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("blank") << "MI BASE";
    QTest::newRow("hyphen") << "MI-BASE";
}

void TestDBobj::dataSourceNamesWithBlankOrHyphen() {
    QFETCH(QString, name);
    TestDb fixture(testenv::currentEngine(), TestDb::Empty);
    REQUIRE_DB(fixture);
    // The fixture writes another data source under the given name, which Connect must then open.
    QVERIFY(fixture.addDataSource(name));
    DBConn db;
    TDBParameters p;
    p.Alias = name;
    QVERIFY(db.Connect(p, QString()));
}

void TestDBobj::layersWithoutConnection() {
    // The Paradox, BDE and undefined layers all fail without a connection; only Paradox sets an
    // engine name, PARADOX.
    for (TDBAccess layer : {BDParadox, BDBDE, BDUnDefined}) {
        DBConn db;
        TDBParameters p;
        p.Alias = "SIN_DEFINIR";
        p.Tipo = layer;
        QVERIFY(!db.Connect(p, QString()));
        QCOMPARE(db.TipoMotor, layer == BDParadox ? QString("PARADOX") : QString());
    }
}

void TestDBobj::transactionRollsBack() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer)"), QString());
    DBConn db;
    TDBParameters p;
    p.Alias = "AMPARO";
    QVERIFY(db.Connect(p, QString()));
    {
        DBTransaction t(&db);
        // The query runs on the connection's own database handle, so it is inside the transaction.
        // Ending the DBTransaction without commit rolls it back, and the fixture then counts no
        // rows.
        QSqlQuery q(db.SqlDatabase());
        QVERIFY2(q.exec("insert into T (a) values (1)"), qPrintable(q.lastError().text()));
    }
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("0"));
    {
        DBTransaction t(&db);
        QSqlQuery q(db.SqlDatabase());
        QVERIFY(q.exec("insert into T (a) values (2)"));
        t.commit();
    }
    QCOMPARE(fixture.value("AMPARO", "select a from T"), QString("2"));
}

// The engine loses the transaction under the program (SQLite ends it itself on a full disk, a
// server drops the connection): the rollback fails, is reported, and the connection is opened
// again, so that the next transaction is whole.
void TestDBobj::failedRollbackReopens() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer, s varchar(250))"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    {
        QSqlQuery setup(db->SqlDatabase());
        // For SQLite the page limit is set one page above the current size, so the inserts below
        // soon fill the database; for MariaDB the fixture kills the server-side connection, so the
        // next insert fails.
        if (!fixture.isMariaDb()) {
            QVERIFY(setup.exec("pragma page_count") && setup.next());
            const int pages = setup.value(0).toInt();
            setup.finish();
            QVERIFY(setup.exec(QStringLiteral("pragma max_page_count = %1").arg(pages + 1)));
        }
        db->StartTransaction();
        QSqlQuery q(db->SqlDatabase());
        QVERIFY(q.exec("insert into T (a) values (1)"));
        if (fixture.isMariaDb()) {
            QCOMPARE(fixture.killConnection(db.get()), QString());
            QVERIFY(!q.exec("insert into T (a) values (2)"));
        } else {
            bool full = false;
            // Up to 200 rows of 250 characters each, enough to fill the one spare page.
            for (int i = 0; i < 200 && !full; ++i)
                full = !q.exec("insert into T (a, s) values (2, '" + QString(250, 'x') + "')");
            QVERIFY(full);
        }
    }
    // Rollback returns false and reports once; the transaction flag is cleared, the connection is
    // reopened and the earlier insert of 1 is not stored.
    QVERIFY(!db->Rollback());
    QCOMPARE(dialogs.reports.size(), 1);
    QVERIFY(dialogs.reports.first().contains("No se pudo deshacer la transacción"));
    QVERIFY(!db->InTransaction());
    QVERIFY(db->IsConnected());
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("0"));

    // The next transaction runs whole, and only its 3 is stored.
    DBTransaction t(db.get());
    QSqlQuery again(db->SqlDatabase());
    QVERIFY2(again.exec("insert into T (a) values (3)"), qPrintable(again.lastError().text()));
    t.commit();
    QCOMPARE(fixture.column("AMPARO", "select a from T"), QStringList{"3"});
}

void TestDBobj::lostConnectionCodes_data() {
    QTest::addColumn<QString>("estado");
    QTest::addColumn<int>("nativo");
    QTest::addColumn<QString>("motor");
    QTest::addColumn<bool>("perdida");
    // 08S01 counts as lost with no engine given, and 08003 counts too. Native codes 2006, 2013,
    // 2055, 1927 and 4031 count only for MYSQL, because the same 2006 with no engine does not.
    // Deadlocks, lock waits, a busy database, missing tables and syntax errors are not losses.
    QTest::newRow("link failure, any engine") << "08S01" << 0 << "" << true;
    QTest::newRow("connection not open") << "08003" << 0 << "SQLSERVER" << true;
    QTest::newRow("server gone away") << "08S01" << 2006 << "MYSQL" << true;
    QTest::newRow("gone away while starting a transaction") << "HY001" << 2006 << "MYSQL" << true;
    QTest::newRow("lost during a query") << "HY000" << 2013 << "MYSQL" << true;
    QTest::newRow("lost, with the system's reason") << "HY000" << 2055 << "MYSQL" << true;
    QTest::newRow("killed") << "70100" << 1927 << "MYSQL" << true;
    QTest::newRow("idle connection closed") << "HY000" << 4031 << "MYSQL" << true;
    QTest::newRow("the same code elsewhere is the engine's own") << "HY000" << 2006 << "" << false;
    QTest::newRow("missing table") << "42S02" << 1146 << "MYSQL" << false;
    QTest::newRow("deadlock") << "40001" << 1213 << "MYSQL" << false;
    QTest::newRow("lock wait") << "HY000" << 1205 << "MYSQL" << false;
    QTest::newRow("sqlite busy") << "HY000" << 5 << "" << false;
    QTest::newRow("syntax") << "42000" << 1064 << "MYSQL" << false;
}

void TestDBobj::lostConnectionCodes() {
    QFETCH(QString, estado);
    QFETCH(int, nativo);
    QFETCH(QString, motor);
    QFETCH(bool, perdida);
    QCOMPARE(TDialectoSQL(motor).esConexionPerdida(estado, nativo), perdida);
}

void TestDBobj::lostConnectionMessage_data() {
    QTest::addColumn<int>("como");
    QTest::addColumn<bool>("reabierta");
    QTest::addColumn<QString>("dice");
    // Each way the work was lost picks the phrase after the common opening, and reabierta picks
    // the sentence about reopening.
    QTest::newRow("inside a transaction")
        << int(TPerdida::Deshecha) << true << ": no se guardó nada de esta operación.";
    QTest::newRow("a statement that may have run")
        << int(TPerdida::Incierta) << true << ": no se sabe si la operación llegó a hacerse";
    QTest::newRow("a read") << int(TPerdida::Lectura) << true << ": no se pudieron leer los datos.";
    QTest::newRow("nothing sent, server still down")
        << int(TPerdida::NoHecha) << false << ": la operación no se hizo.";
}

// The user reads, in Spanish, that the connection was lost, what became of the work and
// whether the connection is back; the driver's words come last, as detail.
void TestDBobj::lostConnectionMessage() {
    QFETCH(int, como);
    QFETCH(bool, reabierta);
    QFETCH(QString, dice);
    const QString detalle = "[ma-3.1.15]Lost connection to server during query";
    const QString m = mensajeConexionPerdida(TPerdida(como), reabierta, detalle);
    QVERIFY2(m.startsWith("Se perdió la conexión con la base de datos" + dice), qPrintable(m));
    QVERIFY(m.contains(reabierta ? "La conexión se volvió a abrir"
                                 : "No se pudo volver a abrir la conexión"));
    // The driver text comes last, after a blank line and "Detalle: "; a detail made only of blanks
    // leaves that part out.
    QVERIFY(m.endsWith("\n\nDetalle: " + detalle));
    QVERIFY(!mensajeConexionPerdida(TPerdida(como), reabierta, " ").contains("Detalle"));
}

// A connection that the server dropped still looks open to the platform; the server is
// asked. The next statement opens it again.
void TestDBobj::isConnectedAsksTheServer() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    QVERIFY(db->IsConnected());
    if (!fixture.isMariaDb())
        return; // nothing can drop an embedded database's connection
    QCOMPARE(fixture.killConnection(db.get()), QString());
    // The Qt handle still reports open after the server killed the connection, so IsConnected must
    // ask the server to see that it is gone.
    QVERIFY(db->SqlDatabase().isOpen());
    QVERIFY(!db->IsConnected());
    TQelQuery q(db.get());
    // The next statement reopens the connection and runs.
    q.Abro({"select 1 as uno"});
    QCOMPARE(q.FieldByName("uno").AsInteger(), 1);
    QVERIFY(db->IsConnected());
}

// A transaction that cannot begin because the connection is gone stores nothing: the user is
// told so in Spanish, the connection is opened again, and the next transaction goes through.
void TestDBobj::lostConnectionBeforeTransaction() {
    QFETCH(QString, engine);
    if (engine != "mariadb")
        QSKIP("an embedded database has no connection to lose");
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer)"), QString());
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    RecordingDialogs dialogs;
    QCOMPARE(fixture.killConnection(db.get()), QString());
    QString mensaje;
    try {
        // Beginning the transaction throws EConexionPerdida, whose message says that nothing was
        // saved; no report is recorded for it.
        DBTransaction t(db.get());
        QFAIL("a transaction began on a dropped connection");
    } catch (const EConexionPerdida& e) {
        mensaje = e.message();
    }
    QVERIFY2(mensaje.startsWith("Se perdió la conexión con la base de datos: no se guardó nada"),
             qPrintable(mensaje));
    QVERIFY(!db->InTransaction());
    QVERIFY(db->IsConnected());
    QVERIFY(dialogs.reports.isEmpty());
    DBTransaction t(db.get());
    TQelQuery q(db.get());
    q.Ejecuto({"insert into T (a) values (1)"});
    t.commit();
    QCOMPARE(fixture.value("AMPARO", "select a from T"), QString("1"));
}

void TestDBobj::emptyDriverMessage() {
    // textoDeError puts the action into a fixed sentence when the driver and database texts are
    // empty or only blanks, and otherwise returns the error's own text.
    QCOMPARE(textoDeError(QSqlError(), "confirmar la transacción"),
             QString("La base de datos no pudo confirmar la transacción y no dio el motivo"));
    QCOMPARE(textoDeError(QSqlError("  ", " "), "x"),
             QString("La base de datos no pudo x y no dio el motivo"));
    QCOMPARE(textoDeError(QSqlError("driver", "db"), "x"), QSqlError("driver", "db").text());
}

void TestDBobj::waitCursorWhileWorking() {
    QFETCH(QString, engine);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer)"), QString());
    {
        // Espera puts up the wait cursor for its lifetime; a nested one keeps it active, and the
        // cursor comes down only when the outermost one ends.
        TDBWaitCursor::Espera espera;
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            TDBWaitCursor::Espera dentro;
            QVERIFY(FDBWaitCursor->Activo());
        }
        QVERIFY(QApplication::overrideCursor());
    }
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!FDBWaitCursor->Activo());

    // Opening, reading, running and failing each show it and leave no cursor behind.
    const int before = FDBWaitCursor->VecesMostrado();
    auto db = testenv::openConnection("AMPARO");
    QVERIFY(db);
    TQelQuery q(db.get());
    q.Ejecuto({"insert into T (a) values (1)"});
    q.Abro({"select a from T"});
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.Abro({"select a from NO_SUCH_TABLE"}));
    QCOMPARE(FDBWaitCursor->VecesMostrado(), before + 4);
    QVERIFY(!QApplication::overrideCursor());
}

// Statements that two stations run at once on threads of their own leave the cursor to the
// application's thread: it is not put up for them, and one the application's thread holds stays
// up until its end.
void TestDBobj::waitCursorOnlyOnTheApplicationThread_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("propia");
    const QString e = testenv::currentEngine();
    QTest::newRow("application thread idle") << e << false;
    QTest::newRow("application thread showing it") << e << true;
}

void TestDBobj::waitCursorOnlyOnTheApplicationThread() {
    QFETCH(QString, engine);
    QFETCH(bool, propia);
    TestDb fixture(engine, TestDb::Empty);
    REQUIRE_DB(fixture);
    QCOMPARE(fixture.exec("AMPARO", "create table T (a integer)"), QString());
    const int before = FDBWaitCursor->VecesMostrado();
    {
        // When propia is set, the application thread holds its own Espera for the whole run.
        std::optional<TDBWaitCursor::Espera> mia;
        if (propia)
            mia.emplace();
        DosEstaciones estaciones;
        // Each station runs this on its own connection; after meeting the other at encuentro it
        // inserts its number and counts the rows 20 times, so the table ends with 40 rows.
        estaciones.corro([&](int yo, DBConn* db) {
            TQelQuery q(db);
            estaciones.encuentro(yo);
            for (int i = 0; i < 20; ++i) {
                q.Ejecuto({QString("insert into T (a) values (%1)").arg(yo)});
                q.Abro({"select count(*) from T"});
            }
        });
        QCOMPARE(estaciones.fallas, QStringList());
        // Only the application thread's Espera adds a showing; the stations' statements add none
        // and leave the cursor as they found it.
        QCOMPARE(FDBWaitCursor->VecesMostrado(), before + (propia ? 1 : 0));
        QCOMPARE(FDBWaitCursor->Activo(), propia);
        QCOMPARE(QApplication::overrideCursor() != nullptr, propia);
    }
    QVERIFY(!FDBWaitCursor->Activo());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(fixture.value("AMPARO", "select count(*) from T"), QString("40"));
}

void TestDBobj::queryLogIsBounded() {
    // The log is emptied before and after, so statements from other tests do not change the count.
    LogsQuerys.clear();
    for (int i = 0; i < 400; ++i)
        add_log({QString("select %1").arg(i)});
    // After 400 statements the log holds 502 lines, with the newest statement last.
    QCOMPARE(LogsQuerys.size(), 502);
    QCOMPARE(LogsQuerys.last(), QString("select 399"));
    LogsQuerys.clear();
}

void TestDBobj::pongoCeros() {
    // Leading blanks become zeros, and so does a blank inside the text, while a tab is kept; an
    // empty string stays empty.
    QCOMPARE(pongo_ceros("     123"), QString("00000123"));
    QCOMPARE(pongo_ceros(""), QString());
    QCOMPARE(pongo_ceros("a b\tc"), QString("a0b\tc"));
}

QTEST_MAIN(TestDBobj)
#include "tst_DBobj.moc"
