// The documents of a cover request for the authority, built from requests stored in the
// database: golden files, hostile texts, the configuration row and the message numbers.
#include "DocumentoDAE.h"
#include "Objetos.h"
#include "RecordingDialogs.h"
#include "Reloj.h"
#include "TestEnv.h"
#include "XmlDoc.h"
#include "dp_configuracion.h"
#include "dp_deposito.h"
#include "dp_linea.h"
#include "ob_Amparo.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The fixed instant that initTestCase installs as the clock through setReloj for every test, so
// each run sees the same time; cleanupTestCase removes it again.
const QDateTime kAhora(QDate(2024, 5, 17), QTime(9, 5, 3));

// The demo databases with the shared objects that a document build reads.
class Mundo {
public:
    // When the demo fixture cannot be built, the constructor returns early with both connections
    // null, so ok() is false and MUNDO fails the test with fx.error().
    explicit Mundo(const QString& engine) : fx(engine, TestDb::Demo) {
        if (!fx.ok())
            return;
        // Two connections are opened: AMPARO carries requests, configuration and lines, while the
        // deposit list is read through ADUANA_DEPO.
        db = testenv::openConnection(QStringLiteral("AMPARO"));
        aduana = testenv::openConnection(QStringLiteral("ADUANA_DEPO"));
        if (!db || !aduana)
            return;
        configuracion = std::make_unique<__configuracion>(db.get());
        // The configuration row is loaded here, so tests that change its fields in memory
        // afterwards (Deposito, Ruc, Lugar) overwrite loaded values instead of being overwritten
        // by them.
        configuracion->cargo();
        linea = std::make_unique<__linea>(db.get());
        depositos = std::make_unique<Tdeposito>(aduana.get());
        // The globals point at the objects this world owns; the destructor nulls them before the
        // unique_ptr members destroy those objects, so no global outlives its target.
        _configuracion = configuracion.get();
        _linea = linea.get();
        _depositos = depositos.get();
        // Reset for each world because the golden and lineasSegunElCaso cases set nro_deposito,
        // and a value left over would leak into the next test.
        nro_deposito = 0;
    }
    ~Mundo() {
        _configuracion = nullptr;
        _linea = nullptr;
        _depositos = nullptr;
    }
    // True only when the fixture loaded and both connections opened.
    bool ok() const { return fx.ok() && db && aduana; }
    std::unique_ptr<TSolAmparo> amparo() {
        // Each call gives a fresh, unsaved request bound to the AMPARO connection.
        return std::make_unique<TSolAmparo>(db.get(), db.get());
    }
    // Stores the request and loads it into a new object, as the send window does.
    std::unique_ptr<TSolAmparo> guardoYCargo(TSolAmparo& a) {
        // Stores the request, then reads it back by its code into a second object; the tests build
        // documents from that copy, so only what survives storage reaches them. A failed load
        // gives null, which callers check with QVERIFY.
        a.Salvo();
        auto b = amparo();
        if (!b->Cargo(a.codigo))
            return nullptr;
        return b;
    }
    // Reads the stored message counter from AMP00005, used to see how many numbers the document
    // builds have taken.
    int mensaje() { return fx.value("AMPARO", "select mensaje from AMP00005").toInt(); }

    TestDb fx;
    std::unique_ptr<DBConn> db;
    std::unique_ptr<DBConn> aduana;
    std::unique_ptr<__configuracion> configuracion;
    std::unique_ptr<__linea> linea;
    std::unique_ptr<Tdeposito> depositos;
};

// Needs an "engine" column in the slot's data table, which every slot using it adds. Missing demo
// databases fail the test rather than skip it.
#define MUNDO(m)                                                                                   \
    QFETCH(QString, engine);                                                                       \
    Mundo m(engine);                                                                               \
    if (!m.ok())                                                                                   \
        QFAIL(qPrintable("no demo databases: " + m.fx.error()));

// Fills an item from its number, for example nro 2 gives NCM "8432.12.00.00", description "ITEM
// 2", quantity 2 and FOB 2001.0. The package type "OLD" marks items whose type the build did not
// replace.
void item(TSolAmparo& a, int nro, const QString& op, double mov, int ano) {
    TAmparoItem* it = a.AmparoItems.Add();
    it->YSAITEM = nro;
    it->Operacion = op;
    it->YSaNroMovSt = mov;
    it->YSaAnoMovSt = ano;
    it->YSaNCM = QStringLiteral("8432.%1.00.00").arg(10 + nro);
    it->YSADenCom = QStringLiteral("ITEM %1").arg(nro);
    it->YSaCntUni = nro;
    it->YSaFobDol = 1000.5 * nro;
    it->YSaAcu = QStringLiteral("ACE 18 art. %1").arg(nro);
    it->YSAUNICOMER = nro;
    it->YSaTipUni = QStringLiteral("OLD");
}

// Appends one DUA reference to the item.
void dua(TAmparoItem* it, int aduana, int ano, int numero, int nroItem) {
    TAmparoItemDua* d = it->Duas.Add();
    d->aduana = aduana;
    d->Ano = ano;
    d->Numero = numero;
    d->Item = nroItem;
}

// A new request with everything a document can carry, Latin-1, "$", " & " and stored line
// breaks included.
void solicitudNueva(TSolAmparo& a) {
    // Inicializo runs first so that no field from an earlier use of the object remains.
    a.Inicializo();
    a.estado = 9;
    a.nombre = QStringLiteral("Repuestos agrícolas");
    a.YSaCerOri = QStringLiteral("AR-2024-000123");
    a.YSaFecEmi = QDate(2024, 3, 1);
    a.YSaNroIma = 1500;
    a.YSaNomEnEm = QStringLiteral("Cámara de Comercio $ Exterior");
    a.YSaDirEnEm = QStringLiteral("Av. Córdoba 1234, 5º piso");
    a.YSaCiuEnEm = QStringLiteral("Buenos Aires");
    a.YSaPaiEnEm = 32;
    a.YSaFecIngre = QDate(2024, 3, 4);
    a.YSaNumCons = QStringLiteral("210505050013");
    a.certificadocodigodocumento = QStringLiteral("CO");
    a.certificadonumerodocumento = QStringLiteral("VUCE-778");
    a.acuerdonumero = QStringLiteral("18");
    a.MultiplesImportaciones = true;
    item(a, 1, QString(), 1001, 2024);
    TAmparoItem* it = a.AmparoItems.Get_Item(0);
    // The description is split across two fields and holds stored line-break text, so the document
    // must join the parts and turn the entities into real breaks.
    it->YSADenCom = QStringLiteral("REPUESTOS & ACCESORIOS PARA ");
    it->YSADenCom1 = QStringLiteral("MAQUINARIA AGRÍCOLA&#13;&#10;SEGÚN FACTURA");
    // A field holding nothing but a stored line break.
    it->YSADenCom4 = QStringLiteral("&#13;&#10;");
    dua(it, 5, 2023, 1234, 7);
    dua(it, 1, 2024, 98765, 12);
    item(a, 2, QStringLiteral("A"), 1002, 2024);
    item(a, 3, QString(), 99999, 2024); // a movement without a row: no package type
    TAmparoFactura* f = a.Facturas.Add();
    f->YSaFacNro = QStringLiteral("A-0001-00012345");
    f->YSaFacFec = QDate(2024, 2, 20);
    f->YSaFacIma = 1501;
    f = a.Facturas.Add();
    f->YSaFacNro = QStringLiteral("A-0001-00012346");
    f->YSaFacFec = QDate(2024, 2, 21);
    f->YSaFacIma = 1502;
    TAmparoConocimiento* c = a.Conocimientos.Add();
    // Three bills with transport types 1, 7 and 19; only the first carries a DUA, and the others
    // differ in which manifest fields are filled.
    c->YSaCoTpoTra = 1;
    c->YSaCoTpoMic = 2;
    c->YSaCoNroMic = QStringLiteral("12345678");
    c->YSaCoDep = QStringLiteral("1650");
    c->YSACoFechArr = QDate(2024, 3, 2);
    c->YSAConRoDna = 77;
    c->YSaCoOri = QStringLiteral("BL-2024-01");
    c->YSaCoIma = 1503;
    c->AduanaDUA = 1;
    c->AnoDUA = 2024;
    c->NumeroDUA = 4321;
    c = a.Conocimientos.Add();
    c->YSaCoTpoTra = 7;
    c->YSaCoTpoMic = 3;
    c->YSaCoNroMic = QStringLiteral("X");
    c->YSACoMicTer = QStringLiteral("MIC-T 55");
    c->YSaCoOri = QStringLiteral("CRT-1");
    c->YSaCoIma = 1504;
    c = a.Conocimientos.Add();
    c->YSaCoTpoTra = 19;
    c->YSaCoTpoMic = 3;
    c->YSACoMicTer = QStringLiteral("NO VA");
    c->YSaCoOri = QStringLiteral("GUIA-9");
    c->YSaCoIma = 1505;
}

// A numbered request with an item already numbered, two added, one released earlier.
void solicitudNumerada(TSolAmparo& a, const QString& tipReg, const QStringList& ops) {
    // Builds on the new request, so invoices and bills are kept, then replaces its items with one
    // item per entry of ops.
    solicitudNueva(a);
    a.YSaNroId = 4321;
    a.YSaTipReg = tipReg;
    a.estado = 9;
    // Drops the three items that solicitudNueva added.
    a.AmparoItems.Clear();
    const double movs[] = {1001, 1002, 1003, 1004, 15, 16};
    for (int i = 0; i < ops.size(); ++i) {
        // Movements cycle through the six values, and the two below 100 get year 2025. For
        // example, five ops give movements 1001, 1002, 1003, 1004 and 15, and the items at odd
        // indexes 1 and 3 get DUAs 501 and 503.
        item(a, i + 1, ops[i], movs[i % 6], movs[i % 6] < 100 ? 2025 : 2024);
        if (i % 2)
            dua(a.AmparoItems.Get_Item(i), 1, 2024, 500 + i, i);
    }
}

// A missing fixture yields a placeholder text, so the comparison fails and writes the .actual file
// instead of stopping on an open error.
QByteArray golden(const QString& name) {
    QFile f(QStringLiteral(AMPARO_SOURCE_DIR "/tests/fixtures/dae/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll()
                                       : QByteArray("<missing " + name.toUtf8() + ">");
}

// Compares with the golden file; a difference leaves the document beside the build for review.
bool igualAGolden(const QString& doc, const QString& name) {
    // toLatin1 turns characters outside Latin-1 into '?', so the round-trip check fails any
    // document holding such a character even when the bytes match.
    const QByteArray bytes = doc.toLatin1();
    if (bytes == golden(name) && doc == QString::fromLatin1(bytes))
        return true;
    // The actual document goes next to the build as UTF-8 under the golden name plus ".actual", to
    // be compared by hand.
    QFile out(QStringLiteral(AMPARO_BINARY_DIR "/") + name + ".actual");
    if (out.open(QIODevice::WriteOnly))
        out.write(doc.toUtf8());
    qWarning() << "document differs from" << name << "written to" << out.fileName();
    return false;
}

// Runs xmllint on the document; empty when it is well-formed, else what xmllint said.
QString xmllint(const QByteArray& bytes) {
    // The temporary directory and its file are removed when the function returns, after xmllint
    // has finished.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("doc.xml")));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write the document");
    f.close();
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), f.fileName()});
    // Waits up to 60 seconds; this also returns false when xmllint cannot be started.
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not run");
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Any text on standard error counts as a failure even with exit code 0, so warnings fail the
    // test too.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !err.isEmpty())
        return err.isEmpty() ? QStringLiteral("xmllint failed") : err;
    return {};
}

// The text of every element of a parsed document, by element name, in document order.
QList<QPair<QString, QString>> textos(const XmlDoc& doc) {
    QList<QPair<QString, QString>> out;
    // std::function lets the lambda call itself for the children of each element.
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE)
                continue;
            // xmlNodeGetContent gives the concatenated text of all descendants, so parent elements
            // are listed with their children's text. The tests only look up leaf tags, and the
            // copy must be freed with xmlFree.
            xmlChar* c = xmlNodeGetContent(n);
            out.append({QString::fromUtf8(reinterpret_cast<const char*>(n->name)),
                        QString::fromUtf8(reinterpret_cast<const char*>(c))});
            xmlFree(c);
            walk(n->children);
        }
    };
    walk(doc.root());
    return out;
}

// Text that the user typed as a parser gives it back: stored line breaks are line breaks, and
// XML reads every CR LF or lone CR as LF.
QString leido(QString s) {
    // The order matters: entities become raw characters first, then CR LF collapses before lone
    // CRs are replaced. Doing the last two the other way round would turn each CR LF into two LFs.
    // For example, "a&#13;&#10;b" becomes "a\r\nb" and then "a\nb".
    s.replace(QLatin1String("&#13;"), QLatin1String("\r"), Qt::CaseInsensitive);
    s.replace(QLatin1String("&#10;"), QLatin1String("\n"), Qt::CaseInsensitive);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Documents separate lines with CR LF. The first line opening with the tag is returned, and a
// placeholder that names the tag makes a failing QCOMPARE show what was looked for.
QString lineaDe(const QString& doc, const QString& tag) {
    for (const QString& l : doc.split(QStringLiteral("\r\n")))
        if (l.startsWith('<' + tag + '>'))
            return l;
    return QStringLiteral("<no line %1>").arg(tag);
}

} // namespace

// Slots with a _data companion run once per data row, each against fresh demo databases built by
// MUNDO for the current engine.
class TestObAmparoDAE : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void golden_data();
    void golden();
    void efectosSobreLaSolicitud_data() { testenv::addEngineColumn(); }
    void efectosSobreLaSolicitud();
    void lineasSegunElCaso_data();
    void lineasSegunElCaso();
    void textosHostiles_data();
    void textosHostiles();
    void sinConfiguracion_data();
    void sinConfiguracion();
    void sinBaseDeDatos();
    void numerosConsecutivos_data() { testenv::addEngineColumn(); }
    void numerosConsecutivos();
};

void TestObAmparoDAE::initTestCase() {
    setReloj([] { return kAhora; });
}

void TestObAmparoDAE::cleanupTestCase() {
    setReloj(nullptr);
}

void TestObAmparoDAE::golden_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caso");
    // Every row uses the one engine chosen for this run.
    const QString e = testenv::currentEngine();
    QTest::newRow("new request") << e << "alta";
    QTest::newRow("movements added") << e << "agregado";
    QTest::newRow("release") << e << "desamparo";
    QTest::newRow("image change") << e << "imagen";
    QTest::newRow("row set") << e << "filas";
}

void TestObAmparoDAE::golden() {
    QFETCH(QString, caso);
    MUNDO(m);
    auto a = m.amparo();
    // The row-set case uses the same new request as the new-request case, rendered through
    // GetAsXml instead of DAE.
    if (caso == "alta" || caso == "filas") {
        solicitudNueva(*a);
        a->YSaTipReg = QStringLiteral("A");
    } else if (caso == "agregado") {
        solicitudNumerada(*a, QString(), {"", "S", "S", "X", "D"});
        // Mundo sets it back to 0 for the next test.
        nro_deposito = 42; // the items carry their own deposit
    } else if (caso == "desamparo") {
        solicitudNumerada(*a, QStringLiteral("B"), {"D", "", "D"});
    } else {
        solicitudNumerada(*a, QString(), {""});
    }
    auto b = m.guardoYCargo(*a);
    QVERIFY(b);
    QString doc;
    if (caso == "imagen")
        doc = b->DAE_IMAGEN(1500, 1501);
    else if (caso == "filas")
        doc = b->GetAsXml().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    else
        doc = b->DAE();
    QVERIFY(igualAGolden(doc, caso + ".xml"));
    // Beyond matching the golden bytes, the document must also be well-formed XML.
    QCOMPARE(xmllint(doc.toLatin1()), QString());
}

void TestObAmparoDAE::efectosSobreLaSolicitud() {
    MUNDO(m);
    auto a = m.amparo();
    // Items with operations "", "S", "X" and "S"; the fourth gets a movement with no stored row,
    // so its package type becomes empty.
    solicitudNumerada(*a, QString(), {"", "S", "X", "S"});
    a->AmparoItems.Get_Item(3)->YSaNroMovSt = 99999;
    auto b = m.guardoYCargo(*a);
    QVERIFY(b);
    // Read before the build, to show that the build leaves the stored registration type unchanged.
    const QString antes = m.fx.value("AMPARO", "select YSaTipReg from AMP00001");
    QVERIFY(!b->DAE().isEmpty());
    // The operation sent and the package types of the movements stay in memory only.
    QCOMPARE(b->YSaTipReg, QStringLiteral("S"));
    QCOMPARE(m.fx.value("AMPARO", "select YSaTipReg from AMP00001"), antes);
    QStringList tipos;
    for (int i = 0; i < b->AmparoItems.Count(); ++i)
        tipos << b->AmparoItems.Get_Item(i)->YSaTipUni;
    // Only the two items sent with "S" got new types: "PAL" for movement 1002 and empty for the
    // movement without a row, while the others keep "OLD".
    QCOMPARE(tipos, (QStringList{"OLD", "PAL", "OLD", ""}));
    // The control fields come from the demo configuration, and message number 1 is the first
    // number taken on the fresh database.
    QCOMPARE(b->Control.tipo_doc, 4);
    QCOMPARE(b->Control.nro_doc, QStringLiteral("211234560019"));
    QCOMPARE(b->Control.casilla, QStringLiteral("VELDEMO"));
    QCOMPARE(b->Control.nro_mensaje, 1);
    QCOMPARE(b->Control.zonaFranca, false);

    // The image change and the row set leave the free-zone flag and the request alone.
    b->Control.zonaFranca = true;
    b->YSaTipReg = QStringLiteral("B");
    QVERIFY(!b->DAE_IMAGEN(1, 2).isEmpty());
    QVERIFY(!b->GetAsXml().isEmpty());
    QCOMPARE(b->Control.zonaFranca, true);
    QCOMPARE(b->YSaTipReg, QStringLiteral("B"));
    // The number went from 1 to 3, so the image change and the row set each took one message
    // number.
    QCOMPARE(b->Control.nro_mensaje, 3);
}

// Each case changes the new request or the configuration and names lines that the DAE
// document must hold and lines it must not hold.
void TestObAmparoDAE::lineasSegunElCaso_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QStringList>("con");
    QTest::addColumn<QStringList>("sin");
    const QString e = testenv::currentEngine();
    // Ten blanks: with " 1001" the movement number is right-aligned in 15 characters, like the FOB
    // of 8 blanks plus "1000.50".
    const QString b10(10, ' ');
    // Only the value 1 zeroes the FOB; value 2 keeps the amount, as the next row shows.
    QTest::newRow("free zone") << e << "zonaFranca=1" << QStringList{"<FOBDolares>0</FOBDolares>"}
                               << QStringList{"<FOBDolares>" + QString(8, ' ') +
                                              "1000.50</FOBDolares>"};
    QTest::newRow("free zone other value")
        << e << "zonaFranca=2"
        << QStringList{"<FOBDolares>" + QString(8, ' ') + "1000.50</FOBDolares>"}
        << QStringList{"<FOBDolares>0</FOBDolares>"};
    // Without stock, the three movement fields are sent empty and the operation is marked S.
    QTest::newRow("without stock") << e << "sinStock"
                                   << QStringList{"<OperativaSinStock>S</OperativaSinStock>",
                                                  "<DepoMovimientoStock></DepoMovimientoStock>",
                                                  "<AnoMovimientoStock></AnoMovimientoStock>",
                                                  "<NumeMovimientoStock></NumeMovimientoStock>"}
                                   << QStringList{"<AnoMovimientoStock>2024</AnoMovimientoStock>"};
    // The case matches no branch of the slot, so the request goes unchanged: deposit 41 and
    // movement 1001 of 2024 from the first item.
    QTest::newRow("with stock") << e << "conStock"
                                << QStringList{"<OperativaSinStock>N</OperativaSinStock>",
                                               "<DepoMovimientoStock>41</DepoMovimientoStock>",
                                               "<AnoMovimientoStock>2024</AnoMovimientoStock>",
                                               "<NumeMovimientoStock>" + b10 +
                                                   " 1001</NumeMovimientoStock>"}
                                << QStringList{};
    // caso.mid(9) gives "  12", which toInt reads as 12; nro_deposito then takes the place of the
    // 41 the unchanged request sends.
    QTest::newRow("deposit of the item")
        << e << "deposito=  12" << QStringList{"<DepoMovimientoStock>12</DepoMovimientoStock>"}
        << QStringList{"<DepoMovimientoStock>41</DepoMovimientoStock>"};
    // A deposit configured by name is looked up and sent as its code 42. A numeric value is sent
    // as given, and the same name in lower case is not found and gives 0.
    QTest::newRow("configured deposit by name")
        << e << "configurado=DEPOSITO PUERTO"
        << QStringList{"<DepoMovimientoStock>42</DepoMovimientoStock>"} << QStringList{};
    QTest::newRow("configured deposit as a code")
        << e << "configurado=60" << QStringList{"<DepoMovimientoStock>60</DepoMovimientoStock>"}
        << QStringList{};
    QTest::newRow("configured deposit unknown")
        << e << "configurado=deposito puerto"
        << QStringList{"<DepoMovimientoStock>0</DepoMovimientoStock>"} << QStringList{};
    // Without a certificate number, the certificate code line is dropped while the agreement
    // number stays.
    QTest::newRow("no certificate document number")
        << e << "sinNumeroDoc" << QStringList{"<AcuerdoNumero>18</AcuerdoNumero>"}
        << QStringList{"<CertificadoCodigoDocumento>CO</CertificadoCodigoDocumento>"};
    // Without an agreement, the agreement element is absent altogether, not sent empty, and
    // multiple imports becomes N.
    QTest::newRow("no agreement")
        << e << "sinAcuerdo"
        << QStringList{"<CertificadoCodigoDocumento>CO</CertificadoCodigoDocumento>",
                       "<MultiplesImportaciones>N</MultiplesImportaciones>"}
        << QStringList{"<AcuerdoNumero>18</AcuerdoNumero>", "<AcuerdoNumero></AcuerdoNumero>"};
    // The first item is marked X and a second is added with A; the document registers type A under
    // the request number and lists items 1 and 2.
    QTest::newRow("numbered request with an item to register again")
        << e << "numeradaConA"
        << QStringList{"<TipoRegistro>A</TipoRegistro>",    "<NumeroSolAmp>4321</NumeroSolAmp>",
                       "<NroItemSolAmp>1</NroItemSolAmp>",  "<NroItemSolAmp>2</NroItemSolAmp>",
                       "<NumeroImagen>1500</NumeroImagen>", "<NroItemFactura>1</NroItemFactura>"}
        << QStringList{};
    // With one item of empty operation and one marked X, the document registers type S and lists
    // item 1 only, with empty origin rule, empty unit, an empty invoice block and no DUA block.
    QTest::newRow("nothing to send")
        << e << "nada"
        << QStringList{"<TipoRegistro>S</TipoRegistro>", "<NroItemSolAmp>1</NroItemSolAmp>",
                       "<NormaOrigen></NormaOrigen>", "<UnidadComercial></UnidadComercial>",
                       "<FACTURAS>\r\n</FACTURAS>"}
        << QStringList{"<NroItemSolAmp>2</NroItemSolAmp>", "<DUAITEMSTOCKS>"};
    // The operation is taken trimmed, while items are selected by their exact operation.
    QTest::newRow("operation with blanks")
        << e << "blancos" << QStringList{"<TipoRegistro>S</TipoRegistro>", "<ITEMS>\r\n</ITEMS>"}
        << QStringList{"<NroItemSolAmp>1</NroItemSolAmp>"};
}

void TestObAmparoDAE::lineasSegunElCaso() {
    QFETCH(QString, caso);
    QFETCH(QStringList, con);
    QFETCH(QStringList, sin);
    MUNDO(m);
    auto a = m.amparo();
    solicitudNueva(*a);
    // Deleting index 2 before index 1 leaves only the first item; the other order would shift the
    // third item down and make the second delete miss it.
    a->AmparoItems.Delete(2);
    a->AmparoItems.Delete(1);
    if (caso.startsWith("zonaFranca="))
        QCOMPARE(m.fx.exec("AMPARO", "update CARGA005 set zonaFranca=" + caso.mid(11)), QString());
    else if (caso == "sinStock")
        a->sinStock = true;
    else if (caso.startsWith("deposito="))
        nro_deposito = caso.mid(9).toInt();
    else if (caso.startsWith("configurado="))
        m.configuracion->Deposito = caso.mid(12);
    else if (caso == "sinNumeroDoc")
        a->certificadonumerodocumento.clear();
    else if (caso == "sinAcuerdo") {
        a->acuerdonumero.clear();
        a->MultiplesImportaciones = false;
    } else if (caso == "numeradaConA") {
        a->YSaNroId = 4321;
        item(*a, 2, QStringLiteral("A"), 1002, 2024);
        a->AmparoItems.Get_Item(0)->Operacion = QStringLiteral("X");
    } else if (caso == "nada") {
        a->YSaNroId = 4321;
        item(*a, 2, QStringLiteral("X"), 1002, 2024);
    } else if (caso == "blancos") {
        a->YSaNroId = 4321;
        a->AmparoItems.Get_Item(0)->Operacion = QStringLiteral(" S");
    }
    // An operation with blanks does not fit the stored column: that one is built in memory.
    std::unique_ptr<TSolAmparo> b = caso == "blancos" ? std::move(a) : m.guardoYCargo(*a);
    QVERIFY(b);
    const QString doc = b->DAE();
    // Each expected line is searched with its CR LF, so it must be a whole line and not just the
    // start of a longer one.
    for (const QString& l : con)
        QVERIFY2(doc.contains(l + "\r\n"), qPrintable(l + " missing in:\n" + doc));
    for (const QString& l : sin)
        QVERIFY2(!doc.contains(l), qPrintable(l + " present in:\n" + doc));
    QCOMPARE(xmllint(doc.toLatin1()), QString());
}

void TestObAmparoDAE::textosHostiles_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("hostil");
    const QString e = testenv::currentEngine();
    QTest::newRow("ampersand") << e << "&";
    QTest::newRow("less than") << e << "<";
    QTest::newRow("greater than") << e << ">";
    QTest::newRow("blank ampersand blank") << e << " & ";
    QTest::newRow("quotes") << e << "\"'";
    QTest::newRow("Latin-1 letters") << e << QStringLiteral("ÑandúÀÿ");
    QTest::newRow("euro") << e << QStringLiteral("€");
    QTest::newRow("stored line break") << e << "&#13;&#10;";
    QTest::newRow("markup") << e << "</a><b c=\"1\">";
}

// Every free text of the three documents holds the hostile text between two letters.
void TestObAmparoDAE::textosHostiles() {
    QFETCH(QString, hostil);
    MUNDO(m);
    // The hostile text sits between two letters so that losses at either end show up, for example
    // "&" becomes "x&y".
    const QString t = 'x' + hostil + 'y';
    m.configuracion->Ruc = t;
    m.configuracion->Lugar = t;
    m.configuracion->Mail_Dna = t;
    m.configuracion->salvo();
    // Sets the package type of movement 1001 of 2024 to the first three characters of the hostile
    // text, for example "&#1" for the stored line break.
    QVERIFY(m.linea->seteo_tipo_bulto(1001, 2024, hostil.left(3)));

    auto a = m.amparo();
    solicitudNueva(*a);
    a->AmparoItems.Delete(2);
    a->AmparoItems.Delete(1);
    for (QString* f :
         {&a->YSaCerOri, &a->YSaNomEnEm, &a->YSaDirEnEm, &a->YSaCiuEnEm, &a->YSaNumCons,
          &a->certificadocodigodocumento, &a->certificadonumerodocumento, &a->acuerdonumero})
        *f = t;
    TAmparoItem* it = a->AmparoItems.Get_Item(0);
    // Splitting the text over the two description fields puts it twice into the joined
    // description, which is expected as 'x' + hostil + hostil + 'y'.
    it->YSADenCom = 'x' + hostil;
    it->YSADenCom1 = hostil + 'y';
    it->YSaNCM = t;
    it->YSaAcu = t;
    it->YSaDepoMovSt = t;
    // Only the first two bills remain, matching the two values expected per bill tag.
    a->Conocimientos.Delete(2);
    for (int i = 0; i < 2; ++i)
        a->Facturas.get_item(i)->YSaFacNro = t;
    for (int i = 0; i < 2; ++i) {
        TAmparoConocimiento* c = a->Conocimientos.get_item(i);
        c->YSaCoNroMic = c->YSaCoDep = c->YSACoMicTer = c->YSaCoOri = t;
    }
    a->YSaTipReg = QStringLiteral("A");

    // Only ASCII letters are upper-cased, for example "xÑandúÀÿy" gives "XÑandúÀÿY"; the mailbox
    // is expected in that form.
    QString casilla = t;
    for (QChar& c : casilla)
        if (c >= 'a' && c <= 'z')
            c = c.toUpper();
    const QString lt = leido(t);
    const QString joined = leido('x' + hostil + hostil + 'y');
    // Every element that holds one of the texts, with its values in document order: the
    // manifest lines belong to the first bill, the land manifest to the second.
    using Esperado = QMap<QString, QStringList>;
    // The transaction number is the mailbox followed by message number 1 padded to ten digits. The
    // image change uses a leading 9 with nine digits for number 2, because DAE is built first.
    const Esperado dae{{"IdDocumento", {lt}},
                       {"NroTransaccion", {leido(casilla) + "0000000001"}},
                       {"CertificadoOrigen", {lt}},
                       {"NombreEntidadEmisora", {lt}},
                       {"DireccionEntidadEmisora", {lt}},
                       {"CiudadEntidadEmisora", {lt}},
                       {"NumDocConsignatario", {lt}},
                       {"EmailContacto", {lt}},
                       {"CertificadoCodigoDocumento", {lt}},
                       {"CertificadoNumeroDocumento", {lt}},
                       {"AcuerdoNumero", {lt}},
                       {"Partida", {lt}},
                       {"DenominacionComercial", {joined}},
                       {"TipoUnidad", {leido(hostil.left(3))}},
                       {"NormaOrigen", {lt}},
                       {"NroFactura", {lt, lt}},
                       {"NroMIC", {lt, ""}},
                       {"DepoMIC", {lt, ""}},
                       {"MicTerrestre", {"", lt}},
                       {"NroConcOriginal", {lt, lt}}};
    const Esperado imagen{{"IdDocumento", {lt}},
                          {"NroTransaccion", {'9' + leido(casilla) + "000000002"}},
                          {"CertificadoOrigen", {lt}}};
    const Esperado filas{{"YSANUMDOC", {lt}},
                         {"YSACAS", {leido(casilla)}},
                         {"YSACERORI", {lt}},
                         {"YSANOMENEM", {lt}},
                         {"YSADIRENEM", {lt}},
                         {"YSACIUENEM", {lt}},
                         {"YSANUMCONS", {lt}},
                         {"YSANCM", {leido(t.left(8))}},
                         {"YSATIPUNI", {leido(hostil.left(3))}},
                         {"YSADEPMOVST", {lt}},
                         {"YSAACU", {lt}},
                         {"YSAFACNRO", {lt, lt}},
                         {"YSACONROMIC", {lt, ""}},
                         {"YSACODEP", {lt, ""}},
                         {"YSACOMICTER", {"", lt}},
                         {"YSACOORI", {lt, lt}}};

    // The array initialises in order, so DAE takes message number 1 and DAE_IMAGEN takes number 2,
    // as the expected transaction numbers need.
    const QString docs[] = {a->DAE(), a->DAE_IMAGEN(7, 8), a->GetAsXml().join("\r\n") + "\r\n"};
    const Esperado* esperados[] = {&dae, &imagen, &filas};
    for (int d = 0; d < 3; ++d) {
        const QString& doc = docs[d];
        QVERIFY(!doc.isEmpty());
        // Pure ASCII: the same bytes under any encoding the document declares.
        for (const QChar c : doc)
            QVERIFY2(c.unicode() < 0x80, qPrintable(doc));
        const QByteArray bytes = doc.toLatin1();
        QCOMPARE(xmllint(bytes), QString());
        QString error;
        const XmlDoc parsed = XmlDoc::parse(bytes, &error);
        QVERIFY2(parsed, qPrintable(error));
        const QList<QPair<QString, QString>> got = textos(parsed);
        // Only the listed tags are checked, but for each one the count and order of values must
        // match exactly.
        for (auto e = esperados[d]->cbegin(); e != esperados[d]->cend(); ++e) {
            QStringList values;
            for (const auto& [tag, value] : got)
                if (tag == e.key())
                    values << value;
            QCOMPARE(values, e.value());
        }
    }
}

void TestObAmparoDAE::sinConfiguracion_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("documento");
    const QString e = testenv::currentEngine();
    QTest::newRow("request") << e << 0;
    QTest::newRow("image change") << e << 1;
    QTest::newRow("row set") << e << 2;
}

void TestObAmparoDAE::sinConfiguracion() {
    QFETCH(int, documento);
    MUNDO(m);
    auto a = m.amparo();
    solicitudNumerada(*a, QStringLiteral("B"), {"D"});
    // Stored first, then numero_nuevo_mensaje takes number 1, so the counter before the build is
    // known.
    a->Salvo();
    QCOMPARE(a->numero_nuevo_mensaje(), 1);
    // Removing the configuration row makes every document build fail.
    QCOMPARE(m.fx.exec("AMPARO", "delete from CARGA005"), QString());
    // Records the error dialogs that the builds raise, instead of showing them.
    RecordingDialogs dialogs;
    bool vacio = false;
    if (documento == 0)
        vacio = a->DAE().isEmpty();
    else if (documento == 1)
        vacio = a->DAE_IMAGEN(1, 2).isEmpty();
    else
        vacio = a->GetAsXml().isEmpty();
    QVERIFY(vacio);
    QCOMPARE(dialogs.errors, QStringList{QStringLiteral("No se definió lugar")});
    // Still 1, so the failed build took no message number.
    QCOMPARE(m.mensaje(), 1);
    // Only the request document replaces the registration type, before it reads the row.
    QCOMPARE(a->YSaTipReg, documento == 0 ? QStringLiteral("D") : QStringLiteral("B"));
}

void TestObAmparoDAE::sinBaseDeDatos() {
    // A request without connections: each of the three builds throws EDatabaseError.
    TSolAmparo a;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.DAE());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.DAE_IMAGEN(1, 2));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, a.GetAsXml());
}

void TestObAmparoDAE::numerosConsecutivos() {
    MUNDO(m);
    // The place is stored in lower case and shows up in upper case in the transaction number.
    QCOMPARE(m.fx.exec("AMPARO", "update CARGA005 set lugar='abc'"), QString());
    auto a = m.amparo();
    solicitudNueva(*a);
    auto b = m.guardoYCargo(*a);
    QVERIFY(b);
    // With the counter at 41, the next build takes 42.
    QCOMPARE(m.fx.exec("AMPARO", "update AMP00005 set mensaje=41 where 1=1"), QString());
    const QString primero = b->DAE();
    const QString segundo = b->DAE();
    QCOMPARE(lineaDe(primero, "NroTransaccion"),
             QStringLiteral("<NroTransaccion>ABC0000000042</NroTransaccion>"));
    QCOMPARE(lineaDe(segundo, "NroTransaccion"),
             QStringLiteral("<NroTransaccion>ABC0000000043</NroTransaccion>"));
    // The two request documents differ only in their message number.
    QCOMPARE(QString(segundo).replace("43</Nro", "42</Nro"), primero);

    const QString img1 = b->DAE_IMAGEN(1500, 1501);
    const QString img2 = b->DAE_IMAGEN(0, 7);
    QCOMPARE(lineaDe(img1, "NroTransaccion"),
             QStringLiteral("<NroTransaccion>9ABC000000044</NroTransaccion>"));
    QCOMPARE(lineaDe(img2, "NroTransaccion"),
             QStringLiteral("<NroTransaccion>9ABC000000045</NroTransaccion>"));
    QCOMPARE(lineaDe(img2, "NumeroImagen"), QStringLiteral("<NumeroImagen>0</NumeroImagen>"));
    QCOMPARE(lineaDe(img2, "NumeroImagenNueva"),
             QStringLiteral("<NumeroImagenNueva>7</NumeroImagenNueva>"));
    // The row set carries the plain message number, with neither place nor leading 9.
    QCOMPARE(lineaDe(b->GetAsXml().join("\r\n"), "YSANROMSG"),
             QStringLiteral("<YSANROMSG>46</YSANROMSG>"));

    // A number of ten digits makes the transaction number longer; nothing is cut.
    QCOMPARE(m.fx.exec("AMPARO", "update AMP00005 set mensaje=1233456788 where 1=1"), QString());
    QCOMPARE(lineaDe(b->DAE_IMAGEN(1, 2), "NroTransaccion"),
             QStringLiteral("<NroTransaccion>9ABC1233456789</NroTransaccion>"));
    QCOMPARE(m.mensaje(), 1233456789);
}

QTEST_MAIN(TestObAmparoDAE)
#include "tst_ob_Amparo_DAE.moc"
