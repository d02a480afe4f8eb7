// Reading values out of parsed answers, and the safe parse of outside XML.
#include "Funciones_Xml.h"
#include "XmlDoc.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// Parses small documents with XmlDoc and checks the value readers, node helpers, text rewriting
// and escaping. It also checks that refused input fails with an error message.
class tst_Funciones_Xml : public QObject {
    Q_OBJECT

    static XmlDoc parseOk(const QByteArray& xml) {
        QString error;
        XmlDoc d = XmlDoc::parse(xml, &error);
        // The parser's error is printed so a failing row shows why; callers still QVERIFY the
        // returned document.
        if (!d)
            qWarning() << error;
        return d;
    }

private slots:
    // The reader column picks which IXmlValor function readers() calls. A date: prefix carries the
    // date format after the colon, so date: alone passes an empty format.
    void readers_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("str loose, trimmed")
            << QByteArray("<r><Codigo>  3811 \n</Codigo></r>") << "str"
            << "codigo"
            << "3811";
        // These two rows together: an exact-case name returns the first exact match, while a name
        // with no exact match falls back to ignoring case and takes the last such element, so
        // valor matches both Valor and VALOR and yields b.
        QTest::newRow("str exact first of two")
            << QByteArray("<r><Valor>a</Valor><VALOR>b</VALOR></r>") << "str"
            << "Valor"
            << "a";
        QTest::newRow("str loose last of two")
            << QByteArray("<r><Valor>a</Valor><VALOR>b</VALOR></r>") << "str"
            << "valor"
            << "b";
        // An element holding child elements instead of text reads as empty, or 0 for the int
        // reader.
        QTest::newRow("str element content")
            << QByteArray("<r><Codigo><x>1</x></Codigo></r>") << "str"
            << "Codigo"
            << "";
        QTest::newRow("int element content")
            << QByteArray("<r><Codigo><x>1</x></Codigo></r>") << "int"
            << "Codigo"
            << "0";
        // Once an exact match is found, its lack of text gives an empty result; the later Codigo
        // with 5 is not tried.
        QTest::newRow("exact non-text does not fall back")
            << QByteArray("<r><Codigo><x/></Codigo><Codigo>5</Codigo></r>") << "str"
            << "Codigo"
            << "";
        // Prefixes and namespaces are ignored by the lookup, which compares local names in both
        // the loose and the exact case.
        QTest::newRow("prefixed child, loose")
            << QByteArray("<r xmlns:p='urn:p'><p:Codigo>7</p:Codigo></r>") << "str"
            << "codigo"
            << "7";
        QTest::newRow("prefixed child, exact by local name")
            << QByteArray("<r xmlns:p='urn:p'><p:Codigo>7</p:Codigo></r>") << "str"
            << "Codigo"
            << "7";
        QTest::newRow("default namespace")
            << QByteArray("<r xmlns='urn:a'><Codigo>8</Codigo></r>") << "str"
            << "Codigo"
            << "8";
        QTest::newRow("missing") << QByteArray("<r/>") << "str"
                                 << "Codigo"
                                 << "";
        QTest::newRow("cdata") << QByteArray("<r><D><![CDATA[a<b]]></D></r>") << "str"
                               << "D"
                               << "a<b";
        // The wide reader keeps surrounding blanks and only matches ignoring case. So with both D
        // and d present it takes the last one, b, where the exact reader would take D.
        QTest::newRow("wide keeps blanks") << QByteArray("<r><d> Peña </d></r>") << "wide"
                                           << "D" << QString::fromUtf8(" Peña ");
        QTest::newRow("wide is loose only") << QByteArray("<r><D>a</D><d>b</d></r>") << "wide"
                                            << "D"
                                            << "b";

        // Int reading accepts a leading blank and stops at the first non-digit, keeping the sign
        // (12A gives 12, -7Q gives -7). It reads $ and 0x as hex ($1F gives 31, 0x10 gives 16).
        // Text with no number, or a value outside 32-bit range, gives 0; -2147483648 is the
        // smallest value still accepted.
        QTest::newRow("int leading blank") << QByteArray("<r><n> 42</n></r>") << "int"
                                           << "n"
                                           << "42";
        QTest::newRow("int empty") << QByteArray("<r><n></n></r>") << "int"
                                   << "n"
                                   << "0";
        QTest::newRow("int missing") << QByteArray("<r/>") << "int"
                                     << "n"
                                     << "0";
        QTest::newRow("int partial") << QByteArray("<r><n>12A</n></r>") << "int"
                                     << "n"
                                     << "12";
        QTest::newRow("int negative") << QByteArray("<r><n>-15</n></r>") << "int"
                                      << "n"
                                      << "-15";
        QTest::newRow("int partial keeps sign") << QByteArray("<r><n>-7Q</n></r>") << "int"
                                                << "n"
                                                << "-7";
        QTest::newRow("int hex $") << QByteArray("<r><n>$1F</n></r>") << "int"
                                   << "n"
                                   << "31";
        QTest::newRow("int hex 0x") << QByteArray("<r><n>0x10</n></r>") << "int"
                                    << "n"
                                    << "16";
        QTest::newRow("int not a number") << QByteArray("<r><n>abc</n></r>") << "int"
                                          << "n"
                                          << "0";
        QTest::newRow("int too large") << QByteArray("<r><n>99999999999</n></r>") << "int"
                                       << "n"
                                       << "0";
        QTest::newRow("int smallest") << QByteArray("<r><n>-2147483648</n></r>") << "int"
                                      << "n"
                                      << "-2147483648";

        // Only a point is a decimal separator: 1,5 yields 0 rather than 1.5, and QString::number
        // prints 12.50 as 12.5 and -1.5e2 as -150.
        QTest::newRow("real point") << QByteArray("<r><n>12.50</n></r>") << "real"
                                    << "n"
                                    << "12.5";
        QTest::newRow("real exponent") << QByteArray("<r><n>-1.5e2</n></r>") << "real"
                                       << "n"
                                       << "-150";
        QTest::newRow("real comma") << QByteArray("<r><n>1,5</n></r>") << "real"
                                    << "n"
                                    << "0";
        QTest::newRow("real empty") << QByteArray("<r><n/></r>") << "real"
                                    << "n"
                                    << "0";

        // Text longer than the format, such as a trailing time, is still accepted. A month or day
        // out of range, non-digits, or a name that differs only in case give an invalid date,
        // whose ISO string is empty.
        QTest::newRow("date iso with time")
            << QByteArray("<r><f>2023-09-28T10:00:00</f></r>") << "date:yyyy-MM-dd"
            << "f"
            << "2023-09-28";
        QTest::newRow("date compact") << QByteArray("<r><f>20230928</f></r>") << "date:yyyyMMdd"
                                      << "f"
                                      << "2023-09-28";
        QTest::newRow("date slashes") << QByteArray("<r><f>2023/09/28</f></r>") << "date:yyyy/MM/dd"
                                      << "f"
                                      << "2023-09-28";
        QTest::newRow("date out of range")
            << QByteArray("<r><f>2023-13-45</f></r>") << "date:yyyy-MM-dd"
            << "f"
            << "";
        QTest::newRow("date not digits") << QByteArray("<r><f>2023ab28</f></r>") << "date:"
                                         << "f"
                                         << "";
        QTest::newRow("date exact only") << QByteArray("<r><F>20230928</F></r>") << "date:"
                                         << "f"
                                         << "";
    }
    void readers() {
        QFETCH(QByteArray, xml);
        QFETCH(QString, reader);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        XmlDoc doc = parseOk(xml);
        QVERIFY(doc);
        xmlNodePtr root = doc.root();
        QString got;
        // An unknown reader value leaves got empty, so such a row can only pass when it expects an
        // empty string.
        if (reader == "str")
            got = IXmlValorStr(root, name);
        else if (reader == "wide")
            got = IXmlValorStrWide(root, name);
        else if (reader == "int")
            got = QString::number(IXmlValorInt(root, name));
        else if (reader == "real")
            got = QString::number(IXmlValorReal(root, name));
        else if (reader.startsWith("date:"))
            got = IXmlValorDate(root, name, reader.mid(5)).toString(Qt::ISODate);
        QCOMPARE(got, expected);
    }

    // Comments and text nodes are skipped. The lookup ignores case and prefix, and the last match
    // wins: item matches a:Item and ITEM, and the node returned holds 2. A null parent returns
    // null.
    void findChildNode() {
        XmlDoc doc = parseOk("<r><!--c--><a:Item>1</a:Item><ITEM>2</ITEM>x</r>");
        QVERIFY(doc);
        xmlNodePtr n = IXMLFind_Child_Node(doc.root(), "item");
        QVERIFY(n);
        QCOMPARE(XmlNodeText(n), QString("2"));
        QVERIFY(!IXMLFind_Child_Node(doc.root(), "nada"));
        QVERIFY(!IXMLFind_Child_Node(nullptr, "item"));
    }

    // Only element children are kept, in document order. Text, comments and processing
    // instructions are dropped, and a leaf element or a null node gives an empty list.
    void elementChildren() {
        XmlDoc doc = parseOk("<r>x<!--c--><a>1</a><?pi?><b/>y</r>");
        QVERIFY(doc);
        const QList<xmlNodePtr> hijos = XmlElementosHijos(doc.root());
        QCOMPARE(hijos.size(), 2);
        QCOMPARE(XmlNodeName(hijos[0]), QString("a"));
        QCOMPARE(XmlNodeName(hijos[1]), QString("b"));
        QVERIFY(XmlElementosHijos(hijos[1]).isEmpty());
        QVERIFY(XmlElementosHijos(nullptr).isEmpty());
    }

    // XmlReescriboTexto works on the raw string. It passes each run of character data, and each
    // attribute value when the flag is set, to the callback. Comments, CDATA, processing
    // instructions and declarations are copied unchanged even when they contain >. A > inside
    // quotes does not end a tag. An unclosed tail is still copied, and an unterminated attribute
    // value is still rewritten.
    void rewriteCharacterData_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("attributes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "<a>x<b>y</b>z</a>" << false << "<a>[x]<b>[y]</b>[z]</a>";
        QTest::newRow("outside markup") << "x<a/>y" << false << "[x]<a/>[y]";
        QTest::newRow("comment") << "<a><!-- x > y --></a>" << false << "<a><!-- x > y --></a>";
        QTest::newRow("cdata") << "<a><![CDATA[x > y]]></a>" << false << "<a><![CDATA[x > y]]></a>";
        QTest::newRow("pi with >") << "<?p x>y?><a/>" << false << "<?p x>y?><a/>";
        QTest::newRow("quoted >") << "<a b='>'>x</a>" << false << "<a b='>'>[x]</a>";
        QTest::newRow("attributes")
            << "<a b=\"x\" c='y'>z</a>" << true << "<a b=\"[x]\" c='[y]'>[z]</a>";
        // An empty attribute value still goes through the callback, producing [].
        QTest::newRow("empty attribute") << "<a b=\"\"/>" << true << "<a b=\"[]\"/>";
        QTest::newRow("declaration")
            << "<!DOCTYPE a SYSTEM \"x>y\"><a/>" << true << "<!DOCTYPE a SYSTEM \"x>y\"><a/>";
        QTest::newRow("unclosed tag") << "x<a b='y" << true << "[x]<a b='[y]";
        QTest::newRow("unclosed comment") << "x<!-- y" << false << "[x]<!-- y";
        // The emoji is a surrogate pair in QString and must reach the callback as one run, not
        // split.
        QTest::newRow("emoji") << QString::fromUtf8("<a>\xF0\x9F\x98\x80</a>") << false
                               << QString::fromUtf8("<a>[\xF0\x9F\x98\x80]</a>");
    }

    void rewriteCharacterData() {
        QFETCH(QString, xml);
        QFETCH(bool, attributes);
        QFETCH(QString, expected);
        // Bracketing every run makes it visible which spans were treated as character data.
        const QString got = XmlReescriboTexto(
            xml, [](QStringView t) { return QLatin1Char('[') + t.toString() + QLatin1Char(']'); },
            attributes);
        QCOMPARE(got, expected);
    }

    // The result is the text between the first and second colon, so a:b:c gives b; a name without
    // a colon is returned whole.
    void nodeNameWithoutNamespace_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("prefixed") << "ns:Codigo"
                                  << "Codigo";
        QTest::newRow("two colons") << "a:b:c"
                                    << "b";
        QTest::newRow("plain") << "Codigo"
                               << "Codigo";
    }
    void nodeNameWithoutNamespace() {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(NodeName_sin_NS(name), expected);
    }

    // EscXml folds accents to base letters and writes & as &amp;. It removes < >, CR and LF, and
    // trims the trailing blank. Max 0 means no limit, so Peña & <Cía> becomes Pena &amp; Cia, and
    // max 4 gives Pena. UTF-8 bytes of ñ misread as Windows-1252 also fold to a single n.
    void escXml_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no limit") << QString::fromUtf8("Peña & <Cía>") << 0 << "Pena &amp; Cia";
        QTest::newRow("limit 4") << QString::fromUtf8("Peña & <Cía>") << 4 << "Pena";
        QTest::newRow("utf-8 read as 1252") << QString::fromUtf8("Pe\u00c3\u00b1a") << 0 << "Pena";
        QTest::newRow("line breaks") << "a\r\nb " << 0 << "ab";
    }
    void escXml() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(funciones_xml::EscXml(text, max), expected);
    }

    // Outside input: nothing is fetched or expanded, and the document is refused.
    void hostileInputIsRefused_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("doctype");
        // Each entity repeats the previous one ten times, so full expansion would grow tenfold per
        // level; the row passes only if the parse is refused.
        const QByteArray lol =
            "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
            "<!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
            "<!ENTITY lol2 '&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;'>"
            "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
            "<!ENTITY lol4 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>"
            "<!ENTITY lol5 '&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;'>"
            "<!ENTITY lol6 '&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;'>"
            "<!ENTITY lol7 '&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;'>"
            "<!ENTITY lol8 '&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;'>"
            "<!ENTITY lol9 '&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;'>"
            "]><Respuestas><Codigo>&lol9;</Codigo></Respuestas>";
        // Every row carrying a DOCTYPE expects the error text to name DOCTYPE. The remaining rows
        // have none and must fail with some other non-empty message.
        QTest::newRow("billion laughs") << lol << true;
        QTest::newRow("external entity, file")
            << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM 'file://SECRET'>]><r><c>&x;</c></r>")
            << true;
        QTest::newRow("external entity, http")
            << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM 'http://127.0.0.1:PORT/x'>]>"
                          "<r><c>&x;</c></r>")
            << true;
        QTest::newRow("external dtd")
            << QByteArray("<!DOCTYPE r SYSTEM 'http://127.0.0.1:PORT/r.dtd'><r><c>&x;</c></r>")
            << true;
        QTest::newRow("parameter entity")
            << QByteArray("<!DOCTYPE r [<!ENTITY % p SYSTEM 'http://127.0.0.1:PORT/p'>%p;]>"
                          "<r/>")
            << true;
        QTest::newRow("undeclared entity") << QByteArray("<r><c>&x;</c></r>") << false;
        QTest::newRow("malformed") << QByteArray("<r><c>1</r>") << false;
        QTest::newRow("not xml") << QByteArray("Internal Server Error") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void hostileInputIsRefused() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, doctype);
        QTemporaryDir dir;
        const QString secret = dir.path() + "/secret.txt";
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("TOPSECRET");
        f.close();
        // A local listener: with no pending connection after the parse and none within 50 ms, the
        // parser opened no network fetch.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The row text gets the real temporary file path and the listener's port, so fetching the
        // entity would read that file or connect here.
        xml.replace("SECRET", secret.toUtf8());
        xml.replace("PORT", QByteArray::number(server.serverPort()));

        QString error;
        XmlDoc doc = XmlDoc::parse(xml, &error);
        QVERIFY(!doc);
        QVERIFY(!error.isEmpty());
        QCOMPARE(error.contains("DOCTYPE"), doctype);
        // The file's content must not appear in the message, showing the entity was not read into
        // the error.
        QVERIFY(!error.contains("TOPSECRET"));
        QVERIFY(!server.hasPendingConnections());
        QVERIFY(!server.waitForNewConnection(50));
    }

    // The body is kMaxSize bytes, so with the tags the input is seven bytes over the limit. Both
    // parse and parseFile must refuse it with a message naming 16 MiB.
    void oversizeIsRefused() {
        QByteArray big = "<r>";
        big += QByteArray(XmlDoc::kMaxSize, 'a');
        big += "</r>";
        QString error;
        QVERIFY(!XmlDoc::parse(big, &error));
        QVERIFY(error.contains("16 MiB"));

        QTemporaryDir dir;
        QFile f(dir.path() + "/big.xml");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(big);
        f.close();
        QVERIFY(!XmlDoc::parseFile(f.fileName(), &error));
        QVERIFY(error.contains("16 MiB"));
    }

    // The declared ISO-8859-1 encoding decides how the \xf3 byte decodes, giving ó in the returned
    // QString.
    void latin1AnswerReads() {
        XmlDoc doc = parseOk("<?xml version='1.0' encoding='ISO-8859-1'?>"
                             "<r><Descripcion>Operaci\xf3n exitosa</Descripcion></r>");
        QVERIFY(doc);
        QCOMPARE(IXmlValorStr(doc.root(), "Descripcion"), QString::fromUtf8("Operación exitosa"));
    }

    // Moving leaves the source false. release() hands out the raw xmlDocPtr and empties b, so the
    // caller then owns it and must free it with xmlFreeDoc.
    void documentMovesAndReleases() {
        XmlDoc a = parseOk("<r/>");
        XmlDoc b = std::move(a);
        QVERIFY(!a);
        QVERIFY(b);
        xmlDocPtr raw = b.release();
        QVERIFY(!b);
        xmlFreeDoc(raw);
    }
};

QTEST_GUILESS_MAIN(tst_Funciones_Xml)
#include "tst_Funciones_Xml.moc"
