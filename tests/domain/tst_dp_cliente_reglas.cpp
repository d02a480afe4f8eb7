/*
 * Checks the customer rules of `__cliente` against a fresh test schema for each database engine.
 * The rules covered are DGI document types, identity-number normalization, receiver data
 * validation, the electronic-receiver lookup over HTTP and HTTPS, the credit and black list fills,
 * loading consignee groups into list widgets, and renaming a consignee across every table that
 * holds the name. Every test builds a `Base` fixture before anything else. `Base` opens the
 * connection named AMPARO, creates the client and the configuration, loads the configuration and
 * points `_configuracion` at it. Rows are seeded with raw SQL whose strings go through
 * `Base::quoted`, and each seeding statement is expected to return an empty string. Results are
 * then read back with `column`, `value` or `nombres`.
 */
#include "DBobj.h"
#include "LoopbackHttpServer.h"
#include "Objetos.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"
#include "dp_cliente.h"

#include <QListWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The SQLite ODBC driver cuts a statement at a character outside the BMP; the server engine
// gets one, the embedded one a letter outside ASCII.
QString raro() {
    // Tests build names from this value and compare them against names built the same way, so both
    // sides always agree on the engine.
    return testenv::currentEngine() == QLatin1String("mariadb") ? QString::fromUtf8("🙂")
                                                                : QString::fromUtf8("ü");
}

// Test fixture whose setup must run in this order: schema, then connection, then client, then
// configuration. Any early return leaves `configuracion` null, so `ok()` fails and `REQUIRE_BASE`
// stops the test.
struct Base {
    explicit Base(const QString& engine) : db(engine, TestDb::Schema) {
        if (!db.ok())
            return;
        conn = testenv::openConnection(QStringLiteral("AMPARO"));
        if (!conn)
            return;
        // The client gets the same connection for both of its connection arguments.
        cliente = std::make_unique<__cliente>(conn.get(), conn.get());
        configuracion = std::make_unique<__configuracion>(conn.get());
        // The configuration is loaded before `_configuracion` points at it, so the client never
        // sees an unloaded one.
        configuracion->cargo();
        _configuracion = configuracion.get();
    }
    // The pointer is cleared before the members are destroyed, so nothing keeps pointing at the
    // configuration this fixture owns.
    ~Base() { _configuracion = nullptr; }
    // `configuracion` is created last, so a non-null value implies the schema, the connection and
    // the client all succeeded.
    bool ok() const { return configuracion != nullptr; }
    QStringList column(const QString& q) { return db.column(QStringLiteral("AMPARO"), q); }
    QString value(const QString& q) { return db.value(QStringLiteral("AMPARO"), q); }
    QString exec(const QString& s) { return db.exec(QStringLiteral("AMPARO"), s); }
    // Inserts a consignee of tipo 4 whose codigo is the text of cod. For example,
    // `consignatario(3, "YA EN LISTA", 1)` stores ListaCred=1, ListaNegra=0, HabLstNegra=1.
    // Returns the result of `exec`, which the tests expect to be empty on success.
    QString consignatario(int cod, const QString& nombre, int listaCred = 0, int listaNegra = 0,
                          int habLN = 1) {
        return exec(QString("insert into DUA00004 (cod, nombre, codigo, tipo, ListaCred, "
                            "ListaNegra, HabLstNegra) values (%1, %2, '%1', 4, %3, %4, %5)")
                        .arg(cod)
                        .arg(quoted(nombre))
                        .arg(listaCred)
                        .arg(listaNegra)
                        .arg(habLN));
    }
    // Inserts an invoice dated diasAtras days before today, with the balance printed to two
    // decimals. For example, `factura("VIEJO", 200, 100)` stores the date 200 days back, saldo
    // 100.00, codigo 1, Anulada 0, Tipo 1.
    QString factura(const QString& cliente, int diasAtras, double saldo, int codigo = 1,
                    int anulada = 0, int tipo = 1) {
        const QDate d = QDate::currentDate().addDays(-diasAtras);
        return exec(QString("insert into C1000014 (Cliente, Tipo, codigo, Anulada, Fecha, saldo) "
                            "values (%1, %2, %3, %4, '%5', %6)")
                        .arg(quoted(cliente))
                        .arg(tipo)
                        .arg(codigo)
                        .arg(anulada)
                        .arg(d.toString("yyyy-MM-dd"))
                        .arg(saldo, 0, 'f', 2));
    }
    // Takes its argument by value so the replacement does not touch the caller's string;
    // D'ARTAGNAN becomes 'D''ARTAGNAN'.
    static QString quoted(QString s) { return "'" + s.replace("'", "''") + "'"; }
    // Sorted so that comparisons do not depend on the order the engine returns rows.
    QStringList nombres(const QString& condicion) {
        QStringList out = column("select nombre from DUA00004 where " + condicion);
        out.sort();
        return out;
    }

    TestDb db;
    std::unique_ptr<DBConn> conn;
    std::unique_ptr<__cliente> cliente;
    std::unique_ptr<__configuracion> configuracion;
};

// Skips or fails through `REQUIRE_DB` first, then fails if the fixture did not finish; the
// do/while(0) makes the macro a single statement.
#define REQUIRE_BASE(b)                                                                            \
    do {                                                                                           \
        REQUIRE_DB((b).db);                                                                        \
        QVERIFY((b).ok());                                                                         \
    } while (0)

// Returns the item texts sorted, because the order the loaders fill the widget in is not part of
// what is checked.
QStringList textos(const QListWidget& l) {
    QStringList out;
    for (int i = 0; i < l.count(); ++i)
        out << l.item(i)->text();
    out.sort();
    return out;
}

// Joins the first three columns with '/' and keeps the widget's order, so order is checked. An
// item with empty second and third columns gives "B//".
QStringList filas(const QTreeWidget& l) {
    QStringList out;
    for (int i = 0; i < l.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = l.topLevelItem(i);
        out << it->text(0) + '/' + it->text(1) + '/' + it->text(2);
    }
    return out;
}

} // namespace

// Most slots have a data function that only adds the engine column. The rest supply rows that also
// carry the engine, so every case runs against the engine currently under test.
class TestDpClienteReglas : public QObject {
    Q_OBJECT
private slots:
    void tipoDocumentoDgi_data();
    void tipoDocumentoDgi();
    void cedula_data();
    void cedula();
    void validarDatosDgi_data();
    void validarDatosDgi();
    void receptorElectronico_data();
    void receptorElectronico();
    void receptorSinAjusteOSinRut_data() { testenv::addEngineColumn(); }
    void receptorSinAjusteOSinRut();
    void receptorPorHttps_data() { testenv::addEngineColumn(); }
    void receptorPorHttps();
    void listaCredito_data() { testenv::addEngineColumn(); }
    void listaCredito();
    void listaCreditoReportaFallas_data() { testenv::addEngineColumn(); }
    void listaCreditoReportaFallas();
    void listaNegra_data() { testenv::addEngineColumn(); }
    void listaNegra();
    void listaNegraSinDeudores_data() { testenv::addEngineColumn(); }
    void listaNegraSinDeudores();
    void gruposYConsultas_data() { testenv::addEngineColumn(); }
    void gruposYConsultas();
    void cambioNombre_data();
    void cambioNombre();
    void cambioNombreRechazado_data() { testenv::addEngineColumn(); }
    void cambioNombreRechazado();
    void cambioNombreFallaNoDejaNada_data() { testenv::addEngineColumn(); }
    void cambioNombreFallaNoDejaNada();
};

// Maps tipo to the expected DGI code. Internal number 0 and any unknown tipo such as 9 give 4,
// identity card 2 gives 3, RUT 4 gives 2.
void TestDpClienteReglas::tipoDocumentoDgi_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<int>("dgi");
    QTest::addColumn<bool>("ruc");
    QTest::addColumn<bool>("cedula");
    const QString e = testenv::currentEngine();
    QTest::newRow("internal number") << e << 0 << 4 << false << false;
    QTest::newRow("identity card") << e << 2 << 3 << false << true;
    QTest::newRow("RUT") << e << 4 << 2 << true << false;
    QTest::newRow("other") << e << 9 << 4 << false << false;
}

void TestDpClienteReglas::tipoDocumentoDgi() {
    QFETCH(QString, engine);
    QFETCH(int, tipo);
    QFETCH(int, dgi);
    QFETCH(bool, ruc);
    QFETCH(bool, cedula);
    Base b(engine);
    REQUIRE_BASE(b);
    b.cliente->tipo_doc = tipo;
    // The member accessor and `TipoDocumentoDGI` must agree, and the static predicates are checked
    // on the raw tipo as well.
    QCOMPARE(b.cliente->get_tipo_doc_dgi(), dgi);
    QCOMPARE(b.cliente->TipoDocumentoDGI(), dgi);
    QCOMPARE(b.cliente->esRuc(), ruc);
    QCOMPARE(__cliente::esRuc(tipo), ruc);
    QCOMPARE(__cliente::esCedula(tipo), cedula);
}

void TestDpClienteReglas::cedula_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("numero");
    QTest::addColumn<QString>("normalizado");
    const QString e = testenv::currentEngine();
    // Only tipo 2 is normalized. ASCII digits are kept and leading zeros dropped, so " 0 01.234 "
    // keeps 001234 and becomes 1234.
    QTest::newRow("dots and dash") << e << 2 << "123.456-7"
                                   << "1234567";
    // With no ASCII digit left, or only zeros, the result is "0".
    QTest::newRow("letters only") << e << 2 << "ABC"
                                  << "0";
    QTest::newRow("empty") << e << 2 << ""
                           << "0";
    QTest::newRow("leading zeros and blanks") << e << 2 << " 0 01.234 "
                                              << "1234";
    QTest::newRow("zeros only") << e << 2 << "000"
                                << "0";
    // Thirty digits come back intact, so normalization must stay on text rather than convert
    // through an integer type.
    QTest::newRow("wider than any integer") << e << 2 << "1234567890.1234567890.1234567890"
                                            << "123456789012345678901234567890";
    // Non-ASCII digits and other characters are dropped, leaving 34.
    QTest::newRow("other digits do not count") << e << 2 << "١٢3🙂4"
                                               << "34";
    // RUT and internal numbers keep their punctuation and leading zeros unchanged.
    QTest::newRow("RUT unchanged") << e << 4 << "21.123.456-0018"
                                   << "21.123.456-0018";
    QTest::newRow("internal unchanged") << e << 0 << "007"
                                        << "007";
}

void TestDpClienteReglas::cedula() {
    QFETCH(QString, engine);
    QFETCH(int, tipo);
    QFETCH(QString, numero);
    QFETCH(QString, normalizado);
    Base b(engine);
    REQUIRE_BASE(b);
    b.cliente->tipo_doc = tipo;
    b.cliente->nro_doc = numero;
    b.cliente->Normalizo_Cedula_para_DGI();
    QCOMPARE(b.cliente->nro_doc, normalizado);
}

void TestDpClienteReglas::validarDatosDgi_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("direccion");
    QTest::addColumn<QString>("ciudad");
    QTest::addColumn<int>("pais");
    QTest::addColumn<QString>("mensaje");
    const QString e = testenv::currentEngine();
    // The message is the name and " : ", then one line per missing field, each ending in \r, in
    // the order address, city, country.
    QTest::newRow("complete") << e << "Rambla 1"
                              << "Montevideo" << 858 << "";
    QTest::newRow("no country") << e << "Rambla 1"
                                << "Montevideo" << 0 << "ACME : Debe indicar Pais del Receptor\r";
    // Blank-only address and city count as missing, and country 0 counts as missing.
    QTest::newRow("nothing") << e << "  "
                             << "\t" << 0
                             << "ACME : Debe indicar Direccion del Receptor\r"
                                "Debe indicar Ciudad del Receptor\r"
                                "Debe indicar Pais del Receptor\r";
    QTest::newRow("no city") << e << "Rambla 1"
                             << "" << 858 << "ACME : Debe indicar Ciudad del Receptor\r";
}

void TestDpClienteReglas::validarDatosDgi() {
    QFETCH(QString, engine);
    QFETCH(QString, direccion);
    QFETCH(QString, ciudad);
    QFETCH(int, pais);
    QFETCH(QString, mensaje);
    Base b(engine);
    REQUIRE_BASE(b);
    RecordingDialogs dialogs;
    __cliente& c = *b.cliente;
    c.nombre = QStringLiteral("ACME");
    c.direccion = direccion;
    c.ciudad = ciudad;
    c.pais = pais;
    // The call returns true exactly when no message is expected.
    QCOMPARE(c.validar_datos_dgi(), mensaje.isEmpty());
    // All missing fields arrive together in a single error dialog, not one dialog per field.
    QCOMPARE(dialogs.errors, mensaje.isEmpty() ? QStringList() : QStringList{mensaje});
}

void TestDpClienteReglas::receptorElectronico_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("respuesta");
    QTest::addColumn<bool>("receptor");
    const QString e = testenv::currentEngine();
    // Across these rows, a 200 answer counts only when the root has a child element that itself
    // has a child element. An empty `<receptor/>`, a childless root or text that is not XML all
    // give false.
    QTest::newRow("receiver") << e << "" << 200
                              << QByteArray("<?xml version=\"1.0\"?>\n<receptores>\n  <receptor>"
                                            "<rut>210000000018</rut></receptor>\n</receptores>")
                              << true;
    QTest::newRow("receiver element empty")
        << e << "" << 200 << QByteArray("<receptores>\n  <receptor/>\n</receptores>") << false;
    QTest::newRow("no receiver") << e << "" << 200 << QByteArray("<receptores/>") << false;
    QTest::newRow("not XML") << e << "" << 200 << QByteArray("receptor: si") << false;
    // The entity would expand into an element at the counted depth, so the answer is false only if
    // the entity is not expanded.
    QTest::newRow("entity expansion refused")
        << e << "" << 200 << QByteArray("<!DOCTYPE r [<!ENTITY x \"<a>b</a>\">]><r><s>&x;</s></r>")
        << false;
    // Any non-200 status gives false even with a body that would otherwise count.
    QTest::newRow("HTTP 500") << e << "" << 500 << QByteArray("<r><s><t/></s></r>") << false;
    // "refused" destroys the server after its address is stored, so the port no longer answers.
    // "closed" makes it drop the connection without a reply.
    QTest::newRow("connection refused")
        << e << "refused" << 200 << QByteArray("<r><s><t/></s></r>") << false;
    QTest::newRow("closed without answer")
        << e << "closed" << 200 << QByteArray("<r><s><t/></s></r>") << false;
}

void TestDpClienteReglas::receptorElectronico() {
    QFETCH(QString, engine);
    QFETCH(QString, caso);
    QFETCH(int, status);
    QFETCH(QByteArray, respuesta);
    QFETCH(bool, receptor);
    Base b(engine);
    REQUIRE_BASE(b);
    // A number that would change the query if it went in unencoded.
    const QString rut = QStringLiteral("21 00&x=1#ñ");
    // The number is stored in codigo, which is what the lookup sends.
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (1, 'ACME', " +
                    Base::quoted(rut) + ", 4)"),
             QString());
    auto servidor = std::make_unique<LoopbackHttpServer>();
    servidor->answer(status, respuesta);
    // The lookup reads HOST_EFACTURA when it runs, so the setting is written before the call.
    Registro::writeProgramString("HOST_EFACTURA", servidor->hostPort());
    if (caso == "refused")
        servidor.reset();
    else if (caso == "closed")
        servidor->setMode(LoopbackHttpServer::Mode::Close);
    QCOMPARE(b.cliente->es_receptor_electronico("ACME"), receptor);
    // Checked only when the server answered normally. Space, &, =, # and ñ are percent-encoded,
    // the last as its two UTF-8 bytes, giving exactly one GET to the receivers path.
    if (servidor && caso.isEmpty()) {
        QCOMPARE(servidor->requests().size(), 1);
        QCOMPARE(servidor->last().method, QByteArray("GET"));
        QCOMPARE(servidor->last().target,
                 QByteArray("/ws/dgi.exe/receptores?rut=21%2000%26x%3D1%23%C3%B1"));
    }
}

void TestDpClienteReglas::receptorSinAjusteOSinRut() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (1, 'RUT', '21', 4)"),
             QString());
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (2, 'CI', '1', 2)"),
             QString());
    LoopbackHttpServer servidor;
    servidor.answer(200, "<r><s><t/></s></r>");
    Registro::writeProgramString("HOST_EFACTURA", servidor.hostPort());
    // This is the only call in the first part that reaches the server.
    QVERIFY(b.cliente->es_receptor_electronico("RUT"));
    // Not a RUT, or no such consignee: nothing is asked.
    QVERIFY(!b.cliente->es_receptor_electronico("CI"));
    QVERIFY(!b.cliente->es_receptor_electronico("NADIE"));
    // Still one request, so the CI and NADIE lookups never reached the server.
    QCOMPARE(servidor.requests().size(), 1);
    // Each of these settings makes the lookup answer false without contacting the server, as the
    // unchanged count of one afterwards shows.
    for (const QString& ajuste :
         {QString(), QStringLiteral("ftp://") + servidor.hostPort(), QStringLiteral("https://"),
          servidor.url("/"), QStringLiteral("file:///etc/passwd")}) {
        Registro::writeProgramString("HOST_EFACTURA", ajuste);
        QVERIFY2(!b.cliente->es_receptor_electronico("RUT"), qPrintable(ajuste));
    }
    QCOMPARE(servidor.requests().size(), 1);
    // Blanks around a bare host:port are accepted, and the request carries the stored codigo 21.
    Registro::writeProgramString("HOST_EFACTURA", " " + servidor.hostPort() + " ");
    QVERIFY(b.cliente->es_receptor_electronico("RUT"));
    QCOMPARE(servidor.last().target, QByteArray("/ws/dgi.exe/receptores?rut=21"));
}

// Over https:// the answer counts only from a server whose certificate is trusted.
void TestDpClienteReglas::receptorPorHttps() {
    using namespace testcerts;
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.exec("insert into DUA00004 (cod, nombre, codigo, tipo) values (1, 'RUT', '21', 4)"),
             QString());
    // Two keys: one for the authority and one shared by both server certificates. `propio` is
    // self-signed, and `firmado` is signed by the authority; both name 127.0.0.1.
    const Key caKey = makeKey();
    const Key key = makeKey();
    const Cert ca = makeCa(caKey.get(), "Autoridad de prueba");
    const Cert propio = makeServerCert(key.get(), "IP:127.0.0.1");
    const Cert firmado = makeServerCert(key.get(), "IP:127.0.0.1", ca.get(), caKey.get());
    QTemporaryDir dir;
    const QString caFile = dir.filePath("autoridades.pem");
    QVERIFY(writePem(caFile, ca.get()));
    // The PEM file holds only the authority, so `firmado` can be verified against it and `propio`
    // cannot.
    Registro::writeProgramString("CA_FILE", caFile);
    // The same answer body gives false from the self-signed server and true from the signed one.
    for (const bool confiable : {false, true}) {
        LoopbackHttpServer tls(confiable ? firmado.get() : propio.get(), key.get());
        tls.answer(200, "<r><s><t/></s></r>");
        Registro::writeProgramString("HOST_EFACTURA", tls.url("/"));
        QCOMPARE(b.cliente->es_receptor_electronico("RUT"), confiable);
    }
    // Cleared so the setting does not keep naming a file inside the temporary directory, which is
    // removed when `dir` goes out of scope.
    Registro::writeProgramString("CA_FILE", QString());
}

// After the fill, the credit list holds recent valid invoices: D'ARTAGNAN (10 days back) joins.
// VIEJO (200 days back), the annulled invoice and the one with codigo 0 do not, and YA EN LISTA
// keeps its flag.
void TestDpClienteReglas::listaCredito() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "D'ARTAGNAN"), QString());
    QCOMPARE(b.consignatario(2, "VIEJO"), QString());
    QCOMPARE(b.consignatario(3, "YA EN LISTA", 1), QString());
    QCOMPARE(b.consignatario(4, "ANULADA"), QString());
    QCOMPARE(b.consignatario(5, "SIN NUMERO"), QString());
    QCOMPARE(b.factura("D'ARTAGNAN", 10, 100), QString());
    QCOMPARE(b.factura("VIEJO", 200, 100), QString());
    QCOMPARE(b.factura("ANULADA", 10, 100, 1, 1), QString());
    QCOMPARE(b.factura("SIN NUMERO", 10, 100, 0), QString());
    b.cliente->FacturadoListaCred();
    QCOMPARE(b.nombres("ListaCred=1"), (QStringList{"D'ARTAGNAN", "YA EN LISTA"}));
    QVERIFY(b.cliente->EnListaCred("D'ARTAGNAN"));
    QVERIFY(!b.cliente->EnListaCred("VIEJO"));
    // A name shaped like an SQL condition matches no row, so the name is handled as data.
    QVERIFY(!b.cliente->EnListaCred("NADIE' or '1'='1"));
}

void TestDpClienteReglas::listaCreditoReportaFallas() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    // With the invoice table gone, the fill must raise `EDatabaseError` rather than return
    // quietly.
    QCOMPARE(b.exec("drop table C1000014"), QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.cliente->FacturadoListaCred());
}

// The cutoff is 30 days back at noon and the minimum is 1000. D'ARTAGNAN's 600 and 500 are each
// below the minimum but sum to 1100, so it is listed. SIN MANEJO has HabLstNegra 0, POCO's 10 is
// too small, and RECIENTE's invoice is newer than the cutoff.
void TestDpClienteReglas::listaNegra() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "D'ARTAGNAN"), QString());
    QCOMPARE(b.consignatario(2, "SIN MANEJO", 0, 0, 0), QString());
    QCOMPARE(b.consignatario(3, "POCO"), QString());
    QCOMPARE(b.consignatario(4, "RECIENTE"), QString());
    QCOMPARE(b.factura("D'ARTAGNAN", 40, 600), QString());
    QCOMPARE(b.factura("D'ARTAGNAN", 50, 500), QString());
    QCOMPARE(b.factura("SIN MANEJO", 40, 5000), QString());
    QCOMPARE(b.factura("POCO", 40, 10), QString());
    QCOMPARE(b.factura("RECIENTE", 1, 5000), QString());
    const QDateTime corte(QDate::currentDate().addDays(-30), QTime(12, 0));
    QVERIFY(b.cliente->Lleno_ListaNegra(corte, 1000));
    QCOMPARE(b.nombres("ListaNegra=1"), QStringList{"D'ARTAGNAN"});
    QVERIFY(b.cliente->EnListaNegra("D'ARTAGNAN"));
    QVERIFY(!b.cliente->EnListaNegra("SIN MANEJO"));
    // The day of the fill is stored with the configuration row.
    QCOMPARE(b.configuracion->LstNegraUltFch, QDateTime(QDate::currentDate(), QTime(0, 0)));
    __configuracion leida(b.conn.get());
    leida.cargo();
    QCOMPARE(leida.LstNegraUltFch.date(), QDate::currentDate());
    QCOMPARE(b.value("select count(*) from CARGA005"), QString("1"));

    // Off the list once the balance is below the minimum, whatever the dates.
    QCOMPARE(b.exec("update C1000014 set saldo=1 where Cliente='D''ARTAGNAN'"), QString());
    QCOMPARE(b.exec("update DUA00004 set ListaNegra=1 where nombre='POCO'"), QString());
    b.cliente->SacoDeListaNegra(5);
    QCOMPARE(b.nombres("ListaNegra=1"), QStringList{"POCO"});
}

// The cutoff is now, so the 40-day invoice qualifies by date, but 600 is far below 1e12. The fill
// returns false, keeps the previous date and writes neither flags nor a CARGA005 row.
void TestDpClienteReglas::listaNegraSinDeudores() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "D'ARTAGNAN"), QString());
    QCOMPARE(b.factura("D'ARTAGNAN", 40, 600), QString());
    const QDateTime antes(QDate(2020, 1, 2), QTime(0, 0));
    b.configuracion->LstNegraUltFch = antes;
    QVERIFY(!b.cliente->Lleno_ListaNegra(QDateTime::currentDateTime(), 1e12));
    QCOMPARE(b.configuracion->LstNegraUltFch, antes);
    QCOMPARE(b.nombres("ListaNegra=1"), QStringList());
    QCOMPARE(b.column("select count(*) from CARGA005"), QStringList{"0"});
}

// Seeds one consignee per combination of ListaCred, ListaNegra and HabLstNegra, plus a fifth whose
// name exercises quoting and non-ASCII text.
void TestDpClienteReglas::gruposYConsultas() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "CREDITO", 1, 0, 0), QString());
    QCOMPARE(b.consignatario(2, "NEGRA", 0, 1, 1), QString());
    QCOMPARE(b.consignatario(3, "HABILITADO", 0, 0, 1), QString());
    QCOMPARE(b.consignatario(4, "NUNCA", 0, 0, 0), QString());
    QCOMPARE(b.consignatario(5, "D'ARTAGNAN " + raro(), 1, 1, 1), QString());
    QListWidget lst;
    // The stale item shows that each loader clears the widget before filling it.
    lst.addItem("viejo");
    __cliente& c = *b.cliente;
    c.cargoConCredito(&lst);
    QCOMPARE(textos(lst), (QStringList{"CREDITO", "D'ARTAGNAN " + raro()}));
    c.cargoSinCredito(&lst);
    QCOMPARE(textos(lst), (QStringList{"HABILITADO", "NEGRA", "NUNCA"}));
    c.cargoConListaNegra(&lst);
    QCOMPARE(textos(lst), (QStringList{"D'ARTAGNAN " + raro(), "NEGRA"}));
    // Only consignees not on the black list and with HabLstNegra 1 qualify, which here is
    // HABILITADO alone.
    c.cargoSinListaNegra(&lst);
    QCOMPARE(textos(lst), QStringList{"HABILITADO"});
    // The consignees with HabLstNegra 0 are listed regardless of their other flags.
    c.CargoNuncaLstNegra(&lst);
    QCOMPARE(textos(lst), (QStringList{"CREDITO", "NUNCA"}));

    // Client B has two invoices and no consignee row, yet it appears once. Columns 1 and 2 stay
    // empty, and the expected order is ascending by name.
    QCOMPARE(b.factura("D'ARTAGNAN " + raro(), 1, 1), QString());
    QCOMPARE(b.factura("B", 1, 1), QString());
    QCOMPARE(b.factura("B", 2, 1), QString());
    QTreeWidget lista;
    c.listoClientesConFactura(&lista);
    QCOMPARE(filas(lista), (QStringList{"B//", "D'ARTAGNAN " + raro() + "//"}));
}

void TestDpClienteReglas::cambioNombre_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("falta");
    const QString e = testenv::currentEngine();
    // Each case either keeps every table or drops CARGA078 before the rename.
    QTest::newRow(qPrintable(e + " every table")) << e << "";
    QTest::newRow(qPrintable(e + " one table missing")) << e << "CARGA078";
}

void TestDpClienteReglas::cambioNombre() {
    QFETCH(QString, engine);
    QFETCH(QString, falta);
    Base b(engine);
    REQUIRE_BASE(b);
    const QString viejo = QStringLiteral("D'ARTAGNAN");
    // The new name carries apostrophes and a non-ASCII character to exercise quoting on every
    // table.
    const QString nuevo = "ATHOS 'EL MOSQUETERO' " + raro();
    QCOMPARE(b.consignatario(1, viejo), QString());
    QCOMPARE(b.consignatario(2, "OTRO"), QString());
    QStringList tablas;
    // A table can appear more than once in the list (CARGA063A appears twice), so repeats are
    // skipped to seed each table only once.
    for (const auto& [tabla, columna] : __cliente::tablas_cambio_nombre())
        if (tabla != "DUA00004" && !tablas.contains(tabla))
            tablas << tabla;
    for (const QString& t : tablas) {
        QCOMPARE(b.exec("insert into " + t + " (Cliente) values (" + Base::quoted(viejo) + ")"),
                 QString());
        QCOMPARE(b.exec("insert into " + t + " (Cliente) values ('OTRO')"), QString());
    }
    // A dropped table must show up only as an "Error" row; the rename still succeeds with an empty
    // error string.
    if (!falta.isEmpty())
        QCOMPARE(b.exec("drop table " + falta), QString());

    QTreeWidget lista;
    QString error;
    QVERIFY(b.cliente->CambiarNombreCliente(viejo, nuevo, &lista, &error));
    QCOMPARE(error, QString());
    QStringList esperado;
    // One row is expected per entry of `tablas_cambio_nombre`, in that order, as table/column/OK
    // or Error; there are 17 entries, and the repeated table gets a row each time.
    for (const auto& [tabla, columna] : __cliente::tablas_cambio_nombre())
        esperado << tabla + '/' + columna + '/' + (tabla == falta ? "Error" : "OK");
    QCOMPARE(lista.topLevelItemCount(), 17);
    QCOMPARE(filas(lista), esperado);
    QCOMPARE(lista.topLevelItem(8)->text(0), QString("CARGA063A"));
    QCOMPARE(lista.topLevelItem(15)->text(0), QString("CARGA063A"));
    // Every surviving table has the old name replaced and the other consignee's row left alone.
    for (const QString& t : tablas) {
        if (t == falta)
            continue;
        QStringList v = b.column("select Cliente from " + t);
        v.sort();
        QCOMPARE(v, (QStringList{nuevo, "OTRO"}));
    }
    // The consignee's own master row is renamed as well.
    QCOMPARE(b.value("select nombre from DUA00004 where cod=1"), nuevo);
}

void TestDpClienteReglas::cambioNombreRechazado() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "D'ARTAGNAN"), QString());
    QCOMPARE(b.consignatario(2, "OTRO"), QString());
    QCOMPARE(b.exec("insert into CARGA061 (Cliente) values ('D''ARTAGNAN')"), QString());
    QTreeWidget lista;
    new QTreeWidgetItem(&lista, QStringList{"viejo"});
    // Rejected targets: another existing name, the same name in another case with a trailing
    // blank, an empty name and a blank-only name.
    for (const QString& destino : {QStringLiteral("OTRO"), QStringLiteral("otro "),
                                   QStringLiteral(""), QStringLiteral("  ")}) {
        QString error;
        QVERIFY2(!b.cliente->CambiarNombreCliente("D'ARTAGNAN", destino, &lista, &error),
                 qPrintable(destino));
        QVERIFY(!error.isEmpty());
        // Each rejection sets an error and empties the preloaded tree.
        QCOMPARE(lista.topLevelItemCount(), 0);
    }
    // No rejected attempt changed the master table or CARGA061.
    QCOMPARE(b.nombres("1=1"), (QStringList{"D'ARTAGNAN", "OTRO"}));
    QCOMPARE(b.column("select Cliente from CARGA061"), QStringList{"D'ARTAGNAN"});
    // A change of letter case alone is the consignee's own name.
    QVERIFY(b.cliente->CambiarNombreCliente("D'ARTAGNAN", "D'Artagnan", &lista));
    QCOMPARE(b.column("select Cliente from CARGA061"), QStringList{"D'Artagnan"});
}

void TestDpClienteReglas::cambioNombreFallaNoDejaNada() {
    QFETCH(QString, engine);
    Base b(engine);
    REQUIRE_BASE(b);
    QCOMPARE(b.consignatario(1, "D'ARTAGNAN"), QString());
    for (const char* t : {"C0000018", "CARGA062"})
        QCOMPARE(b.exec(QString("insert into %1 (Cliente) values ('D''ARTAGNAN')").arg(t)),
                 QString());
    // The trigger makes any update of CARGA062 fail, with syntax specific to each engine.
    QCOMPARE(b.exec(b.db.isMariaDb() ? "create trigger rechazo before update on CARGA062 for each "
                                       "row signal sqlstate '45000' set message_text = 'no'"
                                     : "create trigger rechazo before update on CARGA062 begin "
                                       "select raise(abort, 'no'); end"),
             QString());
    QTreeWidget lista;
    try {
        b.cliente->CambiarNombreCliente("D'ARTAGNAN", "NUEVO", &lista);
        // Reached only if the rename did not throw.
        QFAIL("a rename whose statement failed reported success");
    } catch (const EDatabaseError& e) {
        // The error message names the table whose statement failed.
        QVERIFY2(e.message().contains("CARGA062"), qPrintable(e.message()));
    }
    // Neither the table before CARGA062 nor the master row keeps the new name, so a failed rename
    // leaves no partial change.
    QCOMPARE(b.column("select Cliente from C0000018"), QStringList{"D'ARTAGNAN"});
    QCOMPARE(b.column("select nombre from DUA00004"), QStringList{"D'ARTAGNAN"});
}

QTEST_MAIN(TestDpClienteReglas)
#include "tst_dp_cliente_reglas.moc"
