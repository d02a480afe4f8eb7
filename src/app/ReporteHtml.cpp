/*
 * Writes one or more list views as an HTML report into a new file in the temporary folder and
 * hands that file to be opened. GeneroRepHTMLEx creates the file through WinTmpFile, then
 * EscriboRepHTML writes the page header, one table per non-empty list chosen by its type, a
 * divider after each, and the footer. All markup goes through Pagina, which buffers lines and
 * writes them out in pieces of about a megabyte. User texts pass through EscHtml first, so the
 * bytes written stay ASCII. Each failure to create or write the file raises std::runtime_error
 * with a message naming the cause.
 */
#include "ReporteHtml.h"

#include "AperturaDeArchivos.h"
#include "Funciones.h"
#include "ListViewEx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>

// Text of the first title row on every report page; when it is empty, that row is written empty.
QString CabezalReportes;

namespace {

const char kFuente[] = "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" COLOR=\"#000000\">";

// QString::toStdString gives UTF-8, so the exception's what() carries the message in UTF-8.
[[noreturn]] void fallo(const QString& texto) {
    throw std::runtime_error(texto.toStdString());
}

// The page goes out line by line, each ended by CR LF, in pieces, so that a long list never
// needs the whole page in memory.
class Pagina {
public:
    // The extra 4096 bytes let the buffer pass the 1 MiB mark by a line or so without reallocating
    // before it is flushed.
    explicit Pagina(QIODevice& destino) : m_destino(destino) { m_buffer.reserve(kTrozo + 4096); }
    ~Pagina() = default;
    Pagina(const Pagina&) = delete;
    Pagina& operator=(const Pagina&) = delete;

    // Markup of our own (ASCII).
    Pagina& operator<<(const char* markup) {
        m_buffer.append(markup);
        return *this;
    }
    // toLatin1 keeps only what Latin-1 can hold, so anything from the user must come through
    // texto(), whose EscHtml output is plain ASCII.
    Pagina& operator<<(const QString& escapado) {
        m_buffer.append(escapado.toLatin1());
        return *this;
    }
    // A text of the user's.
    Pagina& texto(const QString& t) { return *this << EscHtml(t); }
    // Flushes only at line ends and only once 1 MiB is buffered, so every write but the last is at
    // least kTrozo bytes and ends on CR LF.
    void fin() {
        m_buffer.append("\r\n", 2);
        if (m_buffer.size() >= kTrozo)
            vuelco();
    }
    void linea(const char* markup) {
        *this << markup;
        fin();
    }
    // A short write throws before the buffer is cleared. Nothing flushes on destruction, so
    // callers must end with vuelco() or lose the buffered tail.
    void vuelco() {
        if (!m_buffer.isEmpty() && m_destino.write(m_buffer) != m_buffer.size())
            fallo(QStringLiteral("No se pudo escribir el reporte: ") + m_destino.errorString());
        m_buffer.clear();
    }

private:
    // 1 << 20 is 1,048,576 bytes.
    static constexpr qsizetype kTrozo = 1 << 20;
    QIODevice& m_destino;
    QByteArray m_buffer;
};

void fila_titulo(Pagina& p, const char* alineacion, const char* fuente, const QString& texto) {
    p << "<TR><TD ALIGN=\"" << alineacion << "\" VALIGN=\"MIDDLE\">";
    p.fin();
    p.linea(fuente);
    p.linea("<STRONG>");
    p.texto(texto).fin();
    p.linea("</STRONG>");
    p.linea("</FONT>");
    p.linea("</TD></TR>");
}

void raya(Pagina& p, const char* hr) {
    p.linea("<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">");
    p.linea(hr);
    p.linea("</TD></TR>");
}

// Opens the page, body and outer table that PutFooter closes. It writes three title rows
// (CabezalReportes, titulo, subtitulo), each followed by a rule; the last rule also gets a break.
void PutHeader(Pagina& p, const QString& titulo, const QString& subtitulo) {
    p.linea("<HTML><HEAD><TITLE>Reportes - Veltrano");
    p.linea("</TITLE></HEAD><BODY BGCOLOR=\"#FFFFFF\" TOPMARGIN=\"20\" LEFTMARGIN=\"0\">");
    p.linea("<BASEFONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"1\" COLOR=\"#000000\">");
    p.linea("<TABLE WIDTH=95% CELLPADDING=\"0\" CELLSPACING=\"0\" BORDER=\"0\" ALIGN=\"CENTER\">");
    fila_titulo(p, "LEFT", "<FONT FACE=\"Arial, Verdana, Helvetica\" SIZE=\"3\" COLOR=\"#000000\">",
                CabezalReportes);
    raya(p, "<HR COLOR=\"#000000\">");
    fila_titulo(p, "CENTER",
                "<FONT FACE=\"Verdana, Arial, Helvetica\" SIZE=\"3\" COLOR=\"#000000\">", titulo);
    raya(p, "<HR COLOR=\"#000000\">");
    fila_titulo(p, "LEFT", kFuente, subtitulo);
    raya(p, "<HR COLOR=\"#000000\"><BR>");
}

// The text of a row in a column: its caption in the first; a cell the row does not have is
// an empty one.
QString celda(const QTreeWidgetItem* item, int columna) {
    return item->text(columna);
}

// Right is checked before centre, so a mask with both gives "right". Any other alignment,
// including none, gives "left".
const char* alineacion(const TListViewEx* lista, int columna) {
    const Qt::Alignment a = lista->columnAlignment(columna);
    if (a & Qt::AlignRight)
        return "right";
    if (a & Qt::AlignHCenter)
        return "center";
    return "left";
}

// Nests a bordered table in one row of the outer table. A grey title spans every column, then come
// the header texts from headerItem, then one row per top-level item; child items are not written.
void GenTableStd(Pagina& p, const TListViewEx* lista, const QString& tituloTabla) {
    const int columnas = lista->columnCount();
    p.linea("<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">");
    p.linea("<TABLE WIDTH=100% CELLPADDING=\"1\" CELLSPACING=\"0\" BORDER=\"1\" "
            "BORDERCOLOR=\"#FFFFFF\" ALIGN=\"CENTER\">");
    p << "<TR><TD BGCOLOR=\"#DDDDDD\" COLSPAN=\"" << QString::number(columnas)
      << "\" ALIGN=\"center\"><FONT SIZE=\"1\"><STRONG>";
    p.texto(tituloTabla) << "</STRONG></FONT></TD></TR>";
    p.fin();
    p.linea("<TR BGCOLOR=\"#DDDDDD\">");
    const QTreeWidgetItem* cabecera = lista->headerItem();
    for (int c = 0; c < columnas; ++c) {
        p.linea("<TD ALIGN=\"CENTER\" VALIGN=\"TOP\">");
        p.linea(kFuente);
        p.linea("<STRONG>");
        p.texto(cabecera->text(c)).fin();
        p.linea("</STRONG>");
        p.linea("</FONT>");
        p.linea("</TD>");
    }
    p.linea("</TR>");
    // Each column's alignment is looked up once here rather than once per cell.
    std::vector<const char*> alineaciones;
    for (int c = 0; c < columnas; ++c)
        alineaciones.push_back(alineacion(lista, c));
    const int filas = lista->topLevelItemCount();
    for (int r = 0; r < filas; ++r) {
        const QTreeWidgetItem* item = lista->topLevelItem(r);
        p.linea("<TR BGCOLOR=\"#DDDDDD\">");
        for (int c = 0; c < columnas; ++c) {
            p << "<TD ALIGN=\"" << alineaciones[static_cast<size_t>(c)] << "\" VALIGN=\"TOP\">";
            p.fin();
            p.linea(kFuente);
            const QString t = celda(item, c);
            // An empty cell past column 0 becomes &nbsp;, while an empty first cell is written
            // with no text.
            if (c > 0 && t.isEmpty())
                p.linea("&nbsp;");
            else
                p.texto(t).fin();
            p.linea("</FONT>");
            p.linea("</TD>");
        }
        p.linea("</TR>");
    }
    p.linea("</TABLE>");
    p.linea("</TD></TR>");
}

// Pairs (2) and triples (3): the caption and the first one or two cells.
void GenTableCorta(Pagina& p, const TListViewEx* lista, const QString& tituloTabla, int ancho) {
    // Ignores the list's own column count. Column 0 is shown on the left and columns 1 to ancho-1
    // on the right; a column the list lacks comes out as an empty cell.
    p.linea("<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\">");
    p.linea("<TABLE ALIGN=\"center\" BORDER=\"1\" BORDERCOLOR=\"#FFFFFF\" CELLSPACING=\"0\" "
            "CELLPADDING=\"1\">");
    p << "<TR><TD BGCOLOR=\"#DDDDDD\" COLSPAN=\"" << QString::number(ancho)
      << "\" ALIGN=\"center\"><FONT SIZE=\"1\"><STRONG>";
    p.texto(tituloTabla) << "</STRONG></FONT></TD></TR>";
    p.fin();
    // The widths add up to the whole table: with 2, 50% + 50%; with 3, 50% + 25% + 25%.
    const char* celdaDerecha = ancho == 2 ? "<TD WIDTH=\"50%\" ALIGN=\"right\"><FONT SIZE=\"1\">"
                                          : "<TD WIDTH=\"25%\" ALIGN=\"right\"><FONT SIZE=\"1\">";
    const int filas = lista->topLevelItemCount();
    for (int r = 0; r < filas; ++r) {
        const QTreeWidgetItem* item = lista->topLevelItem(r);
        p.linea("<TR BGCOLOR=\"#DDDDDD\">");
        p << "<TD WIDTH=\"50%\" ALIGN=\"left\"><FONT SIZE=\"1\">";
        p.texto(celda(item, 0)) << "</FONT></TD>";
        p.fin();
        for (int c = 1; c < ancho; ++c) {
            p << celdaDerecha;
            p.texto(celda(item, c)) << "</FONT></TD>";
            p.fin();
        }
        p.linea("</TR>");
    }
    p.linea("</TABLE>");
    p.linea("</TD></TR>");
}

void GenTablePairs(Pagina& p, const TListViewEx* lista, const QString& tituloTabla) {
    GenTableCorta(p, lista, tituloTabla, 2);
}

void GenTableTris(Pagina& p, const TListViewEx* lista, const QString& tituloTabla) {
    GenTableCorta(p, lista, tituloTabla, 3);
}

void PutDivisor(Pagina& p) {
    p.linea("<TR><TD ALIGN=\"CENTER\" VALIGN=\"MIDDLE\"><BR></TD></TR>");
}

void PutFooter(Pagina& p) {
    p.linea("</TABLE>");
    p.linea("</BODY></HTML>");
}

} // namespace

// Escapes &, <, > and " as named entities and keeps other ASCII as it is. Every other character
// becomes a decimal reference, so the result is pure ASCII. Examples: "é" (U+00E9) gives "&#233;",
// and the surrogate pair for U+1F600 gives "&#128512;".
QString EscHtml(const QString& texto) {
    QString out;
    out.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const QChar ch = texto[i];
        const char16_t u = ch.unicode();
        if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (u == '"')
            out += QLatin1String("&quot;");
        else if (u < 0x80)
            out += ch;
        else {
            char32_t code = u;
            // A complete pair is joined into one code point, and i steps past the low half so that
            // it is not written a second time.
            if (ch.isHighSurrogate() && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(ch, texto[i + 1]);
                ++i;
            } else if (ch.isSurrogate()) {
                code = 0xFFFD; // half a character: the replacement character
            }
            out +=
                QLatin1String("&#") + QString::number(static_cast<uint>(code)) + QLatin1Char(';');
        }
    }
    return out;
}

QString WinTmpDir() {
    return QDir::tempPath();
}

// Returns the path of a new, empty file named "GES" plus six generated characters plus the
// extension. Auto-removal is turned off, so the file stays on disk after the QTemporaryFile object
// is destroyed and can be reopened by path.
QString WinTmpFile(const QString& extension) {
    // Never the current folder: a temporary folder that is not there is a failure.
    const QString carpeta = WinTmpDir();
    if (carpeta.isEmpty() || !QFileInfo(carpeta).isDir())
        fallo(QStringLiteral("No se pudo crear un archivo en la carpeta temporal ") + carpeta +
              QStringLiteral(": la carpeta no existe"));
    // QTemporaryFile replaces the XXXXXX with unique characters and keeps whatever follows, here
    // the extension.
    QTemporaryFile f(QDir(carpeta).filePath(QStringLiteral("GESXXXXXX") + extension));
    f.setAutoRemove(false);
    if (!f.open())
        fallo(QStringLiteral("No se pudo crear un archivo en la carpeta temporal ") + WinTmpDir() +
              QStringLiteral(": ") + f.errorString());
    // Only the user reads what the lists hold.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return f.fileName();
}

// listas, tipos and titulos are matched by index. A missing type reads as 0 and a missing title as
// empty. Example: two lists with tipos {1} give the second list type 0, so it gets no table, only
// a divider. A null or empty list gets neither a table nor a divider.
void EscriboRepHTML(QIODevice& destino, const QString& titulo, const QString& subtitulo,
                    const QList<const TListViewEx*>& listas, const QList<int>& tipos,
                    const QStringList& titulos) {
    Pagina p(destino);
    PutHeader(p, titulo, subtitulo);
    for (int i = 0; i < listas.size(); ++i) {
        const TListViewEx* lista = listas[i];
        if (!lista || lista->topLevelItemCount() == 0)
            continue;
        const QString tituloTabla = titulos.value(i);
        switch (tipos.value(i)) {
        case 1:
            GenTableStd(p, lista, tituloTabla);
            break;
        case 2:
            GenTablePairs(p, lista, tituloTabla);
            break;
        case 3:
            GenTableTris(p, lista, tituloTabla);
            break;
        default:
            break;
        }
        PutDivisor(p);
    }
    PutFooter(p);
    // Needed because fin() flushes only past 1 MiB, and a small report would otherwise stay in the
    // buffer.
    p.vuelco();
}

QString GeneroRepHTMLEx(const QString& titulo, const QString& subtitulo,
                        const QList<const TListViewEx*>& listas, const QList<int>& tipos,
                        const QStringList& titulos) {
    // Creating the file can throw before anything is written, and this function then returns
    // nothing.
    const QString path = WinTmpFile(QStringLiteral(".HTML"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fallo(QStringLiteral("No se pudo escribir el reporte ") + path + QStringLiteral(": ") +
              f.errorString());
    EscriboRepHTML(f, titulo, subtitulo, listas, tipos, titulos);
    // Buffered data is pushed to disk here, so a write error raises std::runtime_error instead of
    // being lost in close().
    if (!f.flush())
        fallo(QStringLiteral("No se pudo escribir el reporte ") + path + QStringLiteral(": ") +
              f.errorString());
    f.close();
    // The lambda holds its own copy of path, captured by value. It warns only when handed a
    // non-empty reason and names the written file so the user can open it by hand. The path is
    // returned whatever the callback later reports.
    abro_archivo_sin_esperar(
        {path, QStringLiteral(".HTML"), false}, QCoreApplication::instance(),
        [path](const QString& porque) {
            if (!porque.isEmpty())
                AvisoError(QStringLiteral("No se pudo abrir el reporte: %1.\nEl reporte "
                                          "quedó escrito en %2; ábralo con un navegador "
                                          "(por ejemplo Firefox).")
                               .arg(porque, path));
        });
    return path;
}
