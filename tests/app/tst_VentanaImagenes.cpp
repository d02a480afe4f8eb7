// The image-number window and its dialog driven by their object names: the rows of a request's
// documents, the new-number refusals, the send of the ticked rows to a loopback relay with the
// icons and texts of the answers, and a stored request that never changes.
#include "DialogoNumeroImagen.h"
#include "EnvioFixture.h"
#include "RecordingDialogs.h"
#include "VentanaImagenes.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace envio;

namespace {

// A numbered request with two invoices and one transport bill, loaded into the shared request;
// the second invoice's image number runs past an integer.
int preparo_solicitud(Entorno& env) {
    // The request is loaded into the shared request, extended, saved and then loaded again. This
    // way the rows come from what was read back from the database, not from the values set in
    // memory.
    const int code = env.solicitud("numerada", 3, 4321, {{QString(), true}});
    TSolAmparo& a = *env.amparo;
    a.Cargo(code);
    a.YSaNroIma = 1234.0;
    // The second invoice's number, 300000000056, is above the 32-bit limit of 2147483647. filas
    // expects all twelve digits back, so every step must keep it in a 64-bit or floating value.
    for (const auto& [nro, ima] : {std::pair{"F-001", 55.0}, std::pair{"F-002", 300000000056.0}}) {
        TAmparoFactura* f = a.Facturas.Add();
        f->YSaFacNro = nro;
        f->YSaFacFec = QDate(2024, 3, 1);
        f->YSaFacIma = ima;
    }
    TAmparoConocimiento* c = a.Conocimientos.Add();
    c->YSaCoNroMic = "CRT-9";
    c->YSaCoIma = 77;
    c->YSACoFechArr = QDate(2024, 3, 10);
    a.Salvo();
    a.Cargo(code);
    return code;
}

// Types text into the "Imagen Nueva" dialog that the next modal loop shows and presses
// "Aceptar"; a dialog that stays open is then cancelled. Gives the errors shown meanwhile.
void tecleo(const QString& texto) {
    // The lambda runs inside the dialog's modal loop, which the action starts after this call. If
    // "aceptar" leaves the dialog open because the number was refused, "cancelar" closes it so
    // that trigger() can return.
    QTimer::singleShot(0, [texto] {
        auto* d = qobject_cast<TformPedirImagenAmparo*>(QApplication::activeModalWidget());
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Imagen Nueva"));
        d->findChild<QLineEdit*>("txtImagen")->setText(texto);
        QTest::mouseClick(d->findChild<QPushButton*>("aceptar"), Qt::LeftButton);
        if (d->isVisible())
            QTest::mouseClick(d->findChild<QPushButton*>("cancelar"), Qt::LeftButton);
    });
}

// Asks the window for a new image number for row `fila`, typed in its dialog.
void pidoImagen(TformModImgAmparo& w, int fila, const QString& numero) {
    // The current item picks the row the action changes. The dialog handler must be queued before
    // trigger(), because trigger() blocks in the dialog's modal loop.
    w.lista()->setCurrentItem(w.lista()->topLevelItem(fila));
    tecleo(numero);
    w.findChild<QAction*>("Imagennueva1")->trigger();
}

} // namespace

class TestVentanaImagenes : public QObject {
    Q_OBJECT

private slots:
    void filas_data() { testenv::addEngineColumn(); }
    void filas() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        preparo_solicitud(env);
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        QCOMPARE(w.windowTitle(), QString("Modificar Imagenes de Amparo"));
        QStringList cols;
        for (int i = 0; i < w.lista()->headerItem()->columnCount(); ++i)
            cols << w.lista()->headerItem()->text(i);
        QCOMPARE(cols,
                 (QStringList{"Tipo", "Numero", "Imagen Vieja", "Imagen Nueva", "Respuesta"}));
        QStringList rows;
        for (int i = 0; i < w.lista()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* r = w.lista()->topLevelItem(i);
            rows << QStringList{r->text(0), r->text(1), r->text(2), r->text(3), r->text(4)}.join(
                '|');
            // Every freshly loaded row has icon 1 and no tick. After a send, enviar shows icon 0
            // for an accepted row and icon 2 for a refused or unreadable answer.
            QCOMPARE(TformModImgAmparo::icono(r), 1);
            QCOMPARE(r->checkState(0), Qt::Unchecked);
        }
        // The first row is the certificate of the request itself: its name gets the "CO-" prefix
        // and it carries YSaNroIma 1234. The two invoices and the transport bill follow, and the
        // new-image and response columns are still empty.
        QCOMPARE(rows,
                 (QStringList{"CERTIFICADO DE ORIGEN|CO-numerada|1234||", "FACTURA|F-001|55||",
                              "FACTURA|F-002|300000000056||", "CONOCIMIENTO|CRT-9|77||"}));
    }

    void imagenNueva_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("columna");
        QTest::addColumn<QString>("error");
        const QString e = testenv::currentEngine();
        // Surrounding spaces and leading zeros are dropped, so "  0045 " is shown as 45.
        QTest::newRow("leading zeros") << e << "  0045 "
                                       << "45"
                                       << "";
        QTest::newRow("letters") << e << "45A"
                                 << ""
                                 << "Numero de imagen incorrecto";
        QTest::newRow("empty") << e << "   "
                               << ""
                               << "Es necesario ingresar el numero de imagen";
        QTest::newRow("zero") << e << "0"
                              << ""
                              << "Numero de imagen incorrecto";
        QTest::newRow("sign") << e << "+5"
                              << ""
                              << "Numero de imagen incorrecto";
        QTest::newRow("hexadecimal") << e << "$1F"
                                     << ""
                                     << "Numero de imagen incorrecto";
        QTest::newRow("twelve digits") << e << "123456789012"
                                       << "123456789012"
                                       << "";
        // Twelve digits are accepted as they stand. Twenty nines exceed the 64-bit maximum of
        // about 9.22e18, so they are refused like letters, signs or a "$" prefix.
        QTest::newRow("beyond 64 bits") << e << "99999999999999999999"
                                        << ""
                                        << "Numero de imagen incorrecto";
    }
    void imagenNueva() {
        QFETCH(QString, engine);
        QFETCH(QString, texto);
        QFETCH(QString, columna);
        QFETCH(QString, error);
        Entorno env(engine);
        QVERIFY(env.ok());
        preparo_solicitud(env);
        RecordingDialogs dialogs;
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        QAction* accion = w.findChild<QAction*>("Imagennueva1");
        QCOMPARE(accion->text(), QString("Imagen nueva"));
        // No row is current, so the action opens no dialog, and no tecleo handler was queued for
        // one.
        accion->trigger(); // nothing selected: no dialog
        QTreeWidgetItem* row = w.lista()->topLevelItem(1);
        w.lista()->setCurrentItem(row);
        tecleo(texto);
        accion->trigger();
        QCOMPARE(row->text(3), columna);
        // An accepted number fills the Imagen Nueva column and ticks the row. A refused one leaves
        // the column empty, the row unticked, and exactly one error box.
        QCOMPARE(row->checkState(0), columna.isEmpty() ? Qt::Unchecked : Qt::Checked);
        QCOMPARE(dialogs.errors, error.isEmpty() ? QStringList() : QStringList{error});
    }

    void enviar_data() { testenv::addEngineColumn(); }
    void enviar() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = preparo_solicitud(env);
        // Takes a snapshot of the stored invoice image numbers, so the end of the test can prove
        // that sending never writes them.
        const QStringList antes = env.columna("select YSaFacIma from AMP00003 order by orden");
        RecordingDialogs dialogs;
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        QPushButton* enviar = w.findChild<QPushButton*>("btnEnviar");

        // Nothing ticked.
        QTest::mouseClick(enviar, Qt::LeftButton);
        // With nothing ticked, one box explains it, nothing is posted and the button stays usable.
        QCOMPARE(dialogs.errors, QStringList{"No selecciono ninguno"});
        QVERIFY(enviar->isEnabled());
        QCOMPARE(env.relay.requests().size(), 0);

        // Renders a row as icon|response text, for example "0|D | H" for an accepted answer.
        auto fila = [&](int i) {
            const QTreeWidgetItem* r = w.lista()->topLevelItem(i);
            return QString::number(TformModImgAmparo::icono(r)) + "|" + r->text(4);
        };
        const QString omitida = "No se enviaron las filas sin imagen nueva: CERTIFICADO DE "
                                "ORIGEN CO-numerada";

        // Only a row without a new number ticked: nothing is sent, the row and a box say why.
        w.lista()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        dialogs.errors.clear();
        QTest::mouseClick(enviar, Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList{omitida});
        QVERIFY(enviar->isEnabled());
        QCOMPARE(env.relay.requests().size(), 0);
        QCOMPARE(fila(0), QString("1|No enviado: falta la imagen nueva"));

        Elemento ok = aceptado();
        ok.descripcion = "D";
        ok.ayuda = "H";
        // The answers are used in post order: rows 1, 2 and 3 get an acceptance with description D
        // and help H, an error 77 with its help, and an empty DAERespuesta with no answers.
        env.relay.queue({{200, respuesta({ok})},
                         {200, respuesta({error("77", "Imagen inexistente", "Revise")})},
                         {200, "<DAERespuesta/>"}});
        // Giving each row a new number also ticks it. Row 0 is still ticked without one, so the
        // same omission box appears alongside the three sends.
        for (const auto& [i, numero] : {std::pair{1, "900"}, {2, "300000000902"}, {3, "901"}}) {
            w.lista()->setCurrentItem(w.lista()->topLevelItem(i));
            tecleo(numero);
            w.findChild<QAction*>("Imagennueva1")->trigger();
        }
        dialogs.errors.clear();
        QTest::mouseClick(enviar, Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList{omitida});
        QVERIFY(enviar->isEnabled());

        QCOMPARE(fila(0), QString("1|No enviado: falta la imagen nueva"));
        // An accepted row shows "descripcion | ayuda" with icon 0. A refused row shows "text |
        // help" with icon 2. An answer without answers gets icon 2 and its own message.
        QCOMPARE(fila(1), QString("0|D | H"));
        QCOMPARE(fila(2), QString("2|Imagen inexistente | Revise"));
        QCOMPARE(fila(3), QString("2|La respuesta no contiene Respuestas"));

        // Three signed image-change documents that verify, with the old and new numbers.
        const QList<LoopbackHttpServer::Request> posted = env.relay.requests();
        // Only three posts go out, because row 0 is never sent.
        QCOMPARE(posted.size(), 3);
        for (const LoopbackHttpServer::Request& r : posted) {
            const QByteArray doc = documentoPublicado(r);
            const Verificacion v = verifico(doc);
            QVERIFY2(v.codigo == 0, qPrintable(v.salida));
        }
        QVERIFY(documentoPublicado(posted[0]).contains("900"));
        // The post for the twelve-digit invoice carries both its old and its new number in full.
        QVERIFY(
            documentoPublicado(posted[1]).contains("<NumeroImagen>300000000056</NumeroImagen>"));
        QVERIFY(documentoPublicado(posted[1]).contains(
            "<NumeroImagenNueva>300000000902</NumeroImagenNueva>"));
        QVERIFY(documentoPublicado(posted[2]).contains("901"));

        // The stored request is left as it was.
        QCOMPARE(env.columna("select YSaFacIma from AMP00003 order by orden"), antes);
        QCOMPARE(env.valor(QString("select estado from AMP00001 where codigo=%1").arg(code)),
                 QString("3"));
    }

    // Rows the authority answered (accepted or refused) are unticked: pressing "Enviar" again
    // posts only rows ticked since, never an answered change a second time.
    void segundoEnvio_data() { testenv::addEngineColumn(); }
    void segundoEnvio() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        preparo_solicitud(env);
        RecordingDialogs dialogs;
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        auto imagen = [&](int i, const QString& numero) {
            w.lista()->setCurrentItem(w.lista()->topLevelItem(i));
            tecleo(numero);
            w.findChild<QAction*>("Imagennueva1")->trigger();
        };
        auto marcadas = [&] {
            QList<int> out;
            for (int i = 0; i < w.lista()->topLevelItemCount(); ++i)
                if (w.lista()->topLevelItem(i)->checkState(0) == Qt::Checked)
                    out << i;
            return out;
        };
        // Three answers are queued, but the first press posts only rows 1 and 2. The third answer
        // is left for the row ticked later.
        env.relay.queue({{200, respuesta({aceptado()})},
                         {200, respuesta({error("77", "Imagen inexistente", "Revise")})},
                         {200, respuesta({aceptado()})}});
        imagen(1, "900");
        imagen(2, "902");
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(env.relay.requests().size(), 2);
        // Both answered rows are unticked, whether they were accepted (icon 0) or refused (icon
        // 2).
        QCOMPARE(marcadas(), QList<int>());
        QVERIFY(w.botonEnviar()->isEnabled());
        QCOMPARE(TformModImgAmparo::icono(w.lista()->topLevelItem(1)), 0);
        QCOMPARE(TformModImgAmparo::icono(w.lista()->topLevelItem(2)), 2);

        // A second press right away has nothing left to post.
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList{"No selecciono ninguno"});
        // The second press finds no ticked row, so the post count stays at 2.
        QCOMPARE(env.relay.requests().size(), 2);

        // A row ticked since is the only one posted.
        dialogs.errors.clear();
        imagen(3, "901");
        QCOMPARE(marcadas(), QList<int>{3});
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        const QList<LoopbackHttpServer::Request> posted = env.relay.requests();
        QCOMPARE(posted.size(), 3);
        QVERIFY(
            documentoPublicado(posted[2]).contains("<NumeroImagenNueva>901</NumeroImagenNueva>"));
        QCOMPARE(marcadas(), QList<int>());
        QCOMPARE(TformModImgAmparo::icono(w.lista()->topLevelItem(1)), 0);
    }

    void relayCaido_data() { testenv::addEngineColumn(); }
    void relayCaido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        preparo_solicitud(env);
        RecordingDialogs dialogs;
        // A server is started only to get a free host:port for the relay setting, then destroyed,
        // so the send has nothing to connect to.
        auto caido = std::make_unique<LoopbackHttpServer>();
        Registro::writeProgramString("HOST_RELAY", caido->hostPort());
        caido.reset();
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        for (int i : {0, 1}) {
            w.lista()->setCurrentItem(w.lista()->topLevelItem(i));
            tecleo("45");
            w.findChild<QAction*>("Imagennueva1")->trigger();
        }
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        // One box reports the failed send and the button is then disabled. Row 0 keeps icon 1 and
        // row 1 gets no response text.
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(dialogs.errors[0].startsWith("No se pudo enviar el cambio de imagen"));
        QVERIFY(!w.botonEnviar()->isEnabled());
        QCOMPARE(TformModImgAmparo::icono(w.lista()->topLevelItem(0)), 1);
        QCOMPARE(w.lista()->topLevelItem(1)->text(4), QString());
    }
    void otraEstacionPrimero_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("retenida"); // another station's send holds it, else its
                                            // cancellation is stored since this window loaded it
        const QString e = testenv::currentEngine();
        QTest::newRow("held by another station's send") << e << true;
        QTest::newRow("released by another station since loaded") << e << false;
    }
    // Another station acts on the request after this window loaded it: nothing is posted for
    // what the window loaded, the user is told why, and "Enviar" stays usable; once the other
    // station's send gave it back, the change goes out.
    void otraEstacionPrimero() {
        QFETCH(QString, engine);
        QFETCH(bool, retenida);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = preparo_solicitud(env);
        RecordingDialogs dialogs;
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        pidoImagen(w, 0, "45");
        OtraEstacion b;
        QVERIFY(b.ok());
        int anterior = 0;
        int reclamo = 0;
        if (retenida) {
            // When held, station b claims the request, and reclamo_solicitud returns a positive
            // claim while storing the previous value in anterior. Otherwise, b loads the request,
            // sets YSaTipReg to "B", saves it and sends it through TEnvioWS with an accepted
            // answer, so the stored request changes after this window loaded it.
            reclamo = b.amparo->reclamo_solicitud(code, std::nullopt, &anterior);
            QVERIFY(reclamo > 0);
        } else {
            QVERIFY(b.amparo->Cargo(code));
            b.amparo->YSaTipReg = QStringLiteral("B");
            b.amparo->Salvo();
            env.relay.answer(200, respuesta({aceptado({{"OTRA", "1"}})}));
            QVERIFY(preparo_certificado(b.objetos()));
            TEnvioWS baja(b.objetos());
            baja.comienzo();
            QVERIFY(!baja.envio(code).fallo);
        }
        // The post count before the press must not grow. The row also stays ticked, so the user
        // can press again.
        const qsizetype antes = env.relay.requests().size();
        env.relay.answer(200, respuesta({aceptado()}));
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY2(dialogs.errors.first().contains(
                     retenida ? "se está enviando a la DNA desde la estación operador@estacion-b"
                              : "cambió en otra estación"),
                 qPrintable(dialogs.errors.first()));
        QCOMPARE(env.relay.requests().size(), antes);
        QVERIFY(w.botonEnviar()->isEnabled());
        QCOMPARE(w.lista()->topLevelItem(0)->checkState(0), Qt::Checked);
        if (!retenida)
            return;
        // Station b returns the claim together with the previous value. The next press then posts
        // exactly once, and row 0 is accepted with icon 0.
        b.amparo->devuelvo_reclamo_y_numero(code, reclamo, anterior);
        dialogs.errors.clear();
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(env.relay.requests().size(), antes + 1);
        QCOMPARE(TformModImgAmparo::icono(w.lista()->topLevelItem(0)), 0);
    }

    void reclamoDelCambio_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("estado"); // the relay's HTTP status
        const QString e = testenv::currentEngine();
        QTest::newRow("answered") << e << 200;
        QTest::newRow("500 after the post") << e << 500;
    }
    // An image change holds its request by a claim while it is posted: answered, the claim
    // ends and the request keeps the change's message number; left without an answer, the
    // request stays held by this station.
    void reclamoDelCambio() {
        QFETCH(QString, engine);
        QFETCH(int, estado);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = preparo_solicitud(env);
        RecordingDialogs dialogs;
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        pidoImagen(w, 0, "45");
        // A 200 status gets an acceptance, and a 500 status gets the body "fallo", which holds no
        // answer to read.
        env.relay.answer(estado, estado == 200 ? respuesta({aceptado()}) : QByteArray("fallo"));
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(env.relay.requests().size(), 1);
        // The 200 case expects enviando_por to read as "<NULL>". The 500 case expects it to hold
        // this station's mark, meaning the claim was left in place.
        const QString ahora =
            env.valor(QString("select enviando_por from AMP00001 where codigo=%1").arg(code));
        QCOMPARE(ahora, estado == 200 ? QString("<NULL>") : env.amparo->estacion().marca());
        // In both cases the request keeps a positive message number from the change.
        QVERIFY(
            env.valor(QString("select mensaje from AMP00001 where codigo=%1").arg(code)).toInt() >
            0);
        // Only the unanswered post shows a box, and that box mentions that the request is
        // "retenida".
        if (estado != 200)
            QVERIFY2(dialogs.errors.value(0).contains("retenida"),
                     qPrintable(dialogs.errors.value(0)));
    }
};

QTEST_MAIN(TestVentanaImagenes)
#include "tst_VentanaImagenes.moc"
