#pragma once
// The writer of the documents that go to the customs authority (the DAE document of a request,
// the image-change document and the row-set request document): their value formats and their
// line layout. Every document is one element per line without indentation, lines joined with
// CR LF and a CR LF after the last one.
//
// Every text goes through one escaper, so that a document is well-formed whatever the user
// typed: "&", "<" and ">" are escaped and every character outside ASCII becomes a numeric
// character reference, which also makes the document the same under any ASCII-compatible
// encoding it declares.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The authority's namespace of the DAE documents.
inline constexpr char kNamespaceDAE[] = "http://www.aduanas.gub.uy/LUCIA/DAE";
// The namespace of the row-set request document.
inline constexpr char kNamespaceGIA[] = "http://www.aduanas.gub.uy/GIA";

// The XML declaration of the image-change and row-set documents, as the authority reads it.
inline constexpr char kDeclaracionIso[] = R"(<?xml version = "1.0" encoding = "ISO-8859-1"?>)";

namespace dae {

// ---- value formats ----

// "yyyy-MM-dd"; a date never set (invalid) is the date-time zero, 1899-12-30.
QString fecha(const QDate& d);
// "yyyyMMdd", the same zero.
QString fechaCompacta(const QDate& d);
// Date "yyyy-MM-dd", "T", time "hh:mm:ss" on the 24-hour clock.
QString fechaHora(const QDateTime& t);
// Decimal digits, a minus sign when negative.
QString entero(qint64 v);
// Right-aligned in ancho characters with the blanks turned into zeros (a negative value gets
// its zeros before the minus sign); a wider value is written in full.
QString ceros(qint64 v, int ancho);
// Rounded to decimales with a point, right-aligned in ancho characters padded with blanks.
QString fijo(double v, int ancho, int decimales);
// Shortest general form, at most 15 significant digits, a point as decimal separator.
QString general(double v);
// ---- texts ----

enum class Escape {
    Texto,      // the text with the XML escapes only
    Referencias // also "$" as "&#036;", as the authority's signature form writes it
};

// The text ready for element content: stored "&#13;" and "&#10;" (in any letter case) become
// line breaks; a reference that is already well-formed ("&#209;", "&amp;") is kept, since it
// reads back as the character it names; every other "&", and every "<" and ">", is escaped;
// each character outside ASCII is written as "&#" + its code point + ";"; characters that XML
// cannot carry at all (control characters other than tab and line breaks, unpaired
// surrogates, U+FFFE, U+FFFF) are dropped.
QString texto(const QString& s, Escape modo = Escape::Texto);
// The commercial description: the pieces joined, escaped as texto(..., Referencias), then
// trimmed of blanks and control characters at both ends.
QString descripcion(const QStringList& piezas);
// The letters a to z upper-cased; every other character as it is.
QString mayusculasAscii(const QString& s);

} // namespace dae

// The lines of one document. Element names are given bare; values are written through the
// formats above, so every leaf is "<tag>content</tag>" and an empty leaf "<tag></tag>".
class TDocumentoDAE {
public:
    // A line taken as it is (declaration, start tag with a namespace).
    void linea(const QString& l);
    void abro(const char* tag);
    void cierro(const char* tag);
    // A leaf whose content is already formatted (numbers, dates, escaped text).
    void hoja(const char* tag, const QString& contenido);
    // A leaf holding a text, escaped.
    void texto(const char* tag, const QString& t, dae::Escape modo = dae::Escape::Texto) {
        hoja(tag, dae::texto(t, modo));
    }
    void vacia(const char* tag) { hoja(tag, QString()); }
    // The leaf with the content when escribir, empty otherwise.
    void hojaSi(bool escribir, const char* tag, const QString& contenido) {
        hoja(tag, escribir ? contenido : QString());
    }

    QStringList lineas() const;
    // The lines joined with CR LF, and a CR LF after the last one.
    QString documento() const { return m_texto; }

private:
    void termino_linea();
    // The document as it grows, each line already followed by CR LF; where each line ends.
    QString m_texto;
    QList<qsizetype> m_finales;
};
