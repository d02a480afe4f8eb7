// The spreadsheet output: the choice of the program from the settings and from what is
// installed, the chooser, the workbook read back as a spreadsheet program reads it, and how it
// is opened.
#include "DialogoSalidaPlanilla.h"
#include "LectoresPython.h"
#include "ListViewEx.h"
#include "Obj_Ini_Config.h"
#include "PlanillaCalculo.h"
#include "ProgramasDelEscritorio.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "WidgetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

namespace {

// Key and section under which the chosen spreadsheet program is stored.
const QString kTipo = QStringLiteral("TIPO");
const QString kPlanilla = QStringLiteral("PLANILLA");

// Removes both places a choice can be kept, the TIPO value under the program's CFG\PLANILLA key
// and tipo_planilla under the program key, so each row starts from "nothing stored".
void borroAjustes() {
    Registro::removeValue(QLatin1String("Software\\Veltrano\\") +
                              Registro::programName().toUpper() + QLatin1String("\\CFG\\PLANILLA"),
                          kTipo);
    Registro::removeValue(Registro::programKey(), QStringLiteral("tipo_planilla"));
}

// Plays the user in the chooser when it opens: first OK without a choice, then the program
// named, with "always" as given.
class Usuario : public QObject {
public:
    // A zero-interval timer fires once an event loop runs, which includes the chooser's own modal
    // loop, so miro sees the dialog while it is open.
    Usuario(const QString& programa, bool siempre) : m_programa(programa), m_siempre(siempre) {
        connect(&m_timer, &QTimer::timeout, this, [this] { miro(); });
        m_timer.start(0);
    }
    int vistas = 0;
    QStringList entradas;
    bool seguiaAbierto = false;

private:
    void miro() {
        // Until a chooser is the active modal widget, miro returns without stopping the timer, so
        // it keeps polling; if no chooser ever opens, vistas stays 0.
        auto* d = qobject_cast<TfrmSelectSalidaPlanilla*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopping here means one Usuario answers at most one chooser; a second chooser needs a
        // new Usuario.
        m_timer.stop();
        ++vistas;
        // The entries are taken before any click, so they show the list as first offered, with
        // nothing selected.
        entradas = testenv::comboEntries(*d->cboProgramas());
        // The first OK has no selection; the test expects the error text and the dialog still
        // visible, which seguiaAbierto records right after.
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        seguiaAbierto = d->isVisible();
        // findText gives -1 for a name that is not listed; only rows that open the chooser name a
        // program, and each is one of the two listed.
        d->cboProgramas()->setCurrentIndex(d->cboProgramas()->findText(m_programa));
        d->chkSiempre()->setChecked(m_siempre);
        QTest::mouseClick(d->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    }
    QString m_programa;
    bool m_siempre;
    QTimer m_timer;
};

// Each cell read back is a [type, value] pair, rendered as "type:value"; for example ["n", 4321]
// gives "n:4321", and an empty cell gives ":".
QString celda(const QJsonArray& filas, int fila, int columna) {
    const QJsonArray c = filas[fila].toArray()[columna].toArray();
    return c[0].toString() + ":" + c[1].toVariant().toString();
}

} // namespace

class TestPlanillaCalculo : public QObject {
    Q_OBJECT

private slots:
    void init() { borroAjustes(); }

    // In esperado 0 is Microsoft Excel and 1 is OpenOffice, as ListaProgramas at the end shows;
    // guardado "" means no TIPO is stored afterwards.
    void eleccion_data() {
        QTest::addColumn<QString>("tipo");         // "PLANILLA"/"TIPO"; "-" none
        QTest::addColumn<QString>("tipoPlanilla"); // "tipo_planilla"; "-" none
        QTest::addColumn<bool>("predeterminado");  // a program for .xlsx installed
        QTest::addColumn<bool>("libreoffice");     // LibreOffice installed
        QTest::addColumn<QString>("elige");        // the user's choice in the chooser
        QTest::addColumn<bool>("siempre");         // "Usar el seleccionado siempre."
        QTest::addColumn<int>("esperado");         // the program chosen
        QTest::addColumn<int>("preguntas");        // times the chooser opened
        QTest::addColumn<QString>("guardado");     // "TIPO" afterwards
        QTest::newRow("nothing stored: Excel, no detection")
            << "-"
            << "-" << true << true << "" << false << 0 << 0 << "";
        QTest::newRow("tipo_planilla 1") << "-"
                                         << "1" << true << true << "" << false << 1 << 0 << "";
        QTest::newRow("TIPO 1") << "1"
                                << "-" << false << false << "" << false << 1 << 0 << "1";
        // A stored TIPO is used before tipo_planilla: 0 is taken without asking and stays stored.
        QTest::newRow("TIPO 0 wins over tipo_planilla 1")
            << "0"
            << "1" << true << true << "" << false << 0 << 0 << "0";
        QTest::newRow("tipo_planilla 2, only the default program")
            << "-"
            << "2" << true << false << "" << false << 0 << 0 << "";
        QTest::newRow("tipo_planilla 2, only LibreOffice")
            << "-"
            << "2" << false << true << "" << false << 1 << 0 << "";
        QTest::newRow("tipo_planilla 2, neither")
            << "-"
            << "2" << false << false << "" << false << 0 << 0 << "";
        QTest::newRow("tipo_planilla text, neither")
            << "-"
            << "dos" << false << false << "" << false << 0 << 0 << "";
        // An unlisted TIPO with both programs installed asks; without "always" the stored 7 is
        // left as it was.
        QTest::newRow("TIPO 7, both: asks, this time only")
            << "7"
            << "-" << true << true << "OpenOffice" << false << 1 << 1 << "7";
        // With "always" the choice replaces the stored value, here OpenOffice saved as "1".
        QTest::newRow("tipo_planilla 2, both: asks, always")
            << "-"
            << "2" << true << true << "OpenOffice" << true << 1 << 1 << "1";
        QTest::newRow("tipo_planilla 2, both: Excel always")
            << "-"
            << "2" << true << true << "Microsoft Excel" << true << 0 << 1 << "0";
    }
    // The program of an output, and what the chooser leaves for the next one.
    void eleccion() {
        QFETCH(QString, tipo);
        QFETCH(QString, tipoPlanilla);
        QFETCH(bool, predeterminado);
        QFETCH(bool, libreoffice);
        QFETCH(QString, elige);
        QFETCH(bool, siempre);
        QFETCH(int, esperado);
        QFETCH(int, preguntas);
        QFETCH(QString, guardado);
        RecordingDialogs dialogs;
        if (tipo != "-")
            Set_Config_Value_Str(kPlanilla, kTipo, tipo);
        if (tipoPlanilla != "-")
            Registro::writeProgramString("tipo_planilla", tipoPlanilla);
        ProgramasDelEscritorio programas(predeterminado, libreoffice);
        // The Usuario must exist before TCeldas is built, because the constructor itself picks the
        // program and opens the chooser when it has to.
        Usuario usuario(elige, siempre);
        TCeldas celdas;
        QCOMPARE(celdas.Tipo, esperado);
        QCOMPARE(usuario.vistas, preguntas);
        QCOMPARE(Get_Config_Value_Str(kPlanilla, kTipo), guardado);
        if (preguntas > 0) {
            // Sorted by name, none chosen; OK without a choice says so and stays open.
            QCOMPARE(usuario.entradas, (QStringList{"Microsoft Excel=0", "OpenOffice=1"}));
            QCOMPARE(dialogs.errors, QStringList{"Debe seleccionar un programa"});
            QVERIFY(usuario.seguiaAbierto);
            // The next output asks again unless the choice was kept.
            Usuario otra(elige, false);
            TCeldas siguiente;
            QCOMPARE(siguiente.Tipo, esperado);
            QCOMPARE(otra.vistas, siempre ? 0 : 1);
        } else {
            QVERIFY(dialogs.errors.isEmpty());
        }
    }

    // What a spreadsheet program reads: text stays the text typed, numbers are numbers, dates
    // are dates (day first in the list), formulas only where a formula was set.
    void libro() {
        // With TIPO 0 stored, the constructor below picks Excel without opening the chooser.
        Set_Config_Value_Str(kPlanilla, kTipo, "0");
        TListViewEx l;
        l.setHeaderLabels({"Texto", "Otro"});
        const QList<QStringList> filas{{"=SUM(A1)", "000123"},   {"05/10/2023", "13/05/2023"},
                                       {"05/13/2023", "  4321"}, {"-7", "12.5"},
                                       {" espacios ", ""},       {"Sonrisa 😀", "1234567890123456"},
                                       {"31/02/2024", "0"},      {"2147483648", "1e+300"}};
        for (const QStringList& f : filas)
            l.AddItem(f[0], {f[1]});
        TCeldas celdas;
        celdas.CargoXListViewEx(&l, 0, 0);
        // The header row plus eight rows, two columns each: 9 × 2 = 18 cells.
        QCOMPARE(celdas.Count(), 18);
        // The list holds dates day first; loading swaps a valid one to month first, so
        // "05/10/2023" becomes "10/05/2023" and "13/05/2023" becomes "05/13/2023".
        QCOMPARE(celdas.GetItem(4)->Contenido, QString("10/05/2023"));
        QCOMPARE(celdas.GetItem(5)->Contenido, QString("05/13/2023"));
        // "05/13/2023" is not a valid day-first date and is kept as typed; it ends with the same
        // text as item 5, yet only item 5 is written as a date, so the writer does not decide from
        // Contenido alone.
        QCOMPARE(celdas.GetItem(6)->Contenido, QString("05/13/2023"));
        // Linea is zero-based, with row 0 holding the header, so Linea 9 is the row after the
        // eight list rows; Columna is left at its default, which the check later expects as column
        // 0.
        TCelda* formula = celdas.Add();
        formula->Linea = 9;
        formula->Formula = "=1+2";
        TCelda* texto = celdas.Add();
        texto->Linea = 9;
        texto->Columna = 1;
        texto->Contenido = "77";
        // The "@" text format keeps "77" a string instead of a number.
        texto->formato = "@";
        // Out of order and styled: written all the same.
        TCelda* arriba = celdas.Add();
        arriba->Linea = 10;
        arriba->Contenido = "negrita";
        arriba->TextoNegrita = true;
        arriba->Color = 0x00FFFF;
        arriba->TodosLosBordes();
        arriba->AnchoColumna = 30;
        arriba->AltoFila = 20;
        QTemporaryDir dir;
        const QString path = dir.filePath("libro.xlsx");
        celdas.EscriboLibro(path);
        const QJsonObject leido = testenv::readXlsx(path);
        QVERIFY2(!leido.contains("error"), qPrintable(leido["error"].toString()));
        const QJsonArray hoja = leido["sheets"].toArray()[0].toArray();
        QCOMPARE(celda(hoja, 0, 0), QString("s:Texto"));
        // A formula typed into the list stays text, and leading zeros keep "000123" text.
        QCOMPARE(celda(hoja, 1, 0), QString("s:=SUM(A1)"));
        QCOMPARE(celda(hoja, 1, 1), QString("s:000123"));
        QCOMPARE(celda(hoja, 2, 0), QString("d:2023-10-05"));
        QCOMPARE(celda(hoja, 2, 1), QString("d:2023-05-13"));
        QCOMPARE(celda(hoja, 3, 0), QString("s:05/13/2023"));
        // Leading spaces do not stop "  4321" from being a number, while "12.5", a 16-digit
        // number, "1e+300" and the impossible date "31/02/2024" stay text.
        QCOMPARE(celda(hoja, 3, 1), QString("n:4321"));
        QCOMPARE(celda(hoja, 4, 0), QString("n:-7"));
        QCOMPARE(celda(hoja, 4, 1), QString("s:12.5"));
        QCOMPARE(celda(hoja, 5, 0), QString("s: espacios "));
        QCOMPARE(celda(hoja, 5, 1), QString(":"));
        QCOMPARE(celda(hoja, 6, 0), QString("s:Sonrisa 😀"));
        QCOMPARE(celda(hoja, 6, 1), QString("s:1234567890123456"));
        QCOMPARE(celda(hoja, 7, 0), QString("s:31/02/2024"));
        QCOMPARE(celda(hoja, 7, 1), QString("n:0"));
        QCOMPARE(celda(hoja, 8, 0), QString("n:2147483648"));
        QCOMPARE(celda(hoja, 8, 1), QString("s:1e+300"));
        QCOMPARE(celda(hoja, 9, 0), QString("f:=1+2"));
        QCOMPARE(celda(hoja, 9, 1), QString("s:77"));
        QCOMPARE(celda(hoja, 10, 0), QString("s:negrita"));
        // The date cell at row 2, column 0 carries a day-first display format.
        QCOMPARE(leido["formats"].toArray()[0].toArray()[2].toArray()[0].toString(),
                 QString("dd/mm/yyyy"));
    }

    void apertura_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<bool>("libreoffice");
        QTest::addColumn<QString>("con");
        QTest::newRow("Excel: the desktop's program") << 0 << true << "desktop";
        QTest::newRow("OpenOffice: LibreOffice") << 1 << true << "soffice";
        QTest::newRow("OpenOffice without LibreOffice: the desktop's program")
            << 1 << false << "desktop";
        QTest::newRow("another number: nothing") << 5 << true << "";
    }
    // A new workbook of the user's own in the temporary folder, opened with its program.
    void apertura() {
        QFETCH(int, tipo);
        QFETCH(bool, libreoffice);
        QFETCH(QString, con);
        // TIPO 0 keeps the constructor from asking; Tipo is then overridden for the row.
        Set_Config_Value_Str(kPlanilla, kTipo, "0");
        ProgramasDelEscritorio programas(true, libreoffice);
        TCeldas celdas;
        celdas.Tipo = tipo;
        celdas.Add()->Contenido = "uno";
        // An unlisted Tipo gives an empty path and nothing is opened.
        const QString path = celdas.MuestroPlanilla();
        if (con.isEmpty()) {
            QVERIFY(path.isEmpty());
            QVERIFY(programas.abiertosEscritorio().isEmpty());
            QVERIFY(programas.abiertos(0).isEmpty());
            return;
        }
        QVERIFY(path.startsWith(QDir::tempPath() + "/GES") && path.endsWith(".xlsx"));
        // Only owner and user read/write may be set; any group, other or execute bit fails the
        // check.
        QCOMPARE(QFileInfo(path).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        if (con == "desktop") {
            QCOMPARE(programas.abiertosEscritorio(1), QStringList{path});
            QVERIFY(programas.abiertos(0).isEmpty());
        } else {
            QVERIFY(programas.abiertosEscritorio().isEmpty());
            QCOMPARE(programas.abiertos(1), QStringList{path});
        }
        // The wait cursor must be gone once the workbook has been handed over.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void aperturaFallida_data() {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("abridor"); // the opener that fails, or none at all
        QTest::addColumn<int>("codigo");
        QTest::addColumn<QString>("porque");
        QTest::newRow("no program for .xlsx")
            << 0 << "xdg-open" << 3
            << "no hay ningún programa instalado para abrir archivos .xlsx (xdg-open terminó "
               "con el código 3)";
        QTest::newRow("the desktop's program fails")
            << 0 << "xdg-open" << 4
            << "el programa del escritorio para archivos .xlsx no pudo abrirla (xdg-open "
               "terminó con el código 4)";
        QTest::newRow("LibreOffice fails")
            << 1 << "soffice" << 1
            << "el programa no pudo abrirla (soffice terminó con el código 1)";
        QTest::newRow("no opener at all")
            << 0 << "" << 0
            << "no se encontró el programa xdg-open, que abre cada archivo con el programa del "
               "escritorio";
    }
    // When nothing opens the workbook the user is told, with the file that was written, which
    // stays there whole; the wait cursor is gone.
    void aperturaFallida() {
        QFETCH(int, tipo);
        QFETCH(QString, abridor);
        QFETCH(int, codigo);
        QFETCH(QString, porque);
        QString mensaje;
        QStringList fallidos;
        {
            ProgramasDelEscritorio programas(true, true);
            if (abridor.isEmpty())
                programas.sinAbridor();
            else
                programas.falla(qPrintable(abridor), codigo,
                                "xdg-open: no method available for opening");
            TCeldas celdas;
            celdas.Tipo = tipo;
            celdas.Add()->Contenido = "uno";
            try {
                celdas.MuestroPlanilla();
            } catch (const std::runtime_error& e) {
                mensaje = QString::fromUtf8(e.what());
            }
            fallidos = programas.fallidos();
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY2(mensaje.startsWith("No se pudo abrir la planilla: " + porque + ".\n"),
                 qPrintable(mensaje));
        const QString marca = "La planilla quedó escrita en ";
        const qsizetype i = mensaje.indexOf(marca);
        QVERIFY(i > 0);
        // The path runs from the end of the marker to the first ';'.
        const QString path = mensaje.mid(i + marca.size()).section(';', 0, 0);
        QVERIFY2(path.startsWith(QDir::tempPath() + "/GES") && path.endsWith(".xlsx"),
                 qPrintable(path));
        // A failed opener reports the written path; when no opener exists, nothing was run, so the
        // list is empty.
        QCOMPARE(fallidos, abridor.isEmpty() ? QStringList() : QStringList{path});
        const QJsonObject libro = testenv::readXlsx(path);
        QVERIFY2(!libro.contains("error"), qPrintable(libro["error"].toString()));
        QCOMPARE(celda(libro["sheets"].toArray()[0].toArray(), 0, 0), QString("s:uno"));
        // The workbook is left in the temporary folder on failure, so the test removes it.
        QFile::remove(path);
    }

    // A text longer than a cell holds is cut at the limit, never inside a character outside
    // the BMP (half of one would be written as "?").
    void textoAlLimite_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("escrito");
        // The limit is 32767 UTF-16 units, as the plain-text row cut from 40000 shows; a is one
        // unit short of it.
        const QString a = QString(32766, QLatin1Char('a'));
        // The pair would fill units 32767 and 32768, across the limit, so all of it is dropped and
        // 32766 units remain.
        QTest::newRow("pair across the limit") << a + "😀b" << a;
        // Here the pair ends exactly at unit 32767 and is kept whole.
        QTest::newRow("pair ending at the limit") << a.left(32765) + "😀b" << a.left(32765) + "😀";
        QTest::newRow("plain text")
            << QString(40000, QLatin1Char('x')) << QString(32767, QLatin1Char('x'));
        QTest::newRow("within the limit") << "ñandú 😀"
                                          << "ñandú 😀";
    }
    void textoAlLimite() {
        QFETCH(QString, texto);
        QFETCH(QString, escrito);
        TCeldas celdas;
        celdas.Add()->Contenido = texto;
        QTemporaryDir dir;
        const QString path = dir.filePath("largo.xlsx");
        celdas.EscriboLibro(path);
        const QJsonObject leido = testenv::readXlsx(path);
        QVERIFY2(!leido.contains("error"), qPrintable(leido["error"].toString()));
        const QString celdaLeida = celda(leido["sheets"].toArray()[0].toArray(), 0, 0);
        // The length is checked first (escrito plus 2 for "s:") so a stray or replaced unit shows
        // up as a size difference.
        QCOMPARE(celdaLeida.size(), escrito.size() + 2);
        QCOMPARE(celdaLeida, "s:" + escrito);
    }

    // A cell no spreadsheet can hold: the reason is raised, nothing is opened, and the wait
    // cursor is gone.
    void celdaImposible() {
        Set_Config_Value_Str(kPlanilla, kTipo, "0");
        ProgramasDelEscritorio programas(true, false);
        TCeldas celdas;
        // Linea is zero-based, so 1048576 is one row past the last of the 1,048,576 rows a .xlsx
        // sheet holds.
        celdas.Add()->Linea = 1048576;
        bool lanzo = false;
        try {
            celdas.MuestroPlanilla();
        } catch (const std::runtime_error& e) {
            lanzo = QString::fromUtf8(e.what()).startsWith("La planilla no admite");
        }
        QVERIFY(lanzo);
        QVERIFY(programas.abiertosEscritorio().isEmpty());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The collection's own helpers.
    void celdas() {
        Set_Config_Value_Str(kPlanilla, kTipo, "1");
        TCeldas c;
        // CeldaXColumnaFila adds the cell when none exists at that column and row; this first call
        // creates item 0.
        TCelda* a = c.CeldaXColumnaFila(2, 0);
        a->Contenido = "cabecera";
        c.CeldaXColumnaFila(2, 1)->Contenido = "x";
        // A second call for the same place returns the existing cell instead of adding one.
        QCOMPARE(c.CeldaXColumnaFila(2, 0), c.GetItem(0));
        // get_celdaXColumnaFila only looks up and gives nullptr when no such cell exists.
        QCOMPARE(c.get_celdaXColumnaFila(3, 3), nullptr);
        // Only the cell in row 1 gets the format; the row-0 cell of the same column keeps an empty
        // formato.
        c.formatoPorColumna(2, "@");
        QCOMPARE(c.GetItem(0)->formato, QString());
        QCOMPARE(c.GetItem(1)->formato, QString("@"));
        TCelda b = *c.GetItem(1);
        b.NombreHoja = "Hoja";
        b.Color = 5;
        // inicializo resets Color and Contenido but keeps NombreHoja and formato, as the checks
        // below show.
        b.inicializo();
        QCOMPARE(b.Color, TColor(0));
        QCOMPARE(b.Contenido, QString());
        QCOMPARE(b.NombreHoja, QString("Hoja"));
        QCOMPARE(b.formato, QString("@"));
        // The bytes are reversed: 0x00C08040 has 0x40 lowest, then 0x80, then 0xC0, giving
        // "4080C0".
        QCOMPARE(TCelda::Color2Hex(0x00C08040), QString("4080C0"));
        QCOMPARE(ListaProgramas, (QStringList{"0=Microsoft Excel", "1=OpenOffice"}));
    }
};

QTEST_MAIN(TestPlanillaCalculo)
#include "tst_PlanillaCalculo.moc"
