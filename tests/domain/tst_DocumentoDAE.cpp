// The value formats and the text escaping of the documents for the authority.
#include "DocumentoDAE.h"

#include <QtTest>

// A data-driven Qt test of the dae formatting helpers, the two text-escaping modes, the joining of
// description pieces, and the line-by-line output of TDocumentoDAE.
class TestDocumentoDAE : public QObject {
    Q_OBJECT
private slots:
    void formatos_data();
    void formatos();
    void texto_data();
    void texto();
    void descripcion_data();
    void descripcion();
    void lineas();
};

// Each row calls its helper while the table is built, so a row's "obtenido" is already the
// helper's output and formatos only compares two strings.
void TestDocumentoDAE::formatos_data() {
    QTest::addColumn<QString>("obtenido");
    QTest::addColumn<QString>("esperado");
    // Ten blanks pad a five-character number into the fifteen-wide field: "1.000" is 5 characters,
    // and 15 - 5 = 10.
    const QString b10(10, ' ');
    QTest::newRow("fixed 15.3 of 1") << dae::fijo(1, 15, 3) << b10 + "1.000";
    QTest::newRow("fixed 15.2 of 1234.5")
        << dae::fijo(1234.5, 15, 2) << QString(8, ' ') + "1234.50";
    QTest::newRow("fixed 15.0 of 12345") << dae::fijo(12345, 15, 0) << b10 + "12345";
    QTest::newRow("fixed rounds") << dae::fijo(2.675, 15, 3) << b10 + "2.675";
    // The row expects 0.125 at two places to give 0.13, right-aligned in six characters as two
    // blanks and four characters.
    QTest::newRow("fixed 15.2 rounds half up") << dae::fijo(0.125, 6, 2) << "  0.13";
    QTest::newRow("fixed negative") << dae::fijo(-3.5, 8, 2) << "   -3.50";
    // -0.001 rounds to zero at two places, and the row expects no minus sign, so a negative that
    // rounds away prints as plain zero.
    QTest::newRow("fixed tiny negative has no sign") << dae::fijo(-0.001, 6, 2) << "  0.00";
    // A value longer than its width is expected whole, 20 characters in a 15-wide field, never
    // cut.
    QTest::newRow("fixed wider than the field") << dae::fijo(1e16, 15, 2) << "10000000000000000.00";
    QTest::newRow("fixed point whatever the locale") << dae::fijo(0.5, 4, 1) << " 0.5";
    QTest::newRow("zero-filled 3 of 7") << dae::ceros(7, 3) << "007";
    QTest::newRow("customs office 5") << dae::ceros(5, 3) << "005";
    QTest::newRow("DUA year 2023") << dae::ceros(2023, 4) << "2023";
    QTest::newRow("DUA number 1234") << dae::ceros(1234, 6) << "001234";
    QTest::newRow("DUA item 7") << dae::ceros(7, 4) << "0007";
    QTest::newRow("commercial unit 5") << dae::ceros(5, 2) << "05";
    QTest::newRow("zero-filled wider value") << dae::ceros(12345, 3) << "12345";
    // The minus sign counts toward the width and the zeros go before it: "-5" is two characters,
    // so two zeros fill the four.
    QTest::newRow("zero-filled negative") << dae::ceros(-5, 4) << "00-5";
    QTest::newRow("message number in 10") << dae::ceros(42, 10) << "0000000042";
    QTest::newRow("integer") << dae::entero(-17) << "-17";
    QTest::newRow("general whole") << dae::general(123456) << "123456";
    QTest::newRow("general zero") << dae::general(0) << "0";
    QTest::newRow("general decimals with a point") << dae::general(1234.5) << "1234.5";
    QTest::newRow("general 15 digits") << dae::general(2.0 / 3.0) << "0.666666666666667";
    // Large and small magnitudes switch to exponent notation with a capital E, while ordinary
    // values keep up to 15 significant digits, as the 2/3 row shows.
    QTest::newRow("general large") << dae::general(1.5e20) << "1.5E20";
    QTest::newRow("general small") << dae::general(1.5e-7) << "1.5E-7";
    QTest::newRow("date") << dae::fecha(QDate(2023, 1, 5)) << "2023-01-05";
    QTest::newRow("date zero") << dae::fecha(QDate(1899, 12, 30)) << "1899-12-30";
    // An unset QDate is expected to print as 1899-12-30, in both the dashed and the compact
    // layout.
    QTest::newRow("date never set") << dae::fecha(QDate()) << "1899-12-30";
    QTest::newRow("compact date") << dae::fechaCompacta(QDate(2024, 2, 29)) << "20240229";
    QTest::newRow("compact date never set") << dae::fechaCompacta(QDate()) << "18991230";
    QTest::newRow("time stamp 24 hours")
        << dae::fechaHora(QDateTime(QDate(2024, 5, 17), QTime(21, 5, 3))) << "2024-05-17T21:05:03";
    // Only a to z are upper-cased; ñ stays lowercase and digits and blanks pass unchanged.
    QTest::newRow("place upper-cased a to z only")
        << dae::mayusculasAscii(QStringLiteral("abc ñ Zz 1")) << QStringLiteral("ABC ñ ZZ 1");
}

void TestDocumentoDAE::formatos() {
    QFETCH(QString, obtenido);
    QFETCH(QString, esperado);
    QCOMPARE(obtenido, esperado);
}

// The bool column picks dae::Escape::Referencias when true and dae::Escape::Texto when false, as
// texto() maps it.
void TestDocumentoDAE::texto_data() {
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<bool>("referencias");
    QTest::addColumn<QString>("salida");
    QTest::newRow("blank ampersand blank") << "A & B" << true << "A &amp; B";
    QTest::newRow("bare ampersand") << "A&B" << true << "A&amp;B";
    QTest::newRow("angle brackets") << "A <B>" << true << "A &lt;B&gt;";
    QTest::newRow("end of a section marker") << "]]>" << false << "]]&gt;";
    QTest::newRow("quotes stay") << "\"'" << false << "\"'";
    // Characters past ASCII become decimal references; for example Ñ is code point 209, so it
    // becomes &#209;.
    QTest::newRow("Latin-1") << QStringLiteral("Año ¿Ñ? ÿ") << true
                             << "A&#241;o &#191;&#209;? &#255;";
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << false << "a&#160;b";
    QTest::newRow("soft hyphen") << QStringLiteral("a\u00ADb") << false << "a&#173;b";
    QTest::newRow("euro") << QStringLiteral("10 €") << false << "10 &#8364;";
    QTest::newRow("outside the basic plane")
        << QStringLiteral("\U0001F600") << false << "&#128512;";
    // The dollar sign becomes &#036; only under Referencias; under Texto it stays as it is.
    QTest::newRow("dollar with references") << "$ 10" << true << "&#036; 10";
    QTest::newRow("dollar as text") << "$ 10" << false << "$ 10";
    // Line-break references already in the input turn back into a raw CR LF, but one whose
    // ampersand was itself escaped stays untouched.
    QTest::newRow("stored line breaks") << "a&#13;&#10;b" << false << "a\r\nb";
    QTest::newRow("stored line break escaped twice") << "a&amp;#13;b" << false << "a&amp;#13;b";
    // Well-formed references are kept. An undefined named entity, a reference to code 0 or FFFE,
    // or one with no semicolon has its ampersand escaped instead.
    QTest::newRow("well-formed references kept")
        << "&#209;&#xD1;&amp;&lt;&quot;" << false << "&#209;&#xD1;&amp;&lt;&quot;";
    QTest::newRow("undefined entity") << "&nbsp;" << false << "&amp;nbsp;";
    QTest::newRow("reference to no character") << "&#0;&#xFFFE;" << false << "&amp;#0;&amp;#xFFFE;";
    QTest::newRow("unterminated reference") << "&#209" << false << "&amp;#209";
    QTest::newRow("tab and line breaks stay") << "a\tb\r\nc" << false << "a\tb\r\nc";
    // Tab, CR and LF pass; other control characters below the blank are dropped. The literal is
    // split because \x1F followed by "b" would be read as one longer hex escape.
    QTest::newRow("control characters dropped") << QStringLiteral("a\x01\x1F"
                                                                  "b")
                                                << false << "ab";
    // Surrogate halves with no partner are dropped, leaving only the x between them.
    QTest::newRow("unpaired surrogate dropped")
        << QString(QChar(0xD800)) + "x" + QChar(0xDC00) << false << "x";
}

void TestDocumentoDAE::texto() {
    QFETCH(QString, entrada);
    QFETCH(bool, referencias);
    QFETCH(QString, salida);
    QCOMPARE(dae::texto(entrada, referencias ? dae::Escape::Referencias : dae::Escape::Texto),
             salida);
}

// descripcion joins the pieces with no separator, escapes as under Referencias, and trims blanks
// and line breaks at its ends.
void TestDocumentoDAE::descripcion_data() {
    QTest::addColumn<QStringList>("piezas");
    QTest::addColumn<QString>("salida");
    QTest::newRow("pieces joined") << QStringList{"ab", "cd", "", "e", "f"} << "abcdef";
    QTest::newRow("ampersand and Latin-1")
        << QStringList{QStringLiteral("A & B Ñ $")} << "A &amp; B &#209; &#036;";
    QTest::newRow("line break inside stays raw") << QStringList{"uno&#13;&#10;dos"} << "uno\r\ndos";
    // The two leading blanks and the final CR LF are trimmed, so trimming sees the raw break, not
    // its reference form.
    QTest::newRow("final line break trimmed") << QStringList{"  uno&#13;&#10;"} << "uno";
    // A no-break space becomes a reference before any trimming, so it survives at the end.
    QTest::newRow("reference of a blank is not trimmed")
        << QStringList{QStringLiteral("uno\u00A0")} << "uno&#160;";
}

void TestDocumentoDAE::descripcion() {
    QFETCH(QStringList, piezas);
    QFETCH(QString, salida);
    QCOMPARE(dae::descripcion(piezas), salida);
}

// Builds a document through TDocumentoDAE's calls and checks the full text, where each line ends
// in CR LF.
void TestDocumentoDAE::lineas() {
    TDocumentoDAE d;
    d.abro("ITEM");
    d.hoja("Cantidad", dae::fijo(1, 15, 3));
    d.vacia("Partida");
    d.texto("NroFactura", "A<1>");
    // hojaSi with false still writes the element, empty, instead of leaving it out, as the
    // expected text shows.
    d.hojaSi(false, "NormaOrigen", "x");
    d.cierro("ITEM");
    QCOMPARE(d.documento(), QStringLiteral("<ITEM>\r\n<Cantidad>          1.000</Cantidad>\r\n"
                                           "<Partida></Partida>\r\n"
                                           "<NroFactura>A&lt;1&gt;</NroFactura>\r\n"
                                           "<NormaOrigen></NormaOrigen>\r\n</ITEM>\r\n"));
    // A document with nothing written gives a null string.
    QCOMPARE(TDocumentoDAE().documento(), QString());

    // The lines as written, a line break inside a text keeping its line whole.
    TDocumentoDAE l;
    // lineas returns the lines without their CR LF, and a text holding a raw line break stays one
    // entry.
    l.linea(QLatin1String(kDeclaracionIso));
    l.texto("Obs", "a&#13;&#10;b");
    l.vacia("Partida");
    QCOMPARE(l.lineas(), (QStringList{QLatin1String(kDeclaracionIso), "<Obs>a\r\nb</Obs>",
                                      "<Partida></Partida>"}));
    QCOMPARE(TDocumentoDAE().lineas(), QStringList());
}

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestDocumentoDAE)
#include "tst_DocumentoDAE.moc"
