// The item dialog and the DUA reference dialogs driven by their object names: the checks of
// "Aceptar", the package type written to an existing movement only, "Item:" disabled for a
// numbered item without operation, and the DUA list's commands on the item in place.
#include "DialogoItem.h"
#include "DialogoItemDua.h"
#include "DialogoItemsDua.h"
#include "EditorFixture.h"
#include "GuionModal.h"
#include "RecordingDialogs.h"
#include "WidgetText.h"

#include <QAction>
#include <QClipboard>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;
using namespace editor;

// Drives the item dialog Tmodif_item_amparo, the DUA reference dialog TFrmItemDuaAmparo and the
// DUA list TFrmItemsDuaAmparo through child controls found by object name, each test building its
// own Entorno and Compartidos for the engine of its data row. Most tests call Inicializo on the
// shared amparo, add an item, point the dialog at it, fill or load the form, press BitBtn1 and
// compare the item's fields, the errors that RecordingDialogs collected and the CARGA001 row of
// movement 1001. Tests that start from stored values call cargo_form or Cargo_Form before showing
// the dialog, while the blank-dialog tests only show it. The list test scripts the modal reference
// dialogs that its actions open with GuionModal.
class TestDialogoItem : public QObject {
    Q_OBJECT

private slots:
    // Each row spoils exactly one input of an otherwise valid item and names the message expected
    // and the control that must then hold the focus; the last row is the valid case, where both
    // are empty.
    void aceptar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("movimiento");
        QTest::addColumn<QString>("ano");
        QTest::addColumn<QString>("cantidad");
        QTest::addColumn<QString>("uc");
        QTest::addColumn<QString>("bulto");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("foco");
        // The engine is read once, so every row of one run targets the same database kind.
        const QString e = testenv::currentEngine();
        QTest::newRow("no movement") << e << ""
                                     << "2024"
                                     << "5"
                                     << "UNIDAD"
                                     << "CAJ"
                                     << "Debe indicar el Numero de Movimiento"
                                     << "movimiento";
        QTest::newRow("no year") << e << "1001"
                                 << ""
                                 << "5"
                                 << "UNIDAD"
                                 << "CAJ"
                                 << "Debe indicar el Año del Movimiento"
                                 << "ano";
        QTest::newRow("quantity 0") << e << "1001"
                                    << "2024"
                                    << "0"
                                    << "UNIDAD"
                                    << "CAJ"
                                    << "Cantidad invalida"
                                    << "cantidad";
        QTest::newRow("quantity not a number") << e << "1001"
                                               << "2024"
                                               << "abc"
                                               << "UNIDAD"
                                               << "CAJ"
                                               << "Cantidad invalida"
                                               << "cantidad";
        QTest::newRow("no unit") << e << "1001"
                                 << "2024"
                                 << "5"
                                 << ""
                                 << "CAJ"
                                 << "Debe definir Unidad Comercial"
                                 << "uc";
        QTest::newRow("no package type") << e << "1001"
                                         << "2024"
                                         << "5"
                                         << "UNIDAD"
                                         << ""
                                         << "Debe definir Tipo de Bulto del Movimiento"
                                         << "bulto";
        // Movement 999/2024 is absent from CARGA001 while 1001 exists, so this row passes the
        // field checks and is refused only on the lookup; the message quotes the number and year
        // as typed.
        QTest::newRow("movement that does not exist") << e << "999"
                                                      << "2024"
                                                      << "5"
                                                      << "UNIDAD"
                                                      << "CAJ"
                                                      << "El Movimiento 999/2024 no existe"
                                                      << "movimiento";
        // The leading space in " 1001" and the decimal "5.5" must still parse; KILOGRAMO is the
        // unit expected to be stored as 2 and TAM replaces the fixture's CAJ.
        QTest::newRow("accepted") << e << " 1001"
                                  << "2024"
                                  << "5.5"
                                  << "KILOGRAMO"
                                  << "TAM"
                                  << ""
                                  << "";
    }
    // Runs one aceptar row: fills a blank dialog, accepts it, and checks either the stored item
    // and package type or the single error, the focused control and the untouched data.
    void aceptar() {
        QFETCH(QString, engine);
        QFETCH(QString, movimiento);
        QFETCH(QString, ano);
        QFETCH(QString, cantidad);
        QFETCH(QString, uc);
        QFETCH(QString, bulto);
        QFETCH(QString, mensaje);
        QFETCH(QString, foco);
        // A fresh environment per row keeps the package type written by the accepted row from
        // reaching the rows that expect CAJ.
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // Inicializo comes before adding the item so the item belongs to a freshly reset request.
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        d.show();
        QCOMPARE(d.windowTitle(), QString("Modificacion de Item de Solicitud de Amparo"));
        // A new item opens blank, "Item:" editable.
        QCOMPARE(texto(&d, "item"), QString());
        QVERIFY(hijo<QLineEdit>(&d, "item")->isEnabled());
        // The tariff position control carries an input mask, so an empty field already displays
        // its separators; what is typed later is reshaped to that mask.
        QCOMPARE(hijo<QLineEdit>(&d, "posicion")->displayText(), QString("____.__.__.__"));
        escribo(&d, "movimiento", movimiento);
        escribo(&d, "ano", ano);
        escribo(&d, "cantidad", cantidad);
        escribo(&d, "fob", "12.25");
        escribo(&d, "comercial", "Tambores");
        escribo(&d, "posicion", "8471.30");
        elijo(&d, "uc", uc);
        escribo(&d, "bulto", bulto);
        // BitBtn1 is the "Aceptar" button; the field checks and the package type write both run
        // from this press.
        pulso(&d, "BitBtn1");
        // The fixture's CARGA001 holds three movements and no row adds one: neither the refused
        // movement 999 nor the accepted one is inserted.
        const QString movimientos = env.valor("select count(*) from CARGA001");
        QCOMPARE(movimientos, QString("3"));
        // An empty message marks the accepted row; every other row falls through to the refusal
        // checks below.
        if (mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            // The movement was typed as " 1001" and stored as a double, so the comparison is
            // against 1001.0.
            QCOMPARE(it->YSaNroMovSt, 1001.0);
            QCOMPARE(it->YSaAnoMovSt, 2024);
            QCOMPARE(it->YSaCntUni, 5.5);
            QCOMPARE(it->YSaFobDol, 12.25);
            // "8471.30" typed into the mask ____.__.__.__ keeps the unfilled groups as blanks,
            // giving "8471.30.  .  " rather than a trimmed code.
            QCOMPARE(it->YSaNCM, QString("8471.30.  .  "));
            // The unit is stored as the number behind the chosen name: KILOGRAMO gives 2 here, as
            // UNIDAD gives 1 elsewhere in these tests.
            QCOMPARE(it->YSAUNICOMER, 2);
            // Confirmed without typing an item number: 0.
            QCOMPARE(it->YSAITEM, 0);
            // The package type reaches the existing movement's row in CARGA001, the only database
            // write the dialog makes.
            QCOMPARE(env.valor("select tipobulto from CARGA001 where movimiento=1001"),
                     QString("TAM"));
            return;
        }
        // Exactly one message is raised per refused row, so one failed check does not go on to
        // report the next.
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QCOMPARE(d.focusWidget()->objectName(), foco);
        QVERIFY(d.isVisible());
        // A refusal leaves the item as it was: the movement stays 0 and the commercial text typed
        // as "Tambores" is not copied in.
        QCOMPARE(it->YSaNroMovSt, 0.0);
        QCOMPARE(it->YSADenCom, QString());
        QCOMPARE(env.valor("select tipobulto from CARGA001 where movimiento=1001"), QString("CAJ"));
    }

    // One row per engine, with no other data.
    void escrituraFallida_data() { testenv::addEngineColumn(); }
    // A package type that the database refuses to write keeps the dialog open with what was
    // typed and the item unchanged.
    void escrituraFallida() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // exec returns an empty string on success, so this checks that the trigger was created;
        // MariaDB and SQLite need different trigger syntax to abort an update with the text
        // "movimiento bloqueado".
        QCOMPARE(
            env.fixture.exec("AMPARO",
                             env.fixture.isMariaDb()
                                 ? "create trigger rechazo before update on CARGA001 for each row "
                                   "signal sqlstate '45000' set message_text='movimiento bloqueado'"
                                 : "create trigger rechazo before update on CARGA001 begin select "
                                   "raise(abort, 'movimiento bloqueado'); end"),
            QString());
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        d.show();
        escribo(&d, "movimiento", "1001");
        escribo(&d, "ano", "2024");
        escribo(&d, "cantidad", "3");
        elijo(&d, "uc", "UNIDAD");
        escribo(&d, "bulto", "TAM");
        pulso(&d, "BitBtn1");
        // The database's refusal surfaces as one error that carries the trigger's text, not as a
        // failed check of a field.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors[0].contains("movimiento bloqueado"), qPrintable(dialogs.errors[0]));
        QVERIFY(d.isVisible());
        // The package type typed stays in the control so the user can retry without typing it
        // again.
        QCOMPARE(texto(&d, "bulto"), QString("TAM"));
        // The item is not filled when the write fails: the movement stays 0 even though it was
        // typed as 1001.
        QCOMPARE(it->YSaNroMovSt, 0.0);
        QCOMPARE(env.valor("select tipobulto from CARGA001 where movimiento=1001"), QString("CAJ"));
    }

    // Rows cross the request number with the item's pending operation; only a numbered request
    // whose item has no operation locks "Item:".
    void itemDeshabilitado_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("nroId");
        QTest::addColumn<QString>("operacion");
        QTest::addColumn<bool>("habilitado");
        const QString e = testenv::currentEngine();
        // A request number of 88 with an empty operation is the one combination expected to
        // disable the field.
        QTest::newRow("numbered request, item without operation") << e << 88 << "" << false;
        QTest::newRow("numbered request, added item") << e << 88 << "S" << true;
        QTest::newRow("request without number") << e << 0 << "" << true;
    }
    // An existing item fills the dialog; "Item:" is disabled only when nothing is pending on
    // the item of a numbered request.
    void itemDeshabilitado() {
        QFETCH(QString, engine);
        QFETCH(int, nroId);
        QFETCH(QString, operacion);
        QFETCH(bool, habilitado);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        env.amparo->Inicializo();
        // The request number is set on the amparo, not on the item, so the dialog must read it
        // from the request.
        env.amparo->YSaNroId = nroId;
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        it->Operacion = operacion;
        it->YSaNroMovSt = 15;
        it->YSaAnoMovSt = 2025;
        it->YSaCntUni = 2;
        it->YSaFobDol = 1234.5;
        it->YSAUNICOMER = 1;
        it->YSAITEM = 4;
        it->YSaNCM = "8516.60.00.00";
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        // cargo_form fills the controls from the item without showing the dialog; the text checks
        // below need no visible window.
        d.cargo_form();
        // The movement is shown right-aligned in fifteen characters: 15 becomes thirteen spaces
        // and "15".
        QCOMPARE(texto(&d, "movimiento"), QString("             15"));
        QCOMPARE(texto(&d, "ano"), QString("2025"));
        // The quantity is shown with three decimals in fifteen characters (2 gives "2.000"
        // padded), the FOB amount with two (1234.5 gives "1234.50").
        QCOMPARE(texto(&d, "cantidad"), QString("          2.000"));
        QCOMPARE(texto(&d, "fob"), QString("        1234.50"));
        // The stored unit 1 is shown by its name, UNIDAD.
        QCOMPARE(texto(&d, "uc"), QString("UNIDAD"));
        QCOMPARE(texto(&d, "item"), QString("4"));
        QCOMPARE(texto(&d, "posicion"), QString("8516.60.00.00"));
        // CNT is not set on the item; it is the package type the fixture stores for movement
        // 15/2025, read back from the database.
        QCOMPARE(texto(&d, "bulto"), QString("CNT"));
        QCOMPARE(hijo<QLineEdit>(&d, "item")->isEnabled(), habilitado);
        // Only "Item:" depends on the row; the quantity stays editable in every case.
        QVERIFY(hijo<QLineEdit>(&d, "cantidad")->isEnabled());
    }

    // One row per engine, with no other data.
    void numerosPegados_data() { testenv::addEngineColumn(); }
    // "1.234,50" pasted into the movement or the quantity is refused whole and said at the
    // field: the movement is never read as movement 1, nor the quantity as 1.2345. What is
    // then written the way the dialog reads it is stored.
    void numerosPegados() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        // The item lives on the stack and is not added to the request's list; this test only
        // checks the dialog's reading of numbers.
        TAmparoItem it;
        Tmodif_item_amparo d;
        d.Item_Amparo = &it;
        d.show();
        // The window must be exposed before the focus and the Ctrl+V key event take effect and
        // before a tooltip can show.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // "1.234,50" uses a dot for thousands and a comma for decimals, which the dialog's number
        // fields must not read as 1 or 1.2345.
        QApplication::clipboard()->setText("1.234,50");
        // The same paste is tried in each numeric field, whole-number and decimal alike.
        for (const char* campo : {"movimiento", "ano", "item", "cantidad", "fob"}) {
            // Hiding the previous tooltip first means the visibility check below can only pass on
            // the tooltip raised by this field.
            QToolTip::hideText();
            auto* e = hijo<QLineEdit>(&d, campo);
            e->setFocus();
            QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
            // The paste is refused whole, leaving the field empty rather than keeping a leading
            // part of the text.
            QVERIFY2(e->text().isEmpty(), campo);
            QVERIFY2(QToolTip::isVisible(), campo);
        }
        // Accepted with nothing in the movement, the dialog says so instead of taking movement 1.
        pulso(&d, "BitBtn1");
        QCOMPARE(dialogs.errors, QStringList{"Debe indicar el Numero de Movimiento"});
        QVERIFY(d.isVisible());
        escribo(&d, "movimiento", "1001");
        escribo(&d, "ano", "2024");
        // Written with a dot for decimals and no grouping, the same quantity is accepted as
        // 1234.5.
        escribo(&d, "cantidad", "1234.50");
        escribo(&d, "bulto", "CAJ");
        elijo(&d, "uc", "KILOGRAMO");
        pulso(&d, "BitBtn1");
        // Still only the earlier message: the second acceptance raised none.
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(it.YSaNroMovSt, 1001.0);
        QCOMPARE(it.YSaCntUni, 1234.5);
        QToolTip::hideText();
    }

    // What the dialog shows in another form than it is stored (a tariff position that the
    // mask reshapes, as the certificate-of-origin import writes it; an amount with more
    // decimals than shown) is kept when the user leaves it alone; what is typed is taken.
    void guardadoOTecleado_data() {
        // posicion is the stored tariff text, tecleada what is typed over it (empty: left alone),
        // queda the expected stored result; cantidad and cantidadQueda do the same for the
        // quantity.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("posicion");
        QTest::addColumn<QString>("tecleada");
        QTest::addColumn<QString>("queda");
        QTest::addColumn<QString>("cantidad");
        QTest::addColumn<double>("cantidadQueda");
        const QString e = testenv::currentEngine();
        // "8516.60.00" has fewer groups than the mask and is kept as stored when untouched, not
        // padded to "8516.60.00.  ".
        QTest::newRow("as the certificate writes it") << e << "8516.60.00"
                                                      << ""
                                                      << "8516.60.00"
                                                      << "" << 1.23456;
        QTest::newRow("chapter only") << e << "84"
                                      << ""
                                      << "84"
                                      << "" << 1.23456;
        QTest::newRow("in the mask's form") << e << "8516.60.00.00"
                                            << ""
                                            << "8516.60.00.00"
                                            << "" << 1.23456;
        // Typing replaces both stored forms: the position takes the mask's padded form and the
        // quantity exactly 7.5.
        QTest::newRow("typed over") << e << "8516.60.00"
                                    << "8471.30"
                                    << "8471.30.  .  "
                                    << "7.5" << 7.5;
    }
    // Loads an item whose position and quantity differ from how the controls show them, optionally
    // types over them, accepts, and compares what is stored.
    void guardadoOTecleado() {
        QFETCH(QString, engine);
        QFETCH(QString, posicion);
        QFETCH(QString, tecleada);
        QFETCH(QString, queda);
        QFETCH(QString, cantidad);
        QFETCH(double, cantidadQueda);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        it->YSaNroMovSt = 15;
        it->YSaAnoMovSt = 2025;
        // Five decimals are stored while the control shows three, so an untouched quantity must
        // keep 1.23456 rather than 1.235.
        it->YSaCntUni = 1.23456;
        it->YSAUNICOMER = 1;
        it->YSaNCM = posicion;
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        d.cargo_form();
        d.show();
        // The shown quantity is 1.23456 rounded to three decimals; the stored value is checked
        // after acceptance.
        QCOMPARE(texto(&d, "cantidad"), QString("          1.235"));
        if (!tecleada.isEmpty())
            escribo(&d, "posicion", tecleada);
        if (!cantidad.isEmpty())
            escribo(&d, "cantidad", cantidad);
        pulso(&d, "BitBtn1");
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // An untouched position is compared to the loaded text itself, whatever form the mask
        // would give it.
        QCOMPARE(it->YSaNCM, queda);
        QCOMPARE(it->YSaCntUni, cantidadQueda);
    }

    // A movement number or year stored as a number too large or too small for the field is
    // shown and quoted in its shortest exact form, never as hundreds of digits.
    void numeroCitado_data() {
        // movimiento is stored on the item as a double; a non-empty ano is a year kept only as
        // stored text, with the numeric year set to 0.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<double>("movimiento");
        QTest::addColumn<QString>("ano"); // as the load gives a year it could not read
        QTest::addColumn<QString>("muestra");
        QTest::addColumn<QString>("mensaje");
        const QString e = testenv::currentEngine();
        // 1e300 is far beyond fifteen digits; shown in full it would run to hundreds of digits, so
        // both the control and the message must give "1e+300".
        QTest::newRow("movement 1e300")
            << e << 1e300 << ""
            << "1e+300"
            << "El Numero de Movimiento 1e+300 no es un número entero de hasta 15 cifras";
        // 1e-320 is nonzero but far below 1, so it is no whole number either and is quoted in its
        // exponent form.
        QTest::newRow("movement 1e-320")
            << e << 1e-320 << ""
            << "1e-320"
            << "El Numero de Movimiento 1e-320 no es un número entero de hasta 15 cifras";
        // This row moves the overflow to the year, keeping a valid movement of 1001.
        QTest::newRow("year 1e300") << e << 1001.0 << "1e+300"
                                    << "1e+300"
                                    << "El Año del Movimiento 1e+300 no cabe en un número entero";
    }
    // Loads the out-of-range value, checks the control's text, accepts, and expects the single
    // quoting message with the movement unchanged.
    void numeroCitado() {
        QFETCH(QString, engine);
        QFETCH(double, movimiento);
        QFETCH(QString, ano);
        QFETCH(QString, muestra);
        QFETCH(QString, mensaje);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        it->YSaNroMovSt = movimiento;
        // With a stored year text the numeric year is 0, as a load leaves a year it could not
        // read, and the text is noted under the column name "ano".
        it->YSaAnoMovSt = ano.isEmpty() ? 2024 : 0;
        if (!ano.isEmpty())
            it->enterosGuardados.anoto("ano", ano);
        it->YSaCntUni = 5;
        it->YSAUNICOMER = 2;
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        d.cargo_form();
        d.show();
        // The control checked is the one holding the odd value: the movement when the year is
        // valid, otherwise the year.
        QCOMPARE(texto(&d, ano.isEmpty() ? "movimiento" : "ano").trimmed(), muestra);
        // A package type is filled so that the message checked below comes from the numeric value,
        // not from a missing package type.
        escribo(&d, "bulto", "CAJ");
        pulso(&d, "BitBtn1");
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QVERIFY(d.isVisible());
        // The refused movement is compared as the same double it was loaded as, so the dialog
        // neither rounded nor rewrote it.
        QCOMPARE(it->YSaNroMovSt, movimiento);
    }

    // A whole-number field that another system stored as what its type cannot hold is shown
    // as stored. Left alone it keeps its value and text for the save to refuse, but for the
    // year, which names the movement whose package type the dialog writes; given a value, it
    // takes it and drops the text.
    void enteroGuardado_data() {
        // Each row names the column whose stored text cannot fit an int, the text the control
        // shows, and what the user types or chooses.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("campo");    // the column, and the control that shows it
        QTest::addColumn<QString>("guardado"); // the stored text
        QTest::addColumn<QString>("muestra");
        QTest::addColumn<QString>("dado"); // typed or chosen; empty: left alone
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<int>("valor"); // the field's value after "Aceptar"
        const QString e = testenv::currentEngine();
        // 12.5 is no whole year; left alone it is shown as stored and refused on "Aceptar",
        // because the year names the movement whose package type is written.
        QTest::newRow("year 12.5 left alone")
            << e << "ano"
            << "12.5"
            << "12.5"
            << ""
            << "El Año del Movimiento 12.5 no es un número entero" << 0;
        // 4294969320 is past the 32-bit range; the message says it does not fit rather than
        // calling it not a whole number.
        QTest::newRow("year past an integer left alone")
            << e << "ano"
            << "4294969320"
            << "4294969320"
            << ""
            << "El Año del Movimiento 4294969320 no cabe en un número entero" << 0;
        QTest::newRow("year typed over") << e << "ano"
                                         << "12.5"
                                         << "12.5"
                                         << "2024"
                                         << "" << 2024;
        // Unlike the year, an unreadable item number left alone raises no message and stays for
        // the save to refuse.
        QTest::newRow("item number as a word left alone") << e << "item"
                                                          << "uno"
                                                          << "uno"
                                                          << ""
                                                          << "" << 0;
        QTest::newRow("item number typed over") << e << "item"
                                                << "uno"
                                                << "uno"
                                                << "3"
                                                << "" << 3;
        // The unit is a combo with no entry for 12.5, so it shows blank; left alone it still
        // passes and keeps the text.
        QTest::newRow("unit 12.5 left alone") << e << "uc"
                                              << "12.5"
                                              << ""
                                              << ""
                                              << "" << 0;
        QTest::newRow("unit chosen") << e << "uc"
                                     << "12.5"
                                     << ""
                                     << "UNIDAD"
                                     << "" << 1;
    }
    // Loads an item with one int field replaced by stored text, optionally gives that field a
    // value, accepts, and checks the message or the field's value and whether the stored text
    // survives.
    void enteroGuardado() {
        QFETCH(QString, engine);
        QFETCH(QString, campo);
        QFETCH(QString, guardado);
        QFETCH(QString, muestra);
        QFETCH(QString, dado);
        QFETCH(QString, mensaje);
        QFETCH(int, valor);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        it->YSaNroMovSt = 1001;
        it->YSaAnoMovSt = 2024;
        it->YSaCntUni = 5;
        it->YSAUNICOMER = 2;
        it->YSAITEM = 1;
        // Maps each column name to the item field it loads into, so one row shape covers the year,
        // the item number and the unit.
        const QHash<QString, int*> campos{
            {"ano", &it->YSaAnoMovSt}, {"item", &it->YSAITEM}, {"uc", &it->YSAUNICOMER}};
        // The column name in Latin-1 doubles as the control's object name for every row of this
        // test.
        const QByteArray columna = campo.toLatin1();
        *campos.value(campo) = 0; // as a load reads it
        it->enterosGuardados.anoto(columna.constData(), guardado);
        Tmodif_item_amparo d;
        d.Item_Amparo = it;
        d.cargo_form();
        d.show();
        QCOMPARE(texto(&d, columna.constData()).trimmed(), muestra);
        // A year read as none names no movement to show the package type of.
        escribo(&d, "bulto", "CAJ");
        // Both the typing and the choosing helpers get the given value, so the same row serves
        // line edits and the unit combo.
        if (!dado.isEmpty()) {
            escribo(&d, columna.constData(), dado);
            elijo(&d, columna.constData(), dado);
        }
        pulso(&d, "BitBtn1");
        // Only the year rows left alone expect a message; the stored text must still be there
        // after the refusal.
        if (!mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList{mensaje});
            QVERIFY(d.isVisible());
            QCOMPARE(it->enterosGuardados.de(columna.constData()), guardado);
            return;
        }
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Read through the same pointer the row zeroed, so the check follows whichever field the
        // row targets.
        QCOMPARE(*campos.value(campo), valor);
        // A given value drops the stored text; left alone the text stays for the later save.
        QCOMPARE(it->enterosGuardados.de(columna.constData()),
                 dado.isEmpty() ? guardado : QString());
    }

    // The same for a DUA reference: left alone, a stored text passes the dialog's checks and
    // stays for the save to refuse; given a value, it takes it.
    void duaEnteroGuardado_data() {
        // Here the column and the control name can differ: the DUA number is stored as "numero"
        // but shown in the control named "dua".
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<QString>("muestra");
        QTest::addColumn<QString>("dado");
        QTest::addColumn<int>("valor");
        const QString e = testenv::currentEngine();
        QTest::newRow("year 2023.5 left alone") << e << "ano"
                                                << "ano"
                                                << "2023.5"
                                                << "2023.5"
                                                << "" << 0;
        QTest::newRow("year typed over") << e << "ano"
                                         << "ano"
                                         << "2023.5"
                                         << "2023.5"
                                         << "2022" << 2022;
        QTest::newRow("number as a word left alone") << e << "numero"
                                                     << "dua"
                                                     << "doce"
                                                     << "doce"
                                                     << "" << 0;
        QTest::newRow("item 1.5 left alone") << e << "item"
                                             << "item"
                                             << "1.5"
                                             << "1.5"
                                             << "" << 0;
        // The office is a combo; a stored 1.5 matches no office, so it shows blank but still
        // passes the dialog's checks.
        QTest::newRow("office 1.5 left alone") << e << "aduana"
                                               << "aduana"
                                               << "1.5"
                                               << ""
                                               << "" << 0;
        QTest::newRow("office chosen") << e << "aduana"
                                       << "aduana"
                                       << "1.5"
                                       << ""
                                       << "COLONIA" << 2;
    }
    // Same steps as enteroGuardado on a standalone DUA reference; every row is accepted, since a
    // stored text alone is never refused here.
    void duaEnteroGuardado() {
        QFETCH(QString, engine);
        QFETCH(QString, campo);
        QFETCH(QString, control);
        QFETCH(QString, guardado);
        QFETCH(QString, muestra);
        QFETCH(QString, dado);
        QFETCH(int, valor);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        // Starts from a complete valid reference, office 1, year 2023, number 12, item 2, so only
        // the field under test is odd.
        TAmparoItemDua ref;
        ref.aduana = 1;
        ref.Ano = 2023;
        ref.Numero = 12;
        ref.Item = 2;
        const QHash<QString, int*> campos{{"aduana", &ref.aduana},
                                          {"ano", &ref.Ano},
                                          {"numero", &ref.Numero},
                                          {"item", &ref.Item}};
        const QByteArray columna = campo.toLatin1();
        const QByteArray nombre = control.toLatin1();
        *campos.value(campo) = 0;
        ref.enterosGuardados.anoto(columna.constData(), guardado);
        TFrmItemDuaAmparo d;
        d.It = &ref;
        d.Cargo_Form();
        d.show();
        // The check uses the control's name, which for the number row differs from the column.
        QCOMPARE(texto(&d, nombre.constData()), muestra);
        if (!dado.isEmpty()) {
            escribo(&d, nombre.constData(), dado);
            elijo(&d, nombre.constData(), dado);
        }
        pulso(&d, "BitBtn1");
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Choosing COLONIA stores office 2; a value typed into the year gives 2022.
        QCOMPARE(*campos.value(campo), valor);
        QCOMPARE(ref.enterosGuardados.de(columna.constData()),
                 dado.isEmpty() ? guardado : QString());
    }

    // Each row breaks one field of the DUA reference and names the message and the control that
    // must get the focus.
    void duaAceptar_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("aduana");
        QTest::addColumn<QString>("ano");
        QTest::addColumn<QString>("dua");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("foco");
        const QString e = testenv::currentEngine();
        QTest::newRow("no office") << e << ""
                                   << "2024"
                                   << "5"
                                   << "1"
                                   << "Debe indicar Aduana del DUA"
                                   << "aduana";
        // 2000 is refused and 2001 accepted, so the lowest valid year here is 2001.
        QTest::newRow("year 2000") << e << "COLONIA"
                                   << "2000"
                                   << "5"
                                   << "1"
                                   << "Año del DUA Invalido"
                                   << "ano";
        // A DUA number of 0 counts as not given.
        QTest::newRow("no number") << e << "COLONIA"
                                   << "2001"
                                   << "0"
                                   << "1"
                                   << "Debe indicar Numero del DUA"
                                   << "dua";
        QTest::newRow("no item") << e << "COLONIA"
                                 << "2001"
                                 << "5"
                                 << ""
                                 << "Debe indicar Item del DUA"
                                 << "item";
        QTest::newRow("year 2001 passes") << e << "COLONIA"
                                          << "2001"
                                          << "5"
                                          << "1"
                                          << ""
                                          << "";
    }
    // Opens a blank DUA dialog, checks its title and office list, fills it from the row, accepts,
    // and checks the stored reference or the refusal.
    void duaAceptar() {
        QFETCH(QString, engine);
        QFETCH(QString, aduana);
        QFETCH(QString, ano);
        QFETCH(QString, dua);
        QFETCH(QString, item);
        QFETCH(QString, mensaje);
        QFETCH(QString, foco);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        TAmparoItemDua ref;
        // No Cargo_Form is called, so the dialog opens on the reference's default values.
        TFrmItemDuaAmparo d;
        d.It = &ref;
        d.show();
        QCOMPARE(d.windowTitle(), QString("Dua Asociado"));
        // Every office, sorted by name, none chosen.
        QCOMPARE(testenv::comboTexts(*hijo<QComboBox>(&d, "aduana")),
                 (QStringList{"AEROPUERTO DE CARRASCO", "COLONIA", "FRAY BENTOS", "MONTEVIDEO",
                              "NUEVA PALMIRA", "RIVERA"}));
        // Choosing an empty name leaves the office unselected, as the first row needs.
        elijo(&d, "aduana", aduana);
        escribo(&d, "ano", ano);
        escribo(&d, "dua", dua);
        escribo(&d, "item", item);
        pulso(&d, "BitBtn1");
        if (mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            // COLONIA is stored as office 2, though it is second in the sorted list, so the number
            // is the office's code, not the combo index.
            QCOMPARE(ref.aduana, 2);
            QCOMPARE(ref.Ano, 2001);
            QCOMPARE(ref.Numero, 5);
            QCOMPARE(ref.Item, 1);
            return;
        }
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QCOMPARE(d.focusWidget()->objectName(), foco);
        // A refused reference keeps its year at 0, so nothing typed was copied.
        QCOMPARE(ref.Ano, 0);
    }

    // One row per engine, with no other data.
    void listaDuas_data() { testenv::addEngineColumn(); }
    // "Agregar" keeps a confirmed reference and drops a cancelled one; "Modificar" edits in
    // place; "Eliminar" removes at once, without a question, whatever the item dialog does
    // afterwards.
    void listaDuas() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        env.amparo->Inicializo();
        TAmparoItem* it = env.amparo->AmparoItems.Add();
        it->YSaNroMovSt = 1001;
        it->YSaAnoMovSt = 2024;
        TAmparoItemDua* primera = it->Duas.Add();
        primera->aduana = 1;
        primera->Ano = 2022;
        primera->Numero = 12;
        primera->Item = 2;
        // The list edits the item's own Duas collection through the pointer, so changes appear on
        // the item without a copy back.
        TFrmItemsDuaAmparo lista;
        lista.items = &it->Duas;
        lista.cargo_form();
        lista.show();
        QCOMPARE(lista.windowTitle(), QString("Dua Item - Stock"));
        // Each row joins office name, year, number and item with "|", padding the number to six
        // characters and the item to four.
        QCOMPARE(testenv::rowTexts(*lista.lista()), QStringList{"MONTEVIDEO|2022|    12|   2"});
        {
            // Each function handles one modal dialog, in the order the two "Agregar" triggers open
            // them: the first is filled and accepted, the second is changed and then cancelled.
            GuionModal g({[](QDialog* d) {
                              elijo(d, "aduana", "RIVERA");
                              escribo(d, "ano", "2023");
                              escribo(d, "dua", "345");
                              escribo(d, "item", "7");
                              pulso(d, "BitBtn1");
                          },
                          [](QDialog* d) {
                              escribo(d, "ano", "2024");
                              d->reject();
                          }});
            // Triggered twice so one confirmed and one cancelled addition can be told apart in the
            // count that follows.
            lista.findChild<QAction*>("Agregar1")->trigger();
            lista.findChild<QAction*>("Agregar1")->trigger();
            // completo fails the test if a scripted dialog never opened, so the triggers must
            // really have opened both.
            QVERIFY(g.completo());
        }
        // One reference existed and one addition was confirmed; the cancelled one left nothing
        // behind, even with its year already changed.
        QCOMPARE(it->Duas.Count(), 2);
        QCOMPARE(testenv::rowTexts(*lista.lista()),
                 (QStringList{"MONTEVIDEO|2022|    12|   2", "RIVERA|2023|   345|   7"}));
        // "Modificar" acts on the selected row, so the first row is selected before it is
        // triggered.
        lista.lista()->topLevelItem(0)->setSelected(true);
        {
            GuionModal g({[](QDialog* d) {
                QCOMPARE(texto(d, "aduana"), QString("MONTEVIDEO"));
                QCOMPARE(texto(d, "dua"), QString("12"));
                escribo(d, "dua", "13");
                pulso(d, "BitBtn1");
            }});
            // The scripted dialog first checks that it was loaded with the selected reference,
            // MONTEVIDEO and 12, before changing the number.
            lista.findChild<QAction*>("Modificar1")->trigger();
            QVERIFY(g.completo());
        }
        // The change lands on the same object held before the edit, so the reference is edited in
        // place and not replaced.
        QCOMPARE(primera->Numero, 13);
        // Clearing the selection first makes sure only the second row is targeted by "Eliminar".
        lista.lista()->clearSelection();
        lista.lista()->topLevelItem(1)->setSelected(true);
        lista.findChild<QAction*>("Eliminar1")->trigger();
        // No confirmation was asked for: the row is removed at once.
        QCOMPARE(dialogs.confirmations, QStringList());
        QCOMPARE(testenv::rowTexts(*lista.lista()), QStringList{"MONTEVIDEO|2022|    13|   2"});
        QCOMPARE(it->Duas.Count(), 1);
    }
};

// Builds the application object the dialogs need and runs every private slot, each data function
// feeding its test.
QTEST_MAIN(TestDialogoItem)
#include "tst_DialogoItem.moc"
