/*
 * Tests the start routine inicializo_objetos, which builds fifteen shared globals in a fixed order
 * from two database connections. Inicio prepares a test database and opens the AMPARO and
 * ADUANA_DEPO data sources. liberoObjetos runs in init and in Inicio's destructor, so each case
 * starts with every global null. existentes reports which globals are set, in creation order, and
 * losPrimeros(n) builds the pattern for a start that made exactly the first n. One test checks a
 * full start on each engine; the other drops one table and checks how far the start got before it
 * threw.
 */
#include "DBobj.h"
#include "ObjetosApp.h"
#include "Registro.h"
#include "TestEnv.h"

#include <QStandardPaths>

#include <QtTest>

#include <memory>

namespace {

// Frees what a start made, before the connections go.
void liberoObjetos() {
    // Deletes in the reverse of the order existentes lists, so objects made later go before those
    // made earlier.
    delete SoapDna;
    delete Cert;
    delete Signer;
    delete _linea;
    delete _configuracion;
    delete _Amparo;
    delete _consignatarios;
    // createsEveryObject checks that these two point to different objects, so each needs its own
    // delete.
    delete _consignatario;
    delete _depositos;
    delete _bultos;
    delete _tipo_doc;
    delete _paises;
    delete _uc;
    delete _transportes;
    delete _aduanas;
    // The reset matters because existentes reads these pointers, and a second call (init, then the
    // destructor) must delete only null pointers, which does nothing.
    SoapDna = nullptr;
    Cert = nullptr;
    Signer = nullptr;
    _linea = nullptr;
    _configuracion = nullptr;
    _Amparo = nullptr;
    _consignatarios = _consignatario = nullptr;
    _depositos = nullptr;
    _bultos = nullptr;
    _tipo_doc = nullptr;
    _paises = nullptr;
    _uc = nullptr;
    _transportes = nullptr;
    _aduanas = nullptr;
}

// Which shared objects exist, in the order they are made.
QList<bool> existentes() {
    return {_aduanas != nullptr,   _transportes != nullptr,   _uc != nullptr,
            _paises != nullptr,    _tipo_doc != nullptr,      _bultos != nullptr,
            _depositos != nullptr, _consignatario != nullptr, _consignatarios != nullptr,
            _Amparo != nullptr,    _configuracion != nullptr, _linea != nullptr,
            Signer != nullptr,     Cert != nullptr,           SoapDna != nullptr};
}

// Builds the expected pattern, for example n = 5 gives five true then ten false; 15 matches the
// entries in existentes, and any n of 15 or more gives all true.
QList<bool> losPrimeros(int n) {
    QList<bool> out;
    for (int i = 0; i < 15; ++i)
        out << (i < n);
    return out;
}

// Members are destroyed after the destructor body runs, so liberoObjetos frees the globals while
// adu, depo and db still exist.
struct Inicio {
    explicit Inicio(const QString& engine, TestDb::Content content) : db(engine, content) {
        // If the database is not ready, the connections stay null and ok() is false.
        if (!db.ok())
            return;
        depo = testenv::openConnection("AMPARO");
        adu = testenv::openConnection("ADUANA_DEPO");
    }
    ~Inicio() { liberoObjetos(); }
    bool ok() const { return db.ok() && depo && adu; }

    TestDb db;
    std::unique_ptr<DBConn> depo;
    std::unique_ptr<DBConn> adu;
};

} // namespace

class TestObjetosApp : public QObject {
    Q_OBJECT
private slots:
    void init() { liberoObjetos(); }
    void createsEveryObject_data() { testenv::addEngineColumn(); }
    void createsEveryObject();
    void failureStopsTheRest_data();
    void failureStopsTheRest();
};

void TestObjetosApp::createsEveryObject() {
    QFETCH(QString, engine);
    Inicio s(engine, TestDb::Demo);
    REQUIRE_READY(s);
    // These start true so the checks below show that the start itself cleared them.
    tiene_factura = tiene_tally = tiene_desglose = true;
    inicializo_objetos(s.depo.get(), s.adu.get());
    QCOMPARE(existentes(), losPrimeros(15));
    QVERIFY(_consignatario != _consignatarios);
    QCOMPARE(nro_deposito, 0);
    QVERIFY(!tiene_factura);
    QVERIFY(!tiene_tally);
    QVERIFY(!tiene_desglose);
    // The configuration row is loaded.
    QCOMPARE(_configuracion->Ruc, QString("211234560019"));
    QCOMPARE(_configuracion->Deposito, QString("41"));
    // The request tables were made by the request object.
    QVERIFY(_Amparo->tablas_creadas());
    QVERIFY(_Amparo->existe_tablaAyuda());
    // No certificate until the first send; no "WS" data source, and the start went on.
    QVERIFY(Cert->Cert() == nullptr);
    QVERIFY(SoapDna->Consulta() == nullptr);
    // The catalogues were copied from the catalogue database.
    QCOMPARE(_aduanas->doy_nombre(2), QString("COLONIA"));
    // What a first start leaves on disk is the user's alone.
    QCOMPARE(QFile::permissions(Registro::userFile()) & 0x7077,
             QFile::ReadOwner | QFile::WriteOwner);
    const QString certificados =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
        "/Veltrano/certificados";
    QVERIFY(QFileInfo(certificados).isDir());
    // The 0x0077 mask keeps only the group and other bits, and none may be set.
    QCOMPARE(QFile::permissions(certificados) & 0x0077, QFileDevice::Permissions());
}

// made counts the globals created before the failing one, for example "package types" leaves
// _aduanas through _tipo_doc (5) set and _bultos onward null.
void TestObjetosApp::failureStopsTheRest_data() {
    QTest::addColumn<QString>("dataSource");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("made");
    QTest::newRow("package types") << "ADUANA_DEPO"
                                   << "drop table DUA00016" << 5;
    QTest::newRow("consignees") << "AMPARO"
                                << "drop table DUA00004" << 7;
    QTest::newRow("configuration row") << "AMPARO"
                                       << "drop table CARGA005" << 10;
}

void TestObjetosApp::failureStopsTheRest() {
    QFETCH(QString, dataSource);
    QFETCH(QString, statement);
    QFETCH(int, made);
    Inicio s(testenv::currentEngine(), TestDb::Demo);
    REQUIRE_READY(s);
    // The drop must return no error text; otherwise the exception below could come from a table
    // that was never removed.
    QCOMPARE(s.db.exec(dataSource, statement), QString());
    // No rollback is expected: the globals made before the failure stay set, and the following
    // line checks exactly how many.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, inicializo_objetos(s.depo.get(), s.adu.get()));
    QCOMPARE(existentes(), losPrimeros(made));
}

QTEST_MAIN(TestObjetosApp)
#include "tst_ObjetosApp.moc"
