// Each check that the request editor and its dialogs make, fed its refused value as another
// system would store it: the window refuses it (or, for a bill, keeps it as stored and the save
// refuses it), and the send refuses it by the same rule, naming the field, with nothing posted.
#include "DialogoConocimiento.h"
#include "DialogoFactura.h"
#include "DialogoItem.h"
#include "DialogoItemDua.h"
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "EnvioSolicitudes.h"
#include "RecordingDialogs.h"

#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// A DUA reference of the request's first item, with one of its values replaced.
QString dua(const char* aduana, const char* ano, const char* numero, const char* item) {
    // The code marker %1 sits in the first literal, and the four values go into a separate string,
    // so the test can fill %1 with the request's code later. Were the two joined before arg,
    // aduana would take the code's place. dua("-5", "2022", "5", "1") ends in "values (%1, 0, 0,
    // -5, 2022, 5, 1)".
    return QStringLiteral("insert into AMP00007 (codigo, orden, ordinal, aduana, ano, numero, "
                          "item) values (%1, 0, 0, ") +
           QString("%1, %2, %3, %4)").arg(aduana, ano, numero, item);
}

// A bill of the request, with one of its values replaced.
QString conocimiento(const char* tipo, const char* numeroDua, const char* aduanaDua,
                     const char* anoDua) {
    // The markers in the second string are out of argument order so that each value lands in its
    // column: %1 is tipo_transp, %3 aduanadua, %4 anodua and %2 numerodua. conocimiento("1",
    // "321", "13", "2022") stores transport 1, DUA office 13, year 2022 and number 321, with every
    // other column fixed.
    return QStringLiteral("insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, "
                          "nro_manif, depo_manif, fecha_manif, conoc_dna, manif_terrestre, "
                          "conocimiento, aduanadua, anodua, numerodua, imagen) values (%1, 0, ") +
           QString("%1, 0, 'M-1', '1650', '20240301', 5, '', 'BL-1', %3, %4, %2, 7)")
               .arg(tipo, numeroDua, aduanaDua, anoDua);
}

} // namespace

// For each refused field value, checks that both the window holding the rule and the web send
// refuse it. Separately checks that saves keep a bills column they never write.
class TestReglasDeCampos : public QObject {
    Q_OBJECT

private slots:
    // Builds one row per refused value through caso and three helpers for the header, item and
    // invoice tables. Every SQL text keeps %1 for the request code, which is filled only once the
    // request exists.
    void refusedEverywhere_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("guardado"); // %1: the request's code
        QTest::addColumn<QString>("ventana");  // the window whose check it is
        QTest::addColumn<QString>("aviso");    // what the window says; empty: it keeps it
        QTest::addColumn<QString>("rechazo");  // what the send says
        QTest::addColumn<QString>("columna");  // the stored value, read back afterwards
        // Each row name starts with the engine, so rows of different engines stay apart in the
        // output.
        const QString e = testenv::currentEngine();
        // The two messages go through fromUtf8 because they carry accented letters and must match
        // the shown text exactly.
        const auto caso = [&e](const char* nombre, const QString& guardado, const char* ventana,
                               const char* aviso, const char* rechazo, const char* columna) {
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << guardado << ventana << QString::fromUtf8(aviso)
                << QString::fromUtf8(rechazo) << columna;
        };
        // A single multi-argument arg puts the SQL at %1 and the literal "%1" at %2 without
        // substituting again, so the code marker survives. cabecera("no name", "nombre=''", ...)
        // stores "update AMP00001 set nombre='' where codigo=%1" and reads back "select nombre
        // from AMP00001 where codigo=%1".
        const auto cabecera = [&caso](const char* nombre, const char* sql, const char* aviso,
                                      const char* rechazo, const char* columna) {
            caso(nombre, QString("update AMP00001 set %1 where codigo=%2").arg(sql, "%1"), "editor",
                 aviso, rechazo,
                 qPrintable(QString("select %1 from AMP00001 where codigo=%2").arg(columna, "%1")));
        };
        cabecera("no name", "nombre=''", "Solicitud debe tener un nombre para identificarla",
                 "No se envió: falta el nombre de la solicitud", "nombre");
        // The stored date is one the send calls a date not set, while the window calls it invalid;
        // the same value serves every date row below.
        cabecera("no entry date", "YSaFecIngre='18991230'",
                 "Fecha de Ingreso de la Mercaderia a Regimen Suspensivo invalida",
                 "No se envió: la fecha de ingreso de la mercadería a régimen suspensivo es una "
                 "fecha sin poner, que no es una fecha válida",
                 "YSaFecIngre");
        cabecera("no certificate", "YSaCerOri=''", "Numero de Certificado de Origen Invalido",
                 "No se envió: falta el número del certificado de origen", "YSaCerOri");
        cabecera("no issue date", "YSaFecEmi='18991230'", "Fecha de Certificado de Origen Invalida",
                 "No se envió: la fecha de emisión del certificado es una fecha sin poner, que no "
                 "es una fecha válida",
                 "YSaFecEmi");
        // Image numbers follow the greater-than-0 rule, so 0 is the nearest refused value.
        cabecera("certificate image 0", "YSaNroIma=0",
                 "Nro de Aduana de Imagen del Certificado de Origen Invalida",
                 "No se envió: el número de imagen del certificado de origen es 0, que no es mayor "
                 "que 0",
                 "YSaNroIma");
        cabecera("no issuer", "YSaNomEnEm1=''",
                 "Nombre de Entidad Emisora del Certificado Invalida",
                 "No se envió: falta el nombre de la entidad emisora", "YSaNomEnEm1");
        cabecera("no issuer address", "YSaDirEnEm=''",
                 "Direccion de Entidad Emisora del Certificado Invalida",
                 "No se envió: falta la dirección de la entidad emisora", "YSaDirEnEm");
        cabecera("no issuer city", "YSaCiuEnEm1=''",
                 "Ciudad de Entidad Emisora del Certificado Invalida",
                 "No se envió: falta la ciudad de la entidad emisora", "YSaCiuEnEm1");
        // Same as cabecera, for the items' table. The update matches every item of the request by
        // code, and the dialog then opens item 0, which the messages number as ítem 1.
        const auto item = [&caso](const char* nombre, const char* sql, const char* aviso,
                                  const char* rechazo, const char* columna) {
            caso(nombre, QString("update AMP00002 set %1 where codigo=%2").arg(sql, "%1"), "item",
                 aviso, rechazo,
                 qPrintable(QString("select %1 from AMP00002 where codigo=%2").arg(columna, "%1")));
        };
        item("movement 0", "movimiento=0", "Debe indicar el Numero de Movimiento",
             "No se envió: el número de movimiento del ítem 1 es 0, que no es mayor que 0",
             "movimiento");
        item("movement year 0", "ano=0", "Debe indicar el Año del Movimiento",
             "No se envió: el año del movimiento del ítem 1 es 0, que no es mayor que 0", "ano");
        item("quantity 0", "cantidad=0", "Cantidad invalida",
             "No se envió: la cantidad del ítem 1 es 0, que no es mayor que 0", "cantidad");
        // Inserts a whole invoice row rather than updating one. arg("%1", valores) keeps the code
        // marker at %1 and puts the three values after orden 0, so the first row below stores
        // values (%1, 0, '', '20240301', 5).
        const auto factura = [&caso](const char* nombre, const char* valores, const char* aviso,
                                     const char* rechazo, const char* columna) {
            caso(nombre,
                 QString("insert into AMP00003 (codigo, orden, factura, fecha, imagen) values "
                         "(%1, 0, %2)")
                     .arg("%1", valores),
                 "factura", aviso, rechazo,
                 qPrintable(QString("select %1 from AMP00003 where codigo=%2").arg(columna, "%1")));
        };
        // The send quotes a text value, so the empty number shows as "".
        factura("invoice without number", "'', '20240301', 5", "Numero de Factura Incorrecta",
                "No se envió: el número de la factura 1 es \"\", que no es un número de factura",
                "factura");
        factura("invoice without date", "'F-1', '18991230', 5", "Fecha de Factura Incorrecta",
                "No se envió: la fecha de la factura 1 es una fecha sin poner, que no es una "
                "fecha válida",
                "fecha");
        factura("invoice image 0", "'F-1', '20240301', 0",
                "Nro DNA de Imagen de la Factura Incorrecto",
                "No se envió: el número de imagen de la factura 1 es 0, que no es mayor que 0",
                "imagen");
        const char* pais = "Pais de Entidad Emisora del Certificado Invalida";
        caso("country off the list", "update AMP00001 set YSaPaiEnEm=13 where codigo=%1", "editor",
             pais,
             "No se envió: el país de la entidad emisora es 13, que no está en la lista de países",
             "select YSaPaiEnEm from AMP00001 where codigo=%1");
        // The window's text is compared character for character, so it is written here exactly as
        // the window shows it.
        caso("consignee off the list",
             "update AMP00001 set YSaNumCons='219999990011' where codigo=%1", "editor",
             "Nombre dle Consignatario Invalido",
             "No se envió: el consignatario es \"219999990011\", que no está en la lista de "
             "consignatarios",
             "select YSaNumCons from AMP00001 where codigo=%1");
        const char* unidad = "Debe definir Unidad Comercial";
        caso("unit -5", "update AMP00002 set uc=-5 where codigo=%1", "item", unidad,
             "No se envió: la unidad comercial del ítem 1 es -5, que no está en la lista de "
             "unidades comerciales",
             "select uc from AMP00002 where codigo=%1");
        // The send reads a NULL unit as 0 and reports 0, while the column is still compared with
        // what it read back before.
        caso("unit NULL", "update AMP00002 set uc=NULL where codigo=%1", "item", unidad,
             "No se envió: la unidad comercial del ítem 1 es 0, que no está en la lista de "
             "unidades comerciales",
             "select uc from AMP00002 where codigo=%1");
        const char* bulto = "Debe definir Tipo de Bulto del Movimiento";
        // The send names the movement with its year, so this row shows the fixture's year 2024 and
        // the next row its movement 1001. Either value alone makes the pair miss the deposit.
        caso("movement not in the deposit", "update AMP00002 set movimiento=9999 where codigo=%1",
             "item", bulto,
             "No se envió: el movimiento 9999/2024 del ítem 1 no existe en el depósito o no tiene "
             "tipo de bulto, que el documento lleva",
             "select movimiento from AMP00002 where codigo=%1");
        caso("year not in the deposit", "update AMP00002 set ano=2023 where codigo=%1", "item",
             bulto,
             "No se envió: el movimiento 1001/2023 del ítem 1 no existe en el depósito o no tiene "
             "tipo de bulto, que el documento lleva",
             "select ano from AMP00002 where codigo=%1");
        // Each DUA row is checked in the item's DUA dialog; -5 and 13 both fail the list of
        // offices, with one window text for either.
        caso(
            "DUA office -5", dua("-5", "2022", "5", "1"), "dua", "Debe indicar Aduana del DUA",
            "No se envió: la aduana del DUA 1 del ítem 1 es -5, que no está en la lista de aduanas",
            "select aduana from AMP00007 where codigo=%1");
        caso(
            "DUA office off the list", dua("13", "2022", "5", "1"), "dua",
            "Debe indicar Aduana del DUA",
            "No se envió: la aduana del DUA 1 del ítem 1 es 13, que no está en la lista de aduanas",
            "select aduana from AMP00007 where codigo=%1");
        // 2000 itself is refused, since the rule asks for a year after 2000.
        caso("DUA year 2000", dua("1", "2000", "5", "1"), "dua", "Año del DUA Invalido",
             "No se envió: el año del DUA 1 del ítem 1 es 2000, que no es un año posterior a 2000",
             "select ano from AMP00007 where codigo=%1");
        // The number and item rules refuse only negative values, so -5 is used where other fields
        // use 0.
        caso("DUA number -5", dua("1", "2022", "-5", "1"), "dua", "Debe indicar Numero del DUA",
             "No se envió: el número del DUA 1 del ítem 1 es -5, que es negativo",
             "select numero from AMP00007 where codigo=%1");
        caso("DUA item -5", dua("1", "2022", "5", "-5"), "dua", "Debe indicar Item del DUA",
             "No se envió: el ítem del DUA 1 del ítem 1 es -5, que es negativo",
             "select item from AMP00007 where codigo=%1");
        // Unlike the bills below, this bill's date is caught by its own dialog, so aviso is set
        // and the test clicks and expects a rejection there.
        caso("sea bill without arrival date",
             "insert into AMP00004 (codigo, orden, tipo_transp, tipo_manif, nro_manif, "
             "depo_manif, fecha_manif, conoc_dna, manif_terrestre, conocimiento, aduanadua, "
             "anodua, numerodua, imagen) values (%1, 0, 1, 0, 'M-1', '1650', '18991230', 5, '', "
             "'BL-1', 0, 0, 0, 7)",
             "conocimiento", "Fecha de Arribo del Conocimiento Incorrecta",
             "No se envió: la fecha de arribo del conocimiento 1 es una fecha sin poner, que no "
             "es una fecha válida",
             "select fecha_manif from AMP00004 where codigo=%1");
        // A bill's dialog takes a value its lists do not hold as stored, for the save to refuse.
        const char* tipo = "el tipo de transporte del conocimiento 1";
        // An empty aviso sends these rows to the branch where the dialog accepts. For v = "13" the
        // send's message reads "No se envió: el tipo de transporte del conocimiento 1 es 13, que
        // no está en la lista de tipos de transporte".
        for (const char* v : {"-5", "13", "777"})
            caso(qPrintable(QString("bill transport %1").arg(v)), conocimiento(v, "0", "0", "0"),
                 "conocimiento", "",
                 qPrintable(QString("No se envió: %1 es %2, que no está en la lista de tipos de "
                                    "transporte")
                                .arg(tipo, v)),
                 "select tipo_transp from AMP00004 where codigo=%1");
        // A NULL transport type is read and reported as 0, as are the NULL office and year rows
        // further down.
        caso("bill transport NULL", conocimiento("NULL", "0", "0", "0"), "conocimiento", "",
             "No se envió: el tipo de transporte del conocimiento 1 es 0, que no está en la lista "
             "de tipos de transporte",
             "select tipo_transp from AMP00004 where codigo=%1");
        // Transport 1 with DUA number 321 and year 2022 leaves only the office off its list.
        for (const char* v : {"-5", "13", "777"})
            caso(qPrintable(QString("bill DUA office %1").arg(v)),
                 conocimiento("1", "321", v, "2022"), "conocimiento", "",
                 qPrintable(QString("No se envió: la aduana del DUA del conocimiento 1 es %1, que "
                                    "no está en la lista de aduanas")
                                .arg(v)),
                 "select aduanadua from AMP00004 where codigo=%1");
        caso("bill DUA office NULL", conocimiento("1", "321", "NULL", "2022"), "conocimiento", "",
             "No se envió: la aduana del DUA del conocimiento 1 es 0, que no está en la lista de "
             "aduanas",
             "select aduanadua from AMP00004 where codigo=%1");
        // Each of -5, 13 and 777 fails the year rule, which asks for a year after 2000.
        for (const char* v : {"-5", "13", "777"})
            caso(qPrintable(QString("bill DUA year %1").arg(v)), conocimiento("1", "321", "1", v),
                 "conocimiento", "",
                 qPrintable(QString("No se envió: el año del DUA del conocimiento 1 es %1, que no "
                                    "es un año posterior a 2000")
                                .arg(v)),
                 "select anodua from AMP00004 where codigo=%1");
        caso("bill DUA year NULL", conocimiento("1", "321", "1", "NULL"), "conocimiento", "",
             "No se envió: el año del DUA del conocimiento 1 es 0, que no es un año posterior a "
             "2000",
             "select anodua from AMP00004 where codigo=%1");
    }
    // Makes three requests and spoils only the middle one, so a send of all three must post the
    // first and third and refuse the second between them.
    void refusedEverywhere() {
        QFETCH(QString, engine);
        QFETCH(QString, guardado);
        QFETCH(QString, ventana);
        QFETCH(QString, aviso);
        QFETCH(QString, rechazo);
        QFETCH(QString, columna);
        Entorno env(engine);
        Compartidos c(env);
        // Both setups must succeed before any row is checked; the shared objects' error text is
        // shown when they do not.
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        const int uno = env.solicitud("uno", 9, 0);
        const int dos = env.solicitud("dos", 9, 0);
        const int tres = env.solicitud("tres", 9, 0);
        // exec returns an empty string on success, so any other result fails the row with the
        // returned text.
        QCOMPARE(env.fixture.exec("AMPARO", guardado.arg(dos)), QString());
        // The stored value is read before any window opens. Every later read is compared with it,
        // to show that neither the window nor the send wrote it.
        const QString antes = env.valor(columna.arg(dos));

        // Created before any window, so every error message the windows show lands in errors.
        RecordingDialogs dialogs;
        // The dialogs below are fed from the request loaded here; its item 0 carries the values
        // the item and DUA rows changed.
        QVERIFY(env.amparo->Cargo(dos));
        TAmparoItem* item = env.amparo->AmparoItems.Get_Item(0);
        // Each window branch loads its record, presses BitBtn1 and expects exactly the row's
        // message and a rejected dialog.
        if (ventana == "item") {
            Tmodif_item_amparo d;
            d.Item_Amparo = item;
            d.cargo_form();
            pulso(&d, "BitBtn1");
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (ventana == "dua") {
            TFrmItemDuaAmparo d;
            d.It = item->Duas.Get_Item(0);
            d.Cargo_Form();
            pulso(&d, "BitBtn1");
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (ventana == "factura") {
            Tfactura_amparo d;
            d.muestro(*env.amparo->Facturas.get_item(0));
            pulso(&d, "BitBtn1");
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (ventana == "conocimiento" && !aviso.isEmpty()) {
            TAmparoConocimiento* k = env.amparo->Conocimientos.get_item(0);
            Tconocimiento_amparo d;
            d.cargo_form(k, k->YSaCoTpoTra);
            pulso(&d, "BitBtn1");
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(d.result(), int(QDialog::Rejected));
        } else if (ventana == "conocimiento") {
            TAmparoConocimiento* k = env.amparo->Conocimientos.get_item(0);
            Tconocimiento_amparo d;
            // Reads the four stored fields the bill rows change, before the dialog and after it,
            // to show the dialog put back what it loaded.
            const auto valores = [k] {
                return QList<int>{k->YSaCoTpoTra, k->AduanaDUA, k->AnoDUA, k->NumeroDUA};
            };
            const QList<int> cargados = valores();
            d.cargo_form(k, k->YSaCoTpoTra);
            // Shown as stored: a list that does not hold it shows it in place of an entry.
            const QString control = columna.section(' ', 1, 1) == "tipo_transp" ? "tipo_transporte"
                                    : columna.section(' ', 1, 1) == "aduanadua" ? "aduanadua"
                                                                                : "anodua";
            // The control is named from the select's second word: "select aduanadua from ..."
            // gives "aduanadua". The year is read as the field's text, and the two lists by their
            // placeholder, which holds a value the list lacks.
            const QString mostrado =
                control == "anodua" ? texto(&d, "anodua")
                                    : hijo<QComboBox>(&d, qPrintable(control))->placeholderText();
            // A NULL column reads back as "<NULL>" and is shown as empty.
            QCOMPARE(mostrado, antes == "<NULL>" ? QString() : antes);
            pulso(&d, "BitBtn1");
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            // Writing the dialog back to the bill must leave all four fields as loaded, so the
            // accepted dialog changes nothing.
            d.copio_en(k);
            QCOMPARE(valores(), cargados);
            // The editor's save, untouched, refuses it by the same rule and writes nothing.
            Tsol_amparo ed;
            // For the transport rows, the editor's bills list shows in its first column the same
            // text the dialog showed.
            ed.cargo_form();
            if (control == "tipo_transporte")
                QCOMPARE(ed.conocimientos()->topLevelItem(0)->text(0), mostrado);
            pulso(&ed, "aceptar");
            QCOMPARE(dialogs.errors.size(), 1);
            // The save's message is built from the send's subject, the text after ": " up to " es
            // ". For "No se envió: la aduana del DUA del conocimiento 1 es 13, ..." it must start
            // with "No se puede guardar la solicitud: la aduana del DUA del conocimiento 1".
            QVERIFY2(dialogs.errors.first().startsWith(
                         "No se puede guardar la solicitud: " +
                         rechazo.mid(rechazo.indexOf(": ") + 2).section(" es ", 0, 0)),
                     qPrintable(dialogs.errors.first()));
            QCOMPARE(ed.result(), int(QDialog::Rejected));
        } else {
            // Header rows and the country and consignee rows are checked by the editor when
            // aceptar is pressed.
            Tsol_amparo ed;
            ed.cargo_form();
            pulso(&ed, "aceptar");
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(ed.result(), int(QDialog::Rejected));
        }
        // Whatever the window did, the stored value must be unchanged.
        QCOMPARE(env.valor(columna.arg(dos)), antes);

        // Only two replies are queued, one for each request that should be posted; the request
        // count below confirms the second was never sent.
        env.relay.queue({{200, respuesta({aceptado({{"NRO_SA", "101"}})})},
                         {200, respuesta({aceptado({{"NRO_SA", "102"}})})}});
        // The send is built on the environment's objects, the certificate is prepared, and
        // comienzo is called before envio.
        TEnvioWS envio(env.objetos());
        QVERIFY(preparo_certificado(env.objetos()));
        envio.comienzo();
        QStringList respuestas;
        // The callback gets each request's index in the list passed and its result, kept as
        // index:response text.
        envio.envio({uno, dos, tres}, [&](qsizetype i, const TEnvioWS::Resultado& r) {
            respuestas << QString("%1:%2").arg(i).arg(r.respuesta);
        });
        // The refused request sits between two accepted ones, so its refusal stops neither, and
        // its text is exactly the row's rechazo.
        QCOMPARE(respuestas,
                 (QStringList{"0:Operación exitosa", "1:" + rechazo, "2:Operación exitosa"}));
        QCOMPARE(env.relay.requests().size(), 2);
        // No posted document carries the text CO-dos, so nothing of the refused request went out
        // inside another's post.
        for (const auto& r : env.relay.requests())
            QVERIFY(!documentoPublicado(r).contains("CO-dos"));
        // After the send, both the stored value and the estado column, 9, are as before, so a
        // refusal writes nothing.
        QCOMPARE(env.valor(columna.arg(dos)), antes);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(dos)),
                 QString("9"));
    }

    // Rows differ only by engine.
    void columnaQueNoSeEscribe_data() { testenv::addEngineColumn(); }
    // A column of the bills' table that the save does not write keeps what each bill stored
    // through saves that delete and insert the bills again, a bill moved or removed included;
    // a new bill leaves it to the table.
    void columnaQueNoSeEscribe() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = env.solicitud("uno", 0, 0);
        // Each bill stores a distinct nro_man_terr, a column the save never writes, so its
        // survival can be traced bill by bill.
        for (const char* sql : {"insert into AMP00004 (codigo, orden, tipo_transp, conocimiento, "
                                "nro_man_terr) values (%1, 0, 1, 'BL-0', 777)",
                                "insert into AMP00004 (codigo, orden, tipo_transp, conocimiento, "
                                "nro_man_terr) values (%1, 1, 1, 'BL-1', 888)",
                                "insert into AMP00004 (codigo, orden, tipo_transp, conocimiento, "
                                "nro_man_terr) values (%1, 2, 1, 'BL-2', 999)"})
            QCOMPARE(env.fixture.exec("AMPARO", QString(sql).arg(code)), QString());
        // Pairs each bill's number with its nro_man_terr in orden order; a NULL reads as "<NULL>".
        const auto guardados = [&] {
            const QString de = QString(" from AMP00004 where codigo=%1 order by orden").arg(code);
            const QStringList bills = env.columna("select conocimiento" + de);
            const QStringList otros = env.columna("select nro_man_terr" + de);
            QStringList out;
            for (qsizetype i = 0; i < bills.size(); ++i)
                out << bills[i] + ":" + otros.value(i);
            return out;
        };
        QVERIFY(env.amparo->Cargo(code));
        // A first save of the loaded bills must keep all three stored values.
        env.amparo->Salvo();
        QCOMPARE(guardados(), (QStringList{"BL-0:777", "BL-1:888", "BL-2:999"}));
        // Removing bill 0 shifts the rest down, so the bill added next is at index 2 and gets
        // BL-3.
        env.amparo->Conocimientos.Delete(0);
        env.amparo->Conocimientos.Add()->YSaCoTpoTra = 1;
        env.amparo->Conocimientos.get_item(2)->YSaCoOri = "BL-3";
        env.amparo->Salvo();
        // BL-1 and BL-2 keep their values although they moved; the new BL-3 has none, its value
        // left to the table.
        QCOMPARE(guardados(), (QStringList{"BL-1:888", "BL-2:999", "BL-3:<NULL>"}));
        // Saved again from what it now is.
        env.amparo->Salvo();
        QCOMPARE(guardados(), (QStringList{"BL-1:888", "BL-2:999", "BL-3:<NULL>"}));
        // Loading from the table and saving again must also keep them.
        QVERIFY(env.amparo->Cargo(code));
        env.amparo->Salvo();
        QCOMPARE(guardados(), (QStringList{"BL-1:888", "BL-2:999", "BL-3:<NULL>"}));
    }
};

// Runs the class's slots as a standalone test program.
QTEST_MAIN(TestReglasDeCampos)
#include "tst_ReglasDeCampos.moc"
