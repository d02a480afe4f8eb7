/*
 * Tests the request error-history window: its layout, the listing of one request's lines, and its
 * delete action under each confirm answer, with no lines, with a failing delete, and through the
 * static opener. Fixture builds a test database for an engine, installs a TSolAmparo as the global
 * _Amparo and stores error and help lines for requests 5 and 6. Each test declares the Fixture
 * before the window, so the window is destroyed first while _Amparo still points at the fixture's
 * request. The window is loaded with cargo_form, its EliminarErrores1 action is triggered, and the
 * test checks the rows, the recorded dialogs and the counts in AMP00006 and AMP00008.
 */
#include "DBobj.h"
#include "Objetos.h"
#include "RecordingDialogs.h"
#include "TestEnv.h"
#include "VentanaErrores.h"
#include "WidgetText.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The window's request database with the shared request on it, and stored answers for two
// requests.
class Fixture {
public:
    // If the database or the connection fails, construction stops early and amparo stays null, so
    // ok() reports false and the test stops at REQUIRE_READY.
    explicit Fixture(const QString& engine) : db(engine, TestDb::Schema) {
        if (!db.ok())
            return;
        conn = testenv::openConnection("AMPARO");
        if (!conn)
            return;
        amparo = std::make_unique<TSolAmparo>(conn.get(), conn.get());
        _Amparo = amparo.get();
        // Request 5 gets two error lines, and code 7001 also gets a help line. Request 6 gets one
        // line of each kind, so deletes can be shown to stay within one request. The last
        // argument, 3, comes out in the Linea column of kRows.
        _Amparo->agrego_error(5, 1, "E", 7001, "falta el certificado", "", "D", 0);
        _Amparo->agrego_ayuda(5, 1, "E", 7001, "", "cargue el certificado", "A", 0);
        _Amparo->agrego_error(5, 2, "E", 7002, "item sin stock", "", "D", 3);
        _Amparo->agrego_error(6, 1, "E", 9999, "de otra solicitud", "", "D", 0);
        _Amparo->agrego_ayuda(6, 1, "E", 9999, "", "ayuda de otra", "A", 0);
    }
    // Clears the global so that no later code reaches a request owned by a destroyed fixture.
    ~Fixture() { _Amparo = nullptr; }
    bool ok() const { return db.ok() && amparo; }
    // Counts the rows of table whose codigo equals code. For example, stored("AMP00006", 5) is 2
    // right after construction, one for each error line of request 5.
    int stored(const char* table, int code) {
        return db
            .value("AMPARO", QStringLiteral("select count(*) from %1 where codigo=%2")
                                 .arg(QLatin1String(table))
                                 .arg(code))
            .toInt();
    }

    TestDb db;
    std::unique_ptr<DBConn> conn;
    std::unique_ptr<TSolAmparo> amparo;
};

const QStringList kRows{"7001|falta el certificado|cargue el certificado|",
                        "7002|item sin stock||3"};
const QString kPregunta = QStringLiteral("Seguro/a quiere eliminar el historial de errores");

// Looks the delete action up by object name among w's children, so a rename in the window breaks
// every test that uses it.
QAction* eliminar(QWidget& w) {
    return w.findChild<QAction*>("EliminarErrores1");
}

} // namespace

class TestVentanaErrores : public QObject {
    Q_OBJECT
private slots:
    void layout();
    void showsLinesOfOneRequest_data() { testenv::addEngineColumn(); }
    void showsLinesOfOneRequest();
    void deleteAnswers_data();
    void deleteAnswers();
    void deleteWithoutLines_data() { testenv::addEngineColumn(); }
    void deleteWithoutLines();
    void failingDeleteKeepsList_data() { testenv::addEngineColumn(); }
    void failingDeleteKeepsList();
    void openerShowsModally_data() { testenv::addEngineColumn(); }
    void openerShowsModally();
};

void TestVentanaErrores::layout() {
    TfrmErroresAmparo w;
    QCOMPARE(w.objectName(), QString("frmErroresAmparo"));
    QCOMPARE(w.windowTitle(), QString("Errores Amparo"));
    auto* lista = w.findChild<QTreeWidget*>("lista");
    QVERIFY(lista);
    QStringList headers;
    for (int c = 0; c < lista->columnCount(); ++c)
        headers << lista->headerItem()->text(c);
    // The column order is part of the contract, because kRows joins the columns in this same
    // order.
    QCOMPARE(headers, (QStringList{"Codigo", "Texto", "Ayuda", "Linea"}));
    QCOMPARE(lista->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(lista->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The list's pop-up menu holds the single entry.
    QCOMPARE(lista->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(lista->actions().size(), 1);
    QCOMPARE(lista->actions().first(), eliminar(w));
    QCOMPARE(eliminar(w)->text(), QString("Eliminar Errores"));
    auto* memo = w.findChild<QPlainTextEdit*>("memo");
    QVERIFY(memo);
    w.show();
    QVERIFY(lista->isVisible());
    // Only the list is shown. The memo exists but stays hidden after show().
    QVERIFY(!memo->isVisible());
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

void TestVentanaErrores::showsLinesOfOneRequest() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    TfrmErroresAmparo w;
    w.cargo_form(5);
    QCOMPARE(testenv::rowTexts(*w.findChild<QTreeWidget*>("lista")), kRows);
}

void TestVentanaErrores::deleteAnswers_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No keeps everything") << false;
    QTest::newRow("OK deletes the lines shown") << true;
}

void TestVentanaErrores::deleteAnswers() {
    QFETCH(bool, answer);
    Fixture f(testenv::currentEngine());
    REQUIRE_READY(f);
    TfrmErroresAmparo w;
    w.cargo_form(5);
    // The shared request holds another request, as after the send window listed others.
    _Amparo->codigo = 6;
    RecordingDialogs dialogs;
    dialogs.answer = answer;
    eliminar(w)->trigger();
    QCOMPARE(dialogs.confirmations, QStringList{kPregunta});
    QVERIFY(dialogs.errors.isEmpty());
    auto* lista = w.findChild<QTreeWidget*>("lista");
    QCOMPARE(testenv::rowTexts(*lista), answer ? QStringList() : kRows);
    // With OK, request 5's two error lines and one help line are gone. With No, all three remain
    // and the list still shows both rows.
    QCOMPARE(f.stored("AMP00006", 5), answer ? 0 : 2);
    QCOMPARE(f.stored("AMP00008", 5), answer ? 0 : 1);
    // Another request's lines are never touched.
    QCOMPARE(f.stored("AMP00006", 6), 1);
    QCOMPARE(f.stored("AMP00008", 6), 1);
}

void TestVentanaErrores::deleteWithoutLines() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    TfrmErroresAmparo w;
    // Request 42 has no stored lines, so the list starts empty, yet the confirmation is still
    // asked.
    w.cargo_form(42);
    auto* lista = w.findChild<QTreeWidget*>("lista");
    QCOMPARE(lista->topLevelItemCount(), 0);
    RecordingDialogs dialogs;
    eliminar(w)->trigger();
    QCOMPARE(dialogs.confirmations, QStringList{kPregunta});
    QCOMPARE(lista->topLevelItemCount(), 0);
    // The 2 error lines of request 5 plus the 1 of request 6 are all still there: 2 + 1 = 3.
    QCOMPARE(f.stored("AMP00006", 5) + f.stored("AMP00006", 6), 3);
}

void TestVentanaErrores::failingDeleteKeepsList() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    TfrmErroresAmparo w;
    w.cargo_form(5);
    // The help lines' table is gone: the delete fails after the error lines were deleted.
    QCOMPARE(f.db.exec("AMPARO", "drop table AMP00008"), QString());
    RecordingDialogs dialogs;
    eliminar(w)->trigger();
    // Exactly one error box reports the failure, and the list keeps both rows rather than being
    // emptied.
    QCOMPARE(dialogs.errors.size(), 1);
    QCOMPARE(testenv::rowTexts(*w.findChild<QTreeWidget*>("lista")), kRows);
    // All or nothing: the error lines are still stored.
    QCOMPARE(f.stored("AMP00006", 5), 2);
}

void TestVentanaErrores::openerShowsModally() {
    QFETCH(QString, engine);
    Fixture f(engine);
    REQUIRE_READY(f);
    QStringList seen;
    bool modal = false;
    // The timer fires once muestro has entered its modal loop. It records the active modal
    // window's modality and rows, then rejects it so that muestro returns. If the cast fails,
    // nothing is recorded and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TfrmErroresAmparo*>(QApplication::activeModalWidget());
        if (!w)
            return;
        modal = w->isModal();
        seen = testenv::rowTexts(*w->findChild<QTreeWidget*>("lista"));
        w->reject();
    });
    TfrmErroresAmparo::muestro(5);
    QVERIFY(modal);
    QCOMPARE(seen, kRows);
    // Released when it closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TfrmErroresAmparo*>(w));
}

QTEST_MAIN(TestVentanaErrores)
#include "tst_VentanaErrores.moc"
