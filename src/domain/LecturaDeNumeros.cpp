/*
 * Reads the number columns of the request tables into NumeroLeido values. A stored value arrives
 * as a TDialectoSQL::Guardado, and leo turns it into an integer or a double only when it is in its
 * exact form, which entero_exacto and real_exacto check; otherwise the stored text goes in
 * guardado. leo_numero takes the Guardado from a NumerosDeFila or from the <campo>_texto column,
 * and reads the column's own type when it is Nada. A NumerosDeFila needs its columnas in the
 * select, and its leo run on each row before de.
 */
#include "LecturaDeNumeros.h"

#include "Funciones.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace lectura {

namespace {

bool digito(char c) {
    return c >= '0' && c <= '9';
}

// A number's text in the engines' form, as its significant digits (no leading or trailing
// zeros) and the power of ten of the first one; nullopt when the text has not that form.
struct Decimal {
    bool negativo = false;
    std::string digitos;
    long exponente = 0;
};

// Turns the text into a canonical form. For example, "120.50e-1" gives the digits "12050" and an
// exponent of 3-1-1 = 1. Dropping the trailing zero leaves "1205" at 10^1, which is 12.05.
std::optional<Decimal> decimal(QByteArrayView t) {
    Decimal d;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && t[i] == '-') {
        d.negativo = true;
        ++i;
    }
    // The whole part: 0, or digits that do not start with 0.
    const qsizetype entero = i;
    while (i < n && digito(t[i]))
        ++i;
    const qsizetype finEntero = i;
    // This rejects an empty whole part (".5") and leading zeros ("007"), while "0" and "0.5" pass.
    // t[entero] is read only when the whole part is not empty.
    if (finEntero == entero || (t[entero] == '0' && finEntero - entero > 1))
        return std::nullopt;
    qsizetype fraccion = i;
    qsizetype finFraccion = i;
    if (i < n && t[i] == '.') {
        fraccion = ++i;
        while (i < n && digito(t[i]))
            ++i;
        finFraccion = i;
        if (finFraccion == fraccion)
            return std::nullopt;
    }
    long potencia = 0;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool menos = false;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            menos = t[i++] == '-';
        const qsizetype inicio = i;
        while (i < n && digito(t[i])) {
            // The exponent stops growing at 100000, so a long run of exponent digits cannot
            // overflow a long. Such a value is still far past the range of a double.
            if (potencia < 100000)
                potencia = potencia * 10 + (t[i] - '0');
            ++i;
        }
        if (i == inicio)
            return std::nullopt;
        if (menos)
            potencia = -potencia;
    }
    if (i != n)
        return std::nullopt;
    // The digits of both parts, the first one at the power of ten of the whole part's length.
    std::string todos;
    todos.reserve(std::size_t(finEntero - entero + finFraccion - fraccion));
    for (qsizetype k = entero; k < finEntero; ++k)
        todos += t[k];
    for (qsizetype k = fraccion; k < finFraccion; ++k)
        todos += t[k];
    // For "0.0025" the digits are "00025" and the exponent starts at 1-1+0 = 0. The three leading
    // zeros bring it to -3, which gives 25 at 10^-3, that is 0.0025.
    long exponente = long(finEntero - entero) - 1 + potencia;
    std::size_t primero = 0;
    while (primero < todos.size() && todos[primero] == '0') {
        ++primero;
        --exponente;
    }
    std::size_t ultimo = todos.size();
    while (ultimo > primero && todos[ultimo - 1] == '0')
        --ultimo;
    d.digitos = todos.substr(primero, ultimo - primero);
    // An all-zero text ("0.000", "-0", "0e5") gets no digits, exponent 0 and no sign, so every
    // zero compares equal.
    d.exponente = d.digitos.empty() ? 0 : exponente;
    if (d.digitos.empty())
        d.negativo = false;
    return d;
}

// Equal canonical forms spell the same number: "1.50" and "15e-1" match.
bool mismo(const Decimal& a, const Decimal& b) {
    return a.negativo == b.negativo && a.digitos == b.digitos && a.exponente == b.exponente;
}

// Significant digits that a double always gives back.
constexpr std::size_t kDigitosExactos = 15;

} // namespace

QString bytes_mostrados(const QByteArray& bytes) {
    return QLatin1String("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + QLatin1Char('\'');
}

std::optional<qint64> entero_exacto(QByteArrayView t, bool* ancho) {
    if (ancho)
        *ancho = false;
    qsizetype i = 0;
    const bool negativo = !t.isEmpty() && t[0] == '-';
    if (negativo)
        ++i;
    // This rejects an empty text, a lone minus, any leading zero other than a lone "0", and "-0".
    if (i == t.size() || (t[i] == '0' && (t.size() - i > 1 || negativo)))
        return std::nullopt;
    quint64 v = 0;
    bool pasa = false;
    // The negative limit is one larger, so the lowest qint64 (-2^63) can be read.
    const quint64 tope = negativo ? quint64(std::numeric_limits<qint64>::max()) + 1
                                  : quint64(std::numeric_limits<qint64>::max());
    for (; i < t.size(); ++i) {
        if (!digito(t[i]))
            return std::nullopt;
        const quint64 d = quint64(t[i] - '0');
        // v*10+d stays within tope exactly when v <= (tope-d)/10, so the test runs before the
        // multiply. Scanning goes on after an overflow, so a later non-digit still returns nullopt
        // with *ancho false.
        if (pasa || v > (tope - d) / 10)
            pasa = true;
        else
            v = v * 10 + d;
    }
    if (pasa) {
        if (ancho)
            *ancho = true;
        return std::nullopt;
    }
    // The negation is done in unsigned arithmetic, so a magnitude of 2^63 becomes the lowest
    // qint64 without signed overflow.
    return negativo ? qint64(0 - v) : qint64(v);
}

std::optional<double> real_exacto(QByteArrayView t, bool* numero) {
    if (numero)
        *numero = false;
    const std::optional<Decimal> d = decimal(t);
    if (!d)
        return std::nullopt;
    // *numero is true once the form is right, even when no double holds the number exactly.
    if (numero)
        *numero = true;
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // A text past the range of a double ("1e400") makes from_chars fail.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    // A number of at most 15 significant digits is the one its nearest double gives back; a
    // longer one is held only when it is that double's own shortest text.
    if (d->digitos.size() <= kDigitosExactos && (v != 0 || d->digitos.empty()))
        return v;
    // to_chars with no format writes the shortest text that reads back as v. Comparing its
    // canonical form refuses "1.0000000000000001": it reads as 1.0, whose text is "1". A nonzero
    // text that reads as 0 also comes here, and fails against "0".
    char escrito[64];
    const auto w = std::to_chars(escrito, escrito + sizeof escrito, v);
    const std::optional<Decimal> propio = decimal(QByteArrayView(escrito, w.ptr - escrito));
    if (!propio || !mismo(*d, *propio))
        return std::nullopt;
    return v;
}

NumeroLeido leo(const TDialectoSQL::Guardado& g, Forma forma) {
    NumeroLeido l;
    // Numero and Real fill real. On failure, noEs leaves real as NaN for these forms and 0 for the
    // others.
    const bool real = forma == Forma::Real || forma == Forma::Numero;
    const auto noEs = [&l, real](const QString& guardado) {
        l.guardado = guardado;
        l.entero = 0;
        l.real = real ? std::numeric_limits<double>::quiet_NaN() : 0;
    };
    const auto entra = [forma](qint64 v) {
        switch (forma) {
        case Forma::Entero:
            return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        case Forma::Numero:
            return v >= -(qint64(1) << 53) && v <= (qint64(1) << 53);
        default:
            return true;
        }
    };
    switch (g.clase) {
    case TDialectoSQL::Guardado::Nada:
        break;
    case TDialectoSQL::Guardado::Real: {
        // A number the engine keeps as such, with every digit it holds.
        const double v = g.real;
        if (!std::isfinite(v))
            noEs(numero_citado(v));
        else if (real)
            l.real = v;
        else if (v == std::floor(v) && std::fabs(v) < 0x1p63 && entra(static_cast<qint64>(v)))
            l.entero = static_cast<qint64>(v);
        else
            noEs(numero_citado(v));
        break;
    }
    case TDialectoSQL::Guardado::Texto:
        // The whole-number forms read text only through entero_exacto, so "12.0" is refused even
        // for Numero.
        if (forma == Forma::Real) {
            if (const std::optional<double> v = real_exacto(g.bytes))
                l.real = *v;
            else
                noEs(QString::fromUtf8(g.bytes));
        } else if (const std::optional<qint64> v = entero_exacto(g.bytes); v && entra(*v)) {
            // A Numero value within 2^53 converts to a double exactly.
            if (real)
                l.real = double(*v);
            else
                l.entero = *v;
        } else {
            noEs(QString::fromUtf8(g.bytes));
        }
        break;
    case TDialectoSQL::Guardado::Bytes:
        noEs(bytes_mostrados(g.bytes));
        break;
    }
    return l;
}

// Integers and any other type stay Nada, so the caller reads them through the column's own type.
TDialectoSQL::Guardado guardado_de_valor(const QVariant& valor) {
    TDialectoSQL::Guardado g;
    if (valor.isNull())
        return g;
    switch (valor.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        g.clase = TDialectoSQL::Guardado::Real;
        g.real = valor.toDouble();
        break;
    case QMetaType::QString:
        g.clase = TDialectoSQL::Guardado::Texto;
        g.bytes = valor.toString().toUtf8();
        break;
    case QMetaType::QByteArray:
        g.clase = TDialectoSQL::Guardado::Bytes;
        g.bytes = valor.toByteArray();
        break;
    default:
        break;
    }
    return g;
}

// Propias are offered as integers only for the single per-row expression. m_propias follows
// m_enteros, so the resize drops exactly the propias, and they get no _texto column.
QString NumerosDeFila::columnas(const TQelQuery& q) const {
    QStringList enteros, reales;
    for (const QList<const char*>* l : {&m_enteros, &m_propias})
        for (const char* c : *l)
            enteros << QLatin1String(c);
    for (const char* c : m_reales)
        reales << QLatin1String(c);
    const QString fila = q.Dialecto().comoSeGuardanSiNoSeLeen(enteros, reales);
    if (!fila.isEmpty())
        return fila + QLatin1String(" as ") + QLatin1String(kFila);
    enteros.resize(m_enteros.size());
    if (enteros.isEmpty() && reales.isEmpty())
        return QString();
    return leidos_como_texto(q, enteros + reales);
}

void NumerosDeFila::leo(const TQelQuery& q) {
    // The index is looked up on the first row only. A negative result means the statement selected
    // each <column>_texto instead.
    if (m_columna == kSinLeer)
        m_columna = q.FieldIndex(QLatin1String(kFila));
    m_guardados.clear();
    // Only this column: the row's others are read as their fields ask. NULL reads as an empty
    // text, which holds no stored form either.
    if (m_columna >= 0)
        m_guardados = TDialectoSQL::leoComoSeGuardan(q.FieldAsString(QLatin1String(kFila)));
}

// Both paths index by posicion. That order (enteros, propias, reales) matches m_textos and the
// list that columnas passed to the dialect. A field outside the lists falls back to its
// <campo>_texto name.
TDialectoSQL::Guardado NumerosDeFila::de(const TQelQuery& q, const char* campo) const {
    if (m_columna < 0) {
        for (const char* c : m_propias)
            if (std::strcmp(c, campo) == 0)
                return guardado_de_valor(q.FieldByName(QLatin1String(campo)).Value());
        const qsizetype i = posicion(campo);
        return q.Dialecto().guardadoLeido(
            i >= 0 ? q.FieldAsString(QLatin1String(m_textos[i]))
                   : q.FieldAsString(QLatin1String(campo) + QLatin1String("_texto")));
    }
    const qsizetype i = posicion(campo);
    // A row that stores fewer values than the lists hold reads the missing ones as Nada.
    return i >= 0 && i < m_guardados.size() ? m_guardados[i] : TDialectoSQL::Guardado();
}

qsizetype NumerosDeFila::posicion(const char* campo) const {
    qsizetype i = 0;
    for (const QList<const char*>* l : {&m_enteros, &m_propias, &m_reales})
        for (const char* c : *l) {
            if (std::strcmp(c, campo) == 0)
                return i;
            ++i;
        }
    return -1;
}

QString leido_como_texto(const TQelQuery& q, const QString& columna) {
    // The alias is the name that leo_numero and de look up.
    return q.Dialecto().guardadoSiNoEsNumero(columna) + " as " + columna + "_texto";
}

QString leidos_como_texto(const TQelQuery& q, const QStringList& columnas) {
    QStringList out;
    for (const QString& c : columnas)
        out << leido_como_texto(q, c);
    return out.join(QLatin1Char(','));
}

NumeroLeido leo_numero(const TQelQuery& q, const char* campo, Forma forma,
                       const NumerosDeFila* fila) {
    const TDialectoSQL::Guardado g = fila ? fila->de(q, campo)
                                          : q.Dialecto().guardadoLeido(q.FieldAsString(
                                                QLatin1String(campo) + QLatin1String("_texto")));
    if (g.clase != TDialectoSQL::Guardado::Nada)
        return leo(g, forma);
    // NULL, or a whole number kept as such, which the column's own type reads as stored.
    NumeroLeido l;
    if (forma == Forma::Real) {
        // A real column of a plain row holds a number its type reads exactly.
        l.real = q.FieldAsFloat(QLatin1String(campo));
        return l;
    }
    // A whole number its field cannot hold (past an int, past 2^53 in a double) goes through
    // the rule of its digits.
    const qint64 v = q.FieldAsLargeInt(QLatin1String(campo));
    // Largo always fits, because FieldAsLargeInt already gives 64 bits.
    const bool entra = forma == Forma::Largo ||
                       (forma == Forma::Entero ? v >= std::numeric_limits<int>::min() &&
                                                     v <= std::numeric_limits<int>::max()
                                               : v >= -(qint64(1) << 53) && v <= (qint64(1) << 53));
    if (!entra)
        return leo({TDialectoSQL::Guardado::Texto, 0, QByteArray::number(v)}, forma);
    if (forma == Forma::Numero)
        l.real = double(v);
    else
        l.entero = v;
    return l;
}

NumerosDeFila numeros_de_lista() {
    // With only propias listed, columnas adds nothing unless the dialect gives a per-row
    // expression. de then reads the driver's values.
    return NumerosDeFila({}, {}, {"YSaNroId", "estado"});
}

} // namespace lectura
