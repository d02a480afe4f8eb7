#pragma once
// The one reader of the numbers a request's tables keep: every number field of every load takes
// its value from here and from nowhere else, so that a value another system stored is read one
// way by the load, the lists, the save and the send.
//
// A stored value is a number only in its exact form for its field:
// - a whole number (Entero, Largo, Numero): as the engine keeps an integer, or a text of
//   decimal digits with an optional leading minus and no leading zeros ("0" itself);
// - any number (Real): as the engine keeps a number, or a text in the form the engines write
//   one (digits, an optional fraction and exponent, no sign but a leading minus, no blanks, no
//   leading zeros), that the program holds exactly.
// Anything else - bytes, a NUL, an empty text, a word, a whole number's text in any other form
// ("1e2", "+12", " 12", "007"), a number the program cannot hold exactly (a DECIMAL past 2^53) -
// comes as the stored text (bytes as their literal X'...'): the windows show it and keep it, and
// the save and the send refuse it naming the field. NULL reads as 0.
//
// Where each field's value comes from, load by load: every number column a load reads goes
// through leo_numero (or NumerosDeFila, for the loads of many rows) in the form given. Every
// other column of those tables is written back as stored by the save (leoNoEscritas in
// ob_Amparo.cpp reads them through the same forms).
//
//   load (table)                  column          field                        form
//   TSolAmparo::Cargo (AMP00001)  YSaNroIma       YSaNroIma                    Numero
//                                 YSaNroId        YSaNroId                     Largo
//                                 YSaPaiEnEm      YSaPaiEnEm                   Entero
//                                 YSaTipCons      YSaTipCons                   Entero
//                                 multimport      MultiplesImportaciones       Entero
//                                 sinStock        sinStock                     Entero
//                                 estado          estado (0 when no number)    Entero
//   CargoLineas (AMP00002)        item            YSAITEM                      Entero
//                                 ano             YSaAnoMovSt                  Entero
//                                 uc              YSAUNICOMER                  Entero
//                                 MOVIMIENTO      YSaNroMovSt                  Numero
//                                 CANTIDAD        YSaCntUni                    Real
//                                 FOB             YSaFobDol                    Real
//                                 numerado        numerado (a propia)          Entero
//   CargoLineas, CargoDuas        aduana, ano,    aduana, Ano, Numero, Item    Entero
//     (AMP00007)                  numero, item
//   CargoFacturas (AMP00003)      imagen          YSaFacIma                    Numero
//   CargoConocimientos (AMP00004) tipo_transp     YSaCoTpoTra                  Entero
//                                 tipo_manif      YSaCoTpoMic                  Entero
//                                 conoc_dna       YSAConRoDna                  Entero
//                                 aduanadua       AduanaDUA                    Entero
//                                 anodua          AnoDUA                       Entero
//                                 numerodua       NumeroDUA                    Entero
//                                 imagen          YSaCoIma                     Numero
//   the request lists (selector,  YSaNroId        the number shown; 0 compared Largo
//     send window, main list;     estado          as compared by a send        Entero
//     leo_en_lista)
//   the row lock of every write   YSaNroId, estado, as Cargo reads them
//     (ProtocoloDeEnvio.cpp)
//
// The keys (codigo, orden, ordinal) are no fields: a load finds its rows by them. Nor is the
// message number (mensaje), the send's own: its claim compares it in the engine, as the engine
// converts what the column holds, and every reader of it reads it so.
#include "DialectoSQL.h"
#include "QelQuery.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace lectura {

// How a field holds its number.
enum class Forma {
    Entero, // a whole number within an int
    Largo,  // a whole number within 64 bits
    Numero, // a whole number kept in a double (image and movement numbers): within 2^53, which
            // a double holds exactly; a fraction the engine keeps as one is read, and refused
            // by the save and the send as no whole number
    Real,   // any number a double holds exactly
};

// A number field as a load reads it.
struct NumeroLeido {
    qint64 entero = 0; // Entero, Largo; 0 when no number
    double real = 0;   // Numero, Real; NaN when no number
    // The stored text when the column holds no number in its exact form for the field (see
    // above): a real number the engine keeps where a whole number goes, in its shortest exact
    // form; bytes as their literal; anything else as stored.
    std::optional<QString> guardado;
};

// Bytes as every window, list and message shows them: their literal, X'...'.
QString bytes_mostrados(const QByteArray& bytes);

// The whole number that a text spells in its exact form; nullopt for any other text, and for
// one past 64 bits (then *ancho is true).
std::optional<qint64> entero_exacto(QByteArrayView texto, bool* ancho = nullptr);
// The number that a text spells in the form the engines write a real number, when a double holds
// it exactly (a text of more digits than a double keeps exactly is held only when the double
// gives back the same number); nullopt otherwise. *numero: whether the text is a number's at all.
std::optional<double> real_exacto(QByteArrayView texto, bool* numero = nullptr);

// A stored value that the engine does not keep as an integer (nor NULL), read as the form says.
NumeroLeido leo(const TDialectoSQL::Guardado& guardado, Forma forma);
// How a value that the engine's driver gave by the column's type is kept: Nada for NULL or an
// integer, which that type reads as stored.
TDialectoSQL::Guardado guardado_de_valor(const QVariant& valor);

// The number columns of a load that reads many rows, as stored. Where the engine keeps any
// value in any column, one more column per row says how those columns are kept, NULL where
// each holds a number its own type reads exactly (nearly every row), so that a plain row costs
// the engine no text of its numbers; elsewhere each column is selected besides as stored.
class NumerosDeFila {
public:
    // propias: whole-number columns that the program keeps for itself (a flag); where the
    // engine keeps only values of the column's type, the value its driver gives already says
    // how it is kept, and the engine is asked no text of them.
    NumerosDeFila(std::initializer_list<const char*> enteros,
                  std::initializer_list<const char*> reales,
                  std::initializer_list<const char*> propias = {})
        : m_enteros(enteros), m_reales(reales), m_propias(propias) {
        for (const QList<const char*>* l : {&m_enteros, &m_propias, &m_reales})
            for (const char* c : *l)
                m_textos << QByteArray(c) + "_texto";
    }

    // What the load's statement selects besides its columns, after a comma (empty when it
    // selects nothing more).
    QString columnas(const TQelQuery& q) const;
    // Reads the current row of q, before its columns are asked for.
    void leo(const TQelQuery& q);
    // A column of the current row as stored: Nada where its own type reads it.
    TDialectoSQL::Guardado de(const TQelQuery& q, const char* campo) const;

private:
    static constexpr const char* kFila = "numeros_guardados";
    static constexpr int kSinLeer = -2;
    qsizetype posicion(const char* campo) const;

    QList<const char*> m_enteros;
    QList<const char*> m_reales;
    QList<const char*> m_propias;
    // <column>_texto of each, in the order of posicion, so that no row writes their names.
    QList<QByteArray> m_textos;
    int m_columna = kSinLeer; // of the row's column, -1 where each is selected besides
    QList<TDialectoSQL::Guardado> m_guardados;
};

// A number column selected besides as stored, under the name <column>_texto, for leo_numero:
// its type alone reads 12.5 as 12, 1e300 as 1, bytes, a word, an empty text or one holding a
// NUL as the digits before it or 0.
QString leido_como_texto(const TQelQuery& q, const QString& columna);
QString leidos_como_texto(const TQelQuery& q, const QStringList& columnas);

// A number column of the current row of q, as the form says. fila: where the load reads its
// rows' numbers with one, else the column <campo>_texto.
NumeroLeido leo_numero(const TQelQuery& q, const char* campo, Forma forma,
                       const NumerosDeFila* fila = nullptr);

// The number columns of the request lists (selector, send window, main list), read with a
// NumerosDeFila of propias: one expression per row where the engine keeps any value in any
// column, NULL for a row of plain numbers; elsewhere the driver's own values.
NumerosDeFila numeros_de_lista();

} // namespace lectura
