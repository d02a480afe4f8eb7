// What the windows' edits take and give back: every window and dialog that shows a stored
// record, opened on the longest values its columns keep and confirmed untouched, leaves the
// rows as they were, on both engines; typing stays within the window's limits; the number
// edits of quantities and amounts take only what is read whole.
#include "CamposEscritos.h"
#include "DialogoConocimiento.h"
#include "DialogoFactura.h"
#include "DialogoItem.h"
#include "EditorConsignatario.h"
#include "EditorFixture.h"
#include "EditorSolicitud.h"
#include "GuionModal.h"
#include "RecordingDialogs.h"
#include "VentanaConfiguracion.h"
#include "dp_catalogos.h"
#include "dp_cliente.h"

#include <QAction>
#include <QClipboard>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// Texts as long as their columns keep, with letters outside ASCII as real names have them.
QString largo(int n, const QString& base) {
    // Appends base until the text reaches n UTF-16 units, then cuts it to exactly n; for example,
    // largo(5, "ABC") builds "ABCABC" and returns "ABCAB". An n of zero or less returns an empty
    // text.
    QString s;
    while (s.size() < n)
        s += base;
    return s.left(n);
}

// The register stores names in capitals.
const QString kNombre = largo(200, QStringLiteral("IMPORTADORA ÑANDÚ DEL RÍO "));
// Twenty characters long; the consignee editor case expects it to be shown whole and to read back
// unchanged from DUA00004.
const QString kNumero = QStringLiteral("AB-1234567890-XY-987");
// Twelve digits, which a double holds exactly; nadaSeCorta expects the editor's "imagen" edit to
// show them as plain digits ("123456789012") and the stored row to contain the same digits.
const double kImagen = 123456789012;
// Ten digits, still below the int maximum of 2147483647; the editor's "txtNumeroAmparo" edit is
// expected to show it unchanged.
const int kNumeroAmparo = 2000000001;

// A request whose every text and number is as long as its column keeps, numbered and with
// nothing pending, so that confirming it changes nothing.
int solicitudLarga(Entorno& env) {
    TSolAmparo a(env.db.get(), env.db.get());
    a.nombre = largo(50, QStringLiteral("Solicitud de Amparo "));
    a.YSaCerOri = largo(40, QStringLiteral("CO-2024-"));
    a.YSaFecEmi = QDate(2024, 3, 15);
    a.YSaFecIngre = QDate(2024, 3, 20);
    a.YSaNroIma = kImagen;
    a.YSaNomEnEm = largo(255, QStringLiteral("Cámara de Industrias "));
    a.YSaDirEnEm = largo(255, QStringLiteral("Avenida Paulista 1313 "));
    a.YSaCiuEnEm = largo(255, QStringLiteral("São Paulo "));
    a.YSaPaiEnEm = 76;
    a.YSaNumCons = kRutConsignatario;
    a.acuerdonumero = QStringLiteral("ACE1");
    a.certificadocodigodocumento = QStringLiteral("C001");
    a.certificadonumerodocumento = largo(50, QStringLiteral("VU-CO-2024-"));
    // The register field and the request number are set here, so the request is saved as already
    // numbered and nothing is left for the editor to fill in when it is confirmed.
    a.estado = 3;
    a.YSaTipReg.clear();
    a.YSaNroId = kNumeroAmparo;
    TAmparoItem* it = a.AmparoItems.Add();
    it->YSAITEM = 1;
    it->YSaNroMovSt = 1001;
    it->YSaAnoMovSt = 2024;
    // More digits than the dialog shows, before and after the point.
    it->YSaCntUni = 123456789012.5;
    // The fractions .5 and .25 are binary fractions, so both amounts are exact in a double; any
    // difference in the rows after confirming therefore comes from what the dialog shows and
    // writes back, not from the double.
    it->YSaFobDol = 1234567890123.25;
    // This second item carries small amounts with several decimals (1.23456 and 99.125). The
    // "amounts with more decimals" row opens it by picking the editor's second movement.
    TAmparoItem* decimales = a.AmparoItems.Add();
    decimales->YSAITEM = 2;
    decimales->YSaNroMovSt = 1002;
    decimales->YSaAnoMovSt = 2024;
    decimales->YSaCntUni = 1.23456;
    decimales->YSaFobDol = 99.125;
    decimales->YSAUNICOMER = 1;
    decimales->YSaDepoMovSt = QStringLiteral("1");
    decimales->numerado = true;
    it->YSADenCom = largo(200, QStringLiteral("Electrodomésticos "));
    it->YSADenCom1 = largo(200, QStringLiteral("Segunda pieza "));
    it->YSADenCom2 = largo(200, QStringLiteral("Tercera pieza "));
    it->YSADenCom3 = largo(200, QStringLiteral("Cuarta pieza "));
    it->YSADenCom4 = largo(200, QStringLiteral("Quinta pieza "));
    // 256 characters, one more than the 255 used for the issuer's texts above.
    it->YSaAcu = largo(256, QStringLiteral("Norma de origen ACE 18 "));
    // As the certificate-of-origin import writes it, not in the form of the edit's mask.
    it->YSaNCM = QStringLiteral("8516.60.00");
    it->YSAUNICOMER = 2;
    it->YSaDepoMovSt = QStringLiteral("1");
    it->numerado = true;
    // The DUA numbers are also above nine digits; the "DUA dialog" case expects the innermost
    // dialog to show 2000000002 and 2000000003 exactly.
    TAmparoItemDua* d = it->Duas.Add();
    d->aduana = 1;
    d->Ano = 2024;
    d->Numero = 2000000002;
    d->Item = 2000000003;
    TAmparoFactura* f = a.Facturas.Add();
    f->YSaFacNro = largo(20, QStringLiteral("FACT-"));
    f->YSaFacFec = QDate(2024, 2, 1);
    f->YSaFacIma = 300000000123;
    // The first bill; nadaSeCorta opens it as "sea bill dialog" by picking row 0 of the editor's
    // bills list.
    TAmparoConocimiento* maritimo = a.Conocimientos.Add();
    maritimo->YSaCoTpoTra = 1;
    maritimo->YSaCoNroMic = largo(30, QStringLiteral("MAN-"));
    maritimo->YSaCoDep = QStringLiteral("RECINTO-10");
    maritimo->YSACoFechArr = QDate(2024, 2, 5);
    maritimo->YSAConRoDna = 2000000004;
    maritimo->YSaCoOri = largo(25, QStringLiteral("BL-"));
    maritimo->YSaCoIma = 123456789013;
    maritimo->NumeroDUA = 2000000005;
    maritimo->AnoDUA = 2024;
    maritimo->AduanaDUA = 1;
    // The second bill, opened as "land bill dialog" through row 1. Its transport type is
    // different, and it fills YSACoMicTer instead of the sea bill's number and deposit fields.
    TAmparoConocimiento* terrestre = a.Conocimientos.Add();
    terrestre->YSaCoTpoTra = 7;
    terrestre->YSACoMicTer = largo(30, QStringLiteral("MIC-"));
    terrestre->YSaCoOri = largo(25, QStringLiteral("CRT-"));
    terrestre->YSaCoIma = 123456789014;
    a.Salvo();
    // The code is read after Salvo; the tests pass it to Cargo to reopen this same request in the
    // editor.
    return a.codigo;
}

// Reads every row of the five request tables and of CARGA001 as text. Each query orders its rows,
// so two reads of the same data compare equal whatever order the engine returns them in.
QStringList filasSolicitud(Entorno& env) {
    QStringList out;
    for (const char* t : {"AMP00001", "AMP00002", "AMP00003", "AMP00004", "AMP00007"})
        out << env.fixture.rows("AMPARO", QStringLiteral("select * from %1 order by 1, 2").arg(t));
    out << env.fixture.rows("AMPARO", "select * from CARGA001 order by movimiento, ano_mov");
    return out;
}

// Runs a command that opens modal dialogs, confirming each one as it stands.
void confirmoDialogos(const QStringList& botones, const std::function<void()>& comando) {
    // Each button name becomes one step, taken in the given order. The script is built before the
    // command runs, so the dialogs the command opens modally find it already waiting.
    QList<GuionModal::Paso> pasos;
    for (const QString& b : botones)
        pasos << [b](QDialog* d) { pulso(d, qPrintable(b)); };
    // The test fails if the command ends before every step has run; the names in guion.vistas are
    // then given in the failure message.
    GuionModal guion(pasos);
    comando();
    QVERIFY2(guion.completo(), qPrintable(guion.vistas.join(',')));
}

// Clears the selection first, so the action triggered next sees only the one row picked. fila
// counts top-level rows from 0.
void eligo(QTreeWidget* lista, int fila) {
    lista->clearSelection();
    lista->topLevelItem(fila)->setSelected(true);
}

void disparo(QWidget* w, const char* accion) {
    // Looks the action up by object name among all of w's children. A missing name fails the test
    // with that name rather than crashing on a null pointer.
    auto* a = w->findChild<QAction*>(QLatin1String(accion));
    QVERIFY2(a, accion);
    // trigger() emits the action's signal at once, so any dialog it opens runs while this call is
    // still in progress.
    a->trigger();
}

} // namespace

class TestCamposEscritos : public QObject {
    Q_OBJECT

private slots:
    // init runs before each test function, so no test starts with the _Amparo pointer that an
    // earlier test left behind.
    void init() { _Amparo = nullptr; }

    // A stored text longer than the edit's limit is shown whole and widens the edit to it,
    // so that typing cannot make it longer; a text within the limit keeps the limit.
    void muestroGuardado_data() {
        QTest::addColumn<int>("limite");
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<QString>("queda");
        QTest::addColumn<int>("limiteFinal");
        // Eight stored characters against a limit of 5: the limit grows to 8, and the "X" typed at
        // the end is dropped because the edit is already full.
        QTest::newRow("longer than the limit") << 5 << "ABCDEFGH"
                                               << "X"
                                               << "ABCDEFGH" << 8;
        // "ABC" leaves room for 2 more of the 3 typed characters, so the edit holds "ABCXY" and
        // the limit stays 5.
        QTest::newRow("within the limit") << 5 << "ABC"
                                          << "XYZ"
                                          << "ABCXY" << 5;
        QTest::newRow("empty") << 5 << ""
                               << "1234567"
                               << "12345" << 5;
        // Each emoji is two UTF-16 units, so the stored text has size 4 and the limit becomes 4,
        // not 2; the maximum length is counted in units, not in characters.
        QTest::newRow("outside the BMP") << 2 << "😀😀"
                                         << "a"
                                         << "😀😀" << 4;
    }
    void muestroGuardado() {
        QFETCH(int, limite);
        QFETCH(QString, guardado);
        QFETCH(QString, tecleado);
        QFETCH(QString, queda);
        QFETCH(int, limiteFinal);
        QLineEdit e;
        e.setMaxLength(limite);
        muestro_guardado(&e, guardado);
        QCOMPARE(e.text(), guardado);
        QCOMPARE(e.maxLength(), limiteFinal);
        // Moves the cursor to the end without selecting anything, so insert appends the typed text
        // instead of replacing a selection.
        e.end(false);
        e.insert(tecleado);
        QCOMPARE(e.text(), queda);
        // Shortened by the user, the edit narrows with it: cleared, what is typed afresh is
        // held to the window's limit.
        e.backspace();
        QVERIFY(e.text().size() < queda.size());
        // In the "longer than the limit" row, for example, the text goes from 8 to 7 units after
        // backspace, so the limit is expected to become max(5, 7) = 7 and never fall below the
        // window's own 5.
        QCOMPARE(e.maxLength(), std::max<int>(limite, e.text().size()));
        e.clear();
        // Three characters past the limit are offered, and only limite of them are kept.
        e.insert(QString(limite + 3, QLatin1Char('z')));
        QCOMPARE(e.text(), QString(limite, QLatin1Char('z')));
        QCOMPARE(e.maxLength(), limite);
        // Filled again from the store, the edit widens again.
        muestro_guardado(&e, guardado);
        QCOMPARE(e.text(), guardado);
        QCOMPARE(e.maxLength(), limiteFinal);
    }

    // Quantities and amounts take what valor_numerico reads whole; a comma or a second point
    // is refused as it is typed, so that what is stored is what the user sees.
    void numeros_data() {
        QTest::addColumn<bool>("conSigno");
        QTest::addColumn<QString>("tecleado");
        QTest::addColumn<QString>("queda");
        QTest::addColumn<double>("valor");
        // The comma is dropped as it is typed, so "10,5" becomes "105" and is read as 105, never
        // as 10 or 10.5.
        QTest::newRow("decimal comma") << false << "10,5"
                                       << "105" << 105.0;
        // The point is kept and the comma dropped, giving "1.23450", which reads as 1.2345.
        QTest::newRow("thousands point, decimal comma") << false << "1.234,50"
                                                        << "1.23450" << 1.2345;
        QTest::newRow("point") << false << "10.5"
                               << "10.5" << 10.5;
        // The second point is refused, and the digit that follows it is still taken, so "1.2.3"
        // becomes "1.23".
        QTest::newRow("second point") << false << "1.2.3"
                                      << "1.23" << 1.23;
        QTest::newRow("letters") << false << "12abc"
                                 << "12" << 12.0;
        QTest::newRow("sign refused") << false << "-3"
                                      << "3" << 3.0;
        QTest::newRow("sign taken") << true << "-3.25"
                                    << "-3.25" << -3.25;
        // A minus sign is taken only as the first character, so "3-2" keeps its digits and becomes
        // 32.
        QTest::newRow("sign only at the start") << true << "3-2"
                                                << "32" << 32.0;
        // Leading blanks are kept in an edit that takes a sign, and they do not change the value
        // read, which is 12.5.
        QTest::newRow("blanks that align a value") << true << "   12.50"
                                                   << "   12.50" << 12.5;
    }
    void numeros() {
        QFETCH(bool, conSigno);
        QFETCH(QString, tecleado);
        QFETCH(QString, queda);
        QFETCH(double, valor);
        QLineEdit e;
        solo_numero(&e, conSigno);
        // keyClicks sends its events to the focused widget, so the edit is shown, waited on until
        // exposed and then focused before anything is typed.
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        e.setFocus();
        QTest::keyClicks(&e, tecleado);
        QCOMPARE(e.text(), queda);
        QCOMPARE(valor_numerico(e.text()), valor);
        // Pasted whole, a text with a comma is refused whole.
        e.clear();
        e.insert(QStringLiteral("1.234,50"));
        QCOMPARE(e.text(), QString());
    }

    // What a number edit refuses, typed or pasted, is said at the field as a tool tip; a
    // pasted text it refuses leaves the edit as it was. A text cut at the length limit is no
    // refusal of what was written.
    void rechazos_data() {
        QTest::addColumn<QString>("campo"); // "digitos", "alineado", "numero", "conSigno"
        QTest::addColumn<QString>("antes");
        QTest::addColumn<bool>("pegado");
        QTest::addColumn<QString>("escrito");
        QTest::addColumn<QString>("queda");
        QTest::addColumn<QString>("aviso");
        // The expected tool tips are UTF-8 byte strings, turned into QStrings so they can be
        // compared with QToolTip::text().
        const QString numero = QString::fromUtf8(kAvisoNumero);
        const QString conSigno = QString::fromUtf8(kAvisoNumeroConSigno);
        const QString digitos = QString::fromUtf8(kAvisoDigitos);
        QTest::newRow("quantity, thousands point and decimal comma typed")
            << "numero"
            << "" << false << "1.234,50"
            << "1.23450" << numero;
        // Pasting into "12.5" is refused as a whole and the earlier text stays; typing the same
        // text in the row above keeps its acceptable characters.
        QTest::newRow("quantity, thousands point and decimal comma pasted")
            << "numero"
            << "12.5" << true << "1.234,50"
            << "12.5" << numero;
        QTest::newRow("quantity, decimal comma pasted") << "numero"
                                                        << "" << true << "1234,50"
                                                        << "" << numero;
        QTest::newRow("quantity, second point typed") << "numero"
                                                      << "" << false << "1.2.3"
                                                      << "1.23" << numero;
        QTest::newRow("quantity, written as it is read") << "numero"
                                                         << "" << true << "1234.50"
                                                         << "1234.50"
                                                         << "";
        QTest::newRow("amount, sign inside typed") << "conSigno"
                                                   << "" << false << "3-2"
                                                   << "32" << conSigno;
        QTest::newRow("amount, negative pasted") << "conSigno"
                                                 << "" << true << "-1234.50"
                                                 << "-1234.50"
                                                 << "";
        QTest::newRow("whole number, point typed") << "digitos"
                                                   << "" << false << "12.5"
                                                   << "125" << digitos;
        QTest::newRow("whole number, 1.234,50 pasted") << "digitos"
                                                       << "7" << true << "1.234,50"
                                                       << "7" << digitos;
        // A limit of 5 cuts "1234567" to "12345". Running into the length limit is not a refusal,
        // so no tool tip is expected.
        QTest::newRow("whole number, past the limit typed") << "digitos"
                                                            << "" << false << "1234567"
                                                            << "12345"
                                                            << "";
        // A field of 15 that takes leading blanks, as a stored movement number is shown; a digit
        // typed after "   15" is simply appended.
        QTest::newRow("stored movement, digits typed after its blanks") << "alineado"
                                                                        << "   15" << false << "6"
                                                                        << "   156"
                                                                        << "";
        QTest::newRow("stored movement, 1.234,50 pasted") << "alineado"
                                                          << "   15" << true << "1.234,50"
                                                          << "   15" << digitos;
    }
    void rechazos() {
        QFETCH(QString, campo);
        QFETCH(QString, antes);
        QFETCH(bool, pegado);
        QFETCH(QString, escrito);
        QFETCH(QString, queda);
        QFETCH(QString, aviso);
        QLineEdit e;
        if (campo == "numero" || campo == "conSigno")
            solo_numero(&e, campo == "conSigno");
        else
            solo_digitos(&e, campo == "alineado" ? 15 : 5, campo == "alineado");
        // Fills the edit the way the windows fill it from a stored record, so the typed or pasted
        // text starts from that text.
        muestro_guardado(&e, antes);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        e.setFocus();
        e.end(false);
        // Hides any tool tip left from before, so a tip seen below can only come from this row's
        // input.
        QToolTip::hideText();
        if (pegado) {
            QApplication::clipboard()->setText(escrito);
            // Pasting with Ctrl+V goes through the same key handling a user's paste does, unlike
            // calling insert directly.
            QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(&e, escrito);
        }
        QCOMPARE(e.text(), queda);
        if (aviso.isEmpty()) {
            QVERIFY2(!QToolTip::isVisible(), qPrintable(QToolTip::text()));
        } else {
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), aviso);
        }
        // Hidden again so the next row does not start with this row's tool tip showing.
        QToolTip::hideText();
    }

    // The item dialog's quantity and FOB edits: typed "10,5" stores 105 as the user sees it,
    // never 10.
    void cantidadesDelItem_data() { testenv::addEngineColumn(); }
    void cantidadesDelItem() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        TAmparoItem it;
        Tmodif_item_amparo d;
        // The dialog writes into this item when it is accepted, so the test reads the stored
        // amounts straight from it.
        d.Item_Amparo = &it;
        d.show();
        escribo(&d, "movimiento", "1001");
        escribo(&d, "ano", "2024");
        escribo(&d, "bulto", "CAJ");
        for (const char* campo : {"cantidad", "fob"}) {
            auto* e = hijo<QLineEdit>(&d, campo);
            e->setFocus();
            // Both edits get "1.234,50"; typing keeps "1.23450" in each, so both amounts are
            // expected to be stored as 1.2345.
            QTest::keyClicks(e, QStringLiteral("1.234,50"));
        }
        elijo(&d, "uc", "KILOGRAMO");
        pulso(&d, "BitBtn1");
        QCOMPARE(dialogs.errors.join(" / "), QString());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(texto(&d, "cantidad"), QString("1.23450"));
        QCOMPARE(it.YSaCntUni, 1.2345);
        QCOMPARE(it.YSaFobDol, 1.2345);
    }

    // Each window and dialog opened on a record holding the longest values its columns keep,
    // confirmed without touching anything: every row reads back as it was stored.
    void nadaSeCorta_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("ventana");
        // Only the engine in use is listed, so the rows run against one engine per test run, each
        // row naming it.
        const QStringList engines{testenv::currentEngine()};
        for (const QString& e : engines)
            for (const char* v :
                 {"request editor", "item dialog", "item dialog, amounts with more decimals",
                  "DUA dialog", "invoice dialog", "sea bill dialog", "land bill dialog",
                  "consignee editor", "consignee editor, only the address typed",
                  "configuration window"})
                QTest::newRow(qPrintable(e + ": " + v)) << e << QString(v);
    }
    void nadaSeCorta() {
        QFETCH(QString, engine);
        QFETCH(QString, ventana);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;

        if (ventana.startsWith(QLatin1String("consignee editor"))) {
            const QString direccionGuardada = largo(200, "Rambla Sur 1234 ");
            Ttipo_doc tipos(c.adu.get(), false);
            __cliente consignatario(env.db.get(), env.db.get());
            // The editor reaches the consignee and document types through these globals; they
            // point at locals here and are set back to null once the window is gone.
            _tipo_doc = &tipos;
            _consignatario = &consignatario;
            // Stored as the register stores it, every field as long as its column.
            consignatario.inicializar();
            consignatario.tipo_doc = 2;
            consignatario.codext = largo(20, "EXT-");
            consignatario.nro_doc = kNumero;
            consignatario.nombre = kNombre;
            consignatario.direccion = direccionGuardada;
            consignatario.ciudad = largo(100, "Montevideo ");
            consignatario.pais = 845;
            consignatario.cod_post = largo(30, "CP ");
            consignatario.telefonos = largo(100, "+598 2900 0000 ");
            consignatario.fax = largo(50, "+598 ");
            consignatario.mail = largo(200, "compras@importadora.com.uy;");
            consignatario.contactos = largo(200, "Ana Pérez ");
            consignatario.razon = largo(200, "Razón Social ");
            // The record is saved before the expected rows are read, so esperadas holds the row
            // exactly as stored.
            QVERIFY(consignatario.salvo());
            const QString cod = QString::number(consignatario.codigo);
            const auto filas = [&] {
                return env.fixture.rows("AMPARO", "select * from DUA00004 where cod=" + cod);
            };
            QStringList esperadas = filas();
            QVERIFY(esperadas.join(' ').contains(kNombre));
            QVERIFY(esperadas.join(' ').contains(kNumero));
            QVERIFY(consignatario.cargo_nombre(kNombre));
            {
                // The window lives in this block only, so it is destroyed before the globals are
                // cleared and the row is read back.
                TfrmAltasConsign w;
                w.cargo_form();
                w.show();
                QCOMPARE(texto(&w, "edtNombre"), kNombre);
                QCOMPARE(texto(&w, "edtNumero"), kNumero);
                // As stored, not in the capitals that the edit gives what is typed.
                QCOMPARE(texto(&w, "edtDireccion"), direccionGuardada);
                // The stored address is as long as it stays: typing cannot lengthen it.
                auto* direccion = hijo<QLineEdit>(&w, "edtDireccion");
                direccion->end(false);
                direccion->insert(QStringLiteral("X"));
                // The text stays at 200 characters, the length of the stored address, so the
                // inserted "X" was refused.
                QCOMPARE(direccion->text().size(), 200);
                if (ventana.endsWith(QLatin1String("typed"))) {
                    // The new text is typed within the window's limit, in capitals.
                    escribo(&w, "edtDireccion", QString(150, QLatin1Char('n')));
                    QCOMPARE(direccion->text(), QString(100, QLatin1Char('N')));
                    // The expected row then holds the typed address in place of the stored one,
                    // and every other column stays as stored.
                    esperadas[0].replace(direccionGuardada, QString(100, QLatin1Char('N')));
                }
                pulso(&w, "btnAceptar");
                QCOMPARE(dialogs.errors.join(" / "), QString());
                QCOMPARE(w.result(), int(QDialog::Accepted));
            }
            _tipo_doc = nullptr;
            _consignatario = nullptr;
            // Column by column, so that a difference names its column.
            QCOMPARE(filas().value(0).split(" | "), esperadas.value(0).split(" | "));
            return;
        }

        if (ventana == QLatin1String("configuration window")) {
            // Each configuration column is filled by SQL to its longest value before the window is
            // opened.
            QCOMPARE(env.fixture.exec("AMPARO",
                                      "update CARGA005 set ruc='" + largo(20, "2100") +
                                          "', mail_dna='" + largo(200, "aduana@empresa.com.uy;") +
                                          "', lugar='" + largo(20, "Montevideo ") + "', UserDna='" +
                                          largo(100, "usuario ") + "', PassDna='" +
                                          largo(100, "clave ") + "', deposito='1234'"),
                     QString());
            // cargo is called after the update, so what the window then reads includes the values
            // just written.
            env.configuracion->cargo();
            const auto filas = [&] {
                return env.fixture.rows("AMPARO",
                                        "select ruc, mail_dna, lugar, UserDna, PassDna, deposito "
                                        "from CARGA005");
            };
            const QStringList antes = filas();
            {
                TfrmConfigAmparo w;
                w.cargo_form();
                w.show();
                pulso(&w, "BitBtn1");
                QCOMPARE(dialogs.errors.join(" / "), QString());
            }
            QCOMPARE(filas(), antes);
            return;
        }

        const int code = solicitudLarga(env);
        const QStringList antes = filasSolicitud(env);
        // These digits must already be in the stored rows as plain digits. They are the request
        // image, the request number, the invoice image, the DUA item, the sea bill's number and
        // the land bill's image.
        for (const QString& guardado :
             {QString("123456789012"), QString("2000000001"), QString("300000000123"),
              QString("2000000003"), QString("2000000004"), QString("123456789014")})
            QVERIFY2(antes.join(' ').contains(guardado), qPrintable(guardado));
        // The request is loaded again from the database, so the editor shows what was stored and
        // not the object that saved it.
        QVERIFY(env.amparo->Cargo(code));
        {
            Tsol_amparo ed;
            ed.cargo_form();
            ed.show();
            QCOMPARE(texto(&ed, "imagen"), QString("123456789012"));
            QCOMPARE(texto(&ed, "txtNumeroAmparo"), QString("2000000001"));
            if (ventana.startsWith(QLatin1String("item dialog"))) {
                eligo(ed.movimientos(), ventana.endsWith(QLatin1String("decimals")) ? 1 : 0);
                confirmoDialogos({"BitBtn1"}, [&] { disparo(&ed, "Modificar1"); });
            } else if (ventana == QLatin1String("DUA dialog")) {
                eligo(ed.movimientos(), 0);
                // The steps are taken by the dialogs in the order they open. Pressing SpeedButton1
                // in the item dialog is expected to open the DUA list, whose Modificar1 opens the
                // DUA dialog that the third step checks; the list is then accepted and the item
                // dialog confirmed with BitBtn1.
                QList<GuionModal::Paso> pasos{[](QDialog* d) {
                                                  pulso(d, "SpeedButton1");
                                                  pulso(d, "BitBtn1");
                                              },
                                              [](QDialog* d) {
                                                  auto* lista = d->findChild<QTreeWidget*>(
                                                      QStringLiteral("lista"));
                                                  eligo(lista, 0);
                                                  disparo(d, "Modificar1");
                                                  d->accept();
                                              },
                                              [](QDialog* d) {
                                                  QCOMPARE(texto(d, "dua"), QString("2000000002"));
                                                  QCOMPARE(texto(d, "item"), QString("2000000003"));
                                                  pulso(d, "BitBtn1");
                                              }};
                GuionModal guion(pasos);
                disparo(&ed, "Modificar1");
                QVERIFY2(guion.completo(), qPrintable(guion.vistas.join(',')));
            } else if (ventana == QLatin1String("invoice dialog")) {
                eligo(ed.facturas(), 0);
                confirmoDialogos({"BitBtn1"}, [&] { disparo(&ed, "Modificar2"); });
            } else if (ventana == QLatin1String("sea bill dialog")) {
                eligo(ed.conocimientos(), 0);
                confirmoDialogos({"BitBtn1"}, [&] { disparo(&ed, "Modificar3"); });
            } else if (ventana == QLatin1String("land bill dialog")) {
                eligo(ed.conocimientos(), 1);
                confirmoDialogos({"BitBtn1"}, [&] { disparo(&ed, "Modificar3"); });
            }
            pulso(&ed, "aceptar");
            QCOMPARE(dialogs.errors.join(" / "), QString());
            QCOMPARE(ed.result(), int(QDialog::Accepted));
        }
        // Every row of every table is expected to read back exactly as it did before the window
        // was opened.
        QCOMPARE(filasSolicitud(env), antes);
    }
    // A request another system wrote to (rows changed by SQL after the save): opened in the
    // editor, through the dialog named, and confirmed with nothing typed, each stored value
    // is shown in plain digits and kept, or read as the day it names and written as the
    // program writes dates, or refused with the number as stored and nothing written.
    void guardadoPorOtroSistema_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("ventana");
        QTest::addColumn<QString>("guardado"); // what the other system wrote
        QTest::addColumn<QString>("esperado"); // the rows then hold what this gives them
        QTest::addColumn<QString>("mostrado"); // the edit's text in the window opened
        QTest::addColumn<QString>("rechazo");  // part of the refusal, empty when accepted
        const QString e = testenv::currentEngine();
        const auto caso = [&e](const char* nombre, const char* ventana, const QString& guardado,
                               const QString& esperado, const char* mostrado, const char* rechazo) {
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QString(ventana) << guardado << esperado << QString(mostrado)
                << QString(rechazo);
        };
        // The "esperado" column applies its statement before the expected rows are read. When it
        // repeats "guardado", as in the refused images, the rows must stay exactly as the other
        // system left them, so nothing is written.
        const QString imagen17 = "update AMP00001 set YSaNroIma=10000000000000000";
        const QString imagen19 = "update AMP00001 set YSaNroIma=1000000000000000000";
        const QString conocimiento15 = "update AMP00004 set imagen=999999999999999 where orden=0";
        const QString conocimiento16 = "update AMP00004 set imagen=3000000000000000 where orden=0";
        const QString factura15 = "update AMP00003 set imagen=999999999999999";
        const QString factura17 = "update AMP00003 set imagen=10000000000000000";
        // An image of 17 or 19 digits is shown whole and refused on accept with that number in the
        // message.
        caso("image of 17 digits", "editor", imagen17, imagen17, "10000000000000000",
             "10000000000000000");
        caso("image of 19 digits", "editor", imagen19, imagen19, "1000000000000000000",
             "1000000000000000000");
        // Bill and invoice images of 15 digits are accepted, while one of 16 or 17 digits is
        // refused.
        caso("bill image of 15 digits", "sea bill dialog", conocimiento15, conocimiento15,
             "999999999999999", "");
        caso("bill image of 16 digits", "sea bill dialog", conocimiento16, conocimiento16,
             "3000000000000000", "3000000000000000");
        caso("invoice image of 15 digits", "invoice dialog", factura15, factura15,
             "999999999999999", "");
        caso("invoice image of 17 digits", "invoice dialog", factura17, factura17,
             "10000000000000000", "10000000000000000");
        // The request as saved holds the invoice date 2024-02-01 as 20240201.
        caso("invoice date as yyyy-MM-dd", "editor", "update AMP00003 set fecha='2024-02-01'", "",
             "", "");
        caso("invoice date as yyyy-MM-dd, through its dialog", "invoice dialog",
             "update AMP00003 set fecha='2024-02-01'", "", "", "");
        caso("invoice date with a time", "editor",
             "update AMP00003 set fecha='2024-02-01 00:00:00'", "", "", "");
        // A text that is no date is kept as the other system wrote it.
        caso("invoice date that is no date", "editor", "update AMP00003 set fecha='ayer'",
             "update AMP00003 set fecha='ayer'", "", "");
        // An empty or NULL date is expected to come back as '18991230'.
        caso("invoice date empty", "editor", "update AMP00003 set fecha=''",
             "update AMP00003 set fecha='18991230'", "", "");
        caso("bill date NULL", "editor", "update AMP00004 set fecha_manif=NULL",
             "update AMP00004 set fecha_manif='18991230'", "", "");
    }
    void guardadoPorOtroSistema() {
        QFETCH(QString, engine);
        QFETCH(QString, ventana);
        QFETCH(QString, guardado);
        QFETCH(QString, esperado);
        QFETCH(QString, mostrado);
        QFETCH(QString, rechazo);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // Another system's date columns take a date with its time.
        if (env.fixture.isMariaDb())
            QCOMPARE(env.fixture.exec("AMPARO",
                                      QStringList{"alter table AMP00003 modify fecha varchar(19)",
                                                  "alter table AMP00004 modify fecha_manif "
                                                  "varchar(19)"}),
                     QString());
        const int code = solicitudLarga(env);
        // The order matters: save, apply "esperado", read the expected rows, and only then write
        // what the other system writes. The expectation then covers what the program should leave
        // behind, not the foreign values.
        if (!esperado.isEmpty())
            QCOMPARE(env.fixture.exec("AMPARO", esperado), QString());
        const QStringList esperadas = filasSolicitud(env);
        QCOMPARE(env.fixture.exec("AMPARO", guardado), QString());
        QVERIFY(env.amparo->Cargo(code));
        {
            Tsol_amparo ed;
            ed.cargo_form();
            ed.show();
            // Only the rows that name a shown text check the "imagen" edit; the date rows leave it
            // unchecked.
            const auto muestra = [&mostrado](QDialog* d) {
                if (!mostrado.isEmpty())
                    QCOMPARE(texto(d, "imagen"), mostrado);
            };
            if (ventana == QLatin1String("editor")) {
                muestra(&ed);
            } else {
                const bool factura = ventana == QLatin1String("invoice dialog");
                eligo(factura ? ed.facturas() : ed.conocimientos(), 0);
                GuionModal guion({[&](QDialog* d) {
                    muestra(d);
                    if (factura)
                        QCOMPARE(texto(d, "fecha"), QString("01/02/2024"));
                    pulso(d, "BitBtn1");
                }});
                disparo(&ed, factura ? "Modificar2" : "Modificar3");
                QVERIFY2(guion.completo(), qPrintable(guion.vistas.join(',')));
                QCOMPARE(dialogs.errors.join(" / "), QString());
            }
            pulso(&ed, "aceptar");
            if (rechazo.isEmpty()) {
                QCOMPARE(dialogs.errors.join(" / "), QString());
                QCOMPARE(ed.result(), int(QDialog::Accepted));
            } else {
                QCOMPARE(dialogs.errors.size(), 1);
                QVERIFY2(dialogs.errors.first().contains(rechazo),
                         qPrintable(dialogs.errors.first()));
                // A refusal leaves the editor open with nothing written, which the row comparison
                // below then confirms.
                QVERIFY(ed.isVisible());
            }
        }
        // Column by column, so that a difference names its column.
        const QStringList filas = filasSolicitud(env);
        // The row counts are compared first, so the loop below indexes both lists within range.
        QCOMPARE(filas.size(), esperadas.size());
        for (qsizetype i = 0; i < filas.size(); ++i)
            QCOMPARE(filas[i].split(" | "), esperadas[i].split(" | "));
    }
};

// QTEST_MAIN creates the application object that the widgets in these tests need, then runs every
// private slot in order.
QTEST_MAIN(TestCamposEscritos)
#include "tst_CamposEscritos.moc"
