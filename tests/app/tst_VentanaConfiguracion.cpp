// The configuration window on both engines: the certificates it offers, what it shows, what
// "Aceptar" stores in CARGA005 and in the "CERT" + RUT setting, and what "Cancelar" and a
// failed save leave.
#include "ConsignatariosFixture.h"
#include "ObjetosApp.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestCerts.h"
#include "VentanaConfiguracion.h"
#include "WidgetText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using consignatarios::elijo;
using consignatarios::Entorno;
using consignatarios::tecleo;

namespace {

using testenv::hijo;

// Looks up a child line edit of the window by its object name; most of the fields tested here are
// QLineEdits.
QLineEdit* edit(const QWidget& w, const char* name) {
    return hijo<QLineEdit>(w, name);
}

// One hour in seconds. The validity bounds given to makeCert are offsets from now in these units,
// so -kHora means an hour ago.
constexpr long kHora = 3600;

// The user's certificate folder with one certificate per entry, each named by its common name.
void certificados(const QList<std::tuple<QString, long, long, int>>& lista) {
    // The store is emptied first, so the folder holds only this list. sinCertificados relies on
    // that to leave a single certificate, and then calls initTestCase to restore the full set.
    testcerts::clearStore();
    // One key shared by every entry whose key column is 2. It is stored with a certificate it does
    // not belong to.
    const testcerts::Key ajena = testcerts::makeKey(1024);
    // Serial numbers start at 1 and go up per entry; they are written in hex, so "10" is the
    // sixteenth certificate.
    int serie = 1;
    // clave: 0 none, 1 its own, 2 another certificate's
    for (const auto& [nombre, desde, hasta, clave] : lista) {
        // Each certificate gets a fresh 1024-bit key of its own, which makeCert takes as the
        // certificate's key.
        testcerts::Key k = testcerts::makeKey(1024);
        testcerts::Cert c = testcerts::makeCert(k.get(), {{"CN", nombre}},
                                                QByteArray::number(serie++, 16), desde, hasta);
        // Picks what goes into the PEM beside the certificate: 0 gives nullptr, so no key is
        // written; 1 gives the certificate's own key; 2 gives the shared foreign key.
        EVP_PKEY* guardada = clave == 0 ? nullptr : clave == 1 ? k.get() : ajena.get();
        // QVERIFY in a void helper returns only from this helper on failure. The failure is still
        // recorded against the running test.
        QVERIFY(testcerts::writePem(testcerts::storeFile(nombre + ".pem"), c.get(), guardada));
    }
}

// The window is loaded, shown and made active. Focus-chain and focusWidget checks only work on a
// shown, active window.
struct Ventana {
    Ventana() {
        w.cargo_form();
        w.show();
        QApplication::setActiveWindow(&w);
    }
    // BitBtn1 is the "Aceptar" button.
    void acepto() { hijo<QPushButton>(w, "BitBtn1")->click(); }
    TfrmConfigAmparo w;
};

// Returns an empty string both when the value is missing and when it is stored empty. That is why
// sinCertificados checks valueExists separately.
QString cert(const QString& ruc) {
    return Registro::readProgramString("CERT" + ruc);
}

} // namespace

class TestVentanaConfiguracion : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. The tuple fields are name, valid-from offset, valid-until offset
    // and key kind, as read by certificados.
    void initTestCase() {
        // Valid from an hour ago for a year, with its key, unless a row says otherwise.
        certificados({{"VIGENTE", -kHora, 365 * 24 * kHora, 1},
                      {"OTRA FIRMA", -kHora, 365 * 24 * kHora, 1},
                      {"VENCE EN DOS HORAS", -kHora, 2 * kHora, 1},
                      {"VENCE EN CUATRO HORAS", -kHora, 4 * kHora, 1},
                      {"VALIDA EN UNA HORA", kHora, 365 * 24 * kHora, 1},
                      {"VALIDA EN CUATRO HORAS", 4 * kHora, 365 * 24 * kHora, 1},
                      {"SIN CLAVE", -kHora, 365 * 24 * kHora, 0},
                      {"CLAVE AJENA", -kHora, 365 * 24 * kHora, 2}});
    }

    // Each test starts without settings.
    void init() { QFile::remove(Registro::userFile()); }

    void alAbrir_data() { testenv::addEngineColumn(); }
    void alAbrir() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        // Written before the window opens, so loading must select "OTRA FIRMA" for the RUT of the
        // stored row.
        Registro::writeProgramString("CERT211234560019", "OTRA FIRMA");
        Ventana v;
        QCOMPARE(v.w.objectName(), QString("frmConfigAmparo"));
        QCOMPARE(v.w.windowTitle(), QString("Configuracion"));

        QStringList orden;
        QWidget* f = edit(v.w, "ruc");
        // Walks ten focusable widgets from "ruc". The inner loop skips NoFocus widgets such as
        // labels, so only widgets that can take the focus count.
        for (int i = 0; i < 10; ++i, f = f->nextInFocusChain()) {
            while (f->focusPolicy() == Qt::NoFocus)
                f = f->nextInFocusChain();
            orden << f->objectName();
        }
        QCOMPARE(orden,
                 (QStringList{"ruc", "lugar", "emaildna", "userdna", "passdna", "certificados",
                              "BitBtn1", "BitBtn2", "deposito", "chkZonaFranca"}));
        QStringList etiquetas;
        // Each label's text is paired with its buddy's object name. The comparison therefore
        // checks both the captions and which field each label sends the focus to; sorting removes
        // child order from the check.
        for (QLabel* l : v.w.findChildren<QLabel*>())
            etiquetas << l->text() + "=" + l->buddy()->objectName();
        etiquetas.sort();
        QCOMPARE(etiquetas,
                 (QStringList{"Certificado:=certificados", QString::fromUtf8("Contraseña:=passdna"),
                              "Depo:=deposito", "Email:=emaildna", "Lugar:=lugar", "Rut:=ruc",
                              "Usuario DNA:=userdna"}));
        QCOMPARE(hijo<QCheckBox>(v.w, "chkZonaFranca")->text(), QString("Zona Franca"));
        QCOMPARE(hijo<QPushButton>(v.w, "BitBtn1")->text(), QString("Aceptar"));
        QVERIFY(hijo<QPushButton>(v.w, "BitBtn1")->isDefault());
        QCOMPARE(hijo<QPushButton>(v.w, "BitBtn2")->text(), QString("Cancelar"));
        // The password field is expected to show its text, not mask it.
        QCOMPARE(edit(v.w, "passdna")->echoMode(), QLineEdit::Normal);

        // The row's values and the certificate chosen for its RUT.
        QStringList vistos;
        // These values come from the single CARGA005 row the environment creates; the password
        // column is empty there.
        for (const char* n : {"ruc", "lugar", "emaildna", "userdna", "passdna", "deposito"})
            vistos << edit(v.w, n)->text();
        QCOMPARE(vistos, (QStringList{"211234560019", "VELDEMO", "aduana@deposito-demo.example",
                                      "demo", "", "41"}));
        QVERIFY(!hijo<QCheckBox>(v.w, "chkZonaFranca")->isChecked());
        // Not editable, so only a certificate from the offered list can be chosen.
        QVERIFY(!v.w.certificados()->isEditable());
        QCOMPARE(v.w.certificados()->currentText(), QString("OTRA FIRMA"));
    }

    // Valid three hours from now and with the key that matches it; sorted.
    void listaDeCertificados() {
        // The global Cert points at a local store only while the window is built. It is reset
        // right after, so it never points at the local once it is gone.
        TX509Certificate tienda;
        Cert = &tienda;
        TfrmConfigAmparo w;
        Cert = nullptr;
        // Offered means valid three hours from now and carrying its own key. VENCE EN CUATRO HORAS
        // ends at +4h, so it passes; VALIDA EN UNA HORA starts at +1h, so it passes. VENCE EN DOS
        // HORAS ends at +2h, VALIDA EN CUATRO HORAS starts at +4h, and SIN CLAVE and CLAVE AJENA
        // lack a matching key, so all four are dropped.
        QCOMPARE(
            testenv::comboTexts(*w.certificados()),
            (QStringList{"OTRA FIRMA", "VALIDA EN UNA HORA", "VENCE EN CUATRO HORAS", "VIGENTE"}));
        // Without cargo_form no setting is applied, so nothing is selected.
        QCOMPARE(w.certificados()->currentIndex(), -1);
    }

    // A setting naming a certificate that is not offered selects nothing.
    void certificadoNoOfrecido_data() { testenv::addEngineColumn(); }
    void certificadoNoOfrecido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        // SIN CLAVE exists in the store but is not offered. The combo stays at -1 and "Aceptar"
        // writes an empty choice.
        Registro::writeProgramString("CERT211234560019", "SIN CLAVE");
        Ventana v;
        QCOMPARE(v.w.certificados()->currentIndex(), -1);
        v.acepto();
        QCOMPARE(cert("211234560019"), QString());
    }

    // Stored and read back; the choice is written under the new RUT, the old RUT's kept.
    void aceptar_data() {
        // Columns are declared here rather than with addEngineColumn because each row also carries
        // a RUT.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("ruc");
        const QString e = testenv::currentEngine();
        QTest::newRow("plain RUT") << e << "219999990016";
        // Slash, quote and backslash exercise the RUT both as a settings value name and as SQL
        // text.
        QTest::newRow("RUT with slashes and quotes") << e << "21/99'99\\0016";
    }
    void aceptar() {
        QFETCH(QString, engine);
        QFETCH(QString, ruc);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        Registro::writeProgramString("CERT211234560019", "VIGENTE");
        Ventana v;
        tecleo(edit(v.w, "ruc"), ruc);
        tecleo(edit(v.w, "lugar"), "LUGAR2");
        tecleo(edit(v.w, "emaildna"), "otro@x.uy");
        tecleo(edit(v.w, "userdna"), "usuario'2");
        tecleo(edit(v.w, "passdna"), QString::fromUtf8("clave ñ"));
        tecleo(edit(v.w, "deposito"), "42");
        hijo<QCheckBox>(v.w, "chkZonaFranca")->setChecked(true);
        QVERIFY(elijo(v.w.certificados(), "OTRA FIRMA"));
        v.acepto();
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(v.w.result(), int(QDialog::Accepted));

        // The shared row at once, the table, and a fresh load of it.
        QCOMPARE(_configuracion->Ruc, ruc);
        // Saving updates the one row rather than adding another.
        QCOMPARE(env.value("select count(*) from CARGA005"), QString("1"));
        QCOMPARE(env.value("select usar_firmador_externo from CARGA005"), QString("0"));
        // A fresh read from the database, so the comparison covers the quote and the "ñ" as
        // stored, not the in-memory row.
        __configuracion leida(env.depo.get());
        QVERIFY(leida.cargo());
        QCOMPARE((QStringList{leida.Ruc, leida.Lugar, leida.Mail_Dna, leida.UserDna, leida.PassDna,
                              leida.Deposito, leida.zonaFranca ? "1" : "0"}),
                 (QStringList{ruc, "LUGAR2", "otro@x.uy", "usuario'2", QString::fromUtf8("clave ñ"),
                              "42", "1"}));

        QCOMPARE(cert(ruc), QString("OTRA FIRMA"));
        // The new RUT gets the new choice, while the old RUT's setting stays as it was.
        QCOMPARE(cert("211234560019"), QString("VIGENTE"));
        // The RUT is a value name, never a group of the settings file.
        QCOMPARE(Registro::subKeys(Registro::programKey()), QStringList());
    }

    void cancelar_data() { testenv::addEngineColumn(); }
    void cancelar() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        Registro::writeProgramString("CERT211234560019", "VIGENTE");
        Ventana v;
        tecleo(edit(v.w, "ruc"), "219999990016");
        QVERIFY(elijo(v.w.certificados(), "OTRA FIRMA"));
        // BitBtn2 is "Cancelar". The row, the table and both settings must stay untouched.
        hijo<QPushButton>(v.w, "BitBtn2")->click();
        QCOMPARE(v.w.result(), int(QDialog::Rejected));
        QCOMPARE(_configuracion->Ruc, QString("211234560019"));
        QCOMPARE(env.value("select ruc from CARGA005"), QString("211234560019"));
        QCOMPARE(cert("219999990016"), QString());
        QCOMPARE(cert("211234560019"), QString("VIGENTE"));
    }

    // A save that fails: the window stays with the input, the shared row keeps what is stored,
    // the setting is not written; the same window saves once the table is back.
    void guardadoFallido_data() { testenv::addEngineColumn(); }
    void guardadoFallido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        Ventana v;
        tecleo(edit(v.w, "ruc"), "219999990016");
        tecleo(edit(v.w, "lugar"), "NUEVO");
        QVERIFY(elijo(v.w.certificados(), "VIGENTE"));
        // With the table renamed, the save fails. exec returns an empty string when the statement
        // succeeds.
        QCOMPARE(env.exec("alter table CARGA005 rename to CARGA005_FUERA"), QString());
        v.acepto();
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(v.w.isVisible());
        QCOMPARE(edit(v.w, "ruc")->text(), QString("219999990016"));
        QCOMPARE(_configuracion->Ruc, QString("211234560019"));
        QCOMPARE(_configuracion->Lugar, QString("VELDEMO"));
        QCOMPARE(cert("219999990016"), QString());

        QCOMPARE(env.exec("alter table CARGA005_FUERA rename to CARGA005"), QString());
        // The same window, with its input still in place, now saves. The error count stays at 1,
        // so no new message was shown.
        v.acepto();
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(v.w.result(), int(QDialog::Accepted));
        QCOMPARE(env.value("select lugar from CARGA005"), QString("NUEVO"));
        QCOMPARE(cert("219999990016"), QString("VIGENTE"));
    }

    // A text wider than its column: a message naming the field, the focus on it, nothing
    // stored; a text that fits by its characters passes.
    void textoDemasiadoLargo_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("mensaje");
        const QString e = testenv::currentEngine();
        // An empty message marks a row that must save. Limits are Depo 4, Rut 20 and Contraseña
        // 100 characters.
        QTest::newRow("deposit") << e << "deposito"
                                 << "12345"
                                 << "El campo Depo admite a lo sumo 4 caracteres";
        QTest::newRow("RUT") << e << "ruc" << QString("1").repeated(21)
                             << "El campo Rut admite a lo sumo 20 caracteres";
        QTest::newRow("password") << e << "passdna" << QString("x").repeated(101)
                                  << QString::fromUtf8(
                                         "El campo Contraseña admite a lo sumo 100 caracteres");
        // Four "Ñ" are 8 bytes in UTF-8 but 4 characters. This row passes only if the limit counts
        // characters.
        QTest::newRow("deposit of four letters outside ASCII")
            << e << "deposito" << QString::fromUtf8("ÑÑÑÑ") << "";
    }
    void textoDemasiadoLargo() {
        QFETCH(QString, engine);
        QFETCH(QString, campo);
        QFETCH(QString, texto);
        QFETCH(QString, mensaje);
        Entorno env(engine);
        REQUIRE_READY(env);
        RecordingDialogs dialogs;
        Ventana v;
        // The field's object name doubles as its CARGA005 column name in the query at the success
        // branch.
        tecleo(edit(v.w, campo.toLatin1().constData()), texto);
        // Lugar is changed as well, so that any store would show up in the lugar column checked
        // after a refusal.
        tecleo(edit(v.w, "lugar"), "OTRO");
        v.acepto();
        if (mensaje.isEmpty()) {
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(v.w.result(), int(QDialog::Accepted));
            QCOMPARE(env.value("select " + campo + " from CARGA005"), texto);
            return;
        }
        QCOMPARE(dialogs.errors, QStringList{mensaje});
        // The refused field must hold the focus, which needs the shown and active window Ventana
        // provides.
        QCOMPARE(QApplication::focusWidget()->objectName(), campo);
        QVERIFY(v.w.isVisible());
        QCOMPARE(edit(v.w, campo.toLatin1().constData())->text(), texto);
        QCOMPARE(env.value("select lugar from CARGA005"), QString("VELDEMO"));
        QCOMPARE(_configuracion->Lugar, QString("VELDEMO"));
    }

    // No certificate to offer: "Aceptar" writes an empty choice for the RUT.
    void sinCertificados_data() { testenv::addEngineColumn(); }
    void sinCertificados() {
        QFETCH(QString, engine);
        Entorno env(engine);
        REQUIRE_READY(env);
        // The store is left with only a keyless certificate, so the list is empty.
        certificados({{"SIN CLAVE", -kHora, 365 * 24 * kHora, 0}});
        Registro::writeProgramString("CERT211234560019", "VIGENTE");
        Ventana v;
        QCOMPARE(v.w.certificados()->count(), 0);
        v.acepto();
        QCOMPARE(v.w.result(), int(QDialog::Accepted));
        // The value is written even though it is empty.
        QVERIFY(Registro::valueExists(Registro::programKey(), "CERT211234560019"));
        QCOMPARE(cert("211234560019"), QString());
        // Restores the full certificate set for the tests that run after this one.
        initTestCase();
    }
};

QTEST_MAIN(TestVentanaConfiguracion)
#include "tst_VentanaConfiguracion.moc"
