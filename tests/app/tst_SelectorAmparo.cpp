// The request selector driven by its object names on both engines: the window as it opens, the
// lists of its modes, the search with its date checks, and what "Abrir", a double click,
// "Enviar" and "Cancelar" leave for the opener.
#include "DBobj.h"
#include "ListViewEx.h"
#include "Objetos.h"
#include "RecordingDialogs.h"
#include "SelectorAmparo.h"
#include "TestEnv.h"
#include "WidgetText.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// The request database of one engine with the shared request on it.
class Base {
public:
    // Each step stops at the first failure and leaves the later members null, so a test learns of
    // the failure through ok() rather than by crashing here.
    explicit Base(const QString& engine) : fixture(engine, TestDb::Schema) {
        if (!fixture.ok())
            return;
        db = testenv::openConnection(QStringLiteral("AMPARO"));
        if (!db)
            return;
        amparo = std::make_unique<TSolAmparo>(db.get(), db.get());
        // The global _Amparo points at the shared request for as long as this object lives.
        _Amparo = amparo.get();
    }
    // The destructor body runs before the members are destroyed, so _Amparo is cleared while
    // amparo still exists and no later test is left holding a pointer to a freed request.
    ~Base() { _Amparo = nullptr; }
    // This needs all three parts, because the constructor may have returned before opening the
    // connection or creating the request.
    bool ok() const { return fixture.ok() && db && amparo; }

    // Saves one request through its own TSolAmparo, apart from the shared one. The origin
    // certificate is derived from the name, so "beta" gets "CO-beta". Each code is recorded under
    // its name so tests can check which request a click returned. Saving a name twice replaces the
    // recorded code in the hash.
    int solicitud(const QString& nombre, QDate emision, QDate ingreso, int estado, int nroId,
                  const QString& tipReg = QString()) {
        TSolAmparo a(db.get(), db.get());
        a.nombre = nombre;
        a.YSaCerOri = QStringLiteral("CO-") + nombre;
        a.YSaFecEmi = emision;
        a.YSaFecIngre = ingreso;
        a.estado = estado;
        a.YSaNroId = nroId;
        a.YSaTipReg = tipReg;
        a.Salvo();
        // The code is read after Salvo, so the hash holds the code of the saved record.
        codigos.insert(nombre, a.codigo);
        return a.codigo;
    }

    // Requests that entered on different days of March 2024, in every state.
    void cinco() {
        // By entry day the order is alfa 1, beta 5, o'neil 7, gama 10, delta 15, so newest first
        // gives delta, gama, o'neil, beta, alfa. States 3 (beta, o'neil), 9 (gama) and 4 (delta)
        // are what "Numerado", "Para enviar" and "Con errores" pick out. The quote in "o'neil"
        // exercises the filter with a quote.
        solicitud("alfa", QDate(2023, 1, 10), QDate(2024, 3, 1), 0, 0);
        solicitud("beta", QDate(2023, 1, 11), QDate(2024, 3, 5), 3, 777);
        solicitud("gama", QDate(2023, 1, 12), QDate(2024, 3, 10), 9, 0, "A");
        solicitud("delta", QDate(2023, 1, 13), QDate(2024, 3, 15), 4, 0, "A");
        solicitud("o'neil", QDate(2023, 1, 14), QDate(2024, 3, 7), 3, 778);
    }

    // Members are built in declaration order and destroyed in reverse, so the database exists
    // before the connection opens, and the request is destroyed before the connection it uses.
    TestDb fixture;
    std::unique_ptr<DBConn> db;
    std::unique_ptr<TSolAmparo> amparo;
    QHash<QString, int> codigos;
};

// Returns columns 1 to 4 plus the state picture index of the row captioned with the name in column
// 0. A missing row gives an empty list, so a comparison fails and value(4) yields an empty string
// instead of crashing.
QStringList fila(const TListViewEx* l, const QString& nombre) {
    const QTreeWidgetItem* r = testenv::rowWithCaption(*l, nombre);
    if (!r)
        return {};
    return {r->text(1), r->text(2), r->text(3), r->text(4),
            QString::number(TListViewEx::stateIndex(r))};
}

using testenv::hijo;

} // namespace

class TestSelectorAmparo : public QObject {
    Q_OBJECT

private slots:
    void alAbrir_data() { testenv::addEngineColumn(); }
    void alAbrir() {
        QFETCH(QString, engine);
        Base base(engine);
        QVERIFY(base.ok());
        Tabrir_amparo w;
        w.cargo_form(0);
        QCOMPARE(w.objectName(), QString("abrir_amparo"));
        QCOMPARE(w.windowTitle(), QString("Seleccionar Solicitud de Amparo"));
        // No request is chosen before the user acts.
        QCOMPARE(w.cod_amparo, 0);

        QStringList etiquetas;
        for (const char* n : {"Label1", "Label2", "Label3", "Label4"}) {
            auto* l = hijo<QLabel>(w, n);
            QVERIFY(l);
            // Each label is paired with the field it focuses, for example "Desde:=fechaDesde".
            etiquetas << l->text() + "=" + l->buddy()->objectName();
        }
        QCOMPARE(etiquetas, (QStringList{"Desde:=fechaDesde", "Hasta:=fechaHasta",
                                         "Estado:=cmbEstado", "Filtro:=txtfiltro"}));

        // The default range is the week ending today: on 15/03/2024 the fields read 08/03/2024 and
        // 15/03/2024.
        const QDate hoy = QDate::currentDate();
        for (const auto& [n, fecha] :
             {std::pair{"fechaDesde", hoy.addDays(-7)}, std::pair{"fechaHasta", hoy}}) {
            auto* e = hijo<QLineEdit>(w, n);
            QVERIFY(e);
            QCOMPARE(e->text(), fecha.toString("dd/MM/yyyy"));
            // With this mask the blanks show as underscores, and the length of 10 fits dd/MM/yyyy
            // exactly.
            QCOMPARE(e->inputMask(), QString("99/99/9999;_"));
            QCOMPARE(e->maxLength(), 10);
        }
        auto* estado = hijo<QComboBox>(w, "cmbEstado");
        QVERIFY(estado && !estado->isEditable());
        // Each entry is shown as text=data, so the state index the search uses equals the combo's
        // data.
        QCOMPARE(testenv::comboEntries(*estado),
                 (QStringList{"Todos=0", "Numerado=1", "Para enviar=2", "Con errores=3"}));
        QCOMPARE(estado->currentText(), QString("Todos"));
        QVERIFY(hijo<QLineEdit>(w, "txtfiltro")->text().isEmpty());

        QStringList botones;
        for (const char* n : {"SpeedButton1", "enviar", "abrir", "BitBtn2"})
            botones << hijo<QPushButton>(w, n)->text();
        QCOMPARE(botones, (QStringList{"Buscar", "Enviar", "Abrir", "Cancelar"}));
        // Being the default button, "Abrir" is the one that Enter triggers.
        QVERIFY(hijo<QPushButton>(w, "abrir")->isDefault());

        TListViewEx* l = w.lista();
        QCOMPARE(l->objectName(), QString("lista"));
        QStringList cols;
        for (int i = 0; i < l->headerItem()->columnCount(); ++i)
            cols << l->headerItem()->text(i);
        QCOMPARE(cols, (QStringList{"Nombre", "Cert Origen", "Fecha", "Tipo", "Nro Amparo"}));
        // Only the types of the first three columns are checked.
        QCOMPARE(l->columnDataTypeNames().mid(0, 3),
                 (QStringList{"ctString", "ctNumber", "ctDate"}));
        QVERIFY(l->ColumnSorted());
        // The mask drops the vertical alignment flags so that only the horizontal one is compared.
        QCOMPARE(l->headerItem()->textAlignment(2) & Qt::AlignHorizontal_Mask,
                 int(Qt::AlignHCenter));
        QCOMPARE(l->headerItem()->textAlignment(4) & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
        QCOMPARE(l->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(l->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    // The opening list follows the mode, not the dates of the filter bar.
    void modos_data() {
        // The engine column is added by hand because these rows carry more columns than
        // addEngineColumn gives.
        QTest::addColumn<QString>("engine");
        const QString e = testenv::currentEngine();
        QTest::addColumn<int>("modo");
        QTest::addColumn<QStringList>("lista");
        QTest::addColumn<bool>("conEnviar");
        const QStringList todas{"alfa", "beta", "delta", "gama", "o'neil"};
        QTest::newRow("0 every request") << e << 0 << todas << false;
        QTest::newRow("1 every request, Enviar") << e << 1 << todas << true;
        // Mode 2 lists only the requests in state 3.
        QTest::newRow("2 numbered only") << e << 2 << QStringList{"beta", "o'neil"} << false;
    }
    void modos() {
        QFETCH(QString, engine);
        QFETCH(int, modo);
        QFETCH(QStringList, lista);
        QFETCH(bool, conEnviar);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        Tabrir_amparo w;
        w.cargo_form(modo);
        QCOMPARE(w.tpo, modo);
        // The names are sorted before comparing because this test checks which rows appear, not
        // their order.
        QStringList vistas = testenv::columnTexts(*w.lista());
        vistas.sort();
        QCOMPARE(vistas, lista);
        // isVisibleTo checks visibility within the window, so it works even though the window is
        // never shown.
        QCOMPARE(hijo<QPushButton>(w, "enviar")->isVisibleTo(&w), conEnviar);
        QCOMPARE(hijo<QPushButton>(w, "abrir")->isVisibleTo(&w), !conEnviar);
        // Issue date, no kind of message, the number right-aligned in 8, the state picture.
        QCOMPARE(fila(w.lista(), "beta"),
                 (QStringList{"CO-beta", "11/01/2023", "", "     777", "3"}));
        // Mode 2 hides alfa, gama and delta. Their state pictures show the mapping 0 to 0, 9 to 1
        // and 4 to 2, and beta's "     777" is 777 padded to 8 characters.
        if (modo != 2) {
            QCOMPARE(fila(w.lista(), "alfa"),
                     (QStringList{"CO-alfa", "10/01/2023", "", "       0", "0"}));
            QCOMPARE(fila(w.lista(), "gama").value(4), QString("1"));
            QCOMPARE(fila(w.lista(), "delta").value(4), QString("2"));
        }
        const QTreeWidgetItem* r = testenv::rowWithCaption(*w.lista(), "beta");
        // The row carries the request's code, which is what a choice returns.
        QCOMPARE(TListViewEx::itemData(r).toInt(), base.codigos.value("beta"));
        QCOMPARE(r->textAlignment(4) & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
        QCOMPARE(r->textAlignment(2) & Qt::AlignHorizontal_Mask, int(Qt::AlignHCenter));
    }

    void buscarRechazado_data() {
        QTest::addColumn<QString>("engine");
        const QString e = testenv::currentEngine();
        QTest::addColumn<QString>("desde");
        QTest::addColumn<QString>("hasta");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<QString>("foco");
        const QString desdeMal = "Fecha \"Desde\" invalida";
        const QString hastaMal = "Fecha \"Hasta\" invalida";
        QTest::newRow("Desde empty") << e << ""
                                     << "15/03/2024" << desdeMal << "fechaDesde";
        QTest::newRow("Desde partly filled") << e << "12/03/20"
                                             << "15/03/2024" << desdeMal << "fechaDesde";
        QTest::newRow("Desde not a day") << e << "31/02/2024"
                                         << "15/03/2024" << desdeMal << "fechaDesde";
        // When both dates are bad, only the "Desde" error is reported.
        QTest::newRow("both empty: Desde first") << e << ""
                                                 << "" << desdeMal << "fechaDesde";
        QTest::newRow("Hasta empty") << e << "01/03/2024"
                                     << "" << hastaMal << "fechaHasta";
        QTest::newRow("Hasta month 13") << e << "01/03/2024"
                                        << "01/13/2024" << hastaMal << "fechaHasta";
        // When the order is wrong, focus goes to "Hasta", not "Desde".
        QTest::newRow("Desde after Hasta") << e << "16/03/2024"
                                           << "15/03/2024"
                                           << "Fecha \"Desde\" mayor a fecha \"Hasta\""
                                           << "fechaHasta";
    }
    void buscarRechazado() {
        QFETCH(QString, engine);
        QFETCH(QString, desde);
        QFETCH(QString, hasta);
        QFETCH(QString, aviso);
        QFETCH(QString, foco);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        // Mode 2 leaves only beta and o'neil listed, so an unchanged list after the rejection
        // shows the search did not refill it.
        w.cargo_form(2);
        w.show();
        hijo<QLineEdit>(w, "fechaDesde")->setText(desde);
        hijo<QLineEdit>(w, "fechaHasta")->setText(hasta);
        // Focus starts elsewhere, so the focus check proves the rejection moved it.
        hijo<QLineEdit>(w, "txtfiltro")->setFocus();
        QTest::mouseClick(hijo<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        // Exactly one message is expected, naming the first failed check.
        QCOMPARE(dialogs.errors, QStringList{aviso});
        QVERIFY(w.focusWidget());
        QCOMPARE(w.focusWidget()->objectName(), foco);
        // The list is the one the mode filled.
        QStringList vistas = testenv::columnTexts(*w.lista());
        vistas.sort();
        QCOMPARE(vistas, (QStringList{"beta", "o'neil"}));
        QVERIFY(w.isVisible());
    }

    void buscar_data() {
        QTest::addColumn<QString>("engine");
        const QString e = testenv::currentEngine();
        QTest::addColumn<QString>("desde");
        QTest::addColumn<QString>("hasta");
        QTest::addColumn<int>("estado");
        QTest::addColumn<QString>("filtro");
        QTest::addColumn<QStringList>("lista");
        // The whole month also brings back alfa, gama and delta, which mode 2 hides, and orders
        // the rows newest entry first.
        QTest::newRow("whole month, newest first, unnumbered too")
            << e << "01/03/2024"
            << "31/03/2024" << 0 << "" << QStringList{"delta", "gama", "o'neil", "beta", "alfa"};
        QTest::newRow("one day") << e << "05/03/2024"
                                 << "05/03/2024" << 0 << "" << QStringList{"beta"};
        // Days 5 to 10 take in beta (5), o'neil (7) and gama (10).
        QTest::newRow("both ends included")
            << e << "05/03/2024"
            << "10/03/2024" << 0 << "" << QStringList{"gama", "o'neil", "beta"};
        // The range falls between gama (10) and delta (15).
        QTest::newRow("no request in range") << e << "11/03/2024"
                                             << "14/03/2024" << 0 << "" << QStringList{};
        QTest::newRow("Numerado") << e << "01/03/2024"
                                  << "31/03/2024" << 1 << "" << QStringList{"o'neil", "beta"};
        QTest::newRow("Para enviar") << e << "01/03/2024"
                                     << "31/03/2024" << 2 << "" << QStringList{"gama"};
        QTest::newRow("Con errores") << e << "01/03/2024"
                                     << "31/03/2024" << 3 << "" << QStringList{"delta"};
        // Trimmed to "ta", the filter matches beta and delta; with the spaces left in, neither
        // would match.
        QTest::newRow("filter trimmed")
            << e << "01/03/2024"
            << "31/03/2024" << 0 << "  ta " << QStringList{"delta", "beta"};
        QTest::newRow("filter with a quote")
            << e << "01/03/2024"
            << "31/03/2024" << 0 << "o'ne" << QStringList{"o'neil"};
        // "Numerado" leaves beta and o'neil, and "ta" then keeps only beta.
        QTest::newRow("state and filter") << e << "01/03/2024"
                                          << "31/03/2024" << 1 << "ta" << QStringList{"beta"};
    }
    void buscar() {
        QFETCH(QString, engine);
        QFETCH(QString, desde);
        QFETCH(QString, hasta);
        QFETCH(int, estado);
        QFETCH(QString, filtro);
        QFETCH(QStringList, lista);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        // The search ignores the mode: mode 2 lists unnumbered requests too.
        w.cargo_form(2);
        hijo<QLineEdit>(w, "fechaDesde")->setText(desde);
        hijo<QLineEdit>(w, "fechaHasta")->setText(hasta);
        hijo<QComboBox>(w, "cmbEstado")->setCurrentIndex(estado);
        hijo<QLineEdit>(w, "txtfiltro")->setText(filtro);
        QTest::mouseClick(hijo<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        QVERIFY(dialogs.errors.isEmpty());
        // The order is compared unsorted, because the search lists the newest entry first.
        QCOMPARE(testenv::columnTexts(*w.lista()), lista);
        // Entry date, stored registration type, plain customs number.
        if (lista.contains("beta"))
            QCOMPARE(fila(w.lista(), "beta"),
                     (QStringList{"CO-beta", "05/03/2024", "", "777", "3"}));
        if (lista.contains("gama"))
            QCOMPARE(fila(w.lista(), "gama"),
                     (QStringList{"CO-gama", "10/03/2024", "A", "0", "1"}));
    }

    void abrir_data() { testenv::addEngineColumn(); }
    void abrir() {
        QFETCH(QString, engine);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        w.cargo_form(0);
        w.show();
        auto* abrir = hijo<QPushButton>(w, "abrir");
        QTest::mouseClick(abrir, Qt::LeftButton);
        // With no selection the window stays open, no code is set and the result is still
        // Rejected.
        QCOMPARE(dialogs.errors, QStringList{"Debe seleccionar Solicitud"});
        QVERIFY(w.isVisible());
        QCOMPARE(w.cod_amparo, 0);
        QCOMPARE(w.result(), int(QDialog::Rejected));

        // Select a row, then sort: the code of the row shown is the one returned.
        testenv::rowWithCaption(*w.lista(), "gama")->setSelected(true);
        w.lista()->ColClick(0);
        w.lista()->ColClick(0);
        QCOMPARE(testenv::columnTexts(*w.lista()),
                 (QStringList{"o'neil", "gama", "delta", "beta", "alfa"}));
        QCOMPARE(w.lista()->selectedItems().value(0)->text(0), QString("gama"));
        QTest::mouseClick(abrir, Qt::LeftButton);
        // No new error is raised when a row is selected.
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
        QCOMPARE(w.cod_amparo, base.codigos.value("gama"));
    }

    void dobleClic_data() {
        QTest::addColumn<QString>("engine");
        const QString e = testenv::currentEngine();
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("fila");
        QTest::addColumn<bool>("elegido");
        QTest::addColumn<QStringList>("errores");
        QTest::newRow("mode 0 on a row") << e << 0 << "beta" << true << QStringList{};
        QTest::newRow("mode 2 on a row") << e << 2 << "o'neil" << true << QStringList{};
        // In mode 1 a double click on a row chooses nothing and shows no error.
        QTest::newRow("mode 1: Abrir hidden") << e << 1 << "beta" << false << QStringList{};
        QTest::newRow("mode 0 below the rows")
            << e << 0 << "" << false << QStringList{"Debe seleccionar Solicitud"};
    }
    void dobleClic() {
        QFETCH(QString, engine);
        QFETCH(int, modo);
        QFETCH(QString, fila);
        QFETCH(bool, elegido);
        QFETCH(QStringList, errores);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        w.cargo_form(modo);
        // The fixed size gives the list a known viewport. The default point, 10 pixels in and 5
        // above the bottom, is meant to fall below the last of the five rows.
        w.resize(720, 420);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TListViewEx* l = w.lista();
        QPoint donde(10, l->viewport()->height() - 5);
        if (!fila.isEmpty())
            donde = l->visualItemRect(testenv::rowWithCaption(*l, fila)).center();
        // The point must lie inside the viewport, otherwise the clicks would land on another
        // widget.
        QVERIFY(l->viewport()->rect().contains(donde));
        // A real double click: press and release, then the double click itself.
        QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, donde);
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, donde);
        QCOMPARE(dialogs.errors, errores);
        QCOMPARE(w.cod_amparo, elegido ? base.codigos.value(fila) : 0);
        // The window closes only when a code is chosen.
        QCOMPARE(w.isVisible(), !elegido);
    }

    void cerrar_data() {
        QTest::addColumn<QString>("engine");
        const QString e = testenv::currentEngine();
        QTest::addColumn<int>("modo");
        QTest::addColumn<QString>("boton");
        QTest::addColumn<int>("resultado");
        // "Enviar" accepts the window but still leaves no code.
        QTest::newRow("Enviar") << e << 1 << "enviar" << int(QDialog::Accepted);
        QTest::newRow("Cancelar") << e << 0 << "BitBtn2" << int(QDialog::Rejected);
        QTest::newRow("Cancelar in mode 1") << e << 1 << "BitBtn2" << int(QDialog::Rejected);
    }
    // Neither button leaves a code, also with a row selected.
    void cerrar() {
        QFETCH(QString, engine);
        QFETCH(int, modo);
        QFETCH(QString, boton);
        QFETCH(int, resultado);
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        Tabrir_amparo w;
        w.cargo_form(modo);
        w.show();
        testenv::rowWithCaption(*w.lista(), "beta")->setSelected(true);
        // qPrintable gives a const char* that stays valid until the end of this full expression.
        QTest::mouseClick(hijo<QPushButton>(w, qPrintable(boton)), Qt::LeftButton);
        QCOMPARE(w.result(), resultado);
        QVERIFY(!w.isVisible());
        // The code stays 0 even though beta is selected.
        QCOMPARE(w.cod_amparo, 0);
    }

    void conexionPerdidaEntreLecturas_data() { testenv::addEngineColumn(); }
    // The server drops the program's connection while the window is open (a restart, an
    // administrator): the next search opens it again and lists the requests, with no error.
    void conexionPerdidaEntreLecturas() {
        QFETCH(QString, engine);
        // Only the mariadb engine has a server connection that can be dropped.
        if (engine != "mariadb")
            QSKIP("an embedded database has no connection to lose");
        Base base(engine);
        QVERIFY(base.ok());
        base.cinco();
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        w.cargo_form(0);
        hijo<QLineEdit>(w, "fechaDesde")->setText("01/03/2024");
        hijo<QLineEdit>(w, "fechaHasta")->setText("31/03/2024");
        const QStringList todas{"delta", "gama", "o'neil", "beta", "alfa"};
        QTest::mouseClick(hijo<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        // The first search sets the baseline that the search after the drop must match.
        QCOMPARE(testenv::columnTexts(*w.lista()), todas);

        // An empty string from killConnection means the connection was dropped.
        QCOMPARE(base.fixture.killConnection(base.db.get()), QString());
        QTest::mouseClick(hijo<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(testenv::columnTexts(*w.lista()), todas);
        // The search left the connection open again.
        QVERIFY(base.db->IsConnected());
    }

    void tablaVacia_data() { testenv::addEngineColumn(); }
    // No requests are saved, so both the opening list and a search run against an empty table.
    void tablaVacia() {
        QFETCH(QString, engine);
        Base base(engine);
        QVERIFY(base.ok());
        RecordingDialogs dialogs;
        Tabrir_amparo w;
        w.cargo_form(0);
        QCOMPARE(w.lista()->topLevelItemCount(), 0);
        QTest::mouseClick(hijo<QPushButton>(w, "SpeedButton1"), Qt::LeftButton);
        // The default week finds nothing and raises no error on an empty table.
        QCOMPARE(w.lista()->topLevelItemCount(), 0);
        QVERIFY(dialogs.errors.isEmpty());
    }
};

// QTEST_MAIN supplies main, which creates the application object the widgets need and runs every
// private slot as a test.
QTEST_MAIN(TestSelectorAmparo)
#include "tst_SelectorAmparo.moc"
