// The consignee editor driven as the user drives it, on both engines: the window as it opens,
// each check of "Aceptar" with its message and focus, the RUT check digit, the internal
// number, the company name that follows the name, and what a new, a changed and a failed
// save leave in DUA00004.
#include "ConsignatariosFixture.h"
#include "EditorConsignatario.h"
#include "Funciones.h"
#include "RecordingDialogs.h"
#include "WidgetText.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using consignatarios::elijo;
using consignatarios::Entorno;
using consignatarios::tecleo;

namespace {

// kRutValido passes Rut_valido, which controles asserts before anything else. kRutMalDigito
// differs from it only in its last digit, so the check digit is the one thing that makes it fail.
const QString kRutValido = QStringLiteral("217777770013");
const QString kRutMalDigito = QStringLiteral("217777770014");

using testenv::hijo;

// Finds a named QLineEdit child through hijo. Every field lookup in the tests goes through this.
QLineEdit* edit(const QWidget& w, const char* name) {
    return hijo<QLineEdit>(w, name);
}

// The editor opened as the main window opens it for a new consignee, shown and active.
struct Ventana {
    // The shared _consignatario must be reset (nuevo) or loaded with cargo before cargo_form runs,
    // because the form fills from that record. Passing false keeps whatever record the test loaded
    // beforehand. Making the window active lets focusWidget checks see its widgets.
    explicit Ventana(bool nuevo = true) {
        if (nuevo)
            _consignatario->inicializar();
        w.cargo_form();
        w.show();
        QApplication::setActiveWindow(&w);
    }
    // Counts the window as open only while it is shown and its result is not Accepted. A hidden
    // dialog reads as closed, and so does an accepted one.
    bool abierta() const { return w.isVisible() && w.result() != QDialog::Accepted; }
    // Clicks the button as the user would, so whatever the click is connected to runs, rather than
    // calling accept directly.
    void acepto() { hijo<QPushButton>(w, "btnAceptar")->click(); }
    // The editor is held by value and is destroyed with its Ventana. Tests that open several
    // windows one after another therefore give each one its own block.
    TfrmAltasConsign w;
};

} // namespace

// Each slot with a _data twin runs once per row of its table. Each test builds its own Entorno
// from the engine column and gates the rest on REQUIRE_READY before any window opens.
class TestEditorConsignatario : public QObject {
    Q_OBJECT

private slots:
    void alAbrir_data() { testenv::addEngineColumn(); }
    void alAbrir() {
        QFETCH(QString, engine);
        // The environment for this engine comes first. The window reads its combos and record from
        // it when it loads.
        Entorno env(engine);
        REQUIRE_READY(env);
        Ventana v;
        TfrmAltasConsign& w = v.w;
        QCOMPARE(w.objectName(), QString("frmAltasConsign"));
        QCOMPARE(w.windowTitle(), QString("Cliente/Consignatario"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));

        // Labels, fields and lengths in tab order; the buttons close the chain.
        QStringList orden;
        QWidget* f = hijo<QWidget>(w, "cmbTipoDoc");
        // Walks fifteen focus stops from cmbTipoDoc, the number of expected entries, skipping
        // widgets that take no focus. A line edit is written with its length, e.g. "edtNumero/12".
        for (int i = 0; i < 15; ++i, f = f->nextInFocusChain()) {
            while (f->focusPolicy() == Qt::NoFocus)
                f = f->nextInFocusChain();
            QString texto = f->objectName();
            if (auto* e = qobject_cast<QLineEdit*>(f))
                texto += "/" + QString::number(e->maxLength());
            orden << texto;
        }
        QCOMPARE(orden,
                 (QStringList{"cmbTipoDoc", "edtNumero/12", "edtNombre/30", "edtrazon/50",
                              "edtDireccion/100", "edtCodExt/10", "edtciudad/50", "cmbpais",
                              "edtcod_post/30", "edttelefonos/50", "edtfax/30", "edtcontactos/80",
                              "edtmail/100", "btnAceptar", "btnCancelar"}));
        QStringList etiquetas;
        // Each label is paired with its buddy as "text=buddy", then sorted, so the order in which
        // labels were created does not matter.
        for (QLabel* l : w.findChildren<QLabel*>())
            etiquetas << l->text() + "=" + l->buddy()->objectName();
        etiquetas.sort();
        QCOMPARE(
            etiquetas,
            (QStringList{"C.P.:=edtcod_post", "Ciudad:=edtciudad", "Codigo=edtCodExt",
                         "Contactos:=edtcontactos", "Direccion:=edtDireccion", "E-Mail:=edtmail",
                         "Fax:=edtfax", "Nombre:=edtNombre", "Numero:=edtNumero", "Pais:=cmbpais",
                         "Razon Soc.:=edtrazon", "Telefonos:=edttelefonos", "Tipo:=cmbTipoDoc"}));
        // The ampersand gives "Aceptar" its Alt+A mnemonic. isDefault means Enter in a field
        // presses it.
        QCOMPARE(hijo<QPushButton>(w, "btnAceptar")->text(), QString("&Aceptar"));
        QVERIFY(hijo<QPushButton>(w, "btnAceptar")->isDefault());
        QCOMPARE(hijo<QPushButton>(w, "btnCancelar")->text(), QString("Cancelar"));

        auto* tipos = hijo<QComboBox>(w, "cmbTipoDoc");
        auto* paises = hijo<QComboBox>(w, "cmbpais");
        // Neither combo is editable, so the user can only pick listed entries.
        QVERIFY(!tipos->isEditable() && !paises->isEditable());
        QCOMPARE(testenv::comboTexts(*tipos),
                 (QStringList{"CEDULA DE IDENTIDAD", "NUMERO INTERNO", "RUT"}));
        // Only the first entry is checked by name. The count must equal the rows of DUA00007 read
        // through the ADUANA_DEPO connection, so there is one entry per stored country.
        QStringList ordenados = testenv::comboTexts(*paises);
        QCOMPARE(ordenados.first(), QString("ARGENTINA"));
        QCOMPARE(ordenados.size(),
                 env.db.column("ADUANA_DEPO", "select nombre from DUA00007").size());
        // A reset record is of type 0, the internal number, and of no country.
        QCOMPARE(tipos->currentText(), QString("NUMERO INTERNO"));
        // An index of -1 means no country is chosen.
        QCOMPARE(paises->currentIndex(), -1);
        QVERIFY(edit(w, "edtNombre")->isEnabled());

        // Four fields turn letters into capitals as they are typed; the others keep them.
        for (const char* n : {"edtNumero", "edtNombre", "edtDireccion", "edtciudad", "edtrazon",
                              "edtCodExt", "edtcontactos", "edtmail"}) {
            // The text carries ñ so the check covers capitals beyond ASCII: in an upper-casing
            // field "ab ñ1" becomes "AB Ñ1".
            tecleo(edit(w, n), QString::fromUtf8("ab ñ1"));
        }
        QStringList textos;
        for (const char* n : {"edtNumero", "edtNombre", "edtDireccion", "edtciudad", "edtrazon",
                              "edtCodExt", "edtcontactos", "edtmail"})
            textos << edit(w, n)->text();
        // The order follows the loop: edtNumero, edtNombre, edtDireccion and edtciudad capitalise;
        // edtrazon, edtCodExt, edtcontactos and edtmail keep what was typed.
        QCOMPARE(textos, (QStringList{QString::fromUtf8("AB Ñ1"), QString::fromUtf8("AB Ñ1"),
                                      QString::fromUtf8("AB Ñ1"), QString::fromUtf8("AB Ñ1"),
                                      QString::fromUtf8("ab ñ1"), QString::fromUtf8("ab ñ1"),
                                      QString::fromUtf8("ab ñ1"), QString::fromUtf8("ab ñ1")}));
    }

    // Each check of "Aceptar" in its order: the message, where the focus goes, the window
    // open and nothing written.
    void controles_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("codigoObligatorio");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("foco");
        // Rows carry only the engine this run is on, instead of one row per engine through
        // addEngineColumn.
        const QString e = testenv::currentEngine();
        // An empty type makes controles set the combo index to -1, so no document type is chosen.
        QTest::newRow("no type") << e << "" << kRutValido << "NUEVO" << false
                                 << "Debe Seleccionar Tipo de Documento"
                                 << "cmbTipoDoc";
        QTest::newRow("no name") << e << "RUT" << kRutValido << "" << false
                                 << "Debe Indicar el Nombre del Cliente o Consignatario"
                                 << "edtNombre";
        // The message names the chosen type by its combo text: "Debe Indicar el " followed by
        // "CEDULA DE IDENTIDAD".
        QTest::newRow("no number") << e << "CEDULA DE IDENTIDAD"
                                   << ""
                                   << "NUEVO" << false << "Debe Indicar el CEDULA DE IDENTIDAD"
                                   << "edtNumero";
        // The number and name are valid here. With cod_cli_oblig on and edtCodExt left empty, the
        // client code is the first check to fail.
        QTest::newRow("client code obligatory")
            << e << "RUT" << kRutValido << "NUEVO" << true << "Falta ingresar el codigo de Cliente"
            << "edtCodExt";
        // Typed in small letters, yet it matches the stored JUAN RODRIGUEZ, because the name field
        // capitalises what is typed.
        QTest::newRow("name taken") << e << "RUT" << kRutValido << "juan rodriguez" << false
                                    << "Nombre del Cliente o Consignatario indicado ya existe"
                                    << "edtNombre";
        // "12345672" is the number JUAN RODRIGUEZ holds, as numeroInterno reads back. Entered here
        // under RUT, it is still caught. The message names the holder and the focus goes to the
        // name.
        QTest::newRow("number of another consignee under another type")
            << e << "RUT"
            << "12345672"
            << "NUEVO" << false
            << QString::fromUtf8("El número de documento del Cliente o Consignatario indicado "
                                 "ya existe en JUAN RODRIGUEZ")
            << "edtNombre";
        // The check digit is the last check and leaves the focus where it was.
        QTest::newRow("wrong RUT check digit")
            << e << "RUT" << kRutMalDigito << "NUEVO" << false << "Rut Invalido"
            << "edtmail";
        // One digit shorter than kRutValido, and refused with the same message as a wrong check
        // digit.
        QTest::newRow("RUT of eleven digits") << e << "RUT"
                                              << "21777777001"
                                              << "NUEVO" << false << "Rut Invalido"
                                              << "edtmail";
    }
    void controles() {
        QFETCH(QString, tipo);
        QFETCH(QString, numero);
        QFETCH(QString, nombre);
        QFETCH(bool, codigoObligatorio);
        QFETCH(QString, mensaje);
        QFETCH(QString, foco);
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        // Guards the rows that expect other messages: with a valid RUT, none of them can trip on
        // "Rut Invalido" instead.
        QVERIFY(Rut_valido(kRutValido));
        // The count is taken before the window opens, so any row written by a failed accept would
        // show at the end.
        const int antes = env.consignatarios();
        // Set before the window opens, for the row that makes the client code obligatory.
        env.configuracion->cod_cli_oblig = codigoObligatorio;
        // Collects the error messages the editor shows into dialogs.errors, which the checks below
        // compare.
        RecordingDialogs dialogs;
        Ventana v;
        auto* tipos = hijo<QComboBox>(v.w, "cmbTipoDoc");
        if (tipo.isEmpty())
            tipos->setCurrentIndex(-1);
        else
            QVERIFY(elijo(tipos, tipo));
        tecleo(edit(v.w, "edtNumero"), numero);
        tecleo(edit(v.w, "edtNombre"), nombre);
        // Typed last so that the focus sits in edtmail unless a check moves it.
        tecleo(edit(v.w, "edtmail"), "x@y.uy");
        v.acepto();
        // Exactly one message: the checks stop at the first that fails, so later ones add nothing.
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QCOMPARE(QApplication::focusWidget()->objectName(), foco);
        QVERIFY(v.abierta());
        QCOMPARE(env.consignatarios(), antes);
        // The input stays as typed. The name reads back in capitals because its field upper-cases
        // typing.
        QCOMPARE(edit(v.w, "edtNumero")->text(), numero);
        QCOMPARE(edit(v.w, "edtNombre")->text(), nombre.toUpper());
    }

    // The check digit counts only for a RUT: the same wrong number is a valid identity card.
    void digitoSoloParaRut_data() { testenv::addEngineColumn(); }
    void digitoSoloParaRut() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        {
            // Each window lives in its own block, so the first is destroyed before the second
            // opens on the reset record.
            Ventana v;
            QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "RUT"));
            tecleo(edit(v.w, "edtNumero"), kRutValido);
            tecleo(edit(v.w, "edtNombre"), "CON RUT");
            v.acepto();
            // A closed window means the accept got through every check and saved.
            QVERIFY(!v.abierta());
        }
        {
            Ventana v;
            QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "CEDULA DE IDENTIDAD"));
            tecleo(edit(v.w, "edtNumero"), kRutMalDigito);
            tecleo(edit(v.w, "edtNombre"), "CON CEDULA");
            v.acepto();
            QVERIFY(!v.abierta());
        }
        QCOMPARE(dialogs.errors, QStringList());
        // Ordering by name puts "CON CEDULA" before "CON RUT", so the wrong-digit number comes
        // first. The types read 2 for the identity card and 4 for the RUT.
        QCOMPARE(env.column("select codigo from DUA00004 where nombre like 'CON %' order by "
                            "nombre"),
                 (QStringList{kRutMalDigito, kRutValido}));
        QCOMPARE(env.column("select tipo from DUA00004 where nombre like 'CON %' order by nombre"),
                 (QStringList{"2", "4"}));
    }

    // A new consignee of the internal-number type gets the next number at once; another type
    // chosen afterwards keeps it; a stored consignee's number is never replaced.
    void numeroInterno_data() { testenv::addEngineColumn(); }
    void numeroInterno() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        {
            Ventana v;
            auto* tipos = hijo<QComboBox>(v.w, "cmbTipoDoc");
            // The reset record is already of the internal-number type, yet the number field starts
            // empty. The number appears only when that type is picked.
            QCOMPARE(edit(v.w, "edtNumero")->text(), QString());
            QVERIFY(elijo(tipos, "NUMERO INTERNO"));
            // "2" is the next internal number the fixture's data gives. Switching to RUT
            // afterwards leaves it in place.
            QCOMPARE(edit(v.w, "edtNumero")->text(), QString("2"));
            QVERIFY(elijo(tipos, "RUT"));
            QCOMPARE(edit(v.w, "edtNumero")->text(), QString("2"));
        }
        // Loads a stored consignee into the shared record. Ventana(false) then keeps it instead of
        // resetting it.
        QVERIFY(_consignatario->cargo("JUAN RODRIGUEZ"));
        Ventana v(false);
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "NUMERO INTERNO"));
        // Picking the internal-number type on a stored consignee keeps the number it already has.
        QCOMPARE(edit(v.w, "edtNumero")->text(), QString("12345672"));
        QCOMPARE(dialogs.errors, QStringList());
    }

    // Leaving the name field fills the company name while it is empty, and only then.
    void razonSigueAlNombre_data() { testenv::addEngineColumn(); }
    void razonSigueAlNombre() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        Ventana v;
        QLineEdit* nombre = edit(v.w, "edtNombre");
        QLineEdit* razon = edit(v.w, "edtrazon");
        tecleo(nombre, "acme");
        // Tab from the name lands in edtrazon, the next stop in the focus chain checked in
        // alAbrir. Leaving the name copies it, capitalised, into the empty company name.
        QTest::keyClick(nombre, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), razon);
        QCOMPARE(razon->text(), QString("ACME"));
        // The company name is now filled, so the renamed consignee leaves it as the user typed it.
        tecleo(razon, "Acme Sociedad Anonima");
        tecleo(nombre, "acme sa");
        QTest::keyClick(nombre, Qt::Key_Tab);
        QCOMPARE(razon->text(), QString("Acme Sociedad Anonima"));
        // An error box taking the focus is not leaving the field.
        razon->clear();
        nombre->setFocus();
        RecordingDialogs dialogs;
        // A synthetic focus-out with ActiveWindowFocusReason stands for a message box taking
        // activation. RecordingDialogs is created first so that any box raised on the way is
        // collected.
        QFocusEvent salida(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(nombre, &salida);
        QCOMPARE(razon->text(), QString());
    }

    // A new consignee with every field at its longest, texts outside Latin-1 included; then
    // another with an apostrophe in its name, which the duplicate check still finds.
    void alta_data() { testenv::addEngineColumn(); }
    void alta() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        const int antes = env.consignatarios();
        // The emoji is one character made of two UTF-16 units. With 48 r's it fills edtrazon's
        // 50-unit length exactly.
        const QString emoji = QString::fromUtf8("😀");
        Ventana v;
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "RUT"));
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbpais"), QString::fromUtf8("ESPAÑA")));
        tecleo(edit(v.w, "edtNumero"), kRutValido);
        tecleo(edit(v.w, "edtNombre"), QString("n").repeated(30));
        tecleo(edit(v.w, "edtrazon"), QString("r").repeated(48));
        // insert puts the emoji in directly rather than through key presses.
        edit(v.w, "edtrazon")->insert(emoji);
        // "d'ñ" is three characters; 33 copies plus "x" make 100, the full length of edtDireccion.
        // The apostrophe must survive SQL quoting.
        tecleo(edit(v.w, "edtDireccion"), QString::fromUtf8("d'ñ").repeated(33) + "x");
        tecleo(edit(v.w, "edtCodExt"), "C-10");
        tecleo(edit(v.w, "edtciudad"), QString("c").repeated(50));
        // The postal code is not an upper-casing field, so its small letters are stored as typed.
        tecleo(edit(v.w, "edtcod_post"), QString("p").repeated(30));
        tecleo(edit(v.w, "edttelefonos"), QString("1").repeated(50));
        tecleo(edit(v.w, "edtfax"), QString("2").repeated(30));
        // Fifteen characters, with quotes and an accent, repeated five times make 75, within
        // edtcontactos' 80.
        tecleo(edit(v.w, "edtcontactos"), QString::fromUtf8("Ana \"la\" Pérez ").repeated(5));
        // 94 m's plus "@x.com" make 100, the length of edtmail.
        tecleo(edit(v.w, "edtmail"), QString("m").repeated(94) + "@x.com");
        v.acepto();
        QCOMPARE(dialogs.errors, QStringList());
        QVERIFY(!v.abierta());
        QCOMPARE(v.w.result(), int(QDialog::Accepted));
        QCOMPARE(env.consignatarios(), antes + 1);
        // After the save the shared record carries the code assigned to the new row, 6 with the
        // fixture's data.
        QCOMPARE(_consignatario->codigo, 6);

        // A separate __cliente on the depo connection reads the row back independently of the
        // shared record.
        __cliente leido(env.depo.get(), env.depo.get());
        QVERIFY(leido.cargo_cod(6));
        QCOMPARE(leido.nombre, QString("N").repeated(30));
        QCOMPARE(leido.nro_doc, kRutValido);
        QCOMPARE(leido.tipo_doc, 4);
        // The country is stored as the numeric code behind the combo entry, not as its shown name.
        QCOMPARE(leido.pais, 724);
        QCOMPARE(leido.razon, QString("r").repeated(48) + emoji);
        // The address field capitalised what was typed, ñ included, and the apostrophe is kept as
        // is.
        QCOMPARE(leido.direccion, QString::fromUtf8("D'Ñ").repeated(33) + "X");
        QCOMPARE(leido.ciudad, QString("C").repeated(50));
        QCOMPARE(leido.cod_post, QString("p").repeated(30));
        QCOMPARE(leido.telefonos, QString("1").repeated(50));
        QCOMPARE(leido.fax, QString("2").repeated(30));
        QCOMPARE(leido.contactos, QString::fromUtf8("Ana \"la\" Pérez ").repeated(5).left(80));
        QCOMPARE(leido.mail, QString("m").repeated(94) + "@x.com");

        // A name with an apostrophe is stored, and then caught as a duplicate.
        for (int vez = 0; vez < 2; ++vez) {
            Ventana otra;
            QVERIFY(elijo(hijo<QComboBox>(otra.w, "cmbTipoDoc"), "CEDULA DE IDENTIDAD"));
            tecleo(edit(otra.w, "edtNumero"), vez == 0 ? "4444" : "5555");
            tecleo(edit(otra.w, "edtNombre"), "d'artagnan y cia");
            otra.acepto();
            QCOMPARE(otra.abierta(), vez == 1);
        }
        QCOMPARE(dialogs.errors,
                 QStringList{"Nombre del Cliente o Consignatario indicado ya existe"});
        // The doubled quote is SQL's escape for the apostrophe in the name.
        QCOMPARE(env.column("select codigo from DUA00004 where nombre='D''ARTAGNAN Y CIA'"),
                 QStringList{"4444"});
    }

    // A stored consignee: its values fill the window, its name cannot change, and saving it
    // with its own name and number passes both duplicate checks.
    void modificacion_data() { testenv::addEngineColumn(); }
    void modificacion() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        QVERIFY(_consignatario->cargo("IMPORTADORA DEL SUR SA"));
        Ventana v(false);
        // A stored consignee's name field is disabled, so the name cannot be edited.
        QVERIFY(!edit(v.w, "edtNombre")->isEnabled());
        QStringList vistos;
        for (const char* n : {"edtNombre", "edtNumero", "edtrazon", "edtDireccion", "edtciudad",
                              "edtcod_post", "edttelefonos", "edtmail", "edtcontactos"})
            vistos << edit(v.w, n)->text();
        // As stored: the capitals of the upper-case edits are for what is typed.
        QCOMPARE(vistos, (QStringList{"IMPORTADORA DEL SUR SA", "215556660014",
                                      "IMPORTADORA DEL SUR S.A.", "Av. Italia 1234", "MONTEVIDEO",
                                      "11300", "2600 1234", "compras@importadoradelsur.example",
                                      QString::fromUtf8("Ana Pérez")}));
        QCOMPARE(hijo<QComboBox>(v.w, "cmbTipoDoc")->currentText(), QString("RUT"));
        QCOMPARE(hijo<QComboBox>(v.w, "cmbpais")->currentText(), QString("URUGUAY"));

        // Typing replaces the stored address. It is stored capitalised, as "RAMBLA 1".
        tecleo(edit(v.w, "edtDireccion"), "rambla 1");
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbpais"), "BRASIL"));
        v.acepto();
        QCOMPARE(dialogs.errors, QStringList());
        QVERIFY(!v.abierta());
        // cod 1 is the key of the consignee loaded above.
        QCOMPARE(env.column("select dire from DUA00004 where cod=1"), QStringList{"RAMBLA 1"});
        QCOMPARE(env.column("select pais from DUA00004 where cod=1"), QStringList{"76"});
        // The save updates the existing row: no second row with the same name appears.
        QCOMPARE(env.value("select count(*) from DUA00004 where nombre='IMPORTADORA DEL SUR SA'"),
                 QString("1"));
    }

    // A save that fails keeps the window open with the user's input, shows why, and stores
    // nothing; once the fault is gone the same window saves.
    void guardadoFallido_data() { testenv::addEngineColumn(); }
    void guardadoFallido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        const int antes = env.consignatarios();
        Ventana v;
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "RUT"));
        tecleo(edit(v.w, "edtNumero"), kRutValido);
        tecleo(edit(v.w, "edtNombre"), "fallido");
        tecleo(edit(v.w, "edtfax"), "2900 0000");
        // Renaming the table makes the save's statements fail. exec returns an empty string when
        // the statement succeeds.
        QCOMPARE(env.exec("alter table DUA00004 rename to DUA00004_FUERA"), QString());
        v.acepto();
        // The message depends on the engine's error text, so only its count is checked.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(v.abierta());
        QCOMPARE(edit(v.w, "edtNombre")->text(), QString("FALLIDO"));
        QCOMPARE(edit(v.w, "edtfax")->text(), QString("2900 0000"));
        // A failed save leaves the shared record without an assigned code.
        QCOMPARE(_consignatario->codigo, 0);

        QCOMPARE(env.exec("alter table DUA00004_FUERA rename to DUA00004"), QString());
        // With the table back, the count shows the failed attempt wrote nothing.
        QCOMPARE(env.consignatarios(), antes);
        // The same window accepts again. The error count staying at one shows no new message was
        // raised.
        v.acepto();
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(!v.abierta());
        QCOMPARE(env.consignatarios(), antes + 1);
        QCOMPARE(env.column("select fax from DUA00004 where nombre='FALLIDO'"),
                 QStringList{"2900 0000"});
    }

    // Another station stores the same new name, or another name with the same document number,
    // after this editor checked them and before it saves: the save finds it, the editor says so
    // and stays open with the input, and the register keeps the other station's consignee.
    void nombreTomadoDesdeOtraEstacion_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("nombreOtra");
        QTest::addColumn<QString>("aviso");
        const QString e = testenv::currentEngine();
        QTest::newRow("name") << e << "DOBLE SA"
                              << "Nombre del Cliente o Consignatario indicado ya existe";
        QTest::newRow("document number")
            << e << "OTRA SA"
            << "El número de documento del Cliente o Consignatario indicado ya existe en OTRA SA";
    }
    void nombreTomadoDesdeOtraEstacion() {
        QFETCH(QString, engine);
        QFETCH(QString, nombreOtra);
        QFETCH(QString, aviso);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        const int antes = env.consignatarios();
        // A second connection stands for the other station. Its consignee is built and saved
        // through it, outside the editor.
        std::unique_ptr<DBConn> db = testenv::openConnection("AMPARO");
        QVERIFY(db);
        __cliente otra(db.get(), db.get());
        otra.inicializar();
        otra.nombre = nombreOtra;
        // In the name row the other consignee has a different number, so only the name collides.
        // In the document row it shares kRutValido under another name.
        otra.nro_doc = nombreOtra == "DOBLE SA" ? QString("9999") : QString(kRutValido);
        otra.tipo_doc = 2;
        // The editor checks the name, then the document number: the other station saves on the
        // statement that follows the check of what both share.
        const bool compartoNombre = nombreOtra == "DOBLE SA";
        bool chequeado = false;
        bool guardada = false;
        QString fallaOtra;
        // The tap sees each statement the editor runs. The first one containing the expression of
        // the shared check marks it as checked. The next statement triggers the other station's
        // save, and guardada keeps that to a single save.
        setStatementTap([&](const QString& t) {
            if (guardada)
                return;
            if (!chequeado) {
                chequeado =
                    t.contains(compartoNombre ? "upper(rtrim(nombre))" : "upper(rtrim(codigo))");
                return;
            }
            guardada = true;
            // The other save's failure is kept in fallaOtra instead of escaping the tap, so the
            // test can check it was empty.
            try {
                otra.salvo();
            } catch (const EDatabaseError& e) {
                fallaOtra = e.message();
            }
        });
        // Clears the tap on every exit from the test, including an early return from a failed
        // check.
        const auto sinEscucha = qScopeGuard([] { setStatementTap({}); });
        Ventana v;
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "RUT"));
        tecleo(edit(v.w, "edtNumero"), kRutValido);
        tecleo(edit(v.w, "edtNombre"), "doble sa");
        tecleo(edit(v.w, "edtfax"), "2900 0000");
        v.acepto();
        // Proves the other station really saved between the editor's check and its own save.
        QVERIFY(guardada);
        QCOMPARE(fallaOtra, QString());
        QCOMPARE(dialogs.errors, QStringList{aviso});
        QVERIFY(v.abierta());
        QCOMPARE(QApplication::focusWidget(), edit(v.w, "edtNombre"));
        QCOMPARE(edit(v.w, "edtfax")->text(), QString("2900 0000"));
        QCOMPARE(_consignatario->codigo, 0);
        // Exactly one row was added, the other station's. The editor's save wrote nothing.
        QCOMPARE(env.consignatarios(), antes + 1);
        QCOMPARE(env.column("select nombre from DUA00004 where nombre in ('DOBLE SA', 'OTRA SA')"),
                 QStringList{nombreOtra});
        QCOMPARE(env.column("select codigo from DUA00004 where nombre='" + nombreOtra + "'"),
                 QStringList{otra.nro_doc});
    }

    // A consignee another system stored, opened and accepted untouched: its name and address
    // are written back byte for byte (compared as the engine's hex of the stored text), or the
    // save is refused naming the field and nothing changes.
    void valorAjenoIntacto_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("columna");
        QTest::addColumn<QString>("guardado"); // SQL expression; %1 joins two texts with a NUL
        QTest::addColumn<QString>("rechazo");  // the message, empty when kept
        const QString e = testenv::currentEngine();
        const bool mariadb = e == QLatin1String("mariadb");
        // Builds, in each engine's SQL, a text that joins two parts with an embedded NUL
        // character.
        const QString conNulo = mariadb ? QStringLiteral("concat('%1', char(0), '%2')")
                                        : QStringLiteral("'%1'||char(0)||'%2'");
        const auto caso = [&e](const char* nombre, const char* columna, const QString& guardado,
                               const QString& rechazo = QString()) {
            QTest::newRow(qPrintable(e + ": " + nombre))
                << e << QString(columna) << guardado << rechazo;
        };
        // 300 N's plus ten digits make 310 characters, far beyond what edtNombre allows to be
        // typed.
        caso("name of 310 characters", "nombre",
             "'" + QString(300, 'N') + QStringLiteral("0123456789'"));
        // Small letters, which an upper-casing field would never produce by typing, must be
        // written back unchanged.
        caso("name in small letters", "nombre", "'Importadora del Sur sa'");
        // The embedded engine's driver reads a text only up to a NUL.
        const QString cortado = QStringLiteral("No se guardó el Cliente o Consignatario: lo "
                                               "guardado en %1 contiene un carácter nulo y no se "
                                               "lee entero; corríjalo donde se escribió");
        caso("NUL inside the name", "nombre", conNulo.arg("IMPORTADORA", " DEL SUR SA"),
             mariadb ? QString() : cortado.arg("el nombre"));
        caso("NUL inside the address", "dire", conNulo.arg("Av. Italia", " 1234"),
             mariadb ? QString() : cortado.arg("la dirección"));
    }
    void valorAjenoIntacto() {
        QFETCH(QString, engine);
        QFETCH(QString, columna);
        QFETCH(QString, guardado);
        QFETCH(QString, rechazo);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        // On MariaDB the column is widened to 400, so the 310-character name can be stored at all.
        if (env.db.isMariaDb())
            QCOMPARE(env.exec("alter table DUA00004 modify nombre varchar(400)"), QString());
        // Writes the foreign value straight into row 1, bypassing the editor.
        QCOMPARE(env.exec(QString("update DUA00004 set %1=%2 where cod=1").arg(columna, guardado)),
                 QString());
        // Snapshots every row as the engine's hex, so any change to any row, however small, shows
        // up.
        const QString fila = "select hex(nombre), hex(dire), hex(razon), codigo from DUA00004 "
                             "order by cod";
        const QStringList antes = env.column(fila);
        const QString hex =
            env.value(QString("select hex(%1) from DUA00004 where cod=1").arg(columna));
        // Loads row 1 into the shared record; the window opens with it and is accepted untouched.
        QVERIFY(_consignatario->cargo_cod(1));
        Ventana v(false);
        v.acepto();
        if (rechazo.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            QVERIFY(!v.abierta());
            QCOMPARE(env.value(QString("select hex(%1) from DUA00004 where cod=1").arg(columna)),
                     hex);
            QVERIFY(_consignatario->cargo_cod(1));
            // The reloaded value's UTF-8 bytes, in upper-case hex, must equal the engine's hex of
            // the stored text.
            QCOMPARE(QString::fromLatin1(
                         (columna == "nombre" ? _consignatario->nombre : _consignatario->direccion)
                             .toUtf8()
                             .toHex()
                             .toUpper()),
                     hex);
        } else {
            QCOMPARE(dialogs.errors, QStringList{rechazo});
            QVERIFY(v.abierta());
        }
        // Whether the save is kept or refused, every row must read back exactly as before.
        QCOMPARE(env.column(fila), antes);
    }

    void cancelar_data() { testenv::addEngineColumn(); }
    void cancelar() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        const int antes = env.consignatarios();
        Ventana v;
        QVERIFY(elijo(hijo<QComboBox>(v.w, "cmbTipoDoc"), "RUT"));
        tecleo(edit(v.w, "edtNumero"), kRutValido);
        tecleo(edit(v.w, "edtNombre"), "cancelado");
        hijo<QPushButton>(v.w, "btnCancelar")->click();
        // Cancelling gives Rejected, and the row count shows nothing was stored.
        QCOMPARE(v.w.result(), int(QDialog::Rejected));
        QCOMPARE(env.consignatarios(), antes);
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot.
QTEST_MAIN(TestEditorConsignatario)
#include "tst_EditorConsignatario.moc"
