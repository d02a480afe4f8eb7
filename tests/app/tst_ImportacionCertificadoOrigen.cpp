// The certificate-of-origin import of the request editor: a good file fills the header
// controls and the items by order number; a file that is refused (not safe XML, too large, an
// element missing, a date that is not one, an order number beyond the goods) changes nothing.
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "WidgetText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// 450 characters: 200 'a', 200 'b' and 50 'c'. The imported description must therefore spill over
// the item's 200-character fields. bueno expects YSADenCom, YSADenCom1 and YSADenCom2 to get one
// run each, and YSADenCom3 to stay empty.
const QString kDescripcion = QString(200, 'a') + QString(200, 'b') + QString(50, 'c');

// This is the accepted file, and every case in rechazado_data alters it by text replacement. Its
// goods come in the order 3, 1, 2. A FormA with no goods comes before Form_B, and bueno expects
// the goods of Form_B. Good 3 has a FOB of 0 plus a GoodsItemValue, good 1 has no value element,
// and good 2's name holds character references for a line break.
QString archivoBueno() {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Envio><CertOrigin><CODEH>"
               "<CertificationEH><CertificateID>X123</CertificateID>"
               "<CertificateDate>2023-09-28</CertificateDate></CertificationEH>"
               "<EH><EHName>C~#225;mara &amp; Asociados</EHName><EHAddress>Rua 7</EHAddress>"
               "<EHCity></EHCity><EHCityLocality>Porto Alegre</EHCityLocality>"
               "<EHCountry>BR</EHCountry></EH>"
               "<CODExporter><COD><Agreement>ACE 18</Agreement>"
               "<FormA><GoodsList><GoodsQty>1</GoodsQty></GoodsList></FormA>"
               "<Form_B><GoodsList><GoodsQty>3</GoodsQty>"
               "<Good><GoodsOrderNo>3</GoodsOrderNo><GoodsItemCode>8516.60.00</GoodsItemCode>"
               "<GoodsItemName>Hornos</GoodsItemName><GoodsItemOriginRules>R3</"
               "GoodsItemOriginRules>"
               "<GoodsItemFOB>0</GoodsItemFOB><GoodsItemValue>77.5</GoodsItemValue>"
               "<GoodsItemWeightAmount>3</GoodsItemWeightAmount></Good>"
               "<Good><GoodsOrderNo>1</GoodsOrderNo><GoodsItemCode>8471.30.00.00</GoodsItemCode>"
               "<GoodsItemName>") +
           kDescripcion +
           QStringLiteral(
               "</GoodsItemName><GoodsItemOriginRules>Art. ~#233;3</GoodsItemOriginRules>"
               "<GoodsItemFOB>1500.25</GoodsItemFOB>"
               "<GoodsItemWeightAmount>12.5</GoodsItemWeightAmount></Good>"
               "<Good><GoodsOrderNo>2</GoodsOrderNo><GoodsItemCode>84</GoodsItemCode>"
               "<GoodsItemName>Linea 1&#13;&#10;Linea 2</GoodsItemName>"
               "<GoodsItemFOB>10</GoodsItemFOB>"
               "<GoodsItemWeightAmount>1</GoodsItemWeightAmount></Good>"
               "</GoodsList></Form_B></COD></CODExporter></CODEH></CertOrigin></Envio>\n");
}

// What the import may change: the header controls and the request's items.
QStringList estado(Tsol_amparo& ed) {
    // The seven control texts come first, then the movement list rows, then one line per item, so
    // two snapshots are equal only if every part is unchanged.
    QStringList out;
    for (const char* c : {"origen", "fecha_origen", "certificadonumerodocumento", "nom_enem",
                          "dir_enem", "ciu_enem", "pais"})
        out << texto(&ed, c);
    out << testenv::rowTexts(*ed.movimientos());
    for (int i = 0; i < _Amparo->AmparoItems.Count(); ++i) {
        const TAmparoItem* it = _Amparo->AmparoItems.Get_Item(i);
        // Each item is reduced to its number, tariff code, quantity, FOB, first description field
        // and origin rule. arg with two strings fills %5 and %6 in one call.
        out << QString("%1|%2|%3|%4|%5|%6")
                   .arg(it->YSAITEM)
                   .arg(it->YSaNCM)
                   .arg(it->YSaCntUni)
                   .arg(it->YSaFobDol)
                   .arg(it->YSADenCom, it->YSaAcu);
    }
    return out;
}

} // namespace

// Each test works on the global _Amparo request and a fresh editor. m_dir holds the written files
// for the object's lifetime and is removed with it.
class TestImportacionCertificadoOrigen : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the bytes under the temporary folder and returns the path, or an empty string if the
    // file could not be opened for writing.
    QString escriboArchivo(const QString& nombre, const QByteArray& contenido) {
        const QString path = m_dir.filePath(nombre);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(contenido);
        return path;
    }

    // A request with one item: a stock movement with its unit, operation and DUA reference.
    void unItem() {
        // Inicializo clears the global request first, so the item added here is its only one. Its
        // movement, unit, operation and DUA reference are fields the certificate does not carry.
        _Amparo->Inicializo();
        TAmparoItem* it = _Amparo->AmparoItems.Add();
        it->YSAITEM = 1;
        it->YSaNroMovSt = 1001;
        it->YSaAnoMovSt = 2024;
        it->YSAUNICOMER = 2;
        it->Operacion = "S";
        it->YSADenCom1 = "pieza vieja";
        it->Duas.Add()->Numero = 55;
    }

private slots:
    void bueno_data() { testenv::addEngineColumn(); }
    void bueno() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        unItem();
        Tsol_amparo ed;
        // dir_enem already holds text, which shows that the import overwrites a filled control.
        escribo(&ed, "dir_enem", "antes");
        const QString path = escriboArchivo("bueno.xml", archivoBueno().toUtf8());
        // The file dialog must open in this stored folder. After a good import the folder becomes
        // the chosen file's folder, m_dir.path().
        Registro::writeProgramString("DirVUCE", "/carpeta/anterior");
        QString carpeta;
        // Replaces the file dialog: it records the folder it was given and returns the written
        // file.
        ed.eligoArchivo = [&](const QString& d) {
            carpeta = d;
            return path;
        };
        // Presses the control named "d", which runs the import through eligoArchivo.
        pulso(&ed, "d");
        QCOMPARE(carpeta, QString("/carpeta/anterior"));
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(dialogs.messages, QStringList{"Informacion Actualizada"});
        QCOMPARE(Registro::readProgramString("DirVUCE"), m_dir.path());
        QCOMPARE(texto(&ed, "origen"), QString("X123"));
        // The document number is "VU" followed by CertificateID, so X123 becomes VUX123.
        QCOMPARE(texto(&ed, "certificadonumerodocumento"), QString("VUX123"));
        // The date 2023-09-28 from the file is shown day first as 28/09/2023.
        QCOMPARE(texto(&ed, "fecha_origen"), QString("28/09/2023"));
        // The code BR from the file is shown as the country name in the pais control.
        QCOMPARE(texto(&ed, "pais"), QString("BRASIL"));
        // Parsing turns &amp; into &, but the ~#225; sequence comes out as the text &#225; and is
        // not turned into a character. The origin rule of item 1 is treated the same way.
        QCOMPARE(texto(&ed, "nom_enem"), QString("C&#225;mara & Asociados"));
        QCOMPARE(texto(&ed, "dir_enem"), QString("Rua 7"));
        // EHCity is empty in the file, so the city is taken from EHCityLocality.
        QCOMPARE(texto(&ed, "ciu_enem"), QString("Porto Alegre"));

        const TAmparoItems& items = _Amparo->AmparoItems;
        // Good 1 updates the existing item, and goods 2 and 3 add items numbered 2 and 3, whatever
        // their order in the file.
        QCOMPARE(items.Count(), 3);
        const TAmparoItem* uno = items.Get_Item(0);
        QCOMPARE(uno->YSaNCM, QString("8471.30.00.00"));
        // The quantity comes from GoodsItemWeightAmount, which is 12.5 here.
        QCOMPARE(uno->YSaCntUni, 12.5);
        QCOMPARE(uno->YSaFobDol, 1500.25);
        QCOMPARE(uno->YSADenCom, QString(200, 'a'));
        // The "pieza vieja" that unItem put here is replaced by the second run of the description.
        QCOMPARE(uno->YSADenCom1, QString(200, 'b'));
        QCOMPARE(uno->YSADenCom2, QString(50, 'c'));
        QCOMPARE(uno->YSADenCom3, QString());
        QCOMPARE(uno->YSaAcu, QString("Art. &#233;3"));
        // What the file does not carry stays.
        QCOMPARE(uno->YSaNroMovSt, 1001.0);
        QCOMPARE(uno->YSAUNICOMER, 2);
        QCOMPARE(uno->Operacion, QString("S"));
        QCOMPARE(uno->Duas.Count(), 1);
        QCOMPARE(items.Get_Item(1)->YSAITEM, 2);
        // The carriage return and line feed that parsing produces come back in the description as
        // the same character references.
        QCOMPARE(items.Get_Item(1)->YSADenCom, QString("Linea 1&#13;&#10;Linea 2"));
        QCOMPARE(items.Get_Item(2)->YSAITEM, 3);
        // Good 3's FOB is 0, so the amount taken is its GoodsItemValue, 77.5.
        QCOMPARE(items.Get_Item(2)->YSaFobDol, 77.5);
        // A new item starts with no operation; only item 1 keeps "S".
        QCOMPARE(items.Get_Item(2)->Operacion, QString());
        // The item column is right-aligned to three characters.
        QCOMPARE(testenv::columnTexts(*ed.movimientos()), (QStringList{"  1", "  2", "  3"}));

        // Cancelling the file dialog changes nothing.
        const QStringList antes = estado(ed);
        // An empty path is what a cancelled dialog returns.
        ed.eligoArchivo = [](const QString&) { return QString(); };
        pulso(&ed, "d");
        QCOMPARE(estado(ed), antes);
        // There is no second message: only the one from the good import remains.
        QCOMPARE(dialogs.messages.size(), 1);
    }

    void rechazado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QString>("mensaje");
        const QString e = testenv::currentEngine();
        const QString bueno = archivoBueno();
        // QString::replace changes every occurrence, so replacing "CertOrigin>" renames both the
        // opening and the closing tag. For EH the full tags are used, because a bare "EH>" also
        // ends CODEH and CertificationEH.
        const auto sin = [&](const QString& de, const QString& a) {
            QString x = bueno;
            x.replace(de, a);
            return x.toUtf8();
        };
        // The declared entity is harmless, yet the whole file is refused as an invalid format.
        QTest::newRow("doctype with entities")
            << e
            << sin("<Envio>", "<!DOCTYPE Envio [<!ENTITY e \"boom\">]><Envio>")
                   .replace("Rua 7", "&e;")
            << "No se encontro archivo o formato invalido";
        QTest::newRow("not XML") << e << QByteArray("esto no es XML <")
                                 << "No se encontro archivo o formato invalido";
        QTest::newRow("no CertOrigin")
            << e << sin("CertOrigin>", "Certificado>") << "No se encontro Nodo CertOrigin";
        QTest::newRow("no CODEH") << e << sin("CODEH>", "CODIGO>") << "No se encontro Nodo CODEH";
        QTest::newRow("no EH") << e << sin("<EH>", "<EX>").replace("</EH>", "</EX>")
                               << "No se encontro Nodo EH";
        QTest::newRow("no CODExporter")
            << e << sin("CODExporter>", "Exporter>") << "No se encontro Nodo CODExporter";
        QTest::newRow("no Agreement")
            << e << sin("Agreement>", "Acuerdo>") << "No se encontro Nodo Agreement";
        // Both FormA and Form_B are renamed, which leaves no form element of either name.
        QTest::newRow("no form") << e << sin("Form_B>", "Otro>").replace("FormA>", "Otra>")
                                 << "No se encontro Nodo Form";
        // Only Form_B's goods list is renamed. FormA's list, with GoodsQty 1, stays, and the file
        // is still refused for a missing GoodsList.
        QTest::newRow("no goods list") << e
                                       << sin("<GoodsList><GoodsQty>3", "<Lista><GoodsQty>3")
                                              .replace("</GoodsList></Form_B>", "</Lista></Form_B>")
                                       << "No se encontro Nodo GoodsList";
        // GoodsQty is 3, so order 4 matches no item. Goods 3 and 1 come before it and are valid,
        // yet rechazado expects the request to keep only its one item, so nothing from the file is
        // applied.
        QTest::newRow("order number beyond the goods")
            << e << sin("<GoodsOrderNo>2</GoodsOrderNo>", "<GoodsOrderNo>4</GoodsOrderNo>")
            << "La mercaderia de orden 4 no corresponde a ningun item";
        // A negative number, a number too large for a 64-bit integer, zero, a fraction, a word and
        // an empty text are each refused, and the message quotes the text as found.
        for (const char* orden : {"-5", "99999999999999999999", "0", "2.5", "dos", ""})
            QTest::newRow(qPrintable(QStringLiteral("order number \"%1\"").arg(orden)))
                << e
                << sin("<GoodsOrderNo>2</GoodsOrderNo>",
                       QStringLiteral("<GoodsOrderNo>%1</GoodsOrderNo>").arg(orden))
                << QStringLiteral("Numero de orden de mercaderia invalido: \"%1\"").arg(orden);
        // February has no 30th, so this well-formed date names no day and is refused.
        QTest::newRow("date that is not one")
            << e << sin("2023-09-28", "2023-02-30") << "Fecha del Certificado de Origen invalida";
        // The code has 14 characters against a limit of 13; the good file's 8471.30.00.00 has
        // exactly 13.
        QTest::newRow("tariff code longer than its column")
            << e
            << sin("<GoodsItemCode>84</GoodsItemCode>",
                   "<GoodsItemCode>84713000001234</GoodsItemCode>")
            << "El codigo de la mercaderia del archivo tiene más de 13 caracteres";
        // A 17 MiB comment keeps the file well-formed, so only its size over 16 MiB causes the
        // refusal, with the same message as a malformed file.
        QByteArray grande = bueno.toUtf8();
        grande.append("<!--");
        grande.append(QByteArray(17 * 1024 * 1024, 'x'));
        grande.append("-->");
        QTest::newRow("over 16 MiB") << e << grande << "No se encontro archivo o formato invalido";
        // Empty content makes rechazado point at a file it never writes.
        QTest::newRow("missing file") << e << QByteArray() << "No se encontro Archivo";
    }
    // A refused file shows why and leaves every control, the request and the remembered
    // folder as they were.
    void rechazado() {
        QFETCH(QString, engine);
        QFETCH(QByteArray, contenido);
        QFETCH(QString, mensaje);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        unItem();
        Tsol_amparo ed;
        escribo(&ed, "origen", "CO-1");
        escribo(&ed, "nom_enem", "Entidad");
        elijo(&ed, "pais", "ARGENTINA");
        // Fills the movement list so that estado compares the rows on screen.
        ed.muestro_movimientos();
        Registro::writeProgramString("DirVUCE", "/carpeta/anterior");
        const QStringList antes = estado(ed);
        const QString path = contenido.isEmpty() ? m_dir.filePath("no-existe.xml")
                                                 : escriboArchivo("malo.xml", contenido);
        ed.eligoArchivo = [&](const QString&) { return path; };
        pulso(&ed, "d");
        QCOMPARE(dialogs.errors.size(), 1);
        // startsWith allows text after the expected message. It is case-sensitive, so "No se
        // encontro Archivo" does not match the invalid-format message.
        QVERIFY2(dialogs.errors[0].startsWith(mensaje), qPrintable(dialogs.errors[0]));
        QCOMPARE(dialogs.messages, QStringList());
        QCOMPARE(estado(ed), antes);
        QCOMPARE(_Amparo->AmparoItems.Count(), 1);
        // A refused file leaves the remembered folder as it was, unlike bueno.
        QCOMPARE(Registro::readProgramString("DirVUCE"), QString("/carpeta/anterior"));
    }
};

QTEST_MAIN(TestImportacionCertificadoOrigen)
#include "tst_ImportacionCertificadoOrigen.moc"
