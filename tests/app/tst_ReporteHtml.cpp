// The HTML report: the page's lines, its tables by type, texts written as typed, and the file
// it is written to.
#include "LectoresPython.h"
#include "ListViewEx.h"
#include "ProgramasDelEscritorio.h"
#include "RecordingDialogs.h"
#include "ReporteHtml.h"

#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// Names mixing markup, ampersands with a ready-made entity, quotes, accented Latin letters, the
// Euro, a Greek letter and a character beyond the Basic Multilingual Plane. Each must come back
// exactly as typed.
const QStringList kNombres{QStringLiteral("<script>alert(1)</script>"),
                           QStringLiteral("Tom & Jerry &amp; Cía"),
                           QStringLiteral("O'Brien \"el Grande\""),
                           QStringLiteral("Año Ñandú çé ü"),
                           QStringLiteral("Euro € Ωmega"),
                           QStringLiteral("Sonrisa 😀 fin")};

// A list of three columns: the second right-aligned, the third centred.
std::unique_ptr<TListViewEx> lista(const QList<QStringList>& filas) {
    // Each row's first string is the item's text and the rest its other cells; value(0) gives an
    // empty text for an empty row.
    auto l = std::make_unique<TListViewEx>();
    l->setHeaderLabels({"Nombre", "Numero", "Fecha"});
    l->setColumnAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    l->setColumnAlignment(2, Qt::AlignCenter);
    for (const QStringList& f : filas)
        l->AddItem(f.value(0), f.mid(1));
    return l;
}

// Writes the report to a buffer and splits it at CR LF, dropping the last CR LF so the page's
// final line is the last element. A page not ending that way yields one line that fails any
// comparison.
QStringList lineas(const QString& titulo, const QList<const TListViewEx*>& listas,
                   const QList<int>& tipos, const QStringList& titulos) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    // The empty QString is the subtitle, which the header then writes as an empty line.
    EscriboRepHTML(b, titulo, QString(), listas, tipos, titulos);
    // The page is read as Latin-1, which maps each byte to one character; that is exact for the
    // ASCII page the report writes.
    const QString texto = QString::fromLatin1(b.data());
    if (!texto.endsWith("\r\n"))
        return {"page does not end with CR LF"};
    return texto.chopped(2).split("\r\n");
}

} // namespace

// Checks the report writer's exact lines and the cells a parser reads from each table type. Also
// checks that texts stay text, and how the report file is created, opened and reported when
// opening fails.
class TestReporteHtml : public QObject {
    Q_OBJECT

private slots:
    // The listing's report: the header with the empty unit heading and the empty subtitle, one
    // standard table and its divisor.
    void paginaDelListado() {
        // The second number keeps its leading spaces, and the second row has no number.
        auto l = lista({{"Amparo 1", "   12", "05/10/2023"}, {"Amparo 2", "", "06/10/2023"}});
        // One list of type 1 with an empty title.
        const QStringList p = lineas("Listado de Amparos", {l.get()}, {1}, {QString()});
        const QStringList cabecera{
            "<HTML><HEAD><TITLE>Reportes - Veltrano",
            "</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\" TOPMARGIN=\"20\" LEFTMARGIN=\"0\">",
            "<BASEFONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" COLOR=\"#000000\">",
            "<TABLE WIDTH=95% CELLPADDING=\"0\" CELLSPACING=\"0\" BORDER=\"0\" ALIGN=\"CENTER\">",
            "<TR><TD ALIGN=\"LEFT\" VALIGN=\"MIDDLE\">",
            "<FONT FACE=\"Arial, Verdana, Helvetica\" SIZE=\"3\" COLOR=\"#000000\">",
            "<STRONG>",
            "",
            "</STRONG>",
            "</FONT>",
            "</TD></TR>",
            "<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">",
            "<HR COLOR=\"#000000\">",
            "</TD></TR>",
            "<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">",
            "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"3\" COLOR=\"#000000\">",
            "<STRONG>",
            "Listado de Amparos",
            "</STRONG>",
            "</FONT>",
            "</TD></TR>",
            "<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">",
            "<HR COLOR=\"#000000\">",
            "</TD></TR>",
            "<TR><TD ALIGN=\"LEFT\" VALIGN=\"MIDDLE\">",
            "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" COLOR=\"#000000\">",
            "<STRONG>",
            "",
            "</STRONG>",
            "</FONT>",
            "</TD></TR>",
            "<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">",
            "<HR COLOR=\"#000000\"><BR>",
            "</TD></TR>"};
        // The header is the first 34 lines; everything after them belongs to the tables.
        QCOMPARE(p.mid(0, cabecera.size()), cabecera);
        const QStringList tabla = p.mid(cabecera.size());
        // The title row spans COLSPAN 3, the list's column count, and holds the empty title
        // between STRONG tags.
        QCOMPARE(tabla.mid(0, 3),
                 (QStringList{"<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">",
                              "<TABLE WIDTH=100% CELLPADDING=\"1\" CELLSPACING=\"0\" BORDER=\"1\" "
                              "BORDERCOLOR=\"#FFFFFF\" ALIGN=\"CENTER\">",
                              "<TR><TD BGCOLOR=\"#DDDDDD\" COLSPAN=\"3\" ALIGN=\"center\"><FONT "
                              "SIZE=\"1\"><STRONG></STRONG></FONT></TD></TR>"}));
        // Header row: one line, then six lines per column, then "</TR>".
        QCOMPARE(tabla[3], QString("<TR BGCOLOR=\"#DDDDDD\">"));
        QCOMPARE(tabla.mid(4, 6),
                 (QStringList{"<TD ALIGN=\"CENTER\" VALIGN=\"TOP\">",
                              "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" "
                              "COLOR=\"#000000\">",
                              "<STRONG>", "Nombre", "</STRONG>", "</FONT>"}));
        QCOMPARE(tabla[10], QString("</TD>"));
        const int fila1 = 4 + 3 * 7 + 1;
        QCOMPARE(tabla[fila1], QString("<TR BGCOLOR=\"#DDDDDD\">"));
        // Data cells take five lines, with no STRONG. The alignment is written in lower case from
        // the column's alignment, left when unset.
        QCOMPARE(tabla.mid(fila1 + 1, 5),
                 (QStringList{"<TD ALIGN=\"left\" VALIGN=\"TOP\">",
                              "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" "
                              "COLOR=\"#000000\">",
                              "Amparo 1", "</FONT>", "</TD>"}));
        // fila1 + 1 + 5 opens the second cell, right-aligned; its text is two lines later and
        // keeps its spaces. The third cell opens at fila1 + 11, centred.
        QCOMPARE(tabla[fila1 + 6], QString("<TD ALIGN=\"right\" VALIGN=\"TOP\">"));
        QCOMPARE(tabla[fila1 + 8], QString("   12"));
        QCOMPARE(tabla[fila1 + 11], QString("<TD ALIGN=\"center\" VALIGN=\"TOP\">"));
        // The second row's empty number.
        const int fila2 = fila1 + 1 + 3 * 5 + 1;
        // An empty cell is written as &nbsp; so it still shows.
        QCOMPARE(tabla[fila2 + 8], QString("&nbsp;"));
        // The page ends by closing the list's table and its row, then the divisor row, the outer
        // table and the body.
        QCOMPARE(p.mid(p.size() - 5),
                 (QStringList{"</TABLE>", "</TD></TR>",
                              "<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\"><BR></TD></TR>",
                              "</TABLE>", "</BODY></HTML>"}));
    }

    void tipos_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QStringList>("celdas");
        // A parsed &nbsp; reads back as U+00A0, the cell type 1 writes for the row's missing third
        // value.
        const QString nbsp(QChar(0xA0));
        // The cells after the header: for type 1, the title, the three headings, the row's cells
        // and the divisor's empty cell.
        QTest::newRow("1 every column")
            << 1 << QStringList{"T", "Nombre", "Numero", "Fecha", "uno", "1", nbsp, ""};
        // Types 2 and 3 have no heading row; type 3 writes its missing third cell empty rather
        // than as &nbsp;.
        QTest::newRow("2 pairs") << 2 << QStringList{"T", "uno", "1", ""};
        QTest::newRow("3 triples") << 3 << QStringList{"T", "uno", "1", "", ""};
        // Type 7 writes only the divisor.
        QTest::newRow("7 no table, divisor only") << 7 << QStringList{""};
    }
    // Each type's table (a cell the row lacks written as an empty one) and its divisor; an
    // empty list writes nothing, not even its divisor.
    void tipos() {
        QFETCH(int, tipo);
        QFETCH(QStringList, celdas);
        // An empty list of type 1 comes first; its title V must not appear, since it writes
        // nothing.
        auto vacia = lista({});
        auto l = lista({{"uno", "1"}});
        QTemporaryDir dir;
        QFile f(dir.filePath("r.html"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        EscriboRepHTML(f, "R", "S", {vacia.get(), l.get()}, {1, tipo}, {"V", "T"});
        f.close();
        // readHtml parses the written file and returns its cells in order under "cells".
        const QJsonObject pagina = testenv::readHtml(f.fileName());
        QStringList leidas;
        for (const QJsonValue& v : pagina["cells"].toArray())
            leidas << v.toString();
        // The header's six cells: heading, line, title, line, subtitle, line.
        QCOMPARE(leidas.mid(0, 6), (QStringList{"", "", "R", "", "S", ""}));
        QCOMPARE(leidas.mid(6), celdas);
    }

    // Every text shows as typed in a page that parses, whatever the browser's encoding: the
    // file is ASCII, markup in a name stays text.
    void textosComoSeEscribieron() {
        // Records the files the report asks the desktop to open.
        ProgramasDelEscritorio programas(false, false);
        QList<QStringList> filas;
        for (const QString& n : kNombres)
            filas << QStringList{n, n};
        auto l = lista(filas);
        l->headerItem()->setText(2, "Fecha <b>&</b>");
        // The title, subtitle, table title and one heading all carry markup characters that must
        // show as text.
        const QString archivo =
            GeneroRepHTMLEx("Título \"1\" & <2>", "Sub 😀", {l.get()}, {1}, {"Tabla <i>"});
        // Exactly the written file was handed to the desktop once.
        QCOMPARE(programas.abiertosEscritorio(1), QStringList{archivo});
        const QJsonObject pagina = testenv::readHtml(archivo);
        QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
        QVERIFY(pagina["ascii"].toBool());
        QStringList celdas;
        for (const QJsonValue& v : pagina["cells"].toArray())
            celdas << v.toString();
        // Each name fills two cells of its row, the name and the number column.
        for (const QString& n : kNombres)
            QCOMPARE(celdas.count(n), 2);
        for (const QString& t : {QStringLiteral("Título \"1\" & <2>"), QStringLiteral("Sub 😀"),
                                 QStringLiteral("Tabla <i>"), QStringLiteral("Fecha <b>&</b>")})
            QVERIFY2(celdas.contains(t), qPrintable(t));
        QStringList tags;
        for (const QJsonValue& t : pagina["tags"].toArray())
            tags << t.toString();
        // None of the tags written in the texts became elements of the page.
        QVERIFY(!tags.contains("script"));
        QVERIFY(!tags.contains("b"));
        QVERIFY(!tags.contains("i"));
    }

    // Two reports are two new files of the user's own; none is removed.
    void dosReportes() {
        ProgramasDelEscritorio programas(false, false);
        auto l = lista({{"uno", "1", "01/01/2024"}});
        // Two reports of the same content must still get different files.
        const QString a = GeneroRepHTMLEx("R", "", {l.get()}, {1}, {""});
        const QString b = GeneroRepHTMLEx("R", "", {l.get()}, {1}, {""});
        QVERIFY(a != b);
        QCOMPARE(programas.abiertosEscritorio(2), (QStringList{a, b}));
        for (const QString& f : {a, b}) {
            const QFileInfo info(f);
            QVERIFY(info.exists());
            // Both files are in the temporary folder and named GES...HTML, with no permission set
            // beyond the owner's read and write.
            QCOMPARE(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
            QVERIFY(info.fileName().startsWith("GES") && info.fileName().endsWith(".HTML"));
            QCOMPARE(info.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser),
                     QFile::Permissions());
        }
    }

    void sinPrograma_data() {
        QTest::addColumn<int>("codigo"); // how xdg-open ends; 0: there is no xdg-open
        QTest::addColumn<QString>("porque");
        QTest::newRow("no program for web pages")
            << 3
            << "no hay ningún programa instalado para abrir archivos .HTML (xdg-open terminó "
               "con el código 3)";
        QTest::newRow("the desktop's program fails")
            << 4
            << "el programa del escritorio para archivos .HTML no pudo abrirlo (xdg-open "
               "terminó con el código 4)";
        QTest::newRow("no opener at all")
            << 0
            << "no se encontró el programa xdg-open, que abre cada archivo con el programa del "
               "escritorio";
    }
    // When nothing opens the page the user is told why and where it was written; the page
    // stays there whole.
    void sinPrograma() {
        QFETCH(int, codigo);
        QFETCH(QString, porque);
        auto l = lista({{"Ñandú & Cía", "1", "01/01/2024"}});
        RecordingDialogs dialogs;
        QStringList fallidos;
        {
            // The desktop opener is scoped so it is gone before the message is checked; what it
            // saw is kept in fallidos.
            ProgramasDelEscritorio programas(false, false);
            // Code 0 removes the opener; any other code makes xdg-open end with that code.
            if (codigo == 0)
                programas.sinAbridor();
            else
                programas.falla("xdg-open", codigo, "xdg-open: no method available for opening");
            GeneroRepHTMLEx("R", "", {l.get()}, {1}, {""});
            // The error comes after the open fails, so it is awaited rather than expected at once.
            QTRY_COMPARE(dialogs.errors.size(), 1);
            fallidos = programas.fallidos();
        }
        const QString mensaje = dialogs.errors[0];
        QVERIFY2(mensaje.startsWith("No se pudo abrir el reporte: " + porque + ".\n"),
                 qPrintable(mensaje));
        const QString marca = "El reporte quedó escrito en ";
        const qsizetype i = mensaje.indexOf(marca);
        QVERIFY(i > 0);
        // The path runs from the marker to the first ';' of the message.
        const QString archivo = mensaje.mid(i + marca.size()).section(';', 0, 0);
        QVERIFY2(archivo.startsWith(QDir::tempPath() + "/GES") && archivo.endsWith(".HTML"),
                 qPrintable(archivo));
        QVERIFY2(mensaje.endsWith("; ábralo con un navegador (por ejemplo Firefox)."),
                 qPrintable(mensaje));
        // A failed opener was handed the file; with no opener, nothing was tried.
        QCOMPARE(fallidos, codigo == 0 ? QStringList() : QStringList{archivo});
        const QJsonObject pagina = testenv::readHtml(archivo);
        QVERIFY2(!pagina.contains("error"), qPrintable(pagina["error"].toString()));
        QStringList celdas;
        for (const QJsonValue& v : pagina["cells"].toArray())
            celdas << v.toString();
        QVERIFY(celdas.contains("Ñandú & Cía"));
        // The page is left in place after a failed open, so the test removes it itself.
        QFile::remove(archivo);
    }

    // A temporary folder that cannot be written: the reason is raised and nothing is opened.
    void carpetaSinPermiso() {
        ProgramasDelEscritorio programas(false, false);
        auto l = lista({{"uno", "1", "01/01/2024"}});
        // QDir::tempPath reads TMPDIR on Unix, so pointing it at a missing folder makes the file
        // creation fail.
        const QByteArray antes = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray("/nonexistent/listing"));
        bool lanzo = false;
        try {
            GeneroRepHTMLEx("R", "", {l.get()}, {1}, {""});
        } catch (const std::runtime_error& e) {
            // Only a runtime_error whose text starts with the creation message counts.
            lanzo = QString::fromUtf8(e.what()).startsWith("No se pudo crear un archivo");
        }
        // TMPDIR is restored before any check, so a failing check does not leave it changed for
        // later tests.
        qputenv("TMPDIR", antes);
        QVERIFY(lanzo);
        // Nothing was handed to the desktop.
        QVERIFY(programas.abiertosEscritorio().isEmpty());
    }
};

// Runs the class's slots as a standalone test program.
QTEST_MAIN(TestReporteHtml)
#include "tst_ReporteHtml.moc"
