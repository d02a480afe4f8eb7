/*
 * Builds xlsx workbooks with libxlsxwriter from a TCeldas collection and opens or saves them.
 * Cells are stored one by one, or, when a whole list is loaded into an empty collection, only a
 * reference to the QTreeWidget is kept (m_lista) and expanded by materializo once something needs
 * single cells. EscriboLibro checks the bounds, opens a constant-memory workbook and writes cells
 * in sheet, row and column order. Each cell goes out as a formula, text, date or number; Formatos
 * shares the formats and Libro closes the workbook on every path. Tipo comes from the
 * configuration, a user setting or detection.
 */
#include "PlanillaCalculo.h"

#include "AjustesPrograma.h"
#include "AperturaDeArchivos.h"
#include "CursorEspera.h"
#include "DialogoSalidaPlanilla.h"
#include "ListViewEx.h"
#include "Obj_Ini_Config.h"
#include "ReporteHtml.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <stdexcept>

// Each entry is "index=name"; the index is what Tipo and the chooser dialog use.
QStringList ListaProgramas{QStringLiteral("0=Microsoft Excel"), QStringLiteral("1=OpenOffice")};

// Matches the part before "=" exactly and returns it as a number: "1" gives 1, while " 1" or
// "Excel" give -1.
int programa_de_lista(const QString& nombre) {
    for (int i = 0; i < ListaProgramas.size(); ++i)
        if (ListaProgramas[i].section(QLatin1Char('='), 0, 0) == nombre)
            return nombre.toInt();
    return -1;
}

namespace {

// Excel's limits: a longer text is cut, a row or column past them cannot be written.
constexpr int kMaxTexto = 32767;
// Zero-based indices, so these are the last row and column a sheet has.
constexpr int kMaxFila = 1048575;
constexpr int kMaxColumna = 16383;

const char kMimeXlsx[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Two numbers and a year separated by "/": "d/m/yyyy" to "dd/mm/yyyy", read by hand (the
// loader looks at every cell of a long list).
bool tres_numeros(const QString& texto, int* a, int* b, int* anio) {
    const qsizetype n = texto.size();
    if (n < 8 || n > 10)
        return false;
    int partes[3] = {0, 0, 0};
    int digitos[3] = {0, 0, 0};
    int p = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = texto[i].unicode();
        if (c == '/') {
            if (++p > 2)
                return false;
        } else if (c >= '0' && c <= '9') {
            // No part of a date is longer: ten digits in a row are a number, not a date.
            if (++digitos[p] > 4)
                return false;
            partes[p] = partes[p] * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (p != 2 || digitos[0] < 1 || digitos[0] > 2 || digitos[1] < 1 || digitos[1] > 2 ||
        digitos[2] != 4)
        return false;
    *a = partes[0];
    *b = partes[1];
    *anio = partes[2];
    return true;
}

// A date as the lists write it: day, month, year.
bool es_fecha_dma(const QString& texto, QDate* fecha) {
    int d = 0;
    int m = 0;
    int y = 0;
    // QDate::isValid rejects day or month values that do not exist, such as a day 31 in a 30-day
    // month, so such text stays text.
    if (!tres_numeros(texto, &d, &m, &y) || !QDate::isValid(y, m, d))
        return false;
    *fecha = QDate(y, m, d);
    return true;
}

// A date cell's content: month, day, year.
bool es_fecha_mda(const QString& texto, QDate* fecha) {
    int d = 0;
    int m = 0;
    int y = 0;
    // Same reading as es_fecha_dma with the first two parts swapped; surrounding blanks are
    // trimmed first.
    if (!tres_numeros(texto.trimmed(), &m, &d, &y) || !QDate::isValid(y, m, d))
        return false;
    *fecha = QDate(y, m, d);
    return true;
}

// A whole number written plainly (blanks around it allowed, as the lists right-align numbers):
// a number cell. Leading zeros make it a code, which stays text; so does anything longer than
// a spreadsheet keeps exactly.
bool es_entero(const QString& texto, double* valor) {
    qsizetype i = 0;
    qsizetype n = texto.size();
    while (i < n && texto[i] == QLatin1Char(' '))
        ++i;
    while (n > i && texto[n - 1] == QLatin1Char(' '))
        --n;
    bool negativo = false;
    if (i < n && texto[i] == QLatin1Char('-')) {
        negativo = true;
        ++i;
    }
    const qsizetype digitos = n - i;
    if (digitos < 1 || digitos > 15 || (digitos > 1 && texto[i] == QLatin1Char('0')))
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = texto[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *valor = static_cast<double>(negativo ? -v : v);
    return true;
}

lxw_color_t color_rgb(TColor c) {
    // Swaps the lowest and third bytes: 0x0000FF becomes 0xFF0000. A zero result is passed as
    // LXW_COLOR_BLACK instead of 0.
    const lxw_color_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    return rgb == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : rgb;
}

// A width of 1, 0 or a negative width all give a thin border.
uint8_t borde(int ancho) {
    if (ancho >= 3)
        return LXW_BORDER_THICK;
    if (ancho == 2)
        return LXW_BORDER_MEDIUM;
    return LXW_BORDER_THIN;
}

QString mensaje_libxlsxwriter(lxw_error e) {
    return QString::fromUtf8(lxw_strerror(e));
}

// Every write failure in this file surfaces as std::runtime_error with the Spanish message.
[[noreturn]] void fallo(const QString& texto) {
    throw std::runtime_error(texto.toStdString());
}

// The formats of a workbook, one per distinct look, made on first use.
class Formatos {
public:
    explicit Formatos(lxw_workbook* libro) : m_libro(libro) {}

    // Null means the worksheet's default format. Otherwise a format is reused only when every
    // field of the key and the number format string match. Border colour and width are in the key
    // even without borders, so such cells can get separate but equal formats.
    lxw_format* de(const TCelda& c, const char* numero) {
        const bool bordes = c.BordeArriba || c.BordeAbajo || c.BordeDerecha || c.BordeIzquierda;
        if (c.Color == 0 && !c.TextoNegrita && c.TextoColor == 0 && c.TextoTamano == 0 && !bordes &&
            numero == nullptr)
            return nullptr;
        const Clave k{c.Color,        c.TextoColor,    c.BordeColor,  c.TextoTamano,
                      c.BordeAncho,   c.TextoNegrita,  c.BordeArriba, c.BordeAbajo,
                      c.BordeDerecha, c.BordeIzquierda};
        const char* const formato = numero ? numero : "";
        for (const Hecho& h : m_formatos)
            if (h.clave == k && qstrcmp(h.numero.constData(), formato) == 0)
                return h.formato;
        lxw_format* f = workbook_add_format(m_libro);
        if (c.Color != 0) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, color_rgb(c.Color));
        }
        if (c.TextoNegrita)
            format_set_bold(f);
        if (c.TextoColor != 0)
            format_set_font_color(f, color_rgb(c.TextoColor));
        if (c.TextoTamano > 0)
            format_set_font_size(f, c.TextoTamano);
        const uint8_t estilo = borde(c.BordeAncho);
        if (c.BordeArriba)
            format_set_top(f, estilo);
        if (c.BordeAbajo)
            format_set_bottom(f, estilo);
        if (c.BordeIzquierda)
            format_set_left(f, estilo);
        if (c.BordeDerecha)
            format_set_right(f, estilo);
        // Border colour is applied only when at least one side has a border.
        if (bordes && c.BordeColor != 0) {
            format_set_top_color(f, color_rgb(c.BordeColor));
            format_set_bottom_color(f, color_rgb(c.BordeColor));
            format_set_left_color(f, color_rgb(c.BordeColor));
            format_set_right_color(f, color_rgb(c.BordeColor));
        }
        if (numero)
            format_set_num_format(f, numero);
        // A list has few looks: looking through them is enough.
        m_formatos.push_back({k, QByteArray(formato), f});
        return f;
    }

private:
    struct Clave {
        TColor color, textoColor, bordeColor;
        int tamano, bordeAncho;
        bool negrita, arriba, abajo, derecha, izquierda;
        bool operator==(const Clave&) const = default;
    };
    struct Hecho {
        Clave clave;
        QByteArray numero;
        lxw_format* formato;
    };
    lxw_workbook* m_libro;
    std::vector<Hecho> m_formatos;
};

// The workbook is closed (and freed) on every path; a close that fails is reported unless
// another failure is already on its way.
class Libro {
public:
    // constant_memory makes libxlsxwriter flush each finished row to temporary files in tmpdir,
    // which is why cells must arrive in row order. The options point into m_tmpdir, a member kept
    // as long as the workbook.
    Libro(const QString& path, const QByteArray& tmpdir) : m_path(path.toLocal8Bit()) {
        lxw_workbook_options opciones{};
        opciones.constant_memory = LXW_TRUE;
        m_tmpdir = tmpdir;
        opciones.tmpdir = m_tmpdir.data();
        m_libro = workbook_new_opt(m_path.constData(), &opciones);
        if (!m_libro)
            fallo(QStringLiteral("No se pudo crear la planilla ") + path);
    }
    // Closes a workbook that cierro never reached, for example while an exception unwinds; any
    // close error is then dropped.
    ~Libro() {
        if (m_libro)
            workbook_close(m_libro);
    }
    Libro(const Libro&) = delete;
    Libro& operator=(const Libro&) = delete;
    lxw_workbook* get() const { return m_libro; }
    // m_libro is cleared before closing, so the destructor will not close it again even when fallo
    // throws below.
    void cierro() {
        lxw_workbook* l = m_libro;
        m_libro = nullptr;
        const lxw_error e = workbook_close(l);
        if (e != LXW_NO_ERROR)
            fallo(QStringLiteral("No se pudo escribir la planilla: ") + mensaje_libxlsxwriter(e));
    }

private:
    QByteArray m_path;
    QByteArray m_tmpdir;
    lxw_workbook* m_libro = nullptr;
};

// An over-long string is not treated as a failure; every other non-zero status is.
void compruebo(lxw_error e) {
    if (e != LXW_NO_ERROR && e != LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        fallo(QStringLiteral("No se pudo escribir la planilla: ") + mensaje_libxlsxwriter(e));
}

// An empty text writes a blank cell only when it has a format to show; otherwise nothing is
// written.
void escribo_texto(lxw_worksheet* hoja, int fila, int columna, const QString& texto,
                   lxw_format* f) {
    if (texto.isEmpty()) {
        if (f)
            compruebo(worksheet_write_blank(hoja, fila, columna, f));
        return;
    }
    qsizetype largo = std::min<qsizetype>(texto.size(), kMaxTexto);
    // A character outside the BMP is two UTF-16 units: a cut between them would leave half a
    // character, written as "?".
    if (largo < texto.size() && texto.at(largo - 1).isHighSurrogate())
        --largo;
    const QByteArray utf8 = texto.left(largo).toUtf8();
    compruebo(worksheet_write_string(hoja, fila, columna, utf8.constData(), f));
}

} // namespace

// ---- TCelda ---------------------------------------------------------------------------

void TCelda::inicializo() {
    // Resets every field to its default except the sheet name and the format.
    const QString hoja = NombreHoja;
    const QString fmt = formato;
    *this = TCelda();
    NombreHoja = hoja;
    formato = fmt;
}

void TCelda::TodosLosBordes() {
    BordeArriba = BordeAbajo = BordeDerecha = BordeIzquierda = true;
    // Width 2 gives a medium border in the written workbook.
    BordeAncho = 2;
}

// Lowest byte first, two upper-case hex digits each: 0x0000FF gives "FF0000".
QString TCelda::Color2Hex(TColor color) {
    QString out;
    for (int i = 0; i < 3; ++i)
        out += QStringLiteral("%1").arg((color >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0'));
    return out.toUpper();
}

// ---- TCeldas: the collection ------------------------------------------------------------

TCeldas::TCeldas() {
    // The configuration wins; without it the per-user value is used, 0 when unset. Detector runs
    // only when the text names no entry, such as "2".
    QString texto = Get_Config_Value_Str(QStringLiteral("PLANILLA"), QStringLiteral("TIPO"));
    if (texto.isEmpty()) {
        int tipo = 0;
        get_key_value_CURRENT_USER(QStringLiteral("tipo_planilla"), tipo);
        texto = QString::number(tipo);
    }
    const int programa = programa_de_lista(texto.trimmed());
    if (programa >= 0)
        Tipo = programa;
    else
        Detector();
}

// Expands a deferred list first so the new cell comes after its cells. A pointer returned here can
// be invalidated by later additions that grow the storage.
TCelda* TCeldas::Add() {
    materializo();
    m_celdas.emplace_back();
    return &m_celdas.back();
}

TCelda* TCeldas::GetItem(int index) {
    materializo();
    // Out-of-range indices give null, and SetItem then does nothing.
    return index >= 0 && index < Count() ? &m_celdas[static_cast<size_t>(index)] : nullptr;
}

const TCelda* TCeldas::GetItem(int index) const {
    const_cast<TCeldas*>(this)->materializo();
    return index >= 0 && index < Count() ? &m_celdas[static_cast<size_t>(index)] : nullptr;
}

void TCeldas::SetItem(int index, const TCelda& celda) {
    if (TCelda* c = GetItem(index))
        *c = celda;
}

void TCeldas::Reservo(int cantidad) {
    if (cantidad > 0)
        m_celdas.reserve(static_cast<size_t>(cantidad));
}

// A linear search that returns the first cell with that column and row, whatever its sheet.
TCelda* TCeldas::get_celdaXColumnaFila(int columna, int fila) {
    materializo();
    for (TCelda& c : m_celdas)
        if (c.Columna == columna && c.Linea == fila)
            return &c;
    return nullptr;
}

TCelda* TCeldas::CeldaXColumnaFila(int columna, int fila) {
    if (TCelda* c = get_celdaXColumnaFila(columna, fila))
        return c;
    TCelda* c = Add();
    c->Columna = columna;
    c->Linea = fila;
    return c;
}

// Cells of row 0, the header row of a list loaded at the top, keep their format.
void TCeldas::formatoPorColumna(int columna, const QString& formato) {
    materializo();
    for (TCelda& c : m_celdas)
        if (c.Columna == columna && c.Linea != 0)
            c.formato = formato;
}

void TCeldas::CargoXListViewEx(const TListViewEx* lista, int fila, int columna) {
    cargo_lista(lista, fila, columna, true);
}

void TCeldas::CargoXListView(const QTreeWidget* lista) {
    cargo_lista(lista, 0, 0, false);
}

// Deferring works only into a collection that is empty and holds no other list; otherwise the
// list's cells are appended at once.
void TCeldas::cargo_lista(const QTreeWidget* lista, int fila, int columna, bool fechasEnTitulo) {
    // Into an empty collection the list is taken as it stands when written: a long listing is
    // not copied cell by cell. Anything that needs the cells one by one copies them first.
    if (m_celdas.empty() && !m_lista.lista) {
        m_lista = {lista, fila, columna, fechasEnTitulo};
        return;
    }
    materializo();
    const int columnas = lista->columnCount();
    Reservo(Count() + (lista->topLevelItemCount() + 1) * columnas);
    cada_celda_de_lista({lista, fila, columna, fechasEnTitulo},
                        [this](const TCelda& c) { m_celdas.push_back(c); });
}

// The header row goes to `fila` and item r to `fila + r + 1`, columns shifted by `columna`. The
// first column is tested for dates only when fechasEnTitulo is set, as CargoXListViewEx sets it.
// The same TCelda is reused, so the format is cleared on every data cell.
void TCeldas::cada_celda_de_lista(const ListaCargada& l,
                                  const std::function<void(const TCelda&)>& hago) {
    const int columnas = l.lista->columnCount();
    const int filas = l.lista->topLevelItemCount();
    TCelda c;
    const QTreeWidgetItem* cabecera = l.lista->headerItem();
    for (int i = 0; i < columnas; ++i) {
        c.Columna = l.columna + i;
        c.Linea = l.fila;
        c.Contenido = cabecera->text(i);
        hago(c);
    }
    for (int r = 0; r < filas; ++r) {
        const QTreeWidgetItem* item = l.lista->topLevelItem(r);
        for (int i = 0; i < columnas; ++i) {
            c.Columna = l.columna + i;
            c.Linea = l.fila + r + 1;
            c.Contenido = item->text(i);
            c.formato.clear();
            QDate fecha;
            if ((i > 0 || l.fechasEnTitulo) && es_fecha_dma(c.Contenido, &fecha)) {
                // Month first, as spreadsheets read dates; the format keeps it a date.
                c.Contenido = fecha.toString(QStringLiteral("MM/dd/yyyy"));
                c.formato = QLatin1String(kFormatoFecha);
            }
            hago(c);
        }
    }
}

// A deferred list counts its header row plus every item, times the column count.
int TCeldas::Count() const {
    if (!m_lista.lista)
        return static_cast<int>(m_celdas.size());
    return (m_lista.lista->topLevelItemCount() + 1) * m_lista.lista->columnCount();
}

// m_lista is cleared before the cells are added, so Count and later calls see the stored cells
// only.
void TCeldas::materializo() {
    if (!m_lista.lista)
        return;
    const ListaCargada l = m_lista;
    m_lista = {};
    Reservo((l.lista->topLevelItemCount() + 1) * l.lista->columnCount());
    cada_celda_de_lista(l, [this](const TCelda& c) { m_celdas.push_back(c); });
}

// ---- Writing ----------------------------------------------------------------------------

void TCeldas::EscriboLibro(const QString& path) const {
    // All cells are checked before anything is written; messages give one-based positions. The
    // sheet count is the highest Hoja plus one, at least one.
    int hojas = 1;
    for (const TCelda& c : m_celdas) {
        if (c.Hoja < 0 || c.Linea < 0 || c.Columna < 0 || c.Linea > kMaxFila ||
            c.Columna > kMaxColumna)
            fallo(QStringLiteral("La planilla no admite la celda de fila %1 y columna %2")
                      .arg(c.Linea + 1)
                      .arg(c.Columna + 1));
        hojas = std::max(hojas, c.Hoja + 1);
    }
    // A deferred list's last row is `fila` plus its item count, because the header takes the first
    // row.
    if (m_lista.lista && (m_lista.fila < 0 || m_lista.columna < 0 ||
                          m_lista.fila + m_lista.lista->topLevelItemCount() > kMaxFila ||
                          m_lista.columna + m_lista.lista->columnCount() - 1 > kMaxColumna))
        fallo(QStringLiteral("La planilla no admite una lista de %1 filas y %2 columnas")
                  .arg(m_lista.lista->topLevelItemCount() + 1)
                  .arg(m_lista.lista->columnCount()));

    Libro libro(path, QDir::tempPath().toLocal8Bit());
    std::vector<lxw_worksheet*> ws;
    for (int h = 0; h < hojas; ++h) {
        lxw_worksheet* w = workbook_add_worksheet(libro.get(), nullptr);
        if (!w)
            fallo(QStringLiteral("No se pudo crear la hoja %1 de la planilla").arg(h + 1));
        ws.push_back(w);
    }
    Formatos formatos(libro.get());
    // Width and height are set once per column and row, before the row's cells.
    QHash<qint64, bool> anchos;
    int hojaAlto = -1;
    int filaAlto = -1;
    const auto escribo = [&](const TCelda& c) {
        lxw_worksheet* hoja = ws[static_cast<size_t>(c.Hoja)];
        if (c.AnchoColumna > 0) {
            const qint64 clave = (qint64(c.Hoja) << 32) | c.Columna;
            if (!anchos.contains(clave)) {
                anchos.insert(clave, true);
                compruebo(
                    worksheet_set_column(hoja, c.Columna, c.Columna, c.AnchoColumna, nullptr));
            }
        }
        if (c.AltoFila > 0 && (c.Hoja != hojaAlto || c.Linea != filaAlto)) {
            hojaAlto = c.Hoja;
            filaAlto = c.Linea;
            compruebo(worksheet_set_row(hoja, c.Linea, c.AltoFila, nullptr));
        }

        const int fila = c.Linea;
        const int columna = c.Columna;
        // A formula ignores Contenido and formato.
        if (!c.Formula.isEmpty()) {
            compruebo(worksheet_write_formula(hoja, fila, columna, c.Formula.toUtf8().constData(),
                                              formatos.de(c, nullptr)));
            return;
        }
        // The "@" number format keeps the cell as text in the spreadsheet, even for digits.
        if (c.formato == QLatin1String(kFormatoTexto)) {
            escribo_texto(hoja, fila, columna, c.Contenido, formatos.de(c, "@"));
            return;
        }
        // Contenido is read month first, as cada_celda_de_lista wrote it, and shown day first;
        // text that is not such a date is written as plain text.
        if (c.formato == QLatin1String(kFormatoFecha)) {
            QDate d;
            if (es_fecha_mda(c.Contenido, &d)) {
                lxw_datetime dt{
                    d.year(), static_cast<uint8_t>(d.month()), static_cast<uint8_t>(d.day()), 0, 0,
                    0};
                compruebo(worksheet_write_datetime(hoja, fila, columna, &dt,
                                                   formatos.de(c, "dd/mm/yyyy")));
            } else {
                escribo_texto(hoja, fila, columna, c.Contenido, formatos.de(c, nullptr));
            }
            return;
        }
        // Any other non-empty formato is passed to libxlsxwriter as a number format string.
        const QByteArray numero = c.formato.toUtf8();
        lxw_format* f = formatos.de(c, c.formato.isEmpty() ? nullptr : numero.constData());
        double valor = 0;
        if (es_entero(c.Contenido, &valor)) {
            // The general format shows a number of twelve digits or more (a customs number) in
            // exponent form: such a number is shown with all its digits.
            if (c.formato.isEmpty() && std::fabs(valor) >= 1e11)
                f = formatos.de(c, "0");
            compruebo(worksheet_write_number(hoja, fila, columna, valor, f));
        } else {
            escribo_texto(hoja, fila, columna, c.Contenido, f);
        }
    };

    if (m_lista.lista) {
        // A list comes row after row already.
        cada_celda_de_lista(m_lista, escribo);
    } else {
        // Rows go out in order, so that the writer keeps only one in memory; a collection
        // filled out of order is written in order.
        std::vector<int> orden(m_celdas.size());
        std::iota(orden.begin(), orden.end(), 0);
        const auto antes = [this](int a, int b) {
            const TCelda& x = m_celdas[static_cast<size_t>(a)];
            const TCelda& y = m_celdas[static_cast<size_t>(b)];
            if (x.Hoja != y.Hoja)
                return x.Hoja < y.Hoja;
            if (x.Linea != y.Linea)
                return x.Linea < y.Linea;
            return x.Columna < y.Columna;
        };
        if (!std::is_sorted(orden.begin(), orden.end(), antes))
            std::stable_sort(orden.begin(), orden.end(), antes);
        for (int i : orden)
            escribo(m_celdas[static_cast<size_t>(i)]);
    }
    // Closing explicitly makes a failure to write the file raise instead of being dropped in the
    // destructor.
    libro.cierro();
}

// Any Tipo other than 0 or 1, such as one left by a cancelled chooser, writes nothing and returns
// an empty path.
QString TCeldas::MuestroPlanilla() {
    if (Tipo == 0)
        return CreoPlanillaXLS();
    if (Tipo == 1)
        return CreoPlanillaOO();
    return QString();
}

QString TCeldas::CreoPlanillaXLS() {
    return creo_y_abro(false);
}

QString TCeldas::CreoPlanillaOO() {
    return creo_y_abro(true);
}

QString TCeldas::creo_y_abro(bool libreoffice) {
    const CursorEspera espera;
    const QString path = WinTmpFile(QStringLiteral(".xlsx"));
    EscriboLibro(path);
    // For LibreOffice the found executable is passed; for Excel an empty program leaves the choice
    // to abro_archivo. If opening fails, the written file stays and its path goes into the raised
    // message.
    const QString porque = abro_archivo({path, QStringLiteral(".xlsx"), true},
                                        libreoffice ? programa_libreoffice() : QString());
    if (!porque.isEmpty())
        throw std::runtime_error(
            QStringLiteral("No se pudo abrir la planilla: %1.\nLa planilla quedó escrita en %2; "
                           "ábrala con un programa de planillas (por ejemplo LibreOffice Calc).")
                .arg(porque, path)
                .toStdString());
    return path;
}

QString TCeldas::GuardoPlanillaEnCarpeta(const QString& carpeta, const QString& nombre) {
    const CursorEspera espera;
    const QString path = QDir(carpeta).filePath(nombre + QStringLiteral(".xlsx"));
    EscriboLibro(path);
    return path;
}

// ---- Choice of the program ------------------------------------------------------------

QString TCeldas::programa_libreoffice() {
    // soffice is looked for before libreoffice on PATH; empty when neither is found.
    for (const char* nombre : {"soffice", "libreoffice"}) {
        const QString p = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (!p.isEmpty())
            return p;
    }
    return QString();
}

// Asks xdg-mime for the default handler of the xlsx MIME type; any non-empty answer counts. A run
// that does not end normally within 5 seconds counts as none and is killed. Returns the
// default-handler flag, then the LibreOffice flag.
QPair<bool, bool> TCeldas::programas_instalados() {
    bool predeterminado = false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess p;
        p.start(xdgMime,
                {QStringLiteral("query"), QStringLiteral("default"), QLatin1String(kMimeXlsx)});
        if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            predeterminado = !p.readAllStandardOutput().trimmed().isEmpty();
        else
            p.kill();
    }
    return {predeterminado, !programa_libreoffice().isEmpty()};
}

// With only one program present it is taken; with both the user chooses. With neither, or when the
// chooser is cancelled, Tipo is left as it was.
void TCeldas::Detector() {
    const auto [predeterminado, libreoffice] = programas_instalados();
    if (predeterminado && !libreoffice) {
        Tipo = 0;
    } else if (libreoffice && !predeterminado) {
        Tipo = 1;
    } else if (predeterminado && libreoffice) {
        TfrmSelectSalidaPlanilla chooser(QApplication::activeWindow());
        chooser.CargoComboxLista(ListaProgramas);
        if (chooser.exec() == QDialog::Accepted && chooser.elegido() >= 0)
            Tipo = chooser.elegido();
    }
}
