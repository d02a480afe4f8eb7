// The connection that reads its engine from the connection string's data source.
#include "ConexionConMotor.h"
#include "QelQuery.h"
#include "TestEnv.h"

#include <QTest>

// Checks the connection string reader and the engine detection of TADOConnectionEx; only the last
// test tries to open a connection.
class TestConexionConMotor : public QObject {
    Q_OBJECT
private slots:
    // Keys match case-blind and whole, and the first '=' of a part ends its key. Blanks around
    // keys and unquoted values are dropped. Single quotes, double quotes and braces hold a value
    // whole, ';' and '=' included. A missing key gives an empty string.
    void valorDeCadena_data() {
        QTest::addColumn<QString>("cs");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString ado = "Provider=MSDASQL.1;Password=clave;Persist Security Info=True;"
                            "User ID=sysdba;Data Source=AMPARO";
        QTest::newRow("origen al final") << ado << "Data Source"
                                         << "AMPARO";
        QTest::newRow("origen con punto y coma") << "Data Source=ADUANA_DEPO;User ID=u"
                                                 << "Data Source"
                                                 << "ADUANA_DEPO";
        QTest::newRow("blancos y otra caja") << "data source = MI BASE ;"
                                             << "Data Source"
                                             << "MI BASE";
        QTest::newRow("usuario") << ado << "User ID"
                                 << "sysdba";
        QTest::newRow("clave") << ado << "Password"
                               << "clave";
        QTest::newRow("clave entre comillas") << "Password='a;b=c';Data Source=X"
                                              << "Password"
                                              << "a;b=c";
        QTest::newRow("sin origen") << "Provider=MSDASQL.1;User ID=u"
                                    << "Data Source"
                                    << "";
        // The first '=' splits Password from its value, so "Data Source=Y" belongs to that value
        // and only the later part matches.
        QTest::newRow("clave dentro de otro valor") << "Password=Data Source=Y;Data Source=X"
                                                    << "Data Source"
                                                    << "X";
        // Quoted values are read whole: nothing inside them is a part of its own.
        QTest::newRow("origen dentro de una clave entre comillas")
            << "Password=\"x;Data Source=OTRA\";Data Source=AMPARO"
            << "Data Source"
            << "AMPARO";
        QTest::newRow("clave entre comillas con punto y coma")
            << "Password=\"x;Data Source=OTRA\";Data Source=AMPARO"
            << "Password"
            << "x;Data Source=OTRA";
        QTest::newRow("solo el origen entre comillas") << "Password=\"x;Data Source=OTRA\""
                                                       << "Data Source"
                                                       << "";
        QTest::newRow("origen dentro de llaves") << "PWD={x;Data Source=OTRA};Data Source=AMPARO"
                                                 << "Data Source"
                                                 << "AMPARO";
        // Inside braces "}}" stands for one "}", so {a;b}}c} reads as a;b}c.
        QTest::newRow("llaves") << "PWD={a;b}}c};DSN=X"
                                << "PWD"
                                << "a;b}c";
        // A quote doubled inside quotes of the same kind gives one, so 'it''s;x' reads as it's;x.
        QTest::newRow("comillas dobladas") << "Password='it''s;x';Data Source=X"
                                           << "Password"
                                           << "it's;x";
        QTest::newRow("comillas de la otra clase") << "Password=\"a'b\";Data Source=X"
                                                   << "Password"
                                                   << "a'b";
        // Blanks outside the quotes are dropped and those inside are kept.
        QTest::newRow("blancos dentro de las comillas") << "Data Source = \" MI BASE \" ;User ID=u"
                                                        << "Data Source"
                                                        << " MI BASE ";
        // An unclosed quote runs to the end of the string.
        QTest::newRow("comilla sin cerrar") << "Data Source=X;Password=\"a;b"
                                            << "Password"
                                            << "a;b";
        // A part without '=' is passed over, and the next part is still read.
        QTest::newRow("parte sin igual") << "Provider;Data Source=X"
                                         << "Data Source"
                                         << "X";
        // "Old Data Source" does not match, because the whole key must equal the name asked for.
        QTest::newRow("la clave es la parte entera") << "Old Data Source=Y;Data Source=X"
                                                     << "Data Source"
                                                     << "X";
    }
    void valorDeCadena() {
        QFETCH(QString, cs);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(TADOConnectionEx::ValorDeCadena(cs, key), value);
    }

    // Each row: the driver of the data source named at the end of the connection string, and
    // the engine name that the connection takes when it had "PREVIO" before.
    void tablaDeMotores_data() {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("engine");
        QTest::newRow("access") << "Microsoft Access Driver (*.mdb)"
                                << "ACCESS";
        // Here the dBASE driver counts as ACCESS, unlike DBConn::engineForDriver, which gives DBF.
        QTest::newRow("dbase es access aqui")
            << "Microsoft Access dBASE Driver (*.dbf, *.ndx, *.mdx)"
            << "ACCESS";
        QTest::newRow("interbase") << "InterBase 6 Driver"
                                   << "INTERBASE";
        QTest::newRow("sybase") << "Adaptive Server Anywhere 9.0"
                                << "SYBASE";
        QTest::newRow("ib7") << "Gemini IB7 ODBC"
                             << "INTERBASE";
        QTest::newRow("sql server") << "SQL Server"
                                    << "SQLSERVER";
        QTest::newRow("sql server native") << "SQL Server Native Client 11.0"
                                           << "SQLSERVER";
        QTest::newRow("oracle") << "Oracle in OraClient11g_home1"
                                << "ORACLE";
        // A name that matches two table entries takes the engine of the later one.
        QTest::newRow("el ultimo gana") << "Oracle driver for SQL Server"
                                        << "ORACLE";
        // Drivers outside the table, and library paths, give an empty engine.
        QTest::newRow("mysql no esta en la tabla") << "MySQL ODBC 5.3 ANSI Driver"
                                                   << "";
        QTest::newRow("sqlite") << "SQLite3"
                                << "";
        QTest::newRow("ruta de biblioteca") << "/usr/lib/odbc/libsqlite3odbc.so"
                                            << "";
    }
    void tablaDeMotores() {
        QFETCH(QString, driver);
        QFETCH(QString, engine);
        // The source is written as MOTOR_X but named motor_x in the string, so the lookup ignores
        // case.
        testenv::writeDataSource("MOTOR_X", {"Driver=" + driver});
        TADOConnectionEx c;
        c.ConnectionString = "Provider=MSDASQL.1;Password=p;User ID=u;Data Source=motor_x";
        // Starting from PREVIO shows that detection overwrites the engine, with an empty one when
        // the driver is not in the table.
        c.setTDriver("PREVIO");
        c.DetectoMotor();
        QCOMPARE(c.TDriver, engine);
        // The static lookup gives the same answer as detection did.
        QCOMPARE(TADOConnectionEx::MotorDelDriver(driver), engine);
        // Removed so that later tests do not find it.
        testenv::removeDataSource("MOTOR_X");
    }

    // A data source that cannot be found leaves the engine as it was, unlike a driver outside the
    // table, which empties it.
    void origenSinDriverNoCambiaElMotor() {
        TADOConnectionEx c;
        c.ConnectionString = "Data Source=NO_EXISTE";
        c.setTDriver("ORACLE");
        c.DetectoMotor();
        QCOMPARE(c.TDriver, QStringLiteral("ORACLE"));
    }

    // A new connection has no stored default engine; ACCESS gets DOUBLE as its type name, while
    // ORACLE and an empty engine get DOUBLE PRECISION.
    void dobleDefinicion() {
        TADOConnectionEx c;
        QVERIFY(!c.IsDefaultDriverStored());
        c.setTDriver("ACCESS");
        QCOMPARE(c.DoubleDefinition(), QStringLiteral("DOUBLE"));
        c.setTDriver("ORACLE");
        QCOMPARE(c.DoubleDefinition(), QStringLiteral("DOUBLE PRECISION"));
        c.setTDriver(QString());
        QCOMPARE(c.DoubleDefinition(), QStringLiteral("DOUBLE PRECISION"));
    }

    void conexionFallidaDejaElMotor_data() { testenv::addEngineColumn(); }
    // A failed Open throws EDatabaseError, leaves the connection closed and keeps the engine set
    // before it, whichever engine the fixture prepared.
    void conexionFallidaDejaElMotor() {
        QFETCH(QString, engine);
        TestDb fx(engine, TestDb::Empty);
        REQUIRE_DB(fx);
        TADOConnectionEx c;
        c.ConnectionString = "Provider=MSDASQL.1;User ID=sysdba;Data Source=NO_EXISTE";
        c.setTDriver("SYBASE");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.Open());
        QVERIFY(!c.Connected());
        QCOMPARE(c.TDriver, QStringLiteral("SYBASE"));
    }
};

QTEST_MAIN(TestConexionConMotor)
#include "tst_ConexionConMotor.moc"
