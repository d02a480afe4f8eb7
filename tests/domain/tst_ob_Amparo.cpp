#include "Objetos.h"
#include "QelQuery.h"
#include "RecordingDialogs.h"
#include "ReintentoTrasConflicto.h"
#include "SolicitudDePrueba.h"
#include "TestEnv.h"
#include "ob_Amparo.h"

#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

using namespace solicitud_de_prueba;

namespace {

// Items given as their operations, in list order.
void itemsWith(TSolAmparo& a, const QStringList& ops) {
    a.AmparoItems.Clear();
    for (const QString& op : ops)
        a.AmparoItems.Add()->Operacion = op;
}

QStringList opsOf(const TSolAmparo& a) {
    QStringList out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->Operacion;
    return out;
}

QList<bool> numberedOf(const TSolAmparo& a) {
    QList<bool> out;
    for (int i = 0; i < a.AmparoItems.Count(); ++i)
        out << a.AmparoItems.Get_Item(i)->numerado;
    return out;
}

} // namespace

class TestObAmparo : public QObject {
    Q_OBJECT
private slots:
    void operacionDNA_data();
    void operacionDNA();
    void operacionDelItem();
    void numeroItems();
    void seteoOperacionLineas();
    void inicializoKeepsStateAndClearsLists();
    void collectionsKeepAddresses();
    void roundTrip_data() { testenv::addEngineColumn(); }
    void roundTrip();
    void outsideTheBmp_data() { testenv::addEngineColumn(); }
    void outsideTheBmp();
    void bigNumbers_data() { testenv::addEngineColumn(); }
    void bigNumbers();
    void legacyErrorLines_data() { testenv::addEngineColumn(); }
    void legacyErrorLines();
    void withoutConnection();
    void codesAndLinks_data() { testenv::addEngineColumn(); }
    void codesAndLinks();
    void messageCounter_data() { testenv::addEngineColumn(); }
    void messageCounter();
    void messageStoredAsText_data();
    void messageStoredAsText();
    void depositPerItem_data() { testenv::addEngineColumn(); }
    void depositPerItem();
    void lookUps_data() { testenv::addEngineColumn(); }
    void lookUps();

private:
    std::unique_ptr<DBConn> m_db;
};

void TestObAmparo::operacionDNA_data() {
    QTest::addColumn<int>("nroId");
    QTest::addColumn<QString>("tipReg");
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unnumbered is new even when B") << 0 << "B" << QStringList{"D"} << "A";
    QTest::newRow("unnumbered all released") << 0 << "" << QStringList{"X", "X"} << "A";
    QTest::newRow("numbered B without D items") << 7 << "B" << QStringList{"", "S"} << "D";
    QTest::newRow("numbered I") << 7 << "I" << QStringList{"S"} << "I";
    QTest::newRow("numbered nothing pending") << 7 << "" << QStringList{"", "X", " "} << "";
    QTest::newRow("numbered no items") << 7 << "" << QStringList{} << "";
    QTest::newRow("blanks around S") << 7 << "" << QStringList{"", " S "} << "S";
    QTest::newRow("X skipped, next taken") << 7 << "" << QStringList{"X", "D", "S"} << "D";
    QTest::newRow("case-sensitive B") << 7 << "b" << QStringList{"A"} << "A";
    QTest::newRow("stored S registration") << 7 << "S" << QStringList{"", "S"} << "S";
}

void TestObAmparo::operacionDNA() {
    QFETCH(int, nroId);
    QFETCH(QString, tipReg);
    QFETCH(QStringList, ops);
    QFETCH(QString, expected);
    TSolAmparo a;
    a.YSaNroId = nroId;
    a.YSaTipReg = tipReg;
    itemsWith(a, ops);
    QCOMPARE(a.operacionDNA(), expected);
}

void TestObAmparo::operacionDelItem() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "D"});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(a.operacion_del_item(i), QStringLiteral("A"));
    a.YSaNroId = 12;
    QCOMPARE(a.operacion_del_item(0), QString());
    QCOMPARE(a.operacion_del_item(1), QStringLiteral("S"));
    QCOMPARE(a.operacion_del_item(2), QStringLiteral("D"));
}

void TestObAmparo::numeroItems() {
    TSolAmparo a;
    itemsWith(a, {"", "S", "A", "D", "X"});
    a.numero_items();
    QCOMPARE(opsOf(a), (QStringList{"", "", "A", "D", "X"}));
    QCOMPARE(numberedOf(a), (QList<bool>{true, true, false, false, false}));
}

void TestObAmparo::seteoOperacionLineas() {
    TSolAmparo a;
    itemsWith(a, {"D", " D", "S", ""});
    for (int i = 0; i < 4; ++i)
        a.AmparoItems.Get_Item(i)->numerado = true;
    a.seteo_operacion_lineas();
    QCOMPARE(opsOf(a), (QStringList{"X", " D", "S", ""}));
    QCOMPARE(numberedOf(a), (QList<bool>{false, true, true, true}));
    a.marco_operacion_de_items(QStringLiteral("D"));
    QCOMPARE(opsOf(a), (QStringList{"D", "D", "D", "D"}));
}

void TestObAmparo::inicializoKeepsStateAndClearsLists() {
    TSolAmparo a;
    a.estado = 4;
    a.codigo = 9;
    a.YSaNroId = 3;
    a.YSaTipReg = "B";
    a.YSaTipCons = 2;
    a.YSaFecIngre = QDate(2023, 9, 28);
    a.ZonaFranca = true;
    a.Control.nro_mensaje = 55;
    itemsWith(a, {"S"});
    a.Facturas.Add();
    a.Conocimientos.Add();
    a.Inicializo();
    QCOMPARE(a.estado, 4);
    QCOMPARE(a.Control.nro_mensaje, 55);
    QCOMPARE(a.codigo, 0);
    QCOMPARE(a.YSaNroId, qint64(0));
    QCOMPARE(a.YSaTipReg, QString());
    QCOMPARE(a.YSaTipCons, 4);
    QCOMPARE(a.YSaFecEmi, QDate::currentDate());
    QCOMPARE(a.YSaFecIngre, fecha_cero());
    QVERIFY(!a.ZonaFranca);
    QCOMPARE(a.AmparoItems.Count(), 0);
    QCOMPARE(a.Facturas.Count(), 0);
    QCOMPARE(a.Conocimientos.Count(), 0);
}

void TestObAmparo::collectionsKeepAddresses() {
    TSolAmparo a;
    TAmparoItem* first = a.AmparoItems.Add();
    QCOMPARE(first->Duas.Count(), 0);
    QCOMPARE(first->Operacion, QString());
    QVERIFY(!first->numerado);
    for (int i = 0; i < 50; ++i)
        a.AmparoItems.Add()->YSAITEM = i + 2;
    QCOMPARE(a.AmparoItems.Get_Item(0), first);
    a.AmparoItems.Delete(1);
    QCOMPARE(a.AmparoItems.Count(), 50);
    QCOMPARE(a.AmparoItems.Get_Item(1)->YSAITEM, 3);
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.AmparoItems.Delete(50));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, a.Facturas.get_item(0));
}

void TestObAmparo::roundTrip() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1003, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1003, 2022, 0)"}),
             QString());
    fillRequest(a, 5);
    a.Salvo();
    QCOMPARE(a.codigo, 1);
    const QStringList saved = fieldsOf(a);

    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(1));
    QCOMPARE(fieldsOf(b), saved);
    for (int i = 0; i < b.AmparoItems.Count(); ++i)
        QCOMPARE(b.AmparoItems.Get_Item(i)->Saldo, b.AmparoItems.Get_Item(i)->YSaCntUni);
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento, ano_mov"),
             (QStringList{"1", "0", "1"}));

    // A second save of the loaded request stores the same thing.
    const QStringList before = storedState(m_db.get());
    b.Salvo();
    QCOMPARE(storedState(m_db.get()), before);
    QVERIFY(!b.Cargo(99));
    QCOMPARE(fieldsOf(b), saved);
}

// Every free text of a request and of its error and help lines, with an emoji and a 4-byte
// CJK character, fitting each column's width.
void TestObAmparo::outsideTheBmp() {
    OPEN_DB(fixture, TestDb::Schema);
    const QString e = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString cjk = QString::fromUtf8("\xF0\xA0\x80\x80");
    const QString both = e + cjk;
    const QString text = "Ñ'" + e + " y " + cjk + "\\";
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.nombre = text;
    a.YSaCerOri = "CO" + both;
    a.YSaNomEnEm = text + " emisor";
    a.YSaDirEnEm = text + " dirección";
    a.YSaCiuEnEm = text + " ciudad";
    a.YSaNumCons = both + "21";
    a.acuerdonumero = both;
    a.certificadocodigodocumento = e + "1";
    a.certificadonumerodocumento = text + " número";
    for (int i = 0; i < a.AmparoItems.Count(); ++i) {
        TAmparoItem* it = a.AmparoItems.Get_Item(i);
        it->YSADenCom = e.repeated(100);
        it->YSADenCom1 = text;
        it->YSADenCom2 = cjk.repeated(100);
        it->YSADenCom3 = text + QString::number(i);
        it->YSADenCom4 = both;
        it->YSaNCM = "84" + both;
        it->YSaTipUni = e + "A";
        it->YSaAcu = text + " acuerdo";
        it->YSaDepoMovSt = " " + both;
    }
    a.Facturas.get_item(0)->YSaFacNro = "F-" + both;
    a.Conocimientos.get_item(0)->YSaCoNroMic = "M" + both;
    a.Conocimientos.get_item(0)->YSaCoDep = e + "1";
    a.Conocimientos.get_item(0)->YSaCoOri = "BL " + text;
    a.Conocimientos.get_item(1)->YSACoMicTer = text + " terrestre";
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    QCOMPARE(fixture.value("AMPARO", "select nombre from AMP00001"), text);

    a.agrego_error(a.codigo, 1, e, 7, text + " error", QString(), "D", 1);
    a.agrego_ayuda(a.codigo, 1, e, 7, QString(), text + " ayuda", "A", 1);
    QCOMPARE(fixture.value("AMPARO", "select texto from AMP00006"), text + " error");
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00006"), e);
    QCOMPARE(fixture.value("AMPARO", "select ayuda from AMP00008"), text + " ayuda");
}

// Image, customs and movement numbers of twelve digits, in a database whose invoice table still
// has the narrow integer column of an older version.
void TestObAmparo::bigNumbers() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", "CREATE TABLE AMP00003 (CODIGO INTEGER, ORDEN INTEGER, "
                                    "FACTURA VARCHAR(20), FECHA VARCHAR(8), IMAGEN INTEGER)"),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.YSaNroIma = 123456789012;
    a.YSaNroId = 999999999999;
    a.AmparoItems.Get_Item(0)->YSaNroMovSt = 123456789012;
    a.Facturas.get_item(0)->YSaFacIma = 123456789012;
    a.Facturas.get_item(1)->YSaFacIma = 999999999999;
    a.Conocimientos.get_item(0)->YSaCoIma = 2147483648;
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    QVERIFY(b.Cargo(a.codigo));
    QCOMPARE(fieldsOf(b), fieldsOf(a));
    QCOMPARE(fixture.column("AMPARO", "select imagen from AMP00003 order by orden"),
             (QStringList{"123456789012", "999999999999"}));
    // Loading and saving again changes nothing.
    const QStringList before = storedState(m_db.get());
    b.Salvo();
    QCOMPARE(storedState(m_db.get()), before);

    // What no engine keeps exactly is refused before anything is written.
    const double refused[] = {1e20, 12.5, qInf()};
    for (double v : refused) {
        b.Facturas.get_item(1)->YSaFacIma = v;
        try {
            b.Salvo();
            QFAIL("a number no engine keeps exactly was saved");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().contains("imagen de la factura 2"), qPrintable(e.message()));
        }
        QCOMPARE(storedState(m_db.get()), before);
    }
}

// Error and help lines from an older version: one-character type and line columns. Lines of
// any answer are stored: a long type up to its column, a line number whole.
void TestObAmparo::legacyErrorLines() {
    OPEN_DB(fixture, TestDb::Schema);
    for (const char* t : {"AMP00006", "AMP00008"})
        QCOMPARE(fixture.exec("AMPARO",
                              QStringLiteral("CREATE TABLE %1 (CODIGO INTEGER, ORDEN INTEGER, tipo "
                                             "varchar(1), error integer, texto varchar(200), "
                                             "ayuda varchar(200), tipo_error varchar(1), linea "
                                             "varchar(1))")
                                  .arg(t)),
                 QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    const QString tipo = "Validación " + QString(300, QChar('T'));
    a.agrego_error(a.codigo, 1, tipo, 4001, "texto", QString(), "D", 123);
    a.agrego_ayuda(a.codigo, 1, "ERROR", 4001, QString(), "ayuda", "A", 45);
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00006"), tipo.left(kAnchoTipoError));
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00006"), QString("123"));
    QCOMPARE(fixture.value("AMPARO", "select tipo from AMP00008"), QString("ERROR"));
    QCOMPARE(fixture.value("AMPARO", "select linea from AMP00008"), QString("45"));
    QVERIFY(a.tiene_errores(a.codigo));
}

// A request made in memory only refuses every database operation with the documents' error.
void TestObAmparo::withoutConnection() {
    TSolAmparo a;
    fillRequest(a, 1);
    const std::function<void()> calls[] = {
        [&] { a.Salvo(); },
        [&] { a.Cargo(1); },
        [&] { a.borro(1); },
        [&] { a.CargoLineas(1); },
        [&] { a.numero_nuevo_mensaje(); },
        [&] { a.agrego_error(1, 1, "E", 1, "x", QString(), "D", 0); },
        [&] { a.tiene_errores(1); },
        [&] { a.cargo_lista(nullptr, 0, QString()); },
        [&] { a.listar_amparos(nullptr, false, 0, QDateTime(), QDateTime(), 0); },
        [&] { a.cargo_errores(1, nullptr); },
        [&] { a.DAE(); },
    };
    for (const auto& call : calls) {
        try {
            call();
            QFAIL("an operation ran without a connection");
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.message(), QString::fromUtf8(kSolicitudSinConexion));
        }
    }
}

void TestObAmparo::codesAndLinks() {
    OPEN_DB(fixture, TestDb::Schema);
    QCOMPARE(fixture.exec("AMPARO", {"insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1000, 2023, 0)",
                                     "insert into CARGA001 (movimiento, ano_mov, amparo) values "
                                     "(1001, 2023, 0)"}),
             QString());
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 2);
    a.Salvo();
    TSolAmparo b(m_db.get(), m_db.get());
    fillRequest(b, 1);
    b.AmparoItems.Add()->YSaNroMovSt = 1000; // the same movement twice
    b.AmparoItems.Get_Item(1)->YSaAnoMovSt = 2023;
    b.Salvo();
    QCOMPARE(a.codigo, 1);
    QCOMPARE(b.codigo, 2);
    b.Salvo();
    QCOMPARE(b.codigo, 2);
    QCOMPARE(fixture.value("AMPARO", "select count(*) from AMP00001"), QStringLiteral("2"));
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "1"}));

    // Request 1 drops movement 1000, which request 2 now holds: that link stays 2. It then
    // drops 1001 as well, whose link it held.
    a.AmparoItems.Delete(0);
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "1"}));
    a.AmparoItems.Clear();
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"2", "0"}));
    QVERIFY(a.Cargo(1));
    QCOMPARE(a.AmparoItems.Count(), 0);

    b.borro(2);
    QCOMPARE(fixture.column("AMPARO", "select amparo from CARGA001 order by movimiento"),
             (QStringList{"0", "0"}));
    QVERIFY(!b.Cargo(2));
}

void TestObAmparo::messageCounter() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(a.numero_nuevo_mensaje(), 2);
    QCOMPARE(a.numero_nuevo_mensaje(), 3);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"3"});
    QCOMPARE(fixture.exec("AMPARO", "delete from AMP00005"), QString());
    QCOMPARE(a.numero_nuevo_mensaje(), 1);
    QCOMPARE(fixture.column("AMPARO", "select mensaje from AMP00005"), QStringList{"1"});
}

void TestObAmparo::messageStoredAsText_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("guardado");
    const QString e = testenv::currentEngine();
    QTest::newRow("letters") << e << "abc";
    QTest::newRow("empty") << e << "";
    QTest::newRow("digits after letters") << e << "x12";
    QTest::newRow("letters after digits") << e << "12abc";
}

// Another system left a text in the request's message number, which one engine keeps as text:
// the station that loaded it saves it and claims it for posting as any other request.
void TestObAmparo::messageStoredAsText() {
    QFETCH(QString, guardado);
    OPEN_DB(fixture, TestDb::Schema);
    if (mariadb)
        QSKIP("a server's numeric column holds no text");
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 1);
    a.Salvo();
    QCOMPARE(fixture.exec("AMPARO", "update AMP00001 set mensaje='" + guardado + "'"), QString());
    QCOMPARE(fixture.value("AMPARO", "select typeof(mensaje) from AMP00001"), QString("text"));
    QVERIFY(a.Cargo(a.codigo));
    a.nombre = QStringLiteral("guardada de nuevo");
    a.Salvo();
    QCOMPARE(fixture.value("AMPARO", "select nombre from AMP00001"), QString("guardada de nuevo"));
    int anterior = -1;
    QString motivo;
    const int numero = a.reclamo_solicitud(a.codigo, a.como_se_cargo(), &anterior, &motivo);
    QVERIFY2(numero > 0, qPrintable(motivo));
    QCOMPARE(fixture.value("AMPARO", "select mensaje from AMP00001"), QString::number(numero));
}

void TestObAmparo::depositPerItem() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 4);
    a.AmparoItems.Get_Item(1)->YSaDepoMovSt.clear();
    a.AmparoItems.Get_Item(2)->YSaDepoMovSt = QStringLiteral("   0");
    a.AmparoItems.Get_Item(3)->YSaDepoMovSt = QStringLiteral("   3");
    nro_deposito = 0;
    a.Salvo();
    QCOMPARE(fixture.column("AMPARO", "select depo from AMP00002 order by orden"),
             (QStringList{"  12", "   0", "   0", "   3"}));
    nro_deposito = 7;
    a.Salvo();
    nro_deposito = 0;
    QCOMPARE(fixture.column("AMPARO", "select depo from AMP00002 order by orden"),
             (QStringList{"  12", "   7", "   7", "   3"}));
    QCOMPARE(a.AmparoItems.Get_Item(1)->YSaDepoMovSt, QStringLiteral("   7"));
}

void TestObAmparo::lookUps() {
    OPEN_DB(fixture, TestDb::Schema);
    TSolAmparo a(m_db.get(), m_db.get());
    fillRequest(a, 3);
    a.Salvo();
    QCOMPARE(fixture.exec("AMPARO", "update AMP00001 set mensaje=4567 where codigo=1"), QString());
    QCOMPARE(a.doy_nombre(1), a.nombre);
    QCOMPARE(a.doy_nombre(2), QString());
    QCOMPARE(a.doy_codigo_por_origen(a.YSaCerOri), 1);
    QCOMPARE(a.doy_codigo_por_mensaje("45678"), 1);
    QCOMPARE(a.doy_codigo_por_mensaje("0"), 0);
    QCOMPARE(a.doy_codigo_por_mensaje("99"), 0);
    QVERIFY(!a.amparo_numerado(1));
    QCOMPARE(
        fixture.exec("AMPARO", "update AMP00001 set YSaNroId=321, YSaTipReg='' where codigo=1"),
        QString());
    QVERIFY(a.amparo_numerado(1));
    QCOMPARE(a.doy_codigo_por_numero_dna(321), 1);
    QCOMPARE(a.doy_numero_por_id(1), qint64(321));
    QCOMPARE(a.linea_del_amparo(1, 1002, 2023), 2);
    QCOMPARE(a.linea_del_amparo(1, 1002, 2022), -1);
    a.seteo_estado(1, 4);
    QVERIFY(a.Cargo(1));
    QCOMPARE(a.estado, 4);
    QCOMPARE(a.YSaNroId, qint64(321));
    QCOMPARE(a.YSaTipReg, QString());
}

QTEST_GUILESS_MAIN(TestObAmparo)
#include "tst_ob_Amparo.moc"
