#pragma once
// Spreadsheet output: a collection of cells, loaded from a list, written as an .xlsx workbook
// into the user's temporary folder and opened with the chosen spreadsheet program.
//
// The two programs of the list are the desktop's default program for .xlsx files (0) and
// LibreOffice (1, the default program when LibreOffice is not installed). The choice is made
// when a collection is created: the "PLANILLA"/"TIPO" setting, else the per-user integer
// "tipo_planilla", else the detection of what is installed, which asks the user through
// TfrmSelectSalidaPlanilla when both are.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QTreeWidget;
class TListViewEx;

// Colours as the office's programs store them: red in the low byte, then green, then blue.
using TColor = std::uint32_t;

// The spreadsheet programs by number, as "number=name" entries: "0=Microsoft Excel",
// "1=OpenOffice". Made when the program starts.
extern QStringList ListaProgramas;
// The number of a program named in ListaProgramas, or -1.
int programa_de_lista(const QString& nombre);

// The number format of a text cell and of a date cell.
inline constexpr char kFormatoTexto[] = "@";
inline constexpr char kFormatoFecha[] = "dd/mm/aaaa";

// One cell; rows and columns count from 0. A field at 0 or empty leaves the program's default.
struct TCelda {
    int Hoja = 0;
    QString NombreHoja; // no writer reads it
    int Columna = 0;
    int Linea = 0;
    TColor Color = 0;
    QString Contenido;
    int TextoTamano = 0;
    bool TextoNegrita = false;
    TColor TextoColor = 0;
    QString Formula; // written instead of Contenido when set
    TColor BordeColor = 0;
    int BordeAncho = 0;
    bool BordeArriba = false;
    bool BordeAbajo = false;
    bool BordeDerecha = false;
    bool BordeIzquierda = false;
    double AnchoColumna = 0;
    double AltoFila = 0;
    // "@": text whatever it looks like; "dd/mm/aaaa": a date, its content written month first
    // (MM/dd/yyyy) as the list loader leaves it; anything else: a number format.
    QString formato;

    // Every field back to 0, false or empty but the sheet name and the format.
    void inicializo();
    // The four borders on, two wide.
    void TodosLosBordes();
    // Six hexadecimal digits: the colour's low byte first, then the second and the third.
    static QString Color2Hex(TColor color);
};

class TCeldas {
public:
    // Chooses the spreadsheet program (may ask the user when both programs are installed).
    TCeldas();

    // 0 the desktop's program for .xlsx ("Microsoft Excel"), 1 LibreOffice ("OpenOffice").
    int Tipo = 0;

    int Count() const;
    // Appends a cleared cell. The pointer is good until the next Add.
    TCelda* Add();
    TCelda* GetItem(int index);
    const TCelda* GetItem(int index) const;
    void SetItem(int index, const TCelda& celda);
    // Room for this many cells, so that loading a long list does not copy them around.
    void Reservo(int cantidad);

    // The first cell at that column and row, or nullptr.
    TCelda* get_celdaXColumnaFila(int columna, int fila);
    // That cell, or a new empty one there.
    TCelda* CeldaXColumnaFila(int columna, int fila);
    // Sets the format of every cell of a column but the one of row 0.
    void formatoPorColumna(int columna, const QString& formato);

    // The list's headers at row `fila` from column `columna` on, then its rows. Texts that are
    // dates (dd/MM/yyyy) become date cells. A missing cell gives an empty one. Loaded into an
    // empty collection, the list is read when the cells are written or asked for: it must stay
    // as it is while the collection lives.
    void CargoXListViewEx(const TListViewEx* lista, int fila, int columna);
    // The same from row 0 and column 0, for any list view; only cells past the first column
    // are taken as dates.
    void CargoXListView(const QTreeWidget* lista);

    // Writes the workbook and opens it with the chosen program (types 0 and 1; any other
    // does nothing). Returns the file written, or empty. When no program opens it, raises
    // std::runtime_error naming the file written.
    QString MuestroPlanilla();
    QString CreoPlanillaXLS();
    QString CreoPlanillaOO();
    // Writes the workbook as folder/name.xlsx and opens nothing.
    QString GuardoPlanillaEnCarpeta(const QString& carpeta, const QString& nombre);

    // Decides Tipo by what is installed; asks when both are.
    void Detector();

    // Writes every cell into a new .xlsx file at path. Raises std::runtime_error with the
    // reason when the file cannot be written.
    void EscriboLibro(const QString& path) const;

    // What the detection finds: (default program for .xlsx, LibreOffice).
    static QPair<bool, bool> programas_instalados();
    // The LibreOffice program, or empty when it is not installed.
    static QString programa_libreoffice();

private:
    struct ListaCargada {
        const QTreeWidget* lista = nullptr;
        int fila = 0;
        int columna = 0;
        bool fechasEnTitulo = false;
    };
    void cargo_lista(const QTreeWidget* lista, int fila, int columna, bool fechasEnTitulo);
    static void cada_celda_de_lista(const ListaCargada& l,
                                    const std::function<void(const TCelda&)>& hago);
    // Copies the cells of a list loaded but not yet read.
    void materializo();
    QString creo_y_abro(bool libreoffice);

    std::vector<TCelda> m_celdas;
    ListaCargada m_lista;
};
