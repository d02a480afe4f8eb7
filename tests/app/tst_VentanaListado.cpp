// The listing window on both engines: its filters, its checks, and its two outputs read back as
// a browser and a spreadsheet program read them, with names that try to break both.
#include "EnvioFixture.h"
#include "LectoresPython.h"
#include "ListViewEx.h"
#include "Obj_Ini_Config.h"
#include "ProgramasDelEscritorio.h"
#include "RecordingDialogs.h"
#include "VentanaListado.h"
#include "WidgetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>

using namespace envio;

namespace {

// Names as a user may type them: markup, entities, quotes, Latin-1, beyond Latin-1, an emoji.
const QStringList kNombres{QStringLiteral("<script>alert(1)</script>"),
                           QStringLiteral("Tom & Jerry &amp; Cía"),
                           QStringLiteral("O'Brien \"el Grande\""),
                           QStringLiteral("Año Ñandú çé ü"),
                           QStringLiteral("Euro € Ωmega"),
                           QStringLiteral("Sonrisa 😀 fin")};

// Types both dates into the fields and presses Buscar, so every search in these tests goes through
// the same click a user makes. The window must have children with these object names. findChild
// returns null for a missing name, and nothing here checks for that.
void buscar(Tlistado_amparos& w, const QString& desde, const QString& hasta) {
    w.findChild<QLineEdit*>("desde")->setText(desde);
    w.findChild<QLineEdit*>("hasta")->setText(hasta);
    QTest::mouseClick(w.findChild<QPushButton*>("btnBuscar"), Qt::LeftButton);
}

// The names that the engine stores: SQLite's ODBC driver refuses a statement holding a
// character outside the BMP, so on SQLite the emoji is left out here (the report and the
// workbook are shown to keep it by their own tests).
QStringList nombresGuardables(const QString& engine) {
    // Starts from the full list of six names. On SQLite, removeLast drops the emoji name, which is
    // last in kNombres, so five names are stored there and six on the other engine.
    QStringList out = kNombres;
    if (engine == QLatin1String("sqlite"))
        out.removeLast();
    return out;
}

// Only the user reads and writes the file.
bool soloDelUsuario(const QString& archivo) {
    // Reads the file's permission bits as Qt reports them for this file.
    const QFile::Permissions p = QFileInfo(archivo).permissions();
    // Collects every group and other bit, so one test covers read, write and execute for both.
    const QFile::Permissions otros = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Passes only when no group or other bit is set and the owner can both read and write. A file
    // with mode 0600 passes. A file with mode 0644 fails on ReadGroup.
    return (p & otros) == 0 && (p & QFile::ReadOwner) && (p & QFile::WriteOwner);
}

// Presses the push button with the given object name. Like buscar, it assumes that button exists.
void clic(Tlistado_amparos& w, const char* boton) {
    QTest::mouseClick(w.findChild<QPushButton*>(boton), Qt::LeftButton);
}

} // namespace

// Each private slot is one QtTest function. A slot ending in _data supplies the rows that the slot
// of the same name without the suffix runs once each. Every data set carries the engine, so one
// build checks whichever engine currentEngine reports.
class TestVentanaListado : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init before every test function, so each test starts from this value even if an
    // earlier one changed it.
    void init() {
        // The spreadsheet goes to the desktop's program without asking.
        Set_Config_Value_Str("PLANILLA", "TIPO", "0");
    }

    // Opens on the last 60 days, grouped, numbered, covers only, with an empty list; the outputs
    // of an empty list do nothing.
    void alAbrir() {
        // The environment must report ok before anything else runs. Every test below stops at this
        // check when it does not.
        Entorno env(testenv::currentEngine());
        QVERIFY(env.ok());
        // Error boxes are captured in dialogs.errors instead of being shown, so the tests can
        // compare their exact texts.
        RecordingDialogs dialogs;
        ProgramasDelEscritorio programas(true, true);
        // The window is built with nothing searched yet, which is why the list must be empty
        // below.
        Tlistado_amparos w;
        QCOMPARE(w.windowTitle(), QString("Movimientos Amparados"));
        const QDate hoy = QDate::currentDate();
        // The default range runs from sixty days before today to today, written as
        // day/month/four-digit year.
        QCOMPARE(w.findChild<QLineEdit*>("desde")->text(), hoy.addDays(-60).toString("dd/MM/yyyy"));
        QCOMPARE(w.findChild<QLineEdit*>("hasta")->text(), hoy.toString("dd/MM/yyyy"));
        QVERIFY(w.findChild<QCheckBox*>("agrupado")->isChecked());
        QCOMPARE(testenv::comboTexts(*w.findChild<QComboBox*>("numerado")),
                 (QStringList{"Numerado", "Sin Numerar", "Todos"}));
        // Index 0 of each combo is its first entry, so the window opens on Numerado and on
        // Amparos.
        QCOMPARE(w.findChild<QComboBox*>("numerado")->currentIndex(), 0);
        QCOMPARE(testenv::comboTexts(*w.findChild<QComboBox*>("tipo")),
                 (QStringList{"Amparos", "Desamparos", "Todos"}));
        QCOMPARE(w.findChild<QComboBox*>("tipo")->currentIndex(), 0);
        QStringList columnas;
        for (int c = 0; c < w.lista()->columnCount(); ++c)
            columnas << w.lista()->headerItem()->text(c);
        QCOMPARE(columnas, (QStringList{"Amparo", "Nro DNA", "Cert. Origen", "Fecha Ing.",
                                        "Movimiento", "Año", "Operación"}));
        // The fourth column, Fecha Ing., is declared as a date column in the list.
        QCOMPARE(w.lista()->columnDataType(3), ctDate);
        QCOMPARE(w.lista()->topLevelItemCount(), 0);
        // With no rows, neither output may write or open anything. The three checks below confirm
        // that nothing opened on the desktop or in program 0 and that no error box appeared.
        clic(w, "btnExcel");
        clic(w, "btnReporte");
        QVERIFY(programas.abiertosEscritorio().isEmpty());
        QVERIFY(programas.abiertos(0).isEmpty());
        QVERIFY(dialogs.errors.isEmpty());
    }

    // Each row gives the typed dates, the expected error text and the object name of the field
    // that should get focus. An empty error text means the search must go ahead.
    void fechas_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("desde");
        QTest::addColumn<QString>("hasta");
        QTest::addColumn<QString>("aviso");
        QTest::addColumn<QString>("foco");
        const QString e = testenv::currentEngine();
        QTest::newRow("blank Desde, blank Hasta") << e << ""
                                                  << ""
                                                  << "Fecha desde invalida"
                                                  << "desde";
        // February has no 31st, so a well-formed string that names no real day is refused as
        // Desde.
        QTest::newRow("31/02 is no date") << e << "31/02/2024"
                                          << "31/03/2024"
                                          << "Fecha desde invalida"
                                          << "desde";
        // A year of one digit is incomplete, so Hasta is refused while Desde is valid.
        QTest::newRow("half a Hasta") << e << "01/03/2024"
                                      << "31/03/2"
                                      << "Fecha hasta invalida"
                                      << "hasta";
        // Both dates are valid but in the wrong order. Focus then goes to Hasta, not Desde.
        QTest::newRow("Desde after Hasta") << e << "01/04/2024"
                                           << "31/03/2024"
                                           << "Fecha desde mayor a fecha hasta"
                                           << "hasta";
        // Equal dates are accepted, so a range of a single day is allowed.
        QTest::newRow("Desde equal to Hasta") << e << "20/03/2024"
                                              << "20/03/2024"
                                              << ""
                                              << "";
    }
    void fechas() {
        QFETCH(QString, engine);
        QFETCH(QString, desde);
        QFETCH(QString, hasta);
        QFETCH(QString, aviso);
        QFETCH(QString, foco);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // The third argument is the value the list shows as Nro DNA, for example 4321 appears as "
        // 4321" in filtros.
        env.solicitud("numerada", 3, 4321);
        Tlistado_amparos w;
        // The window is shown and made active because the failing rows check
        // QApplication::focusWidget, which only reports a widget in the active window.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // A marker row tells apart a search that replaced the list from one that never ran. A
        // rejected range must leave "de antes" in place. An accepted one must clear it and show
        // only the stored request.
        w.lista()->AddItem("de antes");
        buscar(w, desde, hasta);
        if (aviso.isEmpty()) {
            QVERIFY(dialogs.errors.isEmpty());
            QCOMPARE(testenv::columnTexts(*w.lista()), QStringList{"numerada"});
        } else {
            QCOMPARE(dialogs.errors, QStringList{aviso});
            QCOMPARE(testenv::columnTexts(*w.lista()), QStringList{"de antes"});
            QCOMPARE(QApplication::focusWidget(), w.findChild<QLineEdit*>(foco));
        }
    }

    void filtros_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("agrupado");
        QTest::addColumn<int>("numerado");
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QStringList>("filas");
        const QString e = testenv::currentEngine();
        // Grouped rows show "--" for Movimiento and Año, because a grouped row stands for all of a
        // request's movements.
        QTest::newRow("grouped, numbered, covers")
            << e << true << 0 << 0
            << QStringList{"numerada|    4321|CO-numerada|20/03/2024|--|--|Amparo"};
        QTest::newRow("per movement, every state, every kind")
            << e << false << 2 << 2
            << QStringList{
                   "a liberar|    4400|CO-a liberar|20/03/2024|           1001|2024|Desamparo",
                   "numerada|    4321|CO-numerada|20/03/2024|           1001|2024|Amparo",
                   "numerada|    4321|CO-numerada|20/03/2024|           1002|2024|Amparo",
                   "sin numero|       0|CO-sin numero|20/03/2024|           1001|2024|Amparo"};
        QTest::newRow("grouped, without number")
            << e << true << 1 << 2
            << QStringList{"sin numero|       0|CO-sin numero|20/03/2024|--|--|Amparo"};
        QTest::newRow("grouped, releases")
            << e << true << 2 << 1
            << QStringList{"a liberar|    4400|CO-a liberar|20/03/2024|--|--|Desamparo"};
    }
    // What the filters pass to the filler reaches the rows.
    void filtros() {
        QFETCH(QString, engine);
        QFETCH(bool, agrupado);
        QFETCH(int, numerado);
        QFETCH(int, tipo);
        QFETCH(QStringList, filas);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // The extra list gives this request two movements, which only the ungrouped row set can
        // tell apart.
        env.solicitud("numerada", 3, 4321, {{"", true}, {"", true}});
        env.solicitud("sin numero", 0, 0);
        // The returned code identifies the row that the update below changes.
        const int liberar = env.solicitud("a liberar", 3, 4400);
        // An empty string back from exec means the statement succeeded. Setting YSaTipReg to 'D'
        // makes this request list as a Desamparo.
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaTipReg='D' where codigo=" +
                                                QString::number(liberar)),
                 QString());
        Tlistado_amparos w;
        w.findChild<QCheckBox*>("agrupado")->setChecked(agrupado);
        w.findChild<QComboBox*>("numerado")->setCurrentIndex(numerado);
        w.findChild<QComboBox*>("tipo")->setCurrentIndex(tipo);
        buscar(w, "01/03/2024", "31/03/2024");
        // Rows of one request come in the engine's order.
        QStringList vistas = testenv::rowTexts(*w.lista());
        // Sorting the joined row texts makes the comparison independent of the engine's row order.
        // The expected lists are therefore written already sorted.
        vistas.sort();
        QCOMPARE(vistas, filas);
        QVERIFY(dialogs.errors.isEmpty());
    }

    // Adds the engine as the only column of this test's data.
    void reporte_data() { testenv::addEngineColumn(); }
    // Each name shows as typed in a page that parses, no name becomes markup, and every report
    // is a new file of the user's own.
    void reporte() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        ProgramasDelEscritorio programas(false, false);
        const QStringList nombres = nombresGuardables(engine);
        // Each name gets Nro DNA 5000 plus its index, so the first name shows as "    5000" in the
        // page.
        for (int i = 0; i < nombres.size(); ++i)
            env.solicitud(nombres[i], 3, 5000 + i);
        Tlistado_amparos w;
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), nombres.size());
        // Two clicks on the same list must produce two distinct files. That proves each report is
        // written to a new file rather than over the last one.
        clic(w, "btnReporte");
        clic(w, "btnReporte");
        QVERIFY(dialogs.errors.isEmpty());
        const QStringList abiertos = programas.abiertosEscritorio(2);
        QCOMPARE(abiertos.size(), 2);
        QVERIFY(abiertos[0] != abiertos[1]);
        for (const QString& archivo : abiertos) {
            const QFileInfo info(archivo);
            QVERIFY(info.exists());
            // Both files must match the GES*.HTML name pattern and be readable and writable by the
            // owner alone.
            QVERIFY(info.fileName().startsWith("GES"));
            QVERIFY(info.fileName().endsWith(".HTML"));
            QVERIFY(soloDelUsuario(archivo));
        }
        // readHtml returns a JSON object. An "error" key means the page did not parse, and its
        // text is printed as the failure message.
        const QJsonObject pagina = testenv::readHtml(abiertos[0]);
        QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
        // The reader's ascii flag must be true. The cells checked below must still hold the
        // accented and non-Latin names as typed.
        QVERIFY(pagina["ascii"].toBool());
        QCOMPARE(pagina["title"].toString(), QString("Reportes - Veltrano"));
        QStringList celdas;
        for (const QJsonValue& v : pagina["cells"].toArray())
            celdas << v.toString();
        for (const QString& nombre : nombres)
            QVERIFY2(celdas.contains(nombre), qPrintable(nombre));
        QVERIFY(celdas.contains("Listado de Amparos"));
        QVERIFY(celdas.contains("20/03/2024"));
        QVERIFY(celdas.contains("    5000"));
        // No element named script may appear among the parsed tags. The first name must therefore
        // have stayed text and not become markup.
        for (const QJsonValue& t : pagina["tags"].toArray())
            QVERIFY(t.toString() != "script");
    }

    // Adds the engine as the only column of this test's data.
    void planilla_data() { testenv::addEngineColumn(); }
    // Names stay the text typed; numbers are numbers, dates are dates, codes stay text.
    void planilla() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // Held in a unique_ptr so that reset can end it right after the opened path is taken,
        // before the workbook is read.
        auto programas = std::make_unique<ProgramasDelEscritorio>(true, false);
        QStringList nombres = nombresGuardables(engine);
        // A name that looks like a formula is added last. Its Nro DNA is therefore 5000 plus the
        // list size minus one, for example 5005 on SQLite with six names.
        nombres << "=SUM(A1)";
        for (int i = 0; i < nombres.size(); ++i)
            env.solicitud(nombres[i], 3, 5000 + i);
        // Gives that one row a Cert. Origen with leading zeros and a date a year earlier than the
        // fixture's. The wider search range below exists to include it.
        QCOMPARE(env.fixture.exec("AMPARO", "update AMP00001 set YSaCerOri='000123', "
                                            "ysafecingre='20231005' where nombre='=SUM(A1)'"),
                 QString());
        Tlistado_amparos w;
        // Ungrouped, so Movimiento and Año hold numbers (1001 and 2024) instead of "--".
        w.findChild<QCheckBox*>("agrupado")->setChecked(false);
        buscar(w, "01/01/2023", "31/12/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), nombres.size());
        clic(w, "btnExcel");
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('\n')));
        const QStringList abiertos = programas->abiertosEscritorio(1);
        programas.reset();
        QCOMPARE(abiertos.size(), 1);
        QVERIFY(abiertos[0].endsWith(".xlsx"));
        QVERIFY(soloDelUsuario(abiertos[0]));
        const QJsonObject libro = testenv::readXlsx(abiertos[0]);
        QVERIFY2(!libro.contains("error"), qPrintable(libro["error"].toString()));
        // The first sheet is an array of rows. Each row is an array of cells, and each cell is a
        // [type, value] pair.
        const QJsonArray filas = libro["sheets"].toArray()[0].toArray();
        QCOMPARE(filas.size(), nombres.size() + 1);
        // Joins a cell's type and value with a colon. A number cell holding 1001 reads as
        // "n:1001".
        const auto celda = [](const QJsonArray& fila, int c) {
            const QJsonArray v = fila[c].toArray();
            return v[0].toString() + ":" + v[1].toVariant().toString();
        };
        QStringList cabecera;
        for (int c = 0; c < 7; ++c)
            cabecera << celda(filas[0].toArray(), c);
        QCOMPARE(cabecera, (QStringList{"s:Amparo", "s:Nro DNA", "s:Cert. Origen", "s:Fecha Ing.",
                                        "s:Movimiento", "s:Año", "s:Operación"}));
        // Row order in the workbook is not fixed, so the formula row is found by its text instead
        // of by position.
        int enSuma = -1;
        for (int r = 1; r < filas.size(); ++r)
            if (celda(filas[r].toArray(), 0) == "s:=SUM(A1)")
                enSuma = r;
        // A value of -1 would mean the formula name never came back as the string it was typed.
        QVERIFY(enSuma > 0);
        const QJsonArray suma = filas[enSuma].toArray();
        QCOMPARE(celda(suma, 0), QString("s:=SUM(A1)"));
        // Nro DNA is stored as a number, not as the padded text the list shows.
        QCOMPARE(celda(suma, 1), QString("n:%1").arg(5000 + nombres.size() - 1));
        // The code with leading zeros must stay text, so "000123" keeps its zeros.
        QCOMPARE(celda(suma, 2), QString("s:000123"));
        QCOMPARE(celda(suma, 3), QString("d:2023-10-05"));
        QCOMPARE(celda(suma, 4), QString("n:1001"));
        QCOMPARE(celda(suma, 5), QString("n:2024"));
        QCOMPARE(celda(suma, 6), QString("s:Amparo"));
        QStringList enPlanilla;
        // All other rows carry the fixture's date, 20/03/2024, which the workbook stores as a
        // date.
        for (int r = 1; r < filas.size(); ++r) {
            if (r == enSuma)
                continue;
            // Takes the value part of the first cell, the name, to compare against the names
            // stored.
            enPlanilla << filas[r].toArray()[0].toArray()[1].toString();
            QCOMPARE(celda(filas[r].toArray(), 3), QString("d:2024-03-20"));
        }
        // A fresh list without "=SUM(A1)", because that row is skipped above.
        QStringList esperados = nombresGuardables(engine);
        esperados.sort();
        enPlanilla.sort();
        QCOMPARE(enPlanilla, esperados);
    }

    void numeroDeAmparoLargo_data() { testenv::addEngineColumn(); }
    // A customs number of 15 digits is listed, reported and put in the workbook whole.
    void numeroDeAmparoLargo() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // The returned code identifies this request so the update below changes only its row.
        const int code = env.solicitud("Amparo largo", 3, 5000);
        QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00001 set YSaNroId=999999999999999 "
                                                    "where codigo=%1")
                                                .arg(code)),
                 QString());
        const QString numero = QStringLiteral("999999999999999");
        Tlistado_amparos w;
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        // Fifteen digits are wider than the eight-character alignment, so the text is exactly the
        // digits with no padding.
        QCOMPARE(w.lista()->topLevelItem(0)->text(1), numero);

        {
            // Scoped so this ProgramasDelEscritorio ends before the one for the workbook is
            // created.
            ProgramasDelEscritorio programas(false, false);
            clic(w, "btnReporte");
            const QStringList paginas = programas.abiertosEscritorio(1);
            QCOMPARE(paginas.size(), 1);
            const QJsonObject pagina = testenv::readHtml(paginas[0]);
            QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
            QStringList celdas;
            for (const QJsonValue& v : pagina["cells"].toArray())
                celdas << v.toString();
            QVERIFY2(celdas.contains(numero), qPrintable(celdas.join(" | ")));
        }

        // Created only after the report's scope above has closed.
        auto programas = std::make_unique<ProgramasDelEscritorio>(true, false);
        clic(w, "btnExcel");
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('\n')));
        const QStringList abiertos = programas->abiertosEscritorio(1);
        programas.reset();
        QCOMPARE(abiertos.size(), 1);
        const QJsonObject libro = testenv::readXlsx(abiertos[0]);
        QVERIFY2(!libro.contains("error"), qPrintable(libro["error"].toString()));
        // First sheet, row 1 (the first row after the header), cell 1 (Nro DNA).
        const QJsonArray celda = libro["sheets"].toArray()[0].toArray()[1].toArray()[1].toArray();
        QCOMPARE(celda[0].toString(), QString("n"));
        // 999999999999999 is below 2^53, so a double holds it exactly and the comparison is exact.
        QCOMPARE(celda[1].toDouble(), 999999999999999.0);
        // Shown with its digits, not as the general format's 1E+15.
        QCOMPARE(libro["formats"].toArray()[0].toArray()[1].toArray()[1].toString(), QString("0"));
    }

    // Each row stores a SQL literal in one numeric column. It then states the text expected in the
    // list and the report, and the type:value expected in the workbook. Width is the list's right
    // alignment: 8 for the customs number, 15 for the movement and 4 for the year.
    void numerosGuardados_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("columna");
        QTest::addColumn<QString>("guardado");
        QTest::addColumn<QString>("visto");
        QTest::addColumn<QString>("enPlanilla");
        const QString e = testenv::currentEngine();
        // Describes one numeric column: its label in row names, its column in the table, and the
        // width the list right-aligns it to.
        struct Columna {
            const char* nombre;
            const char* columna;
            int ancho;
        };
        const Columna columnas[] = {
            {"customs number", "YSaNroId", 8}, {"movement", "movimiento", 15}, {"year", "ano", 4}};
        for (const Columna& c : columnas) {
            // Names each row after the column and the case, for example "year -5", and adds it.
            const auto fila = [&](const char* que, const QString& guardado, const QString& visto,
                                  const QString& enPlanilla) {
                QTest::newRow(qPrintable(QString("%1 %2").arg(c.nombre, que)))
                    << e << QString(c.columna) << guardado << visto << enPlanilla;
            };
            // What every engine keeps: whole numbers in full, aligned as the list aligns them.
            fila("-5", "-5", QString("-5").rightJustified(c.ancho), "n:-5");
            // A NULL shows as zero in every output.
            fila("NULL", "NULL", QString("0").rightJustified(c.ancho), "n:0");
            // The cases beyond 2^31 run for every column except ano, which gets them only on
            // SQLite.
            if (QLatin1String(c.columna) != QLatin1String("ano") || e == "sqlite") {
                // Past a 32-bit integer, and past what a double holds exactly.
                fila("2^31", "2147483648", QString("2147483648").rightJustified(c.ancho),
                     "n:2147483648");
                // 2^53+1 is not exactly representable as a double, so the workbook must keep it as
                // text. At sixteen digits it is wider than every alignment, so no padding is
                // expected.
                fila("2^53+1", "9007199254740993", "9007199254740993", "s:9007199254740993");
                fila("largest", "9223372036854775807", "9223372036854775807",
                     "s:9223372036854775807");
            }
            // The remaining cases run only on SQLite.
            if (e != "sqlite")
                continue;
            // What only the embedded engine keeps in a whole-number column: shown as kept.
            fila("1e300", "1e300", "1e+300", "s:1e+300");
            fila("1e-320", "1e-320", "1e-320", "s:1e-320");
            fila("12.5", "12.5", "12.5", "s:12.5");
            fila("0.1+0.2", "0.1+0.2", "0.30000000000000004", "s:0.30000000000000004");
            // -9e999 is past a double's range and is expected back as "-inf".
            fila("-Inf", "-9e999", "-inf", "s:-inf");
            fila("a word", "'abc'", "abc", "s:abc");
            // The NUL between the digits must show as the visible "<NUL>", not cut the text.
            fila("digits around a NUL", "'1'||char(0)||'2'", "1<NUL>2", "s:1<NUL>2");
            // Empty text leaves the list cell empty and the workbook cell with neither type nor
            // value, so it reads as ":".
            fila("empty text", "''", "", ":");
            // A blob literal is expected back as the literal itself with an uppercase X.
            fila("bytes", "x'3132'", "X'3132'", "s:X'3132'");
        }
    }
    // A stored number shows in the list, the report and the workbook as it is stored, or as
    // the text it is; never as another number.
    void numerosGuardados() {
        QFETCH(QString, engine);
        QFETCH(QString, columna);
        QFETCH(QString, guardado);
        QFETCH(QString, visto);
        QFETCH(QString, enPlanilla);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        const int code = env.solicitud("Norte", 3, 5000);
        // The customs number lives in AMP00001. The movement and year live in AMP00002.
        const QString tabla = columna == "YSaNroId" ? "AMP00001" : "AMP00002";
        QCOMPARE(env.fixture.exec("AMPARO", QString("update %1 set %2=%3 where codigo=%4")
                                                .arg(tabla, columna, guardado)
                                                .arg(code)),
                 QString());
        // Maps the column to its list column: 1 for Nro DNA, 4 for movement and 5 for year.
        const int celda = columna == "YSaNroId" ? 1 : columna == "movimiento" ? 4 : 5;
        Tlistado_amparos w;
        w.findChild<QComboBox*>("numerado")->setCurrentIndex(2);
        // Only Nro DNA can be checked grouped, because grouped rows show "--" for movement and
        // year.
        if (celda == 1) {
            buscar(w, "01/03/2024", "31/03/2024");
            QCOMPARE(w.lista()->topLevelItemCount(), 1);
            QCOMPARE(w.lista()->topLevelItem(0)->text(1), visto);
        }
        // Ungrouped, so the movement and year values reach the list.
        w.findChild<QCheckBox*>("agrupado")->setChecked(false);
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        QCOMPARE(w.lista()->topLevelItem(0)->text(celda), visto);

        {
            ProgramasDelEscritorio programas(false, false);
            clic(w, "btnReporte");
            const QStringList paginas = programas.abiertosEscritorio(1);
            QCOMPARE(paginas.size(), 1);
            const QJsonObject pagina = testenv::readHtml(paginas[0]);
            QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
            const QJsonArray celdas = pagina["cells"].toArray();
            // The row's cells come last but for the divisor's; an empty one is written as a
            // blank.
            const QString enPagina = celdas[celdas.size() - 8 + celda].toString();
            // An empty value is written as a non-breaking space, U+00A0.
            QCOMPARE(enPagina, visto.isEmpty() ? QString(QChar(0xA0)) : visto);
        }

        auto programas = std::make_unique<ProgramasDelEscritorio>(true, false);
        clic(w, "btnExcel");
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('\n')));
        const QStringList abiertos = programas->abiertosEscritorio(1);
        programas.reset();
        QCOMPARE(abiertos.size(), 1);
        const QJsonObject libro = testenv::readXlsx(abiertos[0]);
        QVERIFY2(!libro.contains("error"), qPrintable(libro["error"].toString()));
        const QJsonArray filas = libro["sheets"].toArray()[0].toArray();
        // One header row and one data row.
        QCOMPARE(filas.size(), 2);
        const QJsonArray v = filas[1].toArray()[celda].toArray();
        QCOMPARE(v[0].toString() + ":" + v[1].toVariant().toString(), enPlanilla);
        QVERIFY(dialogs.errors.isEmpty());
    }

    // Adds the engine as the only column of this test's data.
    void ordenNumerico_data() { testenv::addEngineColumn(); }
    // A click on a number's header orders the rows by the numbers shown, negative ones among
    // them; a stored value that is no number orders as a zero. A second click reverses the
    // order.
    void ordenNumerico() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        // The second list is the first one ascending. On SQLite, the non-integers are added and
        // 'abc' sorts as zero, so it comes after -5 and before 1e-320.
        QStringList guardados{"1001", "-5", "2", "1234567890", "30"};
        QStringList orden{"-5", "2", "30", "1001", "1234567890"};
        if (engine == "sqlite") {
            guardados << "12.5"
                      << "1e300"
                      << "1e-320"
                      << "'abc'";
            orden = QStringList{"-5", "abc",  "1e-320",     "2",     "12.5",
                                "30", "1001", "1234567890", "1e+300"};
        }
        for (int i = 0; i < guardados.size(); ++i) {
            // Each request gets its own name and Nro DNA 5000+i before its values are overwritten.
            const int code = env.solicitud(QString("Solicitud %1").arg(i), 3, 5000 + i);
            // The same value goes into the movement, the year and the customs number. All three
            // columns then sort the rows the same way, which the cross-check below relies on.
            for (const char* columna : {"movimiento", "ano"})
                QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00002 set %1=%2 where "
                                                            "codigo=%3")
                                                        .arg(columna, guardados[i])
                                                        .arg(code)),
                         QString());
            QCOMPARE(env.fixture.exec("AMPARO", QString("update AMP00001 set YSaNroId=%1 where "
                                                        "codigo=%2")
                                                    .arg(guardados[i])
                                                    .arg(code)),
                     QString());
        }
        Tlistado_amparos w;
        w.findChild<QCheckBox*>("agrupado")->setChecked(false);
        w.findChild<QComboBox*>("numerado")->setCurrentIndex(2);
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), guardados.size());
        // Columns 1, 4 and 5 are Nro DNA, movement and year.
        for (int columna : {1, 4, 5}) {
            // The first click sorts ascending. trimmed removes the right-alignment padding before
            // the texts are compared.
            w.lista()->ColClick(columna);
            QStringList vistos;
            for (const QString& t : testenv::columnTexts(*w.lista(), columna))
                vistos << t.trimmed();
            QCOMPARE(vistos, orden);
            // Each row keeps its own values.
            for (int r = 0; r < w.lista()->topLevelItemCount(); ++r)
                for (int otra : {1, 4, 5})
                    QCOMPARE(w.lista()->topLevelItem(r)->text(otra).trimmed(), vistos[r]);
            // A second click on the same header must give the exact reverse order.
            w.lista()->ColClick(columna);
            QStringList alReves;
            for (const QString& t : testenv::columnTexts(*w.lista(), columna))
                alReves << t.trimmed();
            std::reverse(vistos.begin(), vistos.end());
            QCOMPARE(alReves, vistos);
        }
        QVERIFY(dialogs.errors.isEmpty());
    }

    // Adds the engine as the only column of this test's data.
    void planillaSinPrograma_data() { testenv::addEngineColumn(); }
    // No program opens the workbook: an error box names the file written, which holds the
    // list, and the window stays usable.
    void planillaSinPrograma() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        env.solicitud("Norte", 3, 5000);
        Tlistado_amparos w;
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        {
            // Scoped so the failing opener applies only to this click. The error box is checked
            // after the scope ends.
            ProgramasDelEscritorio programas(true, false);
            // xdg-open is set to end with code 3 and this message, which the box below reports as
            // no program for .xlsx.
            programas.falla("xdg-open", 3, "xdg-open: no method available for opening");
            clic(w, "btnExcel");
        }
        QCOMPARE(dialogs.errors.size(), 1);
        const QString aviso = dialogs.errors[0];
        QVERIFY2(aviso.startsWith("No se pudo abrir la planilla: no hay ningún programa "
                                  "instalado para abrir archivos .xlsx (xdg-open terminó con el "
                                  "código 3).\nLa planilla quedó escrita en "),
                 qPrintable(aviso));
        const QString marca = "La planilla quedó escrita en ";
        QVERIFY(aviso.contains(marca));
        // The path is the text after the marker, up to the first ';' or the end of the box's text.
        const QString archivo = aviso.mid(aviso.indexOf(marca) + marca.size()).section(';', 0, 0);
        QVERIFY2(archivo.endsWith(".xlsx") && QFileInfo::exists(archivo), qPrintable(archivo));
        const QJsonObject libro = testenv::readXlsx(archivo);
        QVERIFY2(!libro.contains("error"), qPrintable(libro["error"].toString()));
        // Header plus the single row for Norte.
        QCOMPARE(libro["sheets"].toArray()[0].toArray().size(), 2);
        // Deletes the file left behind.
        QFile::remove(archivo);
        // No override cursor may remain set after the failure, and the button must still be
        // enabled.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(w.findChild<QPushButton*>("btnExcel")->isEnabled());
    }

    // Adds the engine as the only column of this test's data.
    void reporteSinPrograma_data() { testenv::addEngineColumn(); }
    // No program shows the report: an error box says why and names the page written, which
    // holds the list, and the window stays usable.
    void reporteSinPrograma() {
        QFETCH(QString, engine);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        env.solicitud("Norte", 3, 5000);
        Tlistado_amparos w;
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        {
            ProgramasDelEscritorio programas(false, false);
            // With no opener to find, the failure comes from the lookup itself rather than from an
            // exit code.
            programas.sinAbridor();
            clic(w, "btnReporte");
            // QTRY_COMPARE keeps processing events until one box has appeared or its default
            // timeout passes.
            QTRY_COMPARE(dialogs.errors.size(), 1);
        }
        const QString aviso = dialogs.errors[0];
        QVERIFY2(aviso.startsWith("No se pudo abrir el reporte: no se encontró el programa "
                                  "xdg-open, que abre cada archivo con el programa del "
                                  "escritorio.\nEl reporte quedó escrito en "),
                 qPrintable(aviso));
        const QString marca = "El reporte quedó escrito en ";
        // Same extraction as for the workbook: the text after the marker, up to the first ';'.
        const QString archivo = aviso.mid(aviso.indexOf(marca) + marca.size()).section(';', 0, 0);
        QVERIFY2(archivo.endsWith(".HTML") && soloDelUsuario(archivo), qPrintable(archivo));
        const QJsonObject pagina = testenv::readHtml(archivo);
        QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
        QStringList celdas;
        for (const QJsonValue& v : pagina["cells"].toArray())
            celdas << v.toString();
        QVERIFY(celdas.contains("Norte"));
        QFile::remove(archivo);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(w.findChild<QPushButton*>("btnReporte")->isEnabled());
    }

    // Code 3 means no program for the file type, and code 4 means the program failed. Each row
    // gives the reason the box must state for that code.
    void reporteConElAbridorEnPrimerPlano_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("porque");
        const QString e = testenv::currentEngine();
        QTest::newRow("no program for web pages")
            << e << 3
            << "no hay ningún programa instalado para abrir archivos .HTML (xdg-open terminó con "
               "el código 3)";
        QTest::newRow("the desktop's program fails")
            << e << 4
            << "el programa del escritorio para archivos .HTML no pudo abrirlo (xdg-open terminó "
               "con el código 4)";
    }
    // The desktop runs the page's program in the foreground, so its opener keeps running: the
    // window goes on answering meanwhile (only its event loop lets the opener go), and when the
    // opener then fails an error box says why and names the page written.
    void reporteConElAbridorEnPrimerPlano() {
        QFETCH(QString, engine);
        QFETCH(int, codigo);
        QFETCH(QString, porque);
        Entorno env(engine);
        QVERIFY(env.ok());
        RecordingDialogs dialogs;
        env.solicitud("Norte", 3, 5000);
        Tlistado_amparos w;
        buscar(w, "01/03/2024", "31/03/2024");
        QCOMPARE(w.lista()->topLevelItemCount(), 1);
        ProgramasDelEscritorio programas(false, false);
        // xdg-open is made to stay running in the foreground and then end with the row's code.
        programas.enPrimerPlano("xdg-open", codigo);
        // Every 10 ms the timer releases the opener if it is running. The timer fires only while
        // the window's event loop runs, so the opener is released only if the window keeps
        // answering.
        QTimer soltador;
        connect(&soltador, &QTimer::timeout, [&] {
            if (programas.corriendo())
                programas.suelto();
        });
        soltador.start(10);
        clic(w, "btnReporte");
        // Waits up to 20 seconds, because release depends on the timer firing during the report.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.errors.size(), 1, 20000);
        // "suelto" confirms the opener was released by the timer rather than ending some other
        // way.
        QCOMPARE(programas.primerPlano(), QString("suelto"));
        const QString aviso = dialogs.errors[0];
        QVERIFY2(aviso.startsWith("No se pudo abrir el reporte: " + porque +
                                  ".\nEl reporte quedó escrito en "),
                 qPrintable(aviso));
        // fallidos holds the pages whose opening failed. Exactly one such page is expected, and
        // the box must name it before the advice to open it with a browser.
        const QStringList paginas = programas.fallidos();
        QCOMPARE(paginas.size(), 1);
        QVERIFY2(aviso.contains(paginas[0] + "; ábralo con un navegador"), qPrintable(aviso));
        const QJsonObject pagina = testenv::readHtml(paginas[0]);
        QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
        QFile::remove(paginas[0]);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(w.findChild<QPushButton*>("btnReporte")->isEnabled());
    }
};

// QTEST_MAIN creates the application and runs every test slot. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestVentanaListado)
#include "tst_VentanaListado.moc"
