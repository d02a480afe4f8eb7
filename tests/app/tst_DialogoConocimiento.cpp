// The transport-bill and invoice dialogs driven by their object names: the panels and defaults
// of the transport types, an existing bill shown as stored, the arrival date checked while its
// panel shows, and the checks of the invoice.
#include "DialogoConocimiento.h"
#include "DialogoFactura.h"
#include "DocumentoDAE.h"
#include "EditorFixture.h"
#include "RecordingDialogs.h"

#include <QtTest>

using namespace envio;
using namespace editor;

namespace {

// The panel is found by its object name, and isVisibleTo asks whether it would show whenever the
// dialog shows. The answer does not depend on the dialog being on screen, so tipos can check
// panels on a dialog it never shows.
bool visible(QDialog& d, const char* panel) {
    return d.findChild<QWidget*>(QLatin1String(panel))->isVisibleTo(&d);
}

} // namespace

// Each test builds an Entorno for its row's engine and a Compartidos over it, and checks that both
// are ok. Only then does it create a dialog and drive it through the object names of its controls.
class TestDialogoConocimiento : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a transport text and the panels it should show. It also gives the recinto and
    // fecha expected after that choice. A value of "x" or "10/10/2020" means the typed value
    // stays; any other value is a default the choice writes.
    void tipos_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<bool>("maritimo");
        QTest::addColumn<bool>("terrestre");
        QTest::addColumn<QString>("recinto");
        QTest::addColumn<QString>("fecha");
        const QString e = testenv::currentEngine();
        // The sea default date is January 1 of the current year. Building it from the clock lets
        // the row pass in any year.
        const QString enero = QStringLiteral("01/01/%1").arg(QDate::currentDate().year());
        QTest::newRow("1 sea") << e << "MARITIMO" << true << false << "1650" << enero;
        QTest::newRow("4 air") << e << "AEREO" << true << false << "2081"
                               << "10/10/2020";
        QTest::newRow("7 land") << e << "CARRETERO" << false << true << "x"
                                << "10/10/2020";
        QTest::newRow("other") << e << "FLUVIAL" << false << false << "x"
                               << "10/10/2020";
    }
    // Choosing a transport type shows its panel and writes its defaults.
    void tipos() {
        QFETCH(QString, engine);
        QFETCH(QString, tipo);
        QFETCH(bool, maritimo);
        QFETCH(bool, terrestre);
        QFETCH(QString, recinto);
        QFETCH(QString, fecha);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        // The dialog is never shown here, so the panel checks rely on isVisibleTo rather than
        // isVisible.
        Tconocimiento_amparo d;
        QCOMPARE(d.windowTitle(), QString("Conocimiento de la Solicitud de Amparo"));
        // Loading with no bill and type 2 is expected to select FLUVIAL, which has neither panel.
        d.cargo_form(nullptr, 2);
        QCOMPARE(texto(&d, "tipo_transporte"), QString("FLUVIAL"));
        // The recinto and fecha are typed before the choice. That lets a row tell a default
        // written by the choice apart from a value left in place. For example, AEREO turns "x"
        // into 2081 but keeps the typed date.
        escribo(&d, "recinto", "x");
        escribo(&d, "fecha", "10/10/2020");
        elijo(&d, "tipo_transporte", tipo);
        QCOMPARE(visible(d, "datos_maritimo_aereo"), maritimo);
        QCOMPARE(visible(d, "datos_terrestre"), terrestre);
        QCOMPARE(texto(&d, "recinto"), recinto);
        QCOMPARE(texto(&d, "fecha"), fecha);
    }

    // This test varies only by engine, so its data adds just the engine column.
    void nuevoYExistente_data() { testenv::addEngineColumn(); }
    // A new bill of type 1 starts with its defaults; an existing one shows what it stores and
    // keeps the fields of the other panel when copied back.
    void nuevoYExistente() {
        QFETCH(QString, engine);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        {
            // The block scope destroys this first dialog before the second one is built over a
            // stored bill.
            Tconocimiento_amparo d;
            // Type 1 with no bill is expected to select MARITIMO, fill recinto with 1650 and show
            // the sea/air panel.
            d.cargo_form(nullptr, 1);
            QCOMPARE(texto(&d, "tipo_transporte"), QString("MARITIMO"));
            QCOMPARE(texto(&d, "recinto"), QString("1650"));
            QVERIFY(visible(d, "datos_maritimo_aereo"));
        }
        // The bill is of type 1, so the sea/air panel shows. YSACoMicTer is filled with "antes"
        // even though that panel does not show it. The copy back must not clear it.
        TAmparoConocimiento k;
        k.YSaCoTpoTra = 1;
        k.YSaCoNroMic = "M-1";
        k.YSaCoDep = "3300";
        k.YSACoFechArr = QDate(2023, 5, 6);
        k.YSAConRoDna = 9;
        k.YSACoMicTer = "antes";
        k.YSaCoOri = "BL";
        k.YSaCoIma = 77;
        Tconocimiento_amparo d;
        // The bill is loaded with its own stored transport type.
        d.cargo_form(&k, k.YSaCoTpoTra);
        QCOMPARE(texto(&d, "recinto"), QString("3300"));
        // The date is shown as dd/MM/yyyy, so 6 May 2023 reads 06/05/2023.
        QCOMPARE(texto(&d, "fecha"), QString("06/05/2023"));
        QCOMPARE(texto(&d, "manif_maritimo_aereo"), QString("M-1"));
        QCOMPARE(texto(&d, "imagen"), QString("77"));
        // No DUA: its controls stay empty.
        QCOMPARE(texto(&d, "numerodua"), QString());
        QCOMPARE(texto(&d, "aduanadua"), QString());
        // Only the manifest number is changed before copying back.
        escribo(&d, "manif_maritimo_aereo", "M-2");
        // The copy writes the edited M-2 and keeps the hidden "antes". The manifest type and the
        // DUA office, which the bill never set, are expected to stay 0.
        d.copio_en(&k);
        QCOMPARE(k.YSaCoNroMic, QString("M-2"));
        QCOMPARE(k.YSACoMicTer, QString("antes"));
        QCOMPARE(k.YSaCoTpoMic, 0);
        QCOMPARE(k.AduanaDUA, 0);
    }

    // A whole-number field of a bill that another system stored as what its type cannot hold
    // is shown as stored (a list shows none of its entries); copied back untouched it keeps its
    // value and text for the save to refuse, given a value it takes it and drops the text. The
    // manifest type, which the dialog does not show, keeps a stored text as the others do.
    void enteroGuardado_data() {
        // campo names the stored column and keys into campos. control is the widget that shows it,
        // empty for the manifest type, which has no control. muestra is the text expected on load,
        // and dado is what the user gives, empty to leave it. valor is the field expected after
        // the copy.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("muestra");
        QTest::addColumn<QString>("dado");
        QTest::addColumn<int>("valor");
        const QString e = testenv::currentEngine();
        // Transport type and DUA office are lists, and a stored 12.5 matches none of their
        // entries, so they show empty. The edits show the text 12.5 itself.
        QTest::newRow("transport 12.5 left alone") << e << "tipo_transp"
                                                   << "tipo_transporte"
                                                   << ""
                                                   << "" << 0;
        // Choosing AEREO is expected to store 4, as tipos_data and the air row of the first test
        // suggest. Choosing COLONIA for the DUA office stores 2.
        QTest::newRow("transport chosen") << e << "tipo_transp"
                                          << "tipo_transporte"
                                          << ""
                                          << "AEREO" << 4;
        QTest::newRow("DNA bill number left alone") << e << "conoc_dna"
                                                    << "dna_conoc"
                                                    << "12.5"
                                                    << "" << 0;
        QTest::newRow("DNA bill number typed over") << e << "conoc_dna"
                                                    << "dna_conoc"
                                                    << "12.5"
                                                    << "8" << 8;
        QTest::newRow("DUA number left alone") << e << "numerodua"
                                               << "numerodua"
                                               << "12.5"
                                               << "" << 0;
        QTest::newRow("DUA number typed over") << e << "numerodua"
                                               << "numerodua"
                                               << "12.5"
                                               << "345" << 345;
        QTest::newRow("DUA year left alone") << e << "anodua"
                                             << "anodua"
                                             << "12.5"
                                             << "" << 0;
        QTest::newRow("DUA office left alone") << e << "aduanadua"
                                               << "aduanadua"
                                               << ""
                                               << "" << 0;
        QTest::newRow("DUA office chosen") << e << "aduanadua"
                                           << "aduanadua"
                                           << ""
                                           << "COLONIA" << 2;
        QTest::newRow("manifest type") << e << "tipo_manif"
                                       << ""
                                       << ""
                                       << "" << 0;
    }
    void enteroGuardado() {
        QFETCH(QString, engine);
        QFETCH(QString, campo);
        QFETCH(QString, control);
        QFETCH(QString, muestra);
        QFETCH(QString, dado);
        QFETCH(int, valor);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        // The bill starts with every whole-number field given a usable value. Only the field under
        // test is then zeroed and given a stored text.
        TAmparoConocimiento k;
        k.YSaCoTpoTra = 1;
        k.YSaCoTpoMic = 3;
        k.YSaCoNroMic = "M-1";
        k.YSACoFechArr = QDate(2023, 5, 6);
        k.YSAConRoDna = 9;
        k.NumeroDUA = 12;
        k.AnoDUA = 2023;
        k.AduanaDUA = 1;
        // Each column name maps to the address of its field, so one row can name the field to zero
        // and to check afterwards.
        const QHash<QString, int*> campos{
            {"tipo_transp", &k.YSaCoTpoTra}, {"tipo_manif", &k.YSaCoTpoMic},
            {"conoc_dna", &k.YSAConRoDna},   {"numerodua", &k.NumeroDUA},
            {"anodua", &k.AnoDUA},           {"aduanadua", &k.AduanaDUA}};
        // The Latin-1 bytes are kept in locals because their constData pointers are passed to
        // anoto, de and the helpers. Those pointers must outlive each call.
        const QByteArray columna = campo.toLatin1();
        const QByteArray nombre = control.toLatin1();
        *campos.value(campo) = 0; // as a load reads it
        // This records 12.5 as the stored text of that column, the form in which the load keeps
        // what the integer field could not hold.
        k.enterosGuardados.anoto(columna.constData(), QStringLiteral("12.5"));
        Tconocimiento_amparo d;
        // In the transport rows the type was just zeroed, so the dialog is loaded with type 0.
        d.cargo_form(&k, k.YSaCoTpoTra);
        // The manifest type row has no control, so only its copy back is checked.
        if (!nombre.isEmpty())
            QCOMPARE(texto(&d, nombre.constData()), muestra);
        if (!dado.isEmpty() && !nombre.isEmpty()) {
            // Both typing and choosing are applied, so the same row serves an edit or a list
            // control.
            escribo(&d, nombre.constData(), dado);
            elijo(&d, nombre.constData(), dado);
        }
        d.copio_en(&k);
        // Left alone, the field stays 0 and keeps the text 12.5. Given a value, it takes the value
        // and loses the text. For example, typing "8" over the DNA bill number gives YSAConRoDna 8
        // and an empty stored text.
        QCOMPARE(*campos.value(campo), valor);
        QCOMPARE(k.enterosGuardados.de(columna.constData()),
                 dado.isEmpty() ? QStringLiteral("12.5") : QString());
    }

    // April has thirty days, so 31/04/2024 is refused while 30/04/2024 is taken. Land and other
    // types show no arrival date, so an empty one passes.
    void fechaDeArribo_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<bool>("aceptado");
        const QString e = testenv::currentEngine();
        QTest::newRow("sea, empty date") << e << "MARITIMO"
                                         << "" << false;
        QTest::newRow("air, not a date") << e << "AEREO"
                                         << "31/04/2024" << false;
        QTest::newRow("air, a date") << e << "AEREO"
                                     << "30/04/2024" << true;
        QTest::newRow("land, no date asked") << e << "CARRETERO"
                                             << "" << true;
        QTest::newRow("other, no date asked") << e << "FLUVIAL"
                                              << "" << true;
    }
    // The arrival date is checked while its panel shows; a refused bill is not copied.
    void fechaDeArribo() {
        QFETCH(QString, engine);
        QFETCH(QString, tipo);
        QFETCH(QString, fecha);
        QFETCH(bool, aceptado);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        // The error messages the dialog raises are collected in dialogs.errors, which the test
        // compares against the expected list.
        RecordingDialogs dialogs;
        Tconocimiento_amparo d;
        // The dialog is shown so that focusWidget and isVisible have meaning after a refused
        // press.
        d.show();
        d.cargo_form(nullptr, 2);
        elijo(&d, "tipo_transporte", tipo);
        escribo(&d, "fecha", fecha);
        // Pressing BitBtn1 runs the dialog's checks. Passing them sets the result to Accepted.
        pulso(&d, "BitBtn1");
        if (aceptado) {
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            TAmparoConocimiento k;
            d.copio_en(&k);
            // The air row copies 30 April 2024. Land and other copy fecha_cero(), since their date
            // field was left empty.
            QCOMPARE(k.YSACoFechArr, tipo == "AEREO" ? QDate(2024, 4, 30) : fecha_cero());
            return;
        }
        // A refused date yields exactly one message, moves focus to the date and leaves the dialog
        // open.
        QCOMPARE(dialogs.errors, QStringList{"Fecha de Arribo del Conocimiento Incorrecta"});
        QCOMPARE(d.focusWidget()->objectName(), QString("fecha"));
        QVERIFY(d.isVisible());
    }

    void valoresDados_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QString>("aduana");
        QTest::addColumn<QString>("ano");
        QTest::addColumn<QString>("aviso"); // empty: accepted
        QTest::addColumn<QString>("foco");
        const QString e = testenv::currentEngine();
        // With no transport text, the type 99 loaded below leaves no entry chosen, which is the
        // case this row checks.
        QTest::newRow("no transport") << e << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "Debe indicar el Tipo de Transporte"
                                      << "tipo_transporte";
        QTest::newRow("no DUA") << e << "CARRETERO"
                                << ""
                                << ""
                                << ""
                                << ""
                                << "";
        // A DUA number without an office is refused with focus on the office list.
        QTest::newRow("DUA without office") << e << "CARRETERO"
                                            << "321"
                                            << ""
                                            << "2022"
                                            << "Debe indicar Aduana del DUA"
                                            << "aduanadua";
        // Year 2000 is refused and 2001 is taken, so a DUA year must be after 2000.
        QTest::newRow("DUA year 2000") << e << "CARRETERO"
                                       << "321"
                                       << "COLONIA"
                                       << "2000"
                                       << "Año del DUA Invalido"
                                       << "anodua";
        QTest::newRow("DUA year 2001") << e << "CARRETERO"
                                       << "321"
                                       << "COLONIA"
                                       << "2001"
                                       << ""
                                       << "";
    }
    // What the user gives a bill is held to the rules that the save and the send hold it to:
    // a transport type of the list, and with a DUA number an office of the list and a year
    // after 2000.
    void valoresDados() {
        QFETCH(QString, engine);
        QFETCH(QString, tipo);
        QFETCH(QString, numero);
        QFETCH(QString, aduana);
        QFETCH(QString, ano);
        QFETCH(QString, aviso);
        QFETCH(QString, foco);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        QVERIFY2(c.ok(), qPrintable(c.error));
        RecordingDialogs dialogs;
        Tconocimiento_amparo d;
        d.show();
        d.cargo_form(nullptr, 99); // a type the list does not hold: none chosen
        elijo(&d, "tipo_transporte", tipo);
        escribo(&d, "numerodua", numero);
        elijo(&d, "aduanadua", aduana);
        escribo(&d, "anodua", ano);
        pulso(&d, "BitBtn1");
        // An empty aviso marks a row that must pass without any message.
        if (aviso.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(d.result(), int(QDialog::Accepted));
            return;
        }
        // A refused row raises only its own message, focuses the named control and leaves the
        // dialog open.
        QCOMPARE(dialogs.errors, QStringList{aviso});
        QCOMPARE(d.focusWidget()->objectName(), foco);
        QVERIFY(d.isVisible());
    }

    // Each row gives the invoice number, date and image text typed in. It also gives the single
    // message expected and the control that should take focus, both empty when the invoice is
    // accepted.
    void factura_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("numero");
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QString>("imagen");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<QString>("foco");
        const QString e = testenv::currentEngine();
        QTest::newRow("no number") << e << ""
                                   << "01/02/2024"
                                   << "5"
                                   << "Numero de Factura Incorrecta"
                                   << "factura";
        QTest::newRow("no date") << e << "F1"
                                 << ""
                                 << "5"
                                 << "Fecha de Factura Incorrecta"
                                 << "fecha";
        // 30/12/1899 is refused as the zero date, while 31/12/1899, one day later, passes in the
        // last row.
        QTest::newRow("date zero") << e << "F1"
                                   << "30/12/1899"
                                   << "5"
                                   << "Fecha de Factura Incorrecta"
                                   << "fecha";
        QTest::newRow("image 0") << e << "F1"
                                 << "01/02/2024"
                                 << "0"
                                 << "Nro DNA de Imagen de la Factura Incorrecto"
                                 << "imagen";
        // Image numbers run past an integer: twelve digits are taken whole.
        QTest::newRow("image of twelve digits") << e << "F1"
                                                << "01/02/2024"
                                                << "300000000123"
                                                << ""
                                                << "";
        // The edit takes digits only: pasting a text with letters leaves it empty.
        QTest::newRow("image with letters") << e << "F1"
                                            << "01/02/2024"
                                            << "12ab"
                                            << "Nro DNA de Imagen de la Factura Incorrecto"
                                            << "imagen";
        QTest::newRow("any other date") << e << "F1"
                                        << "31/12/1899"
                                        << "5"
                                        << ""
                                        << "";
    }
    // The invoice dialog is shown without any load and filled only by typing.
    void factura() {
        QFETCH(QString, engine);
        QFETCH(QString, numero);
        QFETCH(QString, fecha);
        QFETCH(QString, imagen);
        QFETCH(QString, mensaje);
        QFETCH(QString, foco);
        Entorno env(engine);
        Compartidos c(env);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        Tfactura_amparo d;
        d.show();
        QCOMPARE(d.windowTitle(), QString("Facturas de la Solicitud de Amparo"));
        escribo(&d, "factura", numero);
        escribo(&d, "fecha", fecha);
        escribo(&d, "imagen", imagen);
        // Pressing BitBtn1 runs the invoice checks. They stop at the first failing field, which
        // then holds the focus.
        pulso(&d, "BitBtn1");
        // On acceptance, the copied invoice must give back exactly what was typed. The number and
        // the date are formatted as dd/MM/yyyy. The image goes through dae::general, so
        // 300000000123 must come back with all twelve digits.
        if (mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            TAmparoFactura f;
            d.copio_en(&f);
            QCOMPARE(f.YSaFacNro, numero);
            QCOMPARE(f.YSaFacFec.toString("dd/MM/yyyy"), fecha);
            QCOMPARE(dae::general(f.YSaFacIma), imagen);
            return;
        }
        // A refused invoice raises one message and puts focus on the failing field.
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        QCOMPARE(d.focusWidget()->objectName(), foco);
    }
};

// QTEST_MAIN supplies main, which runs each private slot once per row of its _data slot. The moc
// include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDialogoConocimiento)
#include "tst_DialogoConocimiento.moc"
