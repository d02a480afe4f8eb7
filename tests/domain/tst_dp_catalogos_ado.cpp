// The catalogues built on the connection that detects its engine, on both engines: their
// queries follow the engine that the connection found.
#include "ConexionConMotor.h"
#include "QelQuery.h"
#include "TestEnv.h"
#include "dp_bultos.h"
#include "dp_catalogos.h"
#include "dp_paises.h"

#include <QTest>

class TestCatalogosAdo : public QObject {
    Q_OBJECT
private slots:
    void catalogosSobreLaConexion_data() { testenv::addEngineColumn(); }
    void catalogosSobreLaConexion() {
        QFETCH(QString, engine);
        TestDb fx(engine, TestDb::Demo);
        REQUIRE_DB(fx);
        // Replaces the unit table's rows with one known row, code 7, so the unit look-ups below do
        // not depend on the demo data.
        QCOMPARE(fx.exec("ADUANA_DEPO", {"delete from DUA00023",
                                         "insert into DUA00023 (codigo, nombre, codigodna) "
                                         "values (7, 'KILOGRAMO', 'KGM')"}),
                 QString());
        TADOConnectionEx c;
        c.ConnectionString = "Provider=MSDASQL.1;Password=;Persist Security Info=True;"
                             "User ID=sysdba;Data Source=ADUANA_DEPO";
        c.setTDriver("ORACLE"); // an earlier engine never survives the connect
        c.Open();
        QVERIFY(c.Connected());
        // The engine name the connection must report: "MYSQL" when the test database is MariaDB,
        // an empty name on the other engine.
        const QString motor = fx.isMariaDb() ? QStringLiteral("MYSQL") : QString();
        QCOMPARE(c.TDriver, motor);
        // A query built on the connection takes the engine name from it, and so does each
        // catalogue's inner query checked below.
        QCOMPARE(TQelQuery(&c).TDriver, motor);

        Taduanas aduanas(&c, false);
        QCOMPARE(aduanas.cons.TDriver, motor);
        // Expected names are read straight from the database, so the checks follow whatever the
        // demo rows hold.
        const QString aduana =
            fx.value("ADUANA_DEPO", "select nombre from DUA00002 where codigo=1");
        QCOMPARE(aduanas.doy_nombre(1), aduana);
        TUc uc(&c, true);
        // doy_nombre puts the code, padded to two digits, before the name: 7 gives "07 -
        // KILOGRAMO". doy_nombreImpr gives the name alone.
        QCOMPARE(uc.doy_nombre(7), QStringLiteral("07 - KILOGRAMO"));
        QCOMPARE(uc.doy_nombreImpr(7), QStringLiteral("KILOGRAMO"));
        TTipo_transp transportes(&c, false);
        Ttipo_doc tipos(&c, false);
        TPaises paises(&c, QString());
        Tbultos bultos(&c, false);
        QCOMPARE(paises.cons.TDriver, motor);
        QCOMPARE(bultos.cons.TDriver, motor);
        const QString pais = fx.value("ADUANA_DEPO", "select nombre from DUA00007 order by codigo");
        QVERIFY(!pais.isEmpty());
        // Name to code and back to name must return the first country by code unchanged.
        QCOMPARE(paises.doy_nombre(paises.doy_codigo(pais)), pais);
    }
};

QTEST_MAIN(TestCatalogosAdo)
#include "tst_dp_catalogos_ado.moc"
