// Lists 100,000 covered movements in the listing window's list and hands them to the HTML report
// and to the spreadsheet output, beside the engine's own client selecting the same rows and a
// bare libxlsxwriter program writing the same cells. The sides alternate; each figure is the
// median of the pairs. Peak memory is that of a run that only lists and writes, in a process
// of its own.
#include "ListViewEx.h"
#include "Obj_Ini_Config.h"
#include "Objetos.h"
#include "PlanillaCalculo.h"
#include "ReporteHtml.h"
#include "TestEnv.h"
#include "VentanaListado.h"
#include "ob_Amparo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each request has exactly one movement, so this is also the row count the listing must return and
// the numerator of every rows/s figure.
constexpr int kSolicitudes = 100000;
// With five rounds, mediana's v[size/2] is index 2, the true middle of the five values.
constexpr int kVueltas = 5;

// Wall time of work in milliseconds, taken from the nanosecond count so that short runs keep their
// fractions.
double ms(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

// Sorts a copy and takes the element at size/2. For five values that is the third smallest. For an
// even count it is the upper of the two middle values, not their mean.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Peak resident set size of this process since it started. On Linux ru_maxrss is in kilobytes,
// which the report divides by 1024 to print MB.
long picoKb() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// 100,000 numbered requests of one movement each, named in an order that the listing sorts.
bool lleno(TestDb& fixture) {
    // 100 batches of 1,000 rows, with one multi-row insert per table per batch.
    constexpr int kLote = 1000;
    // A fixed seed gives the same random name numbers on every run.
    QRandomGenerator azar(42);
    for (int b = 0; b < kSolicitudes; b += kLote) {
        QStringList cab;
        QStringList items;
        // codigo runs from 1 to 100,000. The date cycles over 300 days from 2024-01-01, so the
        // last one is 2024-10-26, and every request falls inside the 2024 range that buscar asks
        // for.
        for (int i = b; i < b + kLote; ++i) {
            const int codigo = i + 1;
            const QString fecha = QDate(2024, 1, 1).addDays(i % 300).toString("yyyyMMdd");
            // For example, i=0 gives codigo 1, 'CO-00000000', YSaNroId 100000 and a name of
            // 'Solicitud ' plus a six-digit zero-padded random number.
            cab << QString("(%1, 'Solicitud %2', 'CO-%3', '%4', 3, '', %5)")
                       .arg(codigo)
                       .arg(azar.bounded(1000000), 6, 10, QChar('0'))
                       .arg(i, 8, 10, QChar('0'))
                       .arg(fecha)
                       .arg(100000 + i);
            // Each request's single item is order 1 of year 2024, with movement number 500000+i.
            items << QString("(%1, 1, '84713000', 'Mercaderia', 'CAJ', 10, 100.5, '1', %2, 2024, "
                             "'', 0, '', 1, 1)")
                         .arg(codigo)
                         .arg(500000 + i);
        }
        // Both inserts of a batch go in one exec call. A non-empty error text from either one
        // stops the fill.
        const QString err = fixture.exec(
            "AMPARO",
            {"insert into AMP00001 (codigo, nombre, YSaCerOri, YSaFecIngre, Estado, YSaTipReg, "
             "YSaNroId) values " +
                 cab.join(','),
             "insert into AMP00002 (codigo, orden, ncm, den_comercial, unidad, cantidad, fob, "
             "depo, movimiento, ano, acuerdo, uc, operacion, numerado, item) values " +
                 items.join(',')});
        // A failed batch fails the whole benchmark, because a short table would make the row check
        // in main fail anyway.
        if (!err.isEmpty()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(err));
            return false;
        }
    }
    return true;
}

// The engine's client running the statement, its output thrown away; the time of a client run
// that selects nothing is taken off, so that only the statement counts.
struct Cliente {
    // The executable, the arguments it is started with, and the label printed in the table.
    QString programa;
    QStringList args;
    QString nombre;
};

// sqlite3 opens the database file named in the data source. mariadb connects over TCP to the local
// port from the environment as root, with --quick so it prints rows as they arrive instead of
// caching the whole result.
Cliente cliente(const QString& engine) {
    if (engine == QLatin1String("sqlite"))
        return {"sqlite3", {testenv::dataSourceEntry("AMPARO", "Database")}, "sqlite3"};
    return {"mariadb",
            {"--no-defaults", "--protocol=tcp", "-h127.0.0.1",
             "-P" + qEnvironmentVariable("AMPARO_TEST_MARIADB_PORT"), "-uroot", "--batch",
             "--quick", testenv::dataSourceEntry("AMPARO", "DATABASE")},
            "mariadb"};
}

// Each run is a fresh process that reads the statement from stdin. Closing the write channel ends
// its input, so it exits after the statement. The result is floored at 0.001 ms so that tasa never
// divides by zero or by a negative value.
double clienteMs(const Cliente& c, const QString& sql) {
    const auto corro = [&](const QString& texto) {
        return ms([&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.start(c.programa, c.args);
            p.write((texto + ";\n").toUtf8());
            p.closeWriteChannel();
            p.waitForFinished(-1);
            // A failing client is only reported, and its time is still returned.
            if (p.exitCode() != 0)
                std::fprintf(stderr, "%s: %s\n", qPrintable(c.programa),
                             p.readAllStandardError().constData());
        });
    };
    // The baseline is measured right before each statement run, so process start-up is subtracted
    // fresh every time.
    const double vacio = corro("select 1");
    return std::max(0.001, corro(sql) - vacio);
}

// The same cells as the spreadsheet output writes, from plain arrays, straight to the library.
struct CeldasCrudas {
    // Row 0 holds the seven header texts and each list row follows. A cell's kind decides which of
    // the parallel vectors holds its value.
    std::vector<std::string> textos; // row-major, 7 per row; empty when not text
    std::vector<double> numeros;
    std::vector<char> tipo; // 's' text, 'n' number, 'd' date
    std::vector<lxw_datetime> fechas;
    int columnas = 7;
};

// Classifying the cells here, before any timing, leaves escriboCrudo only the library calls to
// measure.
CeldasCrudas crudas(const TListViewEx& l) {
    CeldasCrudas c;
    const int filas = l.topLevelItemCount();
    // For 100,000 rows that is 100,001 × 7 = 700,007 cells.
    const size_t n = static_cast<size_t>(filas + 1) * 7;
    c.textos.resize(n);
    c.numeros.resize(n);
    c.tipo.resize(n, 's');
    c.fechas.resize(n);
    for (int i = 0; i < 7; ++i)
        c.textos[static_cast<size_t>(i)] = l.headerItem()->text(i).toStdString();
    for (int r = 0; r < filas; ++r) {
        const QTreeWidgetItem* it = l.topLevelItem(r);
        for (int i = 0; i < 7; ++i) {
            // Data rows start at row 1 because the header takes row 0. For example, r=0, i=3 gives
            // k=10.
            const size_t k = static_cast<size_t>(r + 1) * 7 + static_cast<size_t>(i);
            const QString t = it->text(i);
            bool esNumero = false;
            const double v = t.trimmed().toDouble(&esNumero);
            const QDate d = QDate::fromString(t, "dd/MM/yyyy");
            // The date test comes first, then number, then text. "05/03/2024" becomes a date, " 12
            // " becomes the number 12, and anything in column index 2 that is not a date stays
            // text even when it parses as a number.
            if (d.isValid()) {
                c.tipo[k] = 'd';
                // Year, month and day, with hour, minute and second all zero.
                c.fechas[k] = {
                    d.year(), static_cast<uint8_t>(d.month()), static_cast<uint8_t>(d.day()), 0, 0,
                    0};
            } else if (esNumero && i != 2) {
                c.tipo[k] = 'n';
                c.numeros[k] = v;
            } else {
                // Text cells that end up empty are skipped when writing, so they produce no cell.
                c.textos[k] = t.toStdString();
            }
        }
    }
    return c;
}

// With constant_memory the library streams each row to disk once the next row starts, so cells
// must arrive row by row. The ascending k walk writes row 0 columns 0 to 6, then row 1, and so on.
void escriboCrudo(const CeldasCrudas& c, const char* path) {
    lxw_workbook_options o{};
    o.constant_memory = LXW_TRUE;
    lxw_workbook* libro = workbook_new_opt(path, &o);
    lxw_worksheet* hoja = workbook_add_worksheet(libro, nullptr);
    // One date format is shared by every date cell.
    lxw_format* fecha = workbook_add_format(libro);
    format_set_num_format(fecha, "dd/mm/yyyy");
    const size_t n = c.tipo.size();
    for (size_t k = 0; k < n; ++k) {
        // The flat index is turned back into row and column: k=10 gives row 1, column 3.
        const auto fila = static_cast<lxw_row_t>(k / 7);
        const auto col = static_cast<lxw_col_t>(k % 7);
        if (c.tipo[k] == 'n')
            worksheet_write_number(hoja, fila, col, c.numeros[k], nullptr);
        else if (c.tipo[k] == 'd')
            worksheet_write_datetime(hoja, fila, col, const_cast<lxw_datetime*>(&c.fechas[k]),
                                     fecha);
        else if (!c.textos[k].empty())
            worksheet_write_string(hoja, fila, col, c.textos[k].c_str(), nullptr);
    }
    // workbook_close writes the file and frees the workbook.
    workbook_close(libro);
}

// Goes through the global _Amparo, so main must set it before the first call. The list is cleared
// first so that each call lists the year's 100,000 rows afresh instead of adding to them.
void buscar(Tlistado_amparos& w) {
    w.lista()->clear();
    _Amparo->listar_amparos(w.lista(), false, 0, QDateTime(QDate(2024, 1, 1), QTime()),
                            QDateTime(QDate(2024, 12, 31), QTime()), 0);
}

// Returns the path so that the caller can delete the file. The file is closed when f goes out of
// scope.
QString html(const TListViewEx* l) {
    const QString path = WinTmpFile(".HTML");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    EscriboRepHTML(f, "Listado de Amparos", QString(), {l}, {1}, {QString()});
    return path;
}

// Loads the list's cells starting at row 0, column 0, writes them to a temporary .xlsx and returns
// its path for the caller to remove.
QString xlsx(const TListViewEx* l) {
    TCeldas celdas;
    celdas.CargoXListViewEx(l, 0, 0);
    const QString path = WinTmpFile(".xlsx");
    celdas.EscriboLibro(path);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is forced only when there is neither a display nor an explicit
    // platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // With --pico this process is the child that only measures peak memory.
    const bool soloPico = app.arguments().contains("--pico");
    const QString engine = testenv::currentEngine();
    // The spreadsheet program is chosen: no question, no detection.
    Set_Config_Value_Str("PLANILLA", "TIPO", "0");

    // The peak run works on the parent's data sources, named after "--pico".
    std::unique_ptr<TestDb> fixture;
    // The child points ODBC at the two configuration files the parent passes, in the same order as
    // the start call below, so it reaches the database the parent filled. It builds no fixture of
    // its own.
    if (soloPico) {
        const QStringList a = app.arguments();
        const int i = static_cast<int>(a.indexOf("--pico"));
        qputenv("ODBCINI", a.value(i + 1).toLocal8Bit());
        qputenv("ODBCSYSINI", a.value(i + 2).toLocal8Bit());
    } else {
        // A fixture that cannot be built counts as a skip and exits with 0, not as a failure.
        fixture = std::make_unique<TestDb>(engine, TestDb::Schema);
        if (!fixture->ok()) {
            std::printf("%s: skipped (%s)\n", qPrintable(engine), qPrintable(fixture->error()));
            return 0;
        }
    }
    DBConn db;
    TDBParameters p;
    p.Alias = "AMPARO";
    if (!db.Connect(p, QString())) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    // amparo lives until main returns, which keeps the global pointer valid for every buscar call.
    TSolAmparo amparo(&db, &db);
    _Amparo = &amparo;

    // The child's stdout carries only the peak in KB, which the parent parses.
    if (soloPico) {
        Tlistado_amparos w;
        buscar(w);
        QFile::remove(html(w.lista()));
        QFile::remove(xlsx(w.lista()));
        std::printf("%ld\n", picoKb());
        return 0;
    }

    // Only the parent fills the table, and only after the connection exists.
    if (!lleno(*fixture))
        return 1;
    Tlistado_amparos w;
    // The statement that the listing runs, for the client.
    buscar(w);
    // The first listing serves as a warm-up and also leaves the query's SQL behind for the client
    // to run.
    const QString sql = amparo.cons->GetSql().join('\n');
    const int filas = w.lista()->topLevelItemCount();
    if (filas != kSolicitudes) {
        std::fprintf(stderr, "listed %d rows, expected %d\n", filas, kSolicitudes);
        return 1;
    }
    const Cliente c = cliente(engine);
    // Built once from the first listing and reused unchanged in every round.
    const CeldasCrudas crudo = crudas(*w.lista());
    QTemporaryDir dir;
    // The same path is overwritten each round and goes away with the temporary directory.
    const QByteArray crudoPath = dir.filePath("crudo.xlsx").toLocal8Bit();

    std::vector<double> lista, herramienta, ratioLista, reporte, planilla, bare, ratioPlanilla;
    for (int v = 0; v < kVueltas; ++v) {
        double a = 0;
        double b = 0;
        // Alternate which side goes first.
        if (v % 2 == 0) {
            a = ms([&] { buscar(w); });
            b = clienteMs(c, sql);
        } else {
            b = clienteMs(c, sql);
            a = ms([&] { buscar(w); });
        }
        lista.push_back(a);
        herramienta.push_back(b);
        // Both sides handle the same rows, so client time over our time equals our rate over the
        // client's. For example, 300 ms for ours and 100 ms for the client gives 0.33, exactly the
        // goal.
        ratioLista.push_back(b / a); // our row rate over the client's

        QString rep;
        // The HTML report has no anchor, so it is timed alone and not alternated.
        reporte.push_back(ms([&] { rep = html(w.lista()); }));
        QFile::remove(rep);

        QString hoja;
        double x = 0;
        double y = 0;
        if (v % 2 == 0) {
            x = ms([&] { hoja = xlsx(w.lista()); });
            y = ms([&] { escriboCrudo(crudo, crudoPath.constData()); });
        } else {
            y = ms([&] { escriboCrudo(crudo, crudoPath.constData()); });
            x = ms([&] { hoja = xlsx(w.lista()); });
        }
        QFile::remove(hoja);
        planilla.push_back(x);
        bare.push_back(y);
        // For example, an .xlsx write of 1,200 ms against 1,000 ms for the bare writer gives 1.2,
        // within the 1.5 goal.
        ratioPlanilla.push_back(x / y);
    }

    // Peak memory of a run that lists and writes only.
    QProcess hijo;
    // The child's errors reach the terminal, while its stdout is kept for the number.
    hijo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    hijo.start(QCoreApplication::applicationFilePath(),
               {"--pico", qEnvironmentVariable("ODBCINI"), qEnvironmentVariable("ODBCSYSINI")});
    hijo.waitForFinished(-1);
    // If the child prints nothing, toLong yields 0.
    const long pico = QString::fromLatin1(hijo.readAllStandardOutput()).trimmed().toLong();

    // For example, 100,000 rows in 250 ms gives 400,000 rows/s.
    const auto tasa = [](double msv) { return kSolicitudes * 1000.0 / msv; };
    std::printf("listing of %d requests (%s), median of %d alternating pairs\n", kSolicitudes,
                qPrintable(engine), kVueltas);
    std::printf("  list fill      %9.0f ms  %9.0f rows/s\n", mediana(lista), tasa(mediana(lista)));
    std::printf("  %-14s %9.0f ms  %9.0f rows/s\n", qPrintable(c.nombre), mediana(herramienta),
                tasa(mediana(herramienta)));
    std::printf("  fill rate / %s rate: %.2f (goal >= 0.33)\n", qPrintable(c.nombre),
                mediana(ratioLista));
    std::printf("  HTML report    %9.0f ms\n", mediana(reporte));
    std::printf("  .xlsx          %9.0f ms\n", mediana(planilla));
    std::printf("  bare writer    %9.0f ms\n", mediana(bare));
    std::printf("  .xlsx / bare writer: %.2f (goal <= 1.5)\n", mediana(ratioPlanilla));
    std::printf("  peak memory (list, report, .xlsx): %.0f MB (goal < 300 MB)\n", pico / 1024.0);
    return 0;
}
