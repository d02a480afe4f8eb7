// Text, XML-escaping, RUT and combo-box helpers.
#include "Funciones.h"

#include <QComboBox>
#include <QLocale>
#include <QTest>

class TstFunciones : public QObject {
    Q_OBJECT

private slots:
    void saco_campo_data();
    void saco_campo();
    void entero_al_comienzo_data();
    void entero_al_comienzo();
    void numero_escrito_data();
    void numero_escrito();
    void numero_citado_data();
    void numero_citado();
    void saco_espacios_repetidos_data();
    void saco_espacios_repetidos();
    void Saco_espacios_de_mas_data();
    void Saco_espacios_de_mas();
    void strYYYYMMDDtostr_data();
    void strYYYYMMDDtostr();
    void strYYYYMMDDtostr_ignoresProcessLocale();
    void pongo_ceros_data();
    void pongo_ceros();
    void StringReplaceX_data();
    void StringReplaceX();
    void EscXmlFirmaIso_data();
    void EscXmlFirmaIso();
    void EscXmlFirmaIso_coversLatin1();
    void EscXmlFirma_data();
    void EscXmlFirma();
    void EscXml_data();
    void EscXml();
    void EscXmlSinTags_data();
    void EscXmlSinTags();
    void cortoString_data();
    void cortoString();
    void Rut_valido_data();
    void Rut_valido();
    void comboAgregarObject();
    void seleccionarItemDelCombo_data();
    void seleccionarItemDelCombo();
};

// n counts from 1; field 0 or a field past the end gives an empty string. Double quotes group a
// field so a separator inside them does not split it, and the quotes themselves are dropped. '|'
// splits as well as the given separator. Trimming removes blanks and control characters at both
// ends but never inside a field.
void TstFunciones::saco_campo_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("n");
    QTest::addColumn<QChar>("separador");
    QTest::addColumn<bool>("recortar");
    QTest::addColumn<QString>("esperado");

    const QChar igual('=');
    QTest::newRow("first") << "a=b=c" << 1 << igual << false << "a";
    QTest::newRow("second") << "a=b=c" << 2 << igual << false << "b";
    QTest::newRow("third") << "a=b=c" << 3 << igual << false << "c";
    QTest::newRow("past the last") << "a=b=c" << 4 << igual << false << "";
    QTest::newRow("field 0") << "a=b=c" << 0 << igual << false << "";
    QTest::newRow("empty text") << "" << 1 << igual << false << "";
    QTest::newRow("quoted separator") << "\"x=y\"=z" << 1 << igual << false << "x=y";
    QTest::newRow("after quoted") << "\"x=y\"=z" << 2 << igual << false << "z";
    // Quotes in the middle of a field are removed but do not split it: a"b"c gives abc.
    QTest::newRow("quotes inside a field") << "a\"b\"c=d" << 1 << igual << false << "abc";
    // An unclosed quote runs to the end of the text, taking the separator with it.
    QTest::newRow("unclosed quote") << "\"a=b" << 1 << igual << false << "a=b";
    QTest::newRow("bar splits too") << "a|b=c" << 1 << igual << false << "a";
    QTest::newRow("bar splits too 2") << "a|b=c" << 2 << igual << false << "b";
    QTest::newRow("bar splits too 3") << "a|b=c" << 3 << igual << false << "c";
    QTest::newRow("empty middle") << "a==b" << 2 << igual << false << "";
    QTest::newRow("after empty middle") << "a==b" << 3 << igual << false << "b";
    QTest::newRow("untrimmed") << " a \t= b " << 1 << igual << false << " a \t";
    QTest::newRow("trimmed") << " a \t= b " << 1 << igual << true << "a";
    QTest::newRow("trims control characters")
        << QString("\x01 a\x02=b") << 1 << igual << true << "a";
    QTest::newRow("trim keeps inner blanks") << "=  x  y  " << 2 << igual << true << "x  y";
    // With a blank as separator, the words are fields: field 3 of "INSERT INTO DUA00004 (codigo)"
    // is DUA00004.
    QTest::newRow("blank separator")
        << "INSERT INTO DUA00004 (codigo)" << 3 << QChar(' ') << false << "DUA00004";
    // Field 2 of /ALIAS="MI BASE" keeps its inner blank and loses its quotes.
    QTest::newRow("command line") << "/ALIAS=\"MI BASE\"" << 2 << igual << true << "MI BASE";
}

void TstFunciones::saco_campo() {
    QFETCH(QString, texto);
    QFETCH(int, n);
    QFETCH(QChar, separador);
    QFETCH(bool, recortar);
    QFETCH(QString, esperado);
    QCOMPARE(::saco_campo(texto, n, separador, QChar(0), recortar), esperado);
}

// Leading U+0020 blanks are skipped (a tab is not), an optional sign is read, then digits up to
// the first non-digit. Text with no digits gives 0. The result is clamped to ±tope.
void TstFunciones::entero_al_comienzo_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<qint64>("tope");
    QTest::addColumn<qint64>("valor");
    const qint64 sinTope = std::numeric_limits<qint64>::max();
    const qint64 entero = std::numeric_limits<int>::max();
    QTest::newRow("deposit in 4") << "  12" << sinTope << qint64(12);
    QTest::newRow("zero deposit") << "   0" << sinTope << qint64(0);
    QTest::newRow("empty") << "" << sinTope << qint64(0);
    QTest::newRow("digits then text") << "12ab" << sinTope << qint64(12);
    QTest::newRow("no digits") << "ab12" << sinTope << qint64(0);
    QTest::newRow("sign") << " -3" << sinTope << qint64(-3);
    QTest::newRow("plus") << "+7x" << sinTope << qint64(7);
    QTest::newRow("sign alone") << "-" << sinTope << qint64(0);
    QTest::newRow("tab is no blank") << "\t5" << sinTope << qint64(0);
    // 99999999999 is larger than the int maximum, so the result is tope, 2147483647. The negative
    // case gives -tope, not the int minimum, so clamping is symmetric.
    QTest::newRow("int saturates") << "99999999999" << entero << entero;
    QTest::newRow("negative int saturates") << "-99999999999" << entero << -entero;
    QTest::newRow("int edge") << "2147483647" << entero << entero;
    QTest::newRow("wide saturates") << "123456789012345678901234567890" << sinTope << sinTope;
    // The qint64 maximum itself parses exactly, without overflowing into the clamp.
    QTest::newRow("wide edge") << "9223372036854775807" << sinTope << sinTope;
}

void TstFunciones::entero_al_comienzo() {
    QFETCH(QString, texto);
    QFETCH(qint64, tope);
    QFETCH(qint64, valor);
    QCOMPARE(::entero_al_comienzo(texto, tope), valor);
}

void TstFunciones::numero_escrito_data() {
    QTest::addColumn<double>("valor");
    QTest::addColumn<QString>("escrito");
    QTest::newRow("image of 12 digits") << 123456789012.0 << "123456789012";
    QTest::newRow("16 digits") << 3e15 << "3000000000000000";
    QTest::newRow("17 digits") << 1e16 << "10000000000000000";
    QTest::newRow("2^53 - 1") << 9007199254740991.0 << "9007199254740991";
    // 2^63 comes out with every digit of its exact value.
    QTest::newRow("2^63, as its value") << 9223372036854775808.0 << "9223372036854775808";
    QTest::newRow("fraction") << 1.5 << "1.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("small fraction") << 1e-7 << "0.0000001";
    QTest::newRow("negative") << -5.0 << "-5";
    QTest::newRow("zero") << 0.0 << "0";
    // Negative zero is written without its sign.
    QTest::newRow("negative zero") << -0.0 << "0";
}

void TstFunciones::numero_escrito() {
    QFETCH(double, valor);
    QFETCH(QString, escrito);
    const QString s = ::numero_escrito(valor);
    QCOMPARE(s, escrito);
    // What is shown reads back as the number itself.
    QCOMPARE(s.toDouble(), valor);
}

// The rows show plain notation from 1e-7 up to 1e16. Outside that range the exponent has a sign
// and at least two digits: -2.5e-08, 1e+21.
void TstFunciones::numero_citado_data() {
    QTest::addColumn<double>("valor");
    QTest::addColumn<QString>("citado");
    QTest::newRow("denormal") << 1e-320 << "1e-320";
    QTest::newRow("below 1e-7") << -2.5e-8 << "-2.5e-08";
    QTest::newRow("1e-7") << 1e-7 << "0.0000001";
    QTest::newRow("seven decimals") << 0.1234567 << "0.1234567";
    QTest::newRow("fraction") << 12.5 << "12.5";
    QTest::newRow("17 digits") << 1e16 << "10000000000000000";
    QTest::newRow("1e21") << 1e21 << "1e+21";
    // The largest double needs all 17 significant digits to read back.
    QTest::newRow("largest") << 1.7976931348623157e308 << "1.7976931348623157e+308";
    QTest::newRow("zero") << 0.0 << "0";
}

// A message quotes a number in the shortest digits that read back as it.
void TstFunciones::numero_citado() {
    QFETCH(double, valor);
    QFETCH(QString, citado);
    const QString s = ::numero_citado(valor);
    QCOMPARE(s, citado);
    QCOMPARE(s.toDouble(), valor);
}

// Runs of U+0020 collapse to one blank, and whitespace, including line breaks, is trimmed at both
// ends. Tabs and inner line breaks stay.
void TstFunciones::saco_espacios_repetidos_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("runs and ends") << "  a   b "
                                   << "a b";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only blanks") << "    "
                                 << "";
    QTest::newRow("tabs stay") << "a\t\tb"
                               << "a\t\tb";
    // Runs are collapsed on each side of a line break separately: "a \n  b" keeps the blank before
    // \n and turns the two after it into one.
    QTest::newRow("line break stays") << "a \n  b"
                                      << "a \n b";
    QTest::newRow("trim takes line breaks at the ends") << "\n a  b\r\n"
                                                        << "a b";
    QTest::newRow("nothing to do") << "a b c"
                                   << "a b c";
}

void TstFunciones::saco_espacios_repetidos() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::saco_espacios_repetidos(texto), esperado);
}

// Collapses runs the same way but does not trim: "   a  " becomes " a ".
void TstFunciones::Saco_espacios_de_mas_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("runs") << "insert   into    X"
                          << "insert into X";
    QTest::newRow("ends not trimmed") << "   a  "
                                      << " a ";
    QTest::newRow("tabs stay") << "a\t\tb"
                               << "a\t\tb";
    QTest::newRow("empty") << ""
                           << "";
}

void TstFunciones::Saco_espacios_de_mas() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::Saco_espacios_de_mas(texto), esperado);
}

// Needs exactly eight digits at the start, with only trailing blanks allowed after them, as in a
// char column. An impossible date, or any date before 31/12/1899, gives an empty string.
void TstFunciones::strYYYYMMDDtostr_data() {
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("formato");
    QTest::addColumn<QString>("esperado");
    const QString corto = QString::fromLatin1(ShortDateFormat);
    QTest::newRow("plain") << "20230115" << corto << "15/01/2023";
    QTest::newRow("other format") << "20231231"
                                  << "yyyy-MM-dd"
                                  << "2023-12-31";
    QTest::newRow("trailing blanks of a char column") << "20230115  " << corto << "15/01/2023";
    QTest::newRow("leap day") << "20240229" << corto << "29/02/2024";
    QTest::newRow("no leap day") << "20230229" << corto << "";
    QTest::newRow("month 13") << "20231301" << corto << "";
    QTest::newRow("day 0") << "20230100" << corto << "";
    QTest::newRow("zeros") << "00000000" << corto << "";
    // 30/12/1899 is a real calendar date but is still rejected; the next row shows 31/12/1899 is
    // the first date accepted.
    QTest::newRow("day zero of the calendar") << "18991230" << corto << "";
    QTest::newRow("before day zero") << "18000101" << corto << "";
    QTest::newRow("first day") << "18991231" << corto << "31/12/1899";
    QTest::newRow("too short") << "2023011" << corto << "";
    QTest::newRow("empty") << "" << corto << "";
    // A leading blank, a sign or separators are rejected; no digit-finding is attempted.
    QTest::newRow("leading blank") << " 2023011" << corto << "";
    QTest::newRow("separators") << "2023-01-15" << corto << "";
    QTest::newRow("sign") << "+2023011" << corto << "";
    QTest::newRow("already formatted") << "15/01/2023" << corto << "";
}

void TstFunciones::strYYYYMMDDtostr() {
    QFETCH(QString, fecha);
    QFETCH(QString, formato);
    QFETCH(QString, esperado);
    QCOMPARE(::strYYYYMMDDtostr(fecha, formato), esperado);
}

// The output follows only the given format, so switching the default locale between English and
// German, which order dates differently, must not change it.
void TstFunciones::strYYYYMMDDtostr_ignoresProcessLocale() {
    const QLocale antes;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString ingles = ::strYYYYMMDDtostr(QStringLiteral("20230405"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString aleman = ::strYYYYMMDDtostr(QStringLiteral("20230405"));
    // The previous default is restored before the comparisons, because a failing QCOMPARE returns
    // early and would otherwise leave the locale changed for later tests.
    QLocale::setDefault(antes);
    QCOMPARE(ingles, QStringLiteral("05/04/2023"));
    QCOMPARE(aleman, QStringLiteral("05/04/2023"));
}

// Every U+0020 becomes '0', inner ones included. A tab and a no-break space stay as they are.
void TstFunciones::pongo_ceros_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    // arg(123, 8) right-aligns to "     123", which becomes "00000123".
    QTest::newRow("right aligned") << QString("%1").arg(123, 8) << "00000123";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("inner blank") << "1 2"
                                 << "102";
    QTest::newRow("only U+0020") << "\t1\u00A0"
                                 << "\t1\u00A0";
}

void TstFunciones::pongo_ceros() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::pongo_ceros(texto), esperado);
}

// Without rfReplaceAll only the first match is replaced. rfIgnoreCase also matches accented
// capitals. Scanning resumes after each inserted replacement.
void TstFunciones::StringReplaceX_data() {
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("patron");
    QTest::addColumn<QString>("reemplazo");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("esperado");
    const int todo = rfReplaceAll;
    const int caso = rfIgnoreCase;
    QTest::newRow("adjacent") << "$$"
                              << "$"
                              << "&#036;" << todo << "&#036;&#036;";
    QTest::newRow("first only") << "a-b-c"
                                << "-"
                                << "+" << 0 << "a+b-c";
    QTest::newRow("all") << "a-b-c"
                         << "-"
                         << "+" << todo << "a+b+c";
    QTest::newRow("case kept") << "Hola HOLA hola"
                               << "hola"
                               << "x" << todo << "Hola HOLA x";
    QTest::newRow("case ignored") << "Hola HOLA hola"
                                  << "hola"
                                  << "x" << (todo | caso) << "x x x";
    QTest::newRow("case ignored first only") << "Hola HOLA hola"
                                             << "hola"
                                             << "x" << caso << "x HOLA hola";
    QTest::newRow("accented case") << "ñ Ñ"
                                   << "ñ"
                                   << "n" << (todo | caso) << "n n";
    // Matches do not overlap: "aaa" with pattern "aa" replaces the first two and leaves "a",
    // giving "ba".
    QTest::newRow("continues after the match") << "aaa"
                                               << "aa"
                                               << "b" << todo << "ba";
    // A replacement that contains the pattern is not searched again, so there is no endless
    // growth.
    QTest::newRow("replacement holds the pattern") << "a-a"
                                                   << "a"
                                                   << "aa" << todo << "aa-aa";
    QTest::newRow("empty pattern") << "abc"
                                   << ""
                                   << "x" << todo << "abc";
    QTest::newRow("pattern longer than text") << "abc"
                                              << "abcd"
                                              << "x" << todo << "abc";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "b" << todo << "";
    QTest::newRow("removal") << "a\r\nb"
                             << "\r\n"
                             << "" << todo << "ab";
    QTest::newRow("match at the end") << "xyab"
                                      << "ab"
                                      << "!" << 0 << "xy!";
}

void TstFunciones::StringReplaceX() {
    QFETCH(QString, s);
    QFETCH(QString, patron);
    QFETCH(QString, reemplazo);
    QFETCH(int, flags);
    QFETCH(QString, esperado);
    QCOMPARE(::StringReplaceX(s, patron, reemplazo, ReplaceFlags(flags)), esperado);
}

// Turns '$' and the Latin-1 range U+00A0 to U+00FF into decimal character references, except the
// soft hyphen. Markup, '&', quotes, C1 controls and characters above U+00FF are left as they are.
void TstFunciones::EscXmlFirmaIso_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("example") << "Año 2023 $ 10 ¿?"
                             << "A&#241;o 2023 &#036; 10 &#191;?";
    QTest::newRow("markup left alone") << "<a href='x'>&\"</a>"
                                       << "<a href='x'>&\"</a>";
    QTest::newRow("bounds") << "¡ÿ"
                            << "&#161;&#255;";
    QTest::newRow("no-break space") << "a\u00A0b"
                                    << "a&#160;b";
    QTest::newRow("soft hyphen stays") << "a\u00ADb"
                                       << "a\u00ADb";
    QTest::newRow("C1 controls stay") << "\u0080\u009F"
                                      << "\u0080\u009F";
    QTest::newRow("beyond Latin-1 stays") << "€ \u2018"
                                          << "€ \u2018";
    QTest::newRow("capital enye") << "ÑANDÚ"
                                  << "&#209;AND&#218;";
    QTest::newRow("empty") << ""
                           << "";
}

void TstFunciones::EscXmlFirmaIso() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::EscXmlFirmaIso(texto), esperado);
}

// Sweeps U+00A0 to U+00FF one character at a time. Each reference must carry the decimal code of
// the character it replaced, e.g. U+00F1 becomes &#241;, with U+00AD as the one unchanged
// exception.
void TstFunciones::EscXmlFirmaIso_coversLatin1() {
    // Every reference written must stand for the character it replaced.
    for (char16_t u = 0xA0; u <= 0xFF; ++u) {
        const QString c(QChar{u});
        const QString esperado = u == 0xAD ? c : QStringLiteral("&#%1;").arg(static_cast<int>(u));
        QCOMPARE(::EscXmlFirmaIso(c), esperado);
    }
}

// Escapes the five XML specials, removes CR and LF, then trims. Existing entities are not
// recognised, so "&amp;" is escaped again.
void TstFunciones::EscXmlFirma_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("ampersand") << "a & b"
                               << "a &amp; b";
    QTest::newRow("five specials") << "<x a=\"1\" b='2'>"
                                   << "&lt;x a=&quot;1&quot; b=&apos;2&apos;&gt;";
    QTest::newRow("entity escaped again") << "&amp;"
                                          << "&amp;amp;";
    // After the line breaks are removed, "dos " loses its trailing blank in the trim, giving
    // "unodos".
    QTest::newRow("line breaks and trim") << "  uno\r\ndos \n"
                                          << "unodos";
    QTest::newRow("accents untouched") << "Ñandú"
                                       << "Ñandú";
    QTest::newRow("empty") << ""
                           << "";
}

void TstFunciones::EscXmlFirma() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::EscXmlFirma(texto), esperado);
}

// Accented vowels and ñ become plain letters, '?', '<' and '>' are dropped, and '&' is escaped. A
// positive maximo cuts the result after escaping; zero or a negative value means no cut.
void TstFunciones::EscXml_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("maximo");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("example") << "Ñandú & <b>" << 0 << "Nandu &amp; b";
    QTest::newRow("cut") << "José?" << 3 << "Jos";
    QTest::newRow("question mark dropped") << "José?" << 0 << "Jose";
    QTest::newRow("negative maximum") << "José" << -1 << "Jose";
    QTest::newRow("maximum past the end") << "abc" << 10 << "abc";
    // "a&b" becomes "a&amp;b" first, and the cut to 3 then leaves "a&a".
    QTest::newRow("cut after escaping") << "a&b" << 3 << "a&a";
    QTest::newRow("vowels") << "ÁÉÍÓÚáéíóú" << 0 << "AEIOUaeiou";
    // A two-character sequence starting with Ã is read as one letter: Ã± gives n, Ã³ gives o, Ã
    // plus U+00AD gives i, and Ã plus U+2018 gives N.
    QTest::newRow("mojibake enye") << "CaÃ±a" << 0 << "Cana";
    QTest::newRow("mojibake o") << "camiÃ³n" << 0 << "camion";
    QTest::newRow("mojibake i") << "MarÃ\u00ADa" << 0 << "Maria";
    QTest::newRow("mojibake capital enye") << "Ã\u2018ANDU" << 0 << "NANDU";
    QTest::newRow("lone A tilde") << "Ã" << 0 << "A";
    QTest::newRow("line breaks") << "uno\r\ndos" << 0 << "unodos";
    // The four other Latin-1 characters are dropped and only the three blanks between them remain.
    QTest::newRow("other Latin-1 dropped") << "ü ç ¿ ª" << 0 << "   ";
    // Among these C1 controls, U+0081 and U+008B are dropped while U+0080 and U+008A are kept.
    QTest::newRow("C1 controls") << "\u0080\u0081\u008A\u008Bx" << 0 << "\u0080\u008Ax";
    QTest::newRow("beyond Latin-1 stays") << "€" << 0 << "€";
    QTest::newRow("empty") << "" << 5 << "";
}

void TstFunciones::EscXml() {
    QFETCH(QString, texto);
    QFETCH(int, maximo);
    QFETCH(QString, esperado);
    QCOMPARE(::EscXml(texto, maximo), esperado);
}

// Tags are kept, '&' is escaped, and ñ, Ñ and the ten acute vowels become decimal references.
// Other Latin-1 letters and quotes are unchanged.
void TstFunciones::EscXmlSinTags_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("tags survive") << "<b>Año & Ñu</b>"
                                  << "<b>A&#241;o &amp; &#209;u</b>";
    QTest::newRow("vowels") << "áéíóúÁÉÍÓÚ"
                            << "&#225;&#233;&#237;&#243;&#250;&#193;&#201;&#205;&#211;&#218;";
    QTest::newRow("other letters stay") << "ü ç"
                                        << "ü ç";
    QTest::newRow("quotes stay") << "\"'"
                                 << "\"'";
}

void TstFunciones::EscXmlSinTags() {
    QFETCH(QString, texto);
    QFETCH(QString, esperado);
    QCOMPARE(::EscXmlSinTags(texto), esperado);
}

// Words are split on blanks, tabs and line breaks, '^' is removed, and words are packed greedily
// into lines of at most ancho characters separated by one blank. A word wider than the line is cut
// into pieces of ancho characters, and its remainder starts a line that later words can join.
void TstFunciones::cortoString_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("ancho");
    QTest::addColumn<QStringList>("esperado");
    const QString a10(10, QLatin1Char('a'));
    const QString b10(10, QLatin1Char('b'));
    const QString c5(5, QLatin1Char('c'));
    QTest::newRow("words") << "uno dos tres cuatro" << 10
                           << QStringList{"uno dos", "tres", "cuatro"};
    QTest::newRow("long word") << a10 + b10 + c5 << 10 << QStringList{a10, b10, c5};
    QTest::newRow("short then exact multiple")
        << "ab " + a10 + b10 << 10 << QStringList{"ab", a10, b10};
    QTest::newRow("first word of the width") << a10 + " xyz" << 10 << QStringList{a10, "xyz"};
    QTest::newRow("word of the width alone") << a10 << 10 << QStringList{a10};
    QTest::newRow("rest of a long word starts the line")
        << a10 + c5 + " de" << 10 << QStringList{a10, c5 + " de"};
    // Empty or blank-only text gives no lines. A width of zero or less instead returns the text
    // unchanged as a single element, so an empty text gives {""} there.
    QTest::newRow("empty") << "" << 200 << QStringList{};
    QTest::newRow("only blanks") << "  \t \n " << 5 << QStringList{};
    QTest::newRow("width 0") << "" << 0 << QStringList{""};
    QTest::newRow("width 0 keeps the text") << " a  ^b " << 0 << QStringList{" a  ^b "};
    QTest::newRow("negative width") << "uno dos" << -3 << QStringList{"uno dos"};
    QTest::newRow("carets removed") << "a^b c^" << 10 << QStringList{"ab c"};
    QTest::newRow("tabs and line breaks split")
        << "uno\tdos\r\ncuatro" << 200 << QStringList{"uno dos cuatro"};
    QTest::newRow("quotes are characters") << "\"cita\" dos" << 200 << QStringList{"\"cita\" dos"};
    QTest::newRow("width 1") << "a b" << 1 << QStringList{"a", "b"};
    // "abcdefg" is cut into abc, def and g; adding " hi" to g would make 4 characters, over the
    // width of 3, so hi starts its own line.
    QTest::newRow("width 3") << "abcdefg hi" << 3 << QStringList{"abc", "def", "g", "hi"};
}

void TstFunciones::cortoString() {
    QFETCH(QString, texto);
    QFETCH(int, ancho);
    QFETCH(QStringList, esperado);
    const QStringList lineas = ::cortoString(texto, ancho);
    QCOMPARE(lineas, esperado);
    // Also checks the width limit on every line, for every positive width.
    if (ancho > 0) {
        for (const QString& l : lineas)
            QVERIFY2(l.size() <= ancho, qPrintable(l));
    }
}

// The rows show the rules: twelve ASCII digits (anything after them is ignored), a prefix from 01
// to 21, positions 3 to 8 not all zero, positions 9 and 10 both zero, and a check digit where 11
// becomes 0 and 10 always fails.
void TstFunciones::Rut_valido_data() {
    QTest::addColumn<QString>("rut");
    QTest::addColumn<bool>("valido");
    // Check digits worked out by hand: 11 - (weighted sum mod 11).
    QTest::newRow("valid") << "211234560019" << true;
    QTest::newRow("valid 2") << "210000010014" << true;
    QTest::newRow("valid, prefix 01") << "012345670012" << true;
    QTest::newRow("valid, prefix 12") << "123456780012" << true;
    QTest::newRow("valid, check 11 becomes 0") << "210100000010" << true;
    QTest::newRow("more characters ignored") << "211234560019 XYZ" << true;
    QTest::newRow("wrong check digit") << "211234560018" << false;
    QTest::newRow("11 digits") << "21123456001" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zeros in 3 to 8") << "210000000011" << false;
    QTest::newRow("prefix 22") << "221234560016" << false;
    QTest::newRow("prefix 00") << "001234560013" << false;
    QTest::newRow("digit 9 not 0") << "211234561019" << false;
    QTest::newRow("digit 10 not 0") << "211234560119" << false;
    QTest::newRow("check digit 10, 0") << "215000000010" << false;
    QTest::newRow("check digit 10, 1") << "215000000011" << false;
    // A non-digit would have counted as 0 and passed the sum.
    QTest::newRow("letter for a zero") << "21123456A019" << false;
    QTest::newRow("blank for a zero") << "21123456 019" << false;
    QTest::newRow("dashes") << "21-123456-001-9" << false;
    // Arabic-Indic digits also have numeric values in Unicode, yet they are rejected; only ASCII
    // digits count.
    QTest::newRow("other script digits")
        << QString::fromUtf16(u"\u0662\u0661\u0661\u0662\u0663\u0664\u0665\u0666\u0660\u0660"
                              u"\u0661\u0669")
        << false;
}

void TstFunciones::Rut_valido() {
    QFETCH(QString, rut);
    QFETCH(bool, valido);
    QCOMPARE(::Rut_valido(rut), valido);
}

// Stores the code as item data. An empty text adds nothing, so three calls leave two items. A null
// combo is accepted without effect.
void TstFunciones::comboAgregarObject() {
    QComboBox combo;
    ComboAgregarObject(&combo, QStringLiteral("Montevideo"), 10);
    ComboAgregarObject(&combo, QString(), 20);
    ComboAgregarObject(&combo, QStringLiteral("Colonia"), 30);
    QCOMPARE(combo.count(), 2);
    QCOMPARE(combo.itemText(0), QStringLiteral("Montevideo"));
    QCOMPARE(combo.itemData(0).toInt(), 10);
    QCOMPARE(combo.itemText(1), QStringLiteral("Colonia"));
    QCOMPARE(combo.itemData(1).toInt(), 30);
    ComboAgregarObject(nullptr, QStringLiteral("x"), 1);
}

void TstFunciones::seleccionarItemDelCombo_data() {
    QTest::addColumn<int>("codigo");
    QTest::addColumn<int>("indice");
    // Items: uno(5) dos(7) plain(no code) tres(7); selection starts on "plain".
    QTest::newRow("found") << 5 << 0;
    // With a duplicate code, the lowest index wins.
    QTest::newRow("first of two") << 7 << 1;
    QTest::newRow("unknown keeps selection") << 99 << 2;
    // An item with no data would give 0 from toInt(), but code 0 does not select it; the selection
    // stays where it was.
    QTest::newRow("an item without code is not code 0") << 0 << 2;
}

void TstFunciones::seleccionarItemDelCombo() {
    QFETCH(int, codigo);
    QFETCH(int, indice);
    QComboBox combo;
    ComboAgregarObject(&combo, QStringLiteral("uno"), 5);
    ComboAgregarObject(&combo, QStringLiteral("dos"), 7);
    combo.addItem(QStringLiteral("plain"));
    ComboAgregarObject(&combo, QStringLiteral("tres"), 7);
    combo.setCurrentIndex(2);
    SeleccionarItemDelCombo(codigo, &combo);
    QCOMPARE(combo.currentIndex(), indice);
    // A null combo is accepted without effect.
    SeleccionarItemDelCombo(codigo, nullptr);
}

// QComboBox needs a widget application, which QTEST_MAIN creates when the widgets module is
// linked.
QTEST_MAIN(TstFunciones)
#include "tst_Funciones.moc"
