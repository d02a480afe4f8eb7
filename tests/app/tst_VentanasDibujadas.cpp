// The list windows as the user sees them, drawn: a selected row reads clearly against its
// background, the usual names and numbers fit their columns, a cut cell shows its whole text in
// a tool tip and a row picture says what it means. With AMPARO_CAPTURAS naming a folder, the
// windows (the send window after a send) are also saved there as pictures.
#include "ConsignatariosFixture.h"
#include "EditorConsignatario.h"
#include "EnvioFixture.h"
#include "ListViewEx.h"
#include "RecordingDialogs.h"
#include "RelojDePrueba.h"
#include "SelectorAmparo.h"
#include "SelectorConsignatario.h"
#include "VentanaConfiguracion.h"
#include "VentanaEnvio.h"
#include "VentanaErrores.h"
#include "VentanaImagenes.h"
#include "VentanaListado.h"
#include "VentanaPrincipal.h"
#include "WidgetText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include <cmath>

using namespace envio;

namespace {

const QString kLargo = QStringLiteral("AGROINSUMOS DEL LITORAL SA");
// As long as the request name may be.
const QString kMaximo = QStringLiteral("COOPERATIVA AGRARIA DE PRODUCTORES DEL NORTE SOC 1");

// Relative luminance and contrast ratio as accessibility guidelines define them.
double luminancia(const QColor& c) {
    auto canal = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * canal(c.red()) + 0.7152 * canal(c.green()) + 0.0722 * canal(c.blue());
}
double contraste(const QColor& a, const QColor& b) {
    const double la = luminancia(a), lb = luminancia(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// What one cell looks like: the colour most of it has, and of its other pixels the one that
// stands out most from it (the text, where the cell has text).
struct Lectura {
    QColor fondo;
    QColor texto;
    double razon = 1;
};

Lectura leo_celda(QTreeWidget* lista, QTreeWidgetItem* row, int column) {
    const QModelIndex index = lista->model()->index(lista->indexOfTopLevelItem(row), column);
    lista->scrollTo(index);
    const QPixmap foto = lista->viewport()->grab();
    const QImage img = foto.toImage();
    const qreal dpr = foto.devicePixelRatio();
    // Inside the grid lines, and the part that the list shows.
    const QRect celda = lista->visualRect(index).adjusted(1, 1, -2, -2) & lista->viewport()->rect();
    const QRect r(QPoint(int(celda.left() * dpr), int(celda.top() * dpr)),
                  QPoint(int(celda.right() * dpr), int(celda.bottom() * dpr)));
    QHash<QRgb, int> cuenta;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++cuenta[img.pixel(x, y)];
    Lectura l;
    int mas = 0;
    for (auto it = cuenta.constBegin(); it != cuenta.constEnd(); ++it)
        if (it.value() > mas) {
            mas = it.value();
            l.fondo = QColor(it.key());
        }
    for (auto it = cuenta.constBegin(); it != cuenta.constEnd(); ++it) {
        const double c = contraste(QColor(it.key()), l.fondo);
        if (c > l.razon) {
            l.razon = c;
            l.texto = QColor(it.key());
        }
    }
    return l;
}

// Shows a window as the user gets it and waits until it is drawn and active.
void muestro(QWidget* w) {
    QCursor::setPos(0, 0); // no button under the pointer
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// Selects a row and checks that its text reads clearly on the platform's own selection.
void compruebo_seleccion(QTreeWidget* lista, QTreeWidgetItem* row, int column) {
    lista->setFocus();
    lista->setCurrentItem(row);
    QVERIFY(row->isSelected());
    QVERIFY(!row->text(column).isEmpty());
    lista->viewport()->repaint();
    const Lectura l = leo_celda(lista, row, column);
    const QColor seleccion = lista->palette().color(
        lista->isActiveWindow() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QString que = QStringLiteral("%1: text %2 on %3, contrast %4")
                            .arg(lista->window()->windowTitle(), l.texto.name(), l.fondo.name())
                            .arg(l.razon, 0, 'f', 2);
    QVERIFY2(contraste(l.fondo, seleccion) < 1.1,
             qPrintable(que + ", selection " + seleccion.name()));
    QVERIFY2(l.razon >= 3.0, qPrintable(que));
}

// Every cell of a list shows its whole text, but for the cells of the given text.
void compruebo_anchos(QTreeWidget* lista, const QString& salvo = QString()) {
    for (int r = 0; r < lista->topLevelItemCount(); ++r)
        for (int c = 0; c < lista->columnCount(); ++c) {
            const QModelIndex i = lista->model()->index(r, c);
            if (!salvo.isEmpty() && i.data().toString() == salvo)
                continue;
            QVERIFY2(!isCellTextCut(lista, i),
                     qPrintable(lista->window()->windowTitle() + ": " + i.data().toString() +
                                " cut in column " + QString::number(c)));
        }
}

// The tool tips that the pointer meets while it crosses a cell from left to right.
QSet<QString> ayudas(QTreeWidget* lista, QTreeWidgetItem* row, int column) {
    const QRect celda =
        lista->visualRect(lista->model()->index(lista->indexOfTopLevelItem(row), column));
    QSet<QString> vistas;
    for (int x = celda.left() + 1; x < celda.right(); x += 2) {
        const QPoint p(x, celda.center().y());
        QHelpEvent e(QEvent::ToolTip, p, lista->viewport()->mapToGlobal(p));
        QApplication::sendEvent(lista->viewport(), &e);
        if (e.isAccepted()) // the list showed a tool tip for this point
            vistas.insert(QToolTip::text());
        QToolTip::hideText();
    }
    return vistas;
}

// Saves a picture of a window when the run asks for pictures.
// A row of the send window whose "Respuesta" says why its request is held: readable when
// selected, whole in its tool tip when the cell cuts it, and then selected.
void compruebo_respuesta_larga(TListViewEx* lista, QTreeWidgetItem* row) {
    const QString texto = row->text(5);
    compruebo_seleccion(lista, row, 5);
    if (isCellTextCut(lista, lista->model()->index(lista->indexOfTopLevelItem(row), 5)))
        QVERIFY(ayudas(lista, row, 5).contains(texto));
    compruebo_anchos(lista, texto);
    lista->setCurrentItem(row);
}

void guardo(QWidget* w, const QString& nombre) {
    const QString carpeta = qEnvironmentVariable("AMPARO_CAPTURAS");
    if (carpeta.isEmpty())
        return;
    QDir().mkpath(carpeta);
    QVERIFY(w->grab().save(carpeta + QLatin1Char('/') + nombre, "PNG"));
}

// Requests as an office has them, with certificate numbers of their usual form.
int solicitud(Entorno& env, const QString& nombre, const QString& certificado, int estado,
              int nroId) {
    TSolAmparo a(env.db.get(), env.db.get());
    a.nombre = nombre;
    a.YSaCerOri = certificado;
    a.YSaFecEmi = QDate(2024, 3, 15);
    a.YSaFecIngre = QDate(2024, 3, 20);
    a.YSaNomEnEm = QStringLiteral("CAMARA DE INDUSTRIAS DEL URUGUAY");
    a.YSaDirEnEm = QStringLiteral("AV. LIBERTADOR 1580");
    a.YSaCiuEnEm = QStringLiteral("MONTEVIDEO");
    a.YSaNumCons = QStringLiteral("215556660014");
    a.YSaPaiEnEm = 76;
    a.estado = estado;
    a.YSaNroId = nroId;
    a.YSaNroIma = 1234;
    TAmparoItem* it = a.AmparoItems.Add();
    it->YSAITEM = 1;
    it->YSADenCom = QStringLiteral("FERTILIZANTE NPK 15-15-15");
    it->YSaCntUni = 10;
    it->YSaFobDol = 100.5;
    it->YSaNCM = QStringLiteral("31052000");
    it->YSaAnoMovSt = 2024;
    it->YSaNroMovSt = 1001;
    it->YSaDepoMovSt = QStringLiteral("1");
    a.Salvo();
    return a.codigo;
}

QTreeWidgetItem* fila(QTreeWidget* lista, const QString& nombre) {
    return testenv::rowWithCaption(*lista, nombre);
}

} // namespace

class TestVentanasDibujadas : public QObject {
    Q_OBJECT

private slots:
    void selector_data() { testenv::addEngineColumn(); }
    void selector() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        solicitud(env, kLargo, "UY-2024-004512", 9, 0);
        solicitud(env, "IMPORTADORA DEL SUR SA", "UY-2024-004377", 3, 15873);
        solicitud(env, kMaximo, "UY-2024-004601", 4, 0);
        Tabrir_amparo w;
        w.cargo_form(0);
        muestro(&w);
        TListViewEx* lista = w.lista();
        QCOMPARE(lista->topLevelItemCount(), 3);

        compruebo_seleccion(lista, fila(lista, kLargo), 1);
        compruebo_seleccion(lista, fila(lista, kLargo), 0);
        compruebo_anchos(lista, kMaximo);
        QVERIFY(lista->columnWidth(0) >= lista->fontMetrics().horizontalAdvance(kLargo));

        // The longest name is cut and shows whole in its tool tip; the pictures explain
        // themselves.
        QVERIFY(isCellTextCut(
            lista, lista->model()->index(lista->indexOfTopLevelItem(fila(lista, kMaximo)), 0)));
        QCOMPARE(ayudas(lista, fila(lista, kMaximo), 0), (QSet<QString>{"Con errores", kMaximo}));
        QCOMPARE(ayudas(lista, fila(lista, kLargo), 0), QSet<QString>{"Para enviar"});
        QCOMPARE(ayudas(lista, fila(lista, "IMPORTADORA DEL SUR SA"), 0),
                 QSet<QString>{"Numerada"});
        QCOMPARE(ayudas(lista, fila(lista, kLargo), 1), QSet<QString>());
        guardo(&w, QStringLiteral("selector-de-solicitudes.png"));
    }

    // The send window with a request that another station's send holds: its row says from
    // where and since when, readable when selected, whole or in a tool tip.
    void envioRetenido_data() { testenv::addEngineColumn(); }
    void envioRetenido() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int retenida = solicitud(env, kLargo, "UY-2024-004512", 9, 0);
        solicitud(env, "LOGISTICA ATLANTICA SRL", "UY-2024-004388", 9, 0);
        OtraEstacion otra;
        QVERIFY(otra.ok());
        int anterior = 0;
        QVERIFY(otra.amparo->reclamo_solicitud(retenida, std::nullopt, &anterior) > 0);
        TfrmEnvioWS w(env.objetos());
        w.cargo_form();
        muestro(&w);
        TListViewEx* lista = w.lista();
        QTreeWidgetItem* row = fila(lista, kLargo);
        const QString texto = row->text(5);
        QVERIFY2(
            texto.startsWith(QString("Enviándose desde %1 desde el ").arg(OtraEstacion::kNombre)),
            qPrintable(texto));
        compruebo_respuesta_larga(lista, row);
        guardo(&w, QStringLiteral("ventana-de-envio-con-un-envio-retenido.png"));
    }

    // The send window opened again after this station's send of a request got no answer (the
    // relay failed after the post): its row says so, readable when selected, whole in its tip.
    void envioSinRespuesta_data() { testenv::addEngineColumn(); }
    void envioSinRespuesta() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int retenida = solicitud(env, kLargo, "UY-2024-004512", 9, 0);
        solicitud(env, "LOGISTICA ATLANTICA SRL", "UY-2024-004388", 9, 0);
        env.relay.answer(500, "fallo interno del relay");
        {
            TEnvioWS envio(env.objetos());
            QVERIFY(preparo_certificado(env.objetos()));
            envio.comienzo();
            QVERIFY(envio.envio(retenida).fallo);
        }
        TfrmEnvioWS w(env.objetos());
        w.cargo_form();
        muestro(&w);
        TListViewEx* lista = w.lista();
        QTreeWidgetItem* row = fila(lista, kLargo);
        const QString texto = row->text(5);
        QVERIFY2(texto.startsWith("Enviada desde esta estación el ") &&
                     texto.contains("puede haberla numerado"),
                 qPrintable(texto));
        compruebo_respuesta_larga(lista, row);
        guardo(&w, QStringLiteral("ventana-de-envio-sin-respuesta.png"));
    }

    // The send window after a send, and the errors window of the request that got errors.
    void envio_data() { testenv::addEngineColumn(); }
    void envio() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        solicitud(env, kLargo, "UY-2024-004512", 9, 0);
        const int conErrores = solicitud(env, "IMPORTADORA DEL SUR SA", "UY-2024-004377", 9, 0);
        solicitud(env, "LOGISTICA ATLANTICA SRL", "UY-2024-004388", 9, 0);
        TfrmEnvioWS w(env.objetos());
        w.cargo_form();
        muestro(&w);
        TListViewEx* lista = w.lista();
        QCOMPARE(lista->topLevelItemCount(), 3);

        QHash<QString, QByteArray> respuestas{
            {kLargo, respuesta({aceptado({{"NRO_SA", "15874"}})})},
            {"IMPORTADORA DEL SUR SA",
             respuesta({error("1234", "El certificado de origen no corresponde al exportador",
                              "Verifique el RUT del exportador en el certificado")})},
            {"LOGISTICA ATLANTICA SRL", respuesta({aceptado({{"NRO_SA", "15875"}})})}};
        QList<QPair<int, QByteArray>> cola;
        for (int i = 0; i < lista->topLevelItemCount(); ++i)
            cola << qMakePair(200, respuestas.value(lista->topLevelItem(i)->text(0)));
        env.relay.queue(cola);
        w.Marcartodos1Click();
        QTest::mouseClick(w.botonEnviar(), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(fila(lista, kLargo)->text(5), QString("Operación exitosa"));
        QCOMPARE(fila(lista, "IMPORTADORA DEL SUR SA")->text(5), QString("Con Errores"));

        compruebo_seleccion(lista, fila(lista, "LOGISTICA ATLANTICA SRL"), 1);
        compruebo_seleccion(lista, fila(lista, "LOGISTICA ATLANTICA SRL"), 5);
        compruebo_anchos(lista);
        QCOMPARE(ayudas(lista, fila(lista, kLargo), 0), QSet<QString>{"Para enviar"});
        lista->setCurrentItem(fila(lista, kLargo));
        guardo(&w, QStringLiteral("ventana-de-envio-tras-un-envio.png"));

        TfrmErroresAmparo errores;
        errores.cargo_form(conErrores);
        muestro(&errores);
        QCOMPARE(errores.lista()->topLevelItemCount(), 1);
        compruebo_seleccion(errores.lista(), errores.lista()->topLevelItem(0), 1);
        compruebo_anchos(errores.lista());
        guardo(&errores, QStringLiteral("ventana-de-errores.png"));
    }

    void imagenes_data() { testenv::addEngineColumn(); }
    void imagenes() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        const int code = solicitud(env, kLargo, "UY-2024-004512", 3, 15874);
        TSolAmparo& a = *env.amparo;
        QVERIFY(a.Cargo(code));
        TAmparoFactura* f = a.Facturas.Add();
        f->YSaFacNro = "A-0012345";
        f->YSaFacFec = QDate(2024, 3, 1);
        f->YSaFacIma = 55;
        TAmparoConocimiento* c = a.Conocimientos.Add();
        c->YSaCoNroMic = "24UY0871";
        c->YSaCoIma = 77;
        c->YSACoFechArr = QDate(2024, 3, 10);
        a.Salvo();
        QVERIFY(a.Cargo(code));
        TformModImgAmparo w(env.objetos());
        w.cargo_form();
        muestro(&w);
        QTreeWidget* lista = w.lista();
        QCOMPARE(lista->topLevelItemCount(), 3);
        lista->topLevelItem(1)->setText(3, QStringLiteral("1056"));

        compruebo_seleccion(lista, lista->topLevelItem(1), 1);
        compruebo_seleccion(lista, lista->topLevelItem(2), 0);
        compruebo_anchos(lista);
        QCOMPARE(ayudas(lista, lista->topLevelItem(0), 0), QSet<QString>{"Sin enviar"});
        guardo(&w, QStringLiteral("ventana-de-imagenes.png"));
    }

    // The main window as it opens, for the pictures of the documentation.
    void principal() {
        TForm1 w;
        muestro(&w);
        guardo(&w, QStringLiteral("ventana-principal.png"));
    }

    // The consignee editor and chooser and the configuration window: the longest texts of
    // their usual values show whole.
    void consignatariosYConfiguracion_data() { testenv::addEngineColumn(); }
    void consignatariosYConfiguracion() {
        QFETCH(QString, engine);
        consignatarios::Entorno env(engine);
        REQUIRE_READY(env);
        const auto entero = [](const QWidget* campo, const QString& texto) {
            // The frame and, for a list, its arrow take about the height of the field.
            return campo->fontMetrics().horizontalAdvance(texto) < campo->width() - campo->height();
        };
        QVERIFY(_consignatario->cargo("IMPORTADORA DEL SUR SA"));
        {
            TfrmAltasConsign w;
            w.cargo_form();
            muestro(&w);
            for (const char* n : {"edtNombre", "edtrazon", "edtmail"}) {
                const auto* e = w.findChild<QLineEdit*>(n);
                QVERIFY2(entero(e, e->text()), n);
            }
            QVERIFY(entero(w.findChild<QLineEdit*>("edtNombre"), kMaximo.left(30)));
            guardo(&w, QStringLiteral("editor-de-consignatarios.png"));
        }
        {
            TfrmElegirConsign w;
            w.setWindowTitle(QStringLiteral("Modificacion de Consignatario"));
            muestro(&w);
            QVERIFY(consignatarios::elijo(w.cmbConsignatarios(), kLargo));
            QVERIFY(entero(w.cmbConsignatarios(), kLargo));
            guardo(&w, QStringLiteral("selector-de-consignatarios.png"));
        }
        {
            TfrmConfigAmparo w;
            w.cargo_form();
            w.certificados()->addItem(kMaximo);
            w.certificados()->setCurrentIndex(0);
            muestro(&w);
            QVERIFY(entero(w.certificados(), kMaximo));
            guardo(&w, QStringLiteral("ventana-de-configuracion.png"));
        }
    }

    // No window layout draws list rows itself: that breaks the platform's selection colours.
    void sinEstilosDeFilas() {
        QDirIterator it(QStringLiteral(AMPARO_SOURCE_DIR "/forms"), {"*.ui"});
        int vistos = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++vistos;
            QVERIFY2(!testenv::fileBytes(path).contains("::item"), qPrintable(path));
        }
        QVERIFY(vistos > 0);
    }

    // The listing as it opens ("Agrupado por Amparo" ticked, the last 60 days) after "Buscar";
    // then per movement: a selected row reads clearly, every cell fits but the longest name,
    // which grows with the window.
    void listado_data() { testenv::addEngineColumn(); }
    void listado() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        solicitud(env, kLargo, "UY-2024-004512", 3, 15873);
        solicitud(env, "IMPORTADORA DEL SUR SA", "UY-2024-004377", 3, 99999999);
        solicitud(env, kMaximo, "UY-2024-004601", 3, 4);
        // Some weeks after the goods came in (20/03/2024).
        RelojDePrueba reloj(QDateTime(QDate(2024, 4, 10), QTime(10, 0)));
        Tlistado_amparos w;
        muestro(&w);
        QVERIFY(w.findChild<QCheckBox*>("agrupado")->isChecked());
        QTest::mouseClick(w.findChild<QPushButton*>("btnBuscar"), Qt::LeftButton);
        TListViewEx* lista = w.lista();
        QCOMPARE(lista->topLevelItemCount(), 3);
        guardo(&w, QStringLiteral("listado.png"));

        w.findChild<QCheckBox*>("agrupado")->setChecked(false);
        QTest::mouseClick(w.findChild<QPushButton*>("btnBuscar"), Qt::LeftButton);
        QCOMPARE(lista->topLevelItemCount(), 3);
        compruebo_seleccion(lista, fila(lista, kLargo), 0);
        compruebo_seleccion(lista, fila(lista, kLargo), 3);
        compruebo_anchos(lista, kMaximo);
        QVERIFY(lista->columnWidth(0) >= lista->fontMetrics().horizontalAdvance(kLargo));
    }

    // Numbers that another system stored, as the listing shows them: each reads clearly when
    // its row is selected, and a cell too narrow for one shows it whole in its tool tip.
    void listadoConNumerosGuardados_data() { testenv::addEngineColumn(); }
    void listadoConNumerosGuardados() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        // Movement and year as stored, and the texts the list shows for them.
        QList<QStringList> guardados{{"9223372036854775807", "-5"}, {"1001", "2024"}};
        QList<QStringList> vistos{{"9223372036854775807", "-5"}, {"1001", "2024"}};
        if (engine == "sqlite") {
            guardados << QStringList{"1e300", "12.5"} << QStringList{"0.1+0.2", "'abc'"}
                      << QStringList{"'1'||char(0)||'2'", "x'3132'"} << QStringList{"1e-320", "''"};
            vistos << QStringList{"1e+300", "12.5"} << QStringList{"0.30000000000000004", "abc"}
                   << QStringList{"1<NUL>2", "X'3132'"} << QStringList{"1e-320", ""};
        }
        for (int i = 0; i < guardados.size(); ++i) {
            const int code = solicitud(env, QString("IMPORTADORA %1 SA").arg(i),
                                       QString("UY-2024-00450%1").arg(i), 3, 15873 + i);
            QCOMPARE(env.fixture.exec("AMPARO",
                                      QString("update AMP00002 set movimiento=%1, ano=%2 where "
                                              "codigo=%3")
                                          .arg(guardados[i][0], guardados[i][1])
                                          .arg(code)),
                     QString());
        }
        RelojDePrueba reloj(QDateTime(QDate(2024, 4, 10), QTime(10, 0)));
        Tlistado_amparos w;
        muestro(&w);
        w.findChild<QCheckBox*>("agrupado")->setChecked(false);
        QTest::mouseClick(w.findChild<QPushButton*>("btnBuscar"), Qt::LeftButton);
        TListViewEx* lista = w.lista();
        QCOMPARE(lista->topLevelItemCount(), guardados.size());
        for (int i = 0; i < guardados.size(); ++i) {
            QTreeWidgetItem* row = fila(lista, QString("IMPORTADORA %1 SA").arg(i));
            QVERIFY(row);
            for (int c : {4, 5}) {
                const QString texto = vistos[i][c - 4];
                QCOMPARE(row->text(c).trimmed(), texto);
                if (texto.isEmpty())
                    continue;
                compruebo_seleccion(lista, row, c);
                if (isCellTextCut(lista, lista->model()->index(lista->indexOfTopLevelItem(row), c)))
                    QVERIFY2(ayudas(lista, row, c).contains(row->text(c)), qPrintable(texto));
            }
        }
        lista->setCurrentItem(fila(lista, "IMPORTADORA 0 SA"));
        guardo(&w, QStringLiteral("listado-numeros-guardados.png"));
    }
};

QTEST_MAIN(TestVentanasDibujadas)
#include "tst_VentanasDibujadas.moc"
