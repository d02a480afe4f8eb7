// The relay's services on a relay database ("WS") of each engine: one incoming message per
// status, forged and changed messages refused, senders known by issuer and serial, hostile
// identifiers, message numbers and files, signing for the declarant and the SOAP helpers.
#include "FirmadorXml.h"
#include "LoopbackHttpServer.h"
#include "Plazo.h"
#include "Registro.h"
#include "TestCerts.h"
#include "TestEnv.h"
#include "UtilSoapDNA.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace testcerts;

namespace {

// Seed schema of the relay database. It has no certemisor column, which the relay adds when it
// starts. Declarant 1 holds PFX decla.pfx with password clave, declarant 2 has no serial, and
// declarant 3 names a PFX that is not there. Client 2 is authorised for nobody. The three
// declarants and two clients are the 5 rows that rowsBeforeStart counts.
const QStringList kSchema{
    "create table wsintercambio (id integer primary key, nombre varchar(40))",
    "create table wsdeclarantes (id integer primary key, tipo_doc integer, nro_doc "
    "varchar(40), intercambio integer, certserial varchar(80), pfxfile varchar(200), pfxpass "
    "varchar(80), vencimiento varchar(8))",
    "create table wsclientes (id integer primary key, certserial varchar(80), vencimiento "
    "varchar(8))",
    "create table wsautorizaciones (iddeclarante integer, idcliente integer, intercambio "
    "integer, tipo_firmado integer)",
    "create table mensajes (id integer primary key, hash varchar(80), fecha varchar(14), "
    "declarante integer, cliente integer, intercambio integer, userdna varchar(80), passdna "
    "varchar(80))",
    "insert into wsintercambio values (1, 'AMPARO')",
    "insert into wsdeclarantes values (1, 4, '211234560019', 1, '1D01', 'decla.pfx', 'clave', "
    "NULL)",
    "insert into wsdeclarantes values (2, 4, '219999990011', 1, '', '', '', NULL)",
    "insert into wsdeclarantes values (3, 4, '213333330011', 1, 'D3', 'no-existe.pfx', 'x', "
    "NULL)",
    "insert into wsclientes values (1, '1C01', NULL)",
    "insert into wsclientes values (2, '1C02', NULL)",
    "insert into wsautorizaciones values (1, 1, 1, 0)",
    "insert into wsautorizaciones values (3, 1, 1, 0)",
};

// Builds the DAE document as Latin-1 bytes with CRLF line ends. A null argument leaves its element
// out, which gives statuses -3, -6 and -7 in statuses_data. An empty exchange code writes an empty
// element, which gives -4.
QByteArray declaration(const QString& tipoDoc, const QString& idDoc, const QString& codigo) {
    // Every test that signs a message starts from this text, so the namespace and the CRLF ends
    // are part of what each signature covers.
    QByteArray d = "<DAE xmlns=\"http://www.aduanas.gub.uy/DAE\">\r\n";
    // isNull, not isEmpty, decides whether the element is written, so an empty string still
    // produces an empty element.
    if (!tipoDoc.isNull())
        d += "<TipoDocumento>" + tipoDoc.toLatin1() + "</TipoDocumento>\r\n";
    // The same null test applies to the document number: declaration("4", QString(), "AMPARO") has
    // no IdDocumento.
    if (!idDoc.isNull())
        d += "<IdDocumento>" + idDoc.toLatin1() + "</IdDocumento>\r\n";
    // The exchange code has three cases: null leaves the element out, empty writes
    // <CodigoIntercambio/>, and any other text is written between the tags.
    if (!codigo.isNull())
        d += codigo.isEmpty()
                 ? QByteArray("<CodigoIntercambio/>\r\n")
                 : "<CodigoIntercambio>" + codigo.toLatin1() + "</CodigoIntercambio>\r\n";
    // The \xe9 byte is Latin-1 text, and it is why signedByXmlsec1 declares ISO-8859-1. The word
    // VALOR is the one that statuses_data changes to VALOS after signing.
    d += "<Texto>Caf\xe9 VALOR</Texto>\r\n</DAE>";
    return d;
}

// A text as an SQL literal of the engine under test; a NUL in it is joined to the pieces around
// it as the engine's character 0, since a statement cannot carry one.
QString sqlText(const QString& v) {
    // Without a NUL, each single quote is doubled: O'Hara becomes 'O''Hara'.
    if (!v.contains(QChar(0)))
        return "'" + QString(v).replace("'", "''") + "'";
    // With a NUL, the text is split at each NUL and every piece is quoted recursively. Adjacent
    // NULs produce empty '' pieces.
    QStringList pieces;
    // Each piece holds no NUL, so each recursive call takes the simple quoting branch.
    for (const QString& p : v.split(QChar(0)))
        pieces << sqlText(p);
    // The NUL goes back in as char(0). For example, "ab\0c" becomes concat('ab', char(0), 'c') on
    // MariaDB and ('ab'||char(0)||'c') on the other engines.
    return testenv::currentEngine() == "mariadb" ? "concat(" + pieces.join(", char(0), ") + ")"
                                                 : "(" + pieces.join("||char(0)||") + ")";
}

// Encodes the Latin-1 bytes of the text as base64, the form GetXmlStatus and the salvo_archivo_*
// methods take their messages in.
QString base64(const QString& text) {
    return QString::fromLatin1(text.toLatin1().toBase64());
}

// Checks an answer by writing its Latin-1 bytes to a temporary file and running xmllint --noout on
// it. The result is true only when xmllint exits normally with code 0 within 30 seconds.
bool wellFormed(const QString& answer) {
    QTemporaryDir dir;
    const QString file = dir.filePath("answer.xml");
    writeBytes(file, answer.toLatin1());
    QProcess p;
    p.start("xmllint", {"--noout", file});
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Transform and canonicalisation algorithm URIs for the xmlsec1 templates: inclusive C14N for
// SignedInfo, enveloped signature, exclusive C14N, and the XPath filter.
const char* const kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char* const kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const char* const kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char* const kXPath = "http://www.w3.org/TR/1999/REC-xpath-19991116";

// A document signed over the whole of it by the xmlsec1 tool, as anyone can sign one, with the
// key and certificate given and the reference's transforms given as their XML; sent, as the
// program sends it, without an XML declaration. Empty when the tool fails.
QString signedByXmlsec1(const QByteArray& document, X509* x, EVP_PKEY* key,
                        const QByteArray& transforms) {
    // The template, the PEM key and the certificate live in a temporary directory that is removed
    // when the function returns.
    QTemporaryDir dir;
    // The template uses RSA-SHA1 over a SHA-1 digest, with Reference URI="" so the whole document
    // is covered. DigestValue, SignatureValue and X509Certificate are left empty for xmlsec1 to
    // fill in, so the signer's certificate travels in KeyInfo.
    const QByteArray signature =
        QByteArray("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
                   "<CanonicalizationMethod Algorithm=\"") +
        kC14n +
        "\"/><SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
        "<Reference URI=\"\"><Transforms>" +
        transforms +
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
        "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data>"
        "<X509Certificate/></X509Data></KeyInfo></Signature>";
    // The ISO-8859-1 declaration makes xmlsec1 read the \xe9 byte of the declaration as Latin-1
    // text.
    QByteArray templ = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + document;
    // Inserting before the last "</" places the Signature as the last child of the root element,
    // which is where the enveloped transform expects it.
    templ.insert(templ.lastIndexOf("</"), signature);
    writeBytes(dir.filePath("plantilla.xml"), templ);
    writeBytes(dir.filePath("clave.pem"), keyPem(key));
    writePem(dir.filePath("certificado.pem"), x);
    QProcess p;
    // --privkey-pem takes the key and the certificate as a comma-separated pair, and xmlsec1
    // writes that certificate into KeyInfo.
    p.start("xmlsec1", {"--sign", "--privkey-pem",
                        dir.filePath("clave.pem") + "," + dir.filePath("certificado.pem"),
                        "--output", dir.filePath("firmado.xml"), dir.filePath("plantilla.xml")});
    // A tool that fails, crashes or takes longer than 60 seconds yields a null QString, which
    // callers reject with QVERIFY(!message.isEmpty()).
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    // Reads the output as Latin-1 so the \xe9 byte comes back as the same character.
    QString signedText = QString::fromLatin1(testenv::fileBytes(dir.filePath("firmado.xml")));
    // Strips the XML declaration and the whitespace after it.
    signedText.remove(QRegularExpression("^<\\?xml[^>]*\\?>\\s*"));
    return signedText;
}

// Builds one Transform element: self-closing when content is empty, otherwise wrapped around the
// content. For example, transform(kEnveloped) gives <Transform Algorithm="…enveloped-signature"/>.
QByteArray transform(const char* algorithm, const QByteArray& content = QByteArray()) {
    return QByteArray("<Transform Algorithm=\"") + algorithm + "\"" +
           (content.isEmpty() ? QByteArray("/>") : ">" + content + "</Transform>");
}

} // namespace

// Qt runs the private slots in declaration order. The tests share one relay (soap) and one
// database, so each test resets vencimiento or restores CA_FILE and rows before it ends.
class TestServiciosRelay : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    // Test database holding the WS data source. exec returns an empty string on success and the
    // error text otherwise.
    std::unique_ptr<TestDb> db;
    // The relay under test. Fields such as coddecla, codcliente, cert and motivo_rechazo hold the
    // outcome of the last GetXmlStatus call, which is what the checks read.
    std::unique_ptr<TSoapDNA> soap;
    // The relay trusts the test authority, an intermediate one under it and a second root
    // (all in its CA_FILE); the other authority is trusted by nobody.
    Key keyCa, keyCa2, keyInter, keyOtra, keyD, keyC1, keyC2;
    // ca, ca2 and otra are self-signed. inter is issued by ca with CA extensions. certD, certC1
    // and certC2 carry serials 1D01, 1C01 and 1C02 under ca, matching the seed rows.
    Cert ca, ca2, inter, otra, certD, certC1, certC2;
    // Loaded with their private keys from PEM files under root, for signing with signedBy.
    std::unique_ptr<TX509Certificate> decla, c1, c2;
    // Made by the openssl tool: senders whose issuers the relay has registered (declarant 4 and
    // client 3 under the test authority, client 4 under the intermediate one), declarant 5 whose
    // PFX the stored password does not open, and client serial 1C05 under both roots (only the
    // second authority's is authorised). "Impostor" has a key of its own and certificates from
    // the second authority, trusted too, that repeat those serials.
    Key keyD4, keyD5, keyC3, keyC4, keyC5, keyImpostor;
    // certC5 and certC5bis share key keyC5, subject and serial 1C05; only their issuer differs (ca
    // versus ca2).
    Cert certD4, certD5, certC3, certC4, certC5, certC5bis;
    // The relay's rows before its first start, as "table:" and the row.
    QStringList rowsBeforeStart;
    // Client 40 and declarant 40 (without PFX), whose issuers the authority pairs register, and
    // declarant 41, whose PFX and issuer the file tests change (its own PFX is decla41.pfx; the
    // same serial from the second authority is in decla41-segunda.pfx).
    Key keySender, keyD41;
    // certD41 comes from ca and certD41bis from ca2. Both use keyD41 and serial 1D41, so a PFX
    // holding either one signs the same way.
    Cert certD41, certD41bis;
    // The loaded form of certD41, used when declarant 41 signs its own message.
    std::unique_ptr<TX509Certificate> decla41;

    // Two authorities both in CA_FILE: the operator registers A's name; B issues certificates
    // with the serials of A's client and declarant. Equal when X.509 holds their names equal.
    struct AuthorityPair {
        // Row name used in the test labels of issuerIsAnX509Name.
        QString label;
        // When true, B's senders are expected to be accepted as row 40 after A's issuer was
        // registered; when false they get -9.
        bool equal = false;
        // Both authorities go into the par.pem bundle, so a refusal of B's senders can only come
        // from the name comparison, not from trust.
        Cert a, b;
        // Senders with serials 1C40 and 1D40 and the same subject and key under A and under B, so
        // the two certificates differ only in issuer.
        std::unique_ptr<TX509Certificate> clientA, clientB, declaA, declaB;
    };
    // Filled once by buildPairs; test rows refer to a pair by its index.
    std::vector<AuthorityPair> pairs;
    // Every A authority shares keyPairA and every B authority shares keyPairB; the names alone
    // tell the authorities apart.
    Key keyPairA, keyPairB;

    // Needs keySender, which initTestCase creates, so it runs from the data function and not at
    // construction.
    void buildPairs() {
        keyPairA = makeKey();
        keyPairB = makeKey();
        // A three-RDN name reused as A in several rows whose B packs the same text into a single
        // attribute.
        const QList<NameAttr> tres{{"O", "Acme"}, {"OU", "Firma"}, {"CN", "Autoridad Tres"}};
        // Turns UTF-8 literals such as the Kelvin sign or the long s into QString values.
        const auto utf8 = [](const char* text) { return QString::fromUtf8(text); };
        struct Def {
            QString label;
            QList<NameAttr> a, b;
            bool equal;
        };
        // Each row holds A's attributes, B's attributes, and whether X.509 holds the two names
        // equal. The true rows differ only in ASCII case, runs of blanks, string type, or an
        // escaped closing blank.
        std::vector<Def> defs{
            {"Kelvin sign for k",
             {{"CN", "Autoridad Bank"}},
             {{"CN", utf8("Autoridad Ban\u212A")}},
             false},
            {"long s for s",
             {{"CN", "Autoridad Costa"}},
             {{"CN", utf8("Autoridad Co\u017Fta")}},
             false},
            {"one CN holding the name, commas",
             tres,
             {{"CN", "Autoridad Tres,OU=Firma,O=Acme"}},
             false},
            {"one CN holding the name, slashes",
             tres,
             {{"CN", "Autoridad Tres/OU=Firma/O=Acme"}},
             false},
            {"one O holding the name as utf8 prints it",
             tres,
             {{"O", "Acme, OU=Firma, CN=Autoridad Tres"}},
             false},
            {"one O holding the name as our own form prints it",
             tres,
             {{"O", "Acme/OU=Firma/CN=Autoridad Tres"}},
             false},
            {"one multi-valued RDN",
             tres,
             {{"O", "Acme"},
              {"OU", "Firma", MBSTRING_UTF8, true},
              {"CN", "Autoridad Tres", MBSTRING_UTF8, true}},
             false},
            {"non-ASCII letter case",
             {{"CN", utf8("Autoridad Ñandú")}},
             {{"CN", utf8("Autoridad ñandú")}},
             false},
            {"ASCII letter case",
             {{"O", "Acme"}, {"CN", "Autoridad Cuatro"}},
             {{"O", "ACME"}, {"CN", "autoridad CUATRO"}},
             true},
            {"repeated blanks",
             {{"CN", "Autoridad Cinco de Mayo"}},
             {{"CN", "  Autoridad   Cinco de  Mayo "}},
             true},
            {"PrintableString and UTF8String",
             {{"C", "UY", V_ASN1_PRINTABLESTRING},
              {"CN", "Autoridad Seis", V_ASN1_PRINTABLESTRING}},
             {{"C", "UY", V_ASN1_UTF8STRING}, {"CN", "Autoridad Seis", V_ASN1_UTF8STRING}},
             true},
            // RFC 2253 prints the last value first, its closing blank escaped ("C=UY,CN=Uno\ ").
            {"a last value that ends in a blank",
             {{"CN", "Autoridad Uno "}, {"C", "UY"}},
             {{"CN", "Autoridad Uno"}, {"C", "UY"}},
             true},
            // OpenSSL prints a value that is "#" alone unescaped ("C=UY,CN=#", "CN = #, C = UY").
            {"a value that is # alone", {{"CN", "#"}, {"C", "UY"}}, {{"CN", "#"}}, false},
            {"the registered name has a multi-valued RDN",
             {{"O", "Acme"}, {"OU", "Firma"}, {"CN", "Autoridad Cuatro", MBSTRING_UTF8, true}},
             {{"O", "Acme"}, {"OU", "Firma"}, {"CN", "Autoridad Cuatro"}},
             false},
        };
        // White space that is not ASCII's is part of the value it starts or ends, also at the
        // start or the end of the registered text (utf8, oneline,-esc_msb and our own form
        // write it as it is).
        const struct {
            // Label used in the generated row names.
            const char* label;
            // One non-ASCII space character, put at the end or the start of the CN value.
            char16_t c;
        } spaces[] = {{"no-break space", u'\u00A0'},
                      {"ideographic space", u'\u3000'},
                      {"line separator", u'\u2028'},
                      {"next line", u'\u0085'}};
        // Each of the 4 space characters adds two not-equal rows, ending and starting, so this
        // loop adds 8 rows to the 14 above.
        for (const auto& [label, c] : spaces) {
            // The base CN value that the space character is attached to.
            const QString name = QStringLiteral("Autoridad Siete");
            // Row where A's CN ends with the space character and B's CN does not have it.
            defs.push_back({QStringLiteral("%1 ending the name").arg(QLatin1String(label)),
                            {{"CN", name + QChar(c)}},
                            {{"CN", name}},
                            false});
            // Row where A's CN starts with the space character and B's CN does not have it.
            defs.push_back({QStringLiteral("%1 starting the name").arg(QLatin1String(label)),
                            {{"CN", QChar(c) + name}},
                            {{"CN", name}},
                            false});
        }
        // A byte order mark is a character of the value like any other, also where it starts
        // one: the registered authority is known by it, the one named without it is another.
        const QString ocho = QStringLiteral("Autoridad Ocho");
        // With these two rows the table holds 24 pairs.
        defs.push_back({"byte order mark starting the name",
                        {{"CN", QChar(0xFEFF) + ocho}},
                        {{"CN", ocho}},
                        false});
        // The byte order mark starts the O value here rather than the CN, and the CN is the same
        // in A and B.
        defs.push_back({"byte order mark starting a value",
                        {{"O", QChar(0xFEFF) + QStringLiteral("Acme")}, {"CN", ocho}},
                        {{"O", "Acme"}, {"CN", ocho}},
                        false});
        // Builds every authority pair and its four senders from the row definitions.
        for (const auto& d : defs) {
            // The pair is filled here and moved into pairs at the end of each iteration.
            AuthorityPair p;
            // Copied from the row definition for the test labels.
            p.label = d.label;
            // Copied from the row definition; it decides whether B's senders are expected to pass.
            p.equal = d.equal;
            // A's certificate for this row, named by the row's A attributes and signed with
            // keyPairA.
            p.a = makeCaNamed(keyPairA.get(), d.a);
            // B's certificate for this row, named by the row's B attributes and signed with
            // keyPairB.
            p.b = makeCaNamed(keyPairB.get(), d.b);
            // Issues a certificate for keySender under the given CA and loads it from a PEM file
            // named after the pair and the role.
            const auto sender = [&](const Cert& ca, const Key& caKey, const char* cn,
                                    const QByteArray& serial, const QString& file) {
                // Passing the CA's certificate and its key makes the CA the issuer.
                const Cert x = makeCertWithKeyId(keySender.get(), subjectNamed(cn), serial,
                                                 ca.get(), caKey.get());
                // Writes the certificate and keySender to a PEM file under root and loads it back;
                // the result is null if loading fails.
                return loaded(x, keySender, file);
            };
            // The name comes from the index the pair is about to take (par0, par1, …), which keeps
            // the PEM file names of different pairs apart.
            const QString n = "par" + QString::number(pairs.size());
            // A's client: CN Cliente Cuarenta, serial 1C40.
            p.clientA = sender(p.a, keyPairA, "Cliente Cuarenta", "1C40", n + "-clienteA");
            // B's client: the same subject and serial as A's, under B.
            p.clientB = sender(p.b, keyPairB, "Cliente Cuarenta", "1C40", n + "-clienteB");
            // A's declarant: CN Declarante Cuarenta, serial 1D40.
            p.declaA = sender(p.a, keyPairA, "Declarante Cuarenta", "1D40", n + "-declaA");
            // B's declarant: the same subject and serial as A's, under B.
            p.declaB = sender(p.b, keyPairB, "Declarante Cuarenta", "1D40", n + "-declaB");
            // Moved because the pair owns TX509Certificate objects through unique_ptr.
            pairs.push_back(std::move(p));
        }
    }

    // Writes the certificate and its key to root/name.pem and loads them into a TX509Certificate.
    // It returns null when LoadFromFile fails, so callers check the result.
    std::unique_ptr<TX509Certificate> loaded(const Cert& x, const Key& k, const QString& name) {
        // The PEM file sits under root and is overwritten when the same name is loaded again.
        const QString file = root.filePath(name + ".pem");
        // The key is written next to the certificate because the loaded object must be able to
        // sign.
        writePem(file, x.get(), k.get());
        // A fresh object, so a failed load leaves nothing half-filled behind.
        auto c = std::make_unique<TX509Certificate>();
        // The object is returned only when LoadFromFile succeeds; otherwise the caller gets
        // nullptr.
        return c->LoadFromFile(file) ? std::move(c) : nullptr;
    }

    // Signs with the program's own TX509Signer, in contrast to signedByXmlsec1, which signs with
    // an outside tool.
    QString signedBy(const TX509Certificate* signer, const QByteArray& document) {
        // A local signer, so each call starts with no certificate assigned.
        TX509Signer s;
        // Gives the signer the loaded certificate to sign with.
        s.AssignX509Certificate(signer, true, false);
        // Returns the signed document as text, which callers pass through base64 before handing it
        // to the relay.
        return s.SignXml(document);
    }

    // Snapshot of the relay's tables, compared before and after a refused message. The ordered
    // per-column lists make a changed vencimiento visible even when select * returns rows in
    // another order. The mensajes table is left out.
    QStringList tableDump() {
        // Collects the column lists from all three queries below.
        QStringList all;
        // Whole rows of the four relay tables, as each engine returns them.
        for (const char* t : {"wsintercambio", "wsdeclarantes", "wsclientes", "wsautorizaciones"})
            all << db->column("WS", QStringLiteral("select * from %1").arg(t));
        // Declarant columns listed one at a time and ordered by id.
        for (const char* c :
             {"tipo_doc", "nro_doc", "intercambio", "certserial", "pfxfile", "vencimiento"})
            all << db->column("WS",
                              QStringLiteral("select %1 from wsdeclarantes order by id").arg(c));
        // The client columns, listed the same way.
        for (const char* c : {"certserial", "vencimiento"})
            all << db->column("WS", QStringLiteral("select %1 from wsclientes order by id").arg(c));
        // Each value is one string, so two dumps can be compared with a single QCOMPARE.
        return all;
    }

private slots:
    // The order matters: the database and the DIR_SOAPDNA and CA_FILE settings must exist before
    // the TSoapDNA is constructed, and rowsBeforeStart must be read before that first start adds
    // the issuer column.
    void initTestCase() {
        // Adds the engine as a global data column, so every test runs once for each database
        // engine.
        testenv::addEngineColumn();
        // Starts from an empty database for the engine under test.
        db = std::make_unique<TestDb>(testenv::currentEngine(), TestDb::Empty);
        // Stops the run with the database's error text when it could not be set up.
        QVERIFY2(db->ok(), qPrintable(db->error()));
        // Registers the WS data source that the relay and this test both use.
        QVERIFY(db->addDataSource("WS"));
        // Creates the seed schema and rows; an empty result means every statement succeeded.
        QCOMPARE(db->exec("WS", kSchema), QString());
        Registro::writeProgramString("DIR_SOAPDNA", root.path());
        // One fresh key for each authority.
        keyCa = makeKey();
        // Key for the second root authority.
        keyCa2 = makeKey();
        // Key for the authority that is not in CA_FILE.
        keyOtra = makeKey();
        // Key for the intermediate authority.
        keyInter = makeKey();
        // 365 × 24 × 3600 = 31,536,000 seconds. The certificates are valid from an hour ago
        // (-3600) until a year from now.
        const long year = 365L * 24 * 3600;
        // The test authority.
        ca = makeCa(keyCa.get(), "Autoridad de prueba");
        // The second trusted root.
        ca2 = makeCa(keyCa2.get(), "Segunda autoridad de prueba");
        // Stays out of autoridades.pem and so vouches for nobody.
        otra = makeCa(keyOtra.get(), "Autoridad desconocida");
        // The intermediate authority has serial 10 and is issued by ca.
        inter = makeCert(keyInter.get(), subjectNamed("Autoridad intermedia"), "10", -3600, year,
                         ca.get(), keyCa.get());
        // The extensions are added after makeCert has signed the certificate, so it is signed
        // again below to cover them.
        addExtension(inter.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
        // Adds the key usage that lets the intermediate sign certificates and CRLs.
        addExtension(inter.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        // Signs again with ca's key, because the extensions were added after makeCert signed it.
        QVERIFY(X509_sign(inter.get(), keyCa.get(), EVP_sha256()) > 0);
        // The trusted bundle holds ca, inter and ca2, never otra.
        QVERIFY(writeBytes(root.filePath("autoridades.pem"),
                           certPem(ca.get()) + certPem(inter.get()) + certPem(ca2.get())));
        // Points the relay at that bundle.
        Registro::writeProgramString("CA_FILE", root.filePath("autoridades.pem"));
        // Keys for the declarant and the two clients.
        keyD = makeKey();
        // Key for client 1.
        keyC1 = makeKey();
        // Key for client 2.
        keyC2 = makeKey();
        // The CN holds XML-special characters, a backslash and a character outside the BMP, which
        // answerEscapesEverything finds escaped in the answer.
        certD = makeCert(keyD.get(), subjectNamed(QString::fromUtf8("Decla <&> \"'\\ 😀")), "1D01",
                         -3600, year, ca.get(), keyCa.get());
        // Serial 1C01 is the seed row of client 1, authorised for declarant 1.
        certC1 = makeCert(keyC1.get(), subjectNamed("Cliente Uno"), "1C01", -3600, year, ca.get(),
                          keyCa.get());
        // Serial 1C02 is the seed row of client 2, authorised for nobody.
        certC2 = makeCert(keyC2.get(), subjectNamed("Cliente Dos"), "1C02", -3600, year, ca.get(),
                          keyCa.get());
        // Rows name their PFX files relative to this cert folder.
        QVERIFY(QDir().mkpath(root.filePath("cert")));
        // The password "clave" matches row 1's pfxpass, so this PFX opens.
        QVERIFY(
            writeP12(root.filePath("cert/decla.pfx"), certD.get(), keyD.get(), "decla", "clave"));
        // The three senders, loaded with their keys so they can sign.
        decla = loaded(certD, keyD, "d");
        c1 = loaded(certC1, keyC1, "c1");
        c2 = loaded(certC2, keyC2, "c2");
        // Stops here if any of them failed to load.
        QVERIFY(decla && c1 && c2);
        // Records each row as "table:" plus its text. issuerColumnAddedAtStart splits on ":" and "
        // | " to find the id.
        for (const char* t : {"wsdeclarantes", "wsclientes"})
            for (const QString& r :
                 db->rows("WS", QStringLiteral("select * from %1 order by id").arg(t)))
                rowsBeforeStart << QLatin1String(t) + ":" + r;
        // 3 declarants and 2 clients from kSchema.
        QCOMPARE(rowsBeforeStart.size(), 5);
        // The first relay start, which adds the issuer column.
        soap = std::make_unique<TSoapDNA>();
        // Consulta must succeed before the relay's services are used.
        QVERIFY(soap->Consulta());

        // Keys for the senders made by the openssl tool, and for the impostor.
        keyD4 = makeKey();
        keyD5 = makeKey();
        keyC3 = makeKey();
        keyC4 = makeKey();
        keyC5 = makeKey();
        keyImpostor = makeKey();
        // The subject holds a non-ASCII letter, so the registered issuer lines are not plain
        // ASCII.
        const QString subject = QString::fromUtf8("/C=UY/O=Depósito Test/CN=");
        // Declarant 4 under ca; its row has no PFX.
        certD4 = opensslIssued(keyD4.get(), subject + "Declarante Cuatro", "1D04", ca.get(),
                               keyCa.get());
        // Declarant 5 under ca; its PFX is written below.
        certD5 =
            opensslIssued(keyD5.get(), subject + "Declarante Cinco", "1D05", ca.get(), keyCa.get());
        // Client 3 under ca.
        certC3 =
            opensslIssued(keyC3.get(), subject + "Cliente Tres", "1C03", ca.get(), keyCa.get());
        // Client 4 under inter rather than ca, so a valid chain from the root alone does not match
        // its registered issuer.
        certC4 = opensslIssued(keyC4.get(), subject + "Cliente Cuatro", "1C04", inter.get(),
                               keyInter.get());
        // Client 5 under ca.
        certC5 =
            opensslIssued(keyC5.get(), subject + "Cliente Cinco", "1C05", ca.get(), keyCa.get());
        // The same key, subject and serial as certC5, under ca2.
        certC5bis =
            opensslIssued(keyC5.get(), subject + "Cliente Cinco", "1C05", ca2.get(), keyCa2.get());
        // Stops if the openssl tool failed for any of the six.
        QVERIFY(certD4 && certD5 && certC3 && certC4 && certC5 && certC5bis);
        // The PFX password "clave cinco" differs from row 5's stored 'otra clave', so declarant
        // 5's PFX never opens and its messages get -14.
        QVERIFY(writeP12(root.filePath("cert/decla5.pfx"), certD5.get(), keyD5.get(), "decla5",
                         "clave cinco"));
        // Issuers as an operator registers them: the line the openssl tool prints, or our own
        // one-line form typed by hand.
        const QString emisorD4 = opensslIssuerLine(certD4.get());
        // openssl's default line for client 3's issuer.
        const QString emisorC3 = opensslIssuerLine(certC3.get());
        // RFC 2253 form, with no "issuer=" prefix, so only its non-emptiness is checked.
        const QString emisorC5bis = opensslIssuerLine(certC5bis.get(), {"RFC2253"});
        // The default form starts with "issuer=" and the RFC 2253 form must not be empty.
        QVERIFY(emisorD4.startsWith("issuer=") && emisorC3.startsWith("issuer=") &&
                !emisorC5bis.isEmpty());
        // The issuer lines go into the inserts as SQL literals of the engine under test.
        const auto quoted = sqlText;
        // Client 5 is registered with ca's line and client 6 with ca2's, both for serial 1C05.
        // Only client 6 is authorised for declarant 1, so certC5 gets -12 and certC5bis is
        // accepted as client 6.
        QCOMPARE(
            db->exec(
                "WS",
                {"insert into wsdeclarantes (id, tipo_doc, nro_doc, intercambio, certserial, "
                 "pfxfile, pfxpass, certemisor) values (4, 4, '214444440011', 1, '1D04', '', "
                 "''," +
                     quoted(emisorD4) + ")",
                 "insert into wsdeclarantes (id, tipo_doc, nro_doc, intercambio, certserial, "
                 "pfxfile, pfxpass) values (5, 4, '215555550011', 1, '1D05', 'decla5.pfx', "
                 "'otra clave')",
                 "insert into wsclientes (id, certserial, certemisor) values (3, '1C03', " +
                     quoted(emisorC3) + ")",
                 "insert into wsclientes (id, certserial, certemisor) values (4, '1C04', " +
                     quoted(QString::fromUtf8("/C=UY/O=Depósito Test/CN=Autoridad intermedia")) +
                     ")",
                 "insert into wsclientes (id, certserial, certemisor) values (5, '1C05', " +
                     quoted(opensslIssuerLine(certC5.get())) + ")",
                 "insert into wsclientes (id, certserial, certemisor) values (6, '1C05', " +
                     quoted(emisorC5bis) + ")",
                 "insert into wsautorizaciones values (1, 3, 1, 0)",
                 "insert into wsautorizaciones values (1, 4, 1, 0)",
                 "insert into wsautorizaciones values (1, 6, 1, 0)"}),
            QString());

        // keySender signs for every client 40 and declarant 40 certificate, under every authority.
        keySender = makeKey();
        // Key of declarant 41's two certificates.
        keyD41 = makeKey();
        // Declarant 41's certificate under ca.
        certD41 = makeCert(keyD41.get(), subjectNamed("Declarante Cuarenta y Uno"), "1D41", -3600,
                           year, ca.get(), keyCa.get());
        // Declarant 41's certificate under ca2, with the same serial and key.
        certD41bis = makeCert(keyD41.get(), subjectNamed("Declarante Cuarenta y Uno"), "1D41",
                              -3600, year, ca2.get(), keyCa2.get());
        // Both PFX files use the password "clave 41", so which one opens never depends on the
        // password.
        QVERIFY(writeP12(root.filePath("cert/decla41.pfx"), certD41.get(), keyD41.get(), "d41",
                         "clave 41"));
        // decla41-segunda.pfx is the one that holds the ca2 certificate.
        QVERIFY(writeP12(root.filePath("cert/decla41-segunda.pfx"), certD41bis.get(), keyD41.get(),
                         "d41", "clave 41"));
        // Loaded so that declarant 41 can sign its own messages.
        decla41 = loaded(certD41, keyD41, "d41");
        // Stops if it failed to load.
        QVERIFY(decla41);
        // Client 40 is authorised for declarant 1. Declarant 40 has no PFX, and declarant 41 uses
        // decla41.pfx and authorises client 1. Their certemisor stays NULL until a test sets it.
        QCOMPARE(db->exec("WS", {"insert into wsclientes (id, certserial) values (40, '1C40')",
                                 "insert into wsautorizaciones values (1, 40, 1, 0)",
                                 "insert into wsdeclarantes (id, tipo_doc, nro_doc, intercambio, "
                                 "certserial, pfxfile, pfxpass) values (40, 4, '214040400011', 1, "
                                 "'1D40', '', '')",
                                 "insert into wsdeclarantes (id, tipo_doc, nro_doc, intercambio, "
                                 "certserial, pfxfile, pfxpass) values (41, 4, '214141410011', 1, "
                                 "'1D41', 'decla41.pfx', 'clave 41')",
                                 "insert into wsautorizaciones values (41, 1, 1, 0)"}),
                 QString());
    }

    // The relay's tables gain, at start, a column for the issuer beside the serial; the rows
    // already there keep every value and have no issuer, so they match as they did. A second
    // start finds the column and changes nothing.
    void issuerColumnAddedAtStart() {
        // The same rows as they are now (runs first, before any message changes an expiry).
        const auto rowsNow = [&] {
            // Reads the same rows again, looked up by table and id.
            QStringList now;
            // Goes through the rows recorded before the first start.
            for (const QString& r : rowsBeforeStart) {
                // The table name is the text before the first ":".
                const QString table = r.section(':', 0, 0);
                // The id is the first field of the recorded row.
                const QString id = r.section(':', 1, 1).section(" | ", 0, 0);
                // Fetches the row as it is now; value(0) gives an empty string if the row is gone.
                now << table + ":" +
                           db->rows("WS",
                                    QStringLiteral("select * from %1 where id=%2").arg(table, id))
                               .value(0);
            }
            // Ordered like rowsBeforeStart, so the two lists compare item by item.
            return now;
        };
        // The expected rows are the old ones with the new issuer column at the end.
        QStringList expected;
        // Each old row gains a " | <NULL>" field, its empty issuer.
        for (const QString& r : rowsBeforeStart)
            expected << r + " | <NULL>";
        // After the first start, every old value is unchanged and the new column is NULL.
        QCOMPARE(rowsNow(), expected);
        // A second, separate relay start.
        const TSoapDNA again;
        // This start must succeed as well.
        QVERIFY(again.Consulta());
        // The second start finds the column and leaves every row as it was.
        QCOMPARE(rowsNow(), expected);
    }

    // Where the issuer column cannot be added (here a view stands for the clients' table), the
    // services refuse to work, saying so, instead of knowing senders by their serial alone.
    void noServiceWithoutTheIssuerColumn() {
        // The table is renamed and a view without certemisor takes its name, so adding the column
        // cannot succeed.
        QCOMPARE(db->exec("WS", {"alter table wsclientes rename to wsclientes_guardada",
                                 "create view wsclientes as select id, certserial, vencimiento "
                                 "from wsclientes_guardada"}),
                 QString());
        // The guard drops the view before renaming the table back, and runs even when a check
        // fails.
        const auto restore = qScopeGuard([&] {
            db->exec("WS", {"drop view wsclientes",
                            "alter table wsclientes_guardada rename to wsclientes"});
        });
        // A new relay, constructed while the view is in place.
        TSoapDNA relay;
        // Starting still succeeds; the refusal comes only when a service is called.
        QVERIFY(relay.Consulta());
        // Output of the service call below.
        QString out;
        // The call is expected to throw.
        try {
            // The service throws EExchangeError instead of returning a status.
            relay.GetXmlStatus(
                base64(signedBy(c1.get(), declaration("4", "211234560019", "AMPARO"))), out);
            // Reached only if no exception was thrown.
            QFAIL("the relay worked without the issuer column");
        } catch (const EExchangeError& e) {
            // The error text names the missing certemisor column.
            QVERIFY2(e.message().contains("certemisor"), qPrintable(e.message()));
        }
    }

    // Certificates whose serial is a registered sender's: the sender is the certificate of that
    // issuer (and, where the relay holds the declarant's PFX, that very certificate); when the
    // declarant's PFX cannot be opened nothing tells them apart. The declarant's row is the one
    // for the message's exchange, even when a row of another exchange with the same serial
    // comes first.
    void forgedSerials_data() {
        // The signed message, in text form.
        QTest::addColumn<QString>("message");
        // Whether a declarant row of exchange 2 with the same number and serial is inserted first.
        QTest::addColumn<bool>("otherExchangeFirst");
        // The status GetXmlStatus is expected to return.
        QTest::addColumn<int>("status");
        // The expected coddecla when the message is accepted.
        QTest::addColumn<int>("declarant");
        // The expected codcliente when the message is accepted; 0 means the declarant signed.
        QTest::addColumn<int>("client");
        // Every message in this test is signed whole with only the enveloped transform.
        const QByteArray enveloped = transform(kEnveloped);
        // Declarant 1's document.
        const QByteArray d1 = declaration("4", "211234560019", "AMPARO");
        // Declarant 4's document; declarant 4 has no PFX.
        const QByteArray d4 = declaration("4", "214444440011", "AMPARO");
        // Declarant 5's document; declarant 5's PFX does not open.
        const QByteArray d5 = declaration("4", "215555550011", "AMPARO");
        // The subject of every forged certificate.
        const QString impostor = QString::fromUtf8("/C=UY/O=Depósito Test/CN=Impostor");
        // A certificate for keyImpostor with the chosen serial, issued by a trusted authority.
        // Only the issuer distinguishes it from the real sender.
        const auto forged = [&](const QByteArray& serial, X509* issuer, EVP_PKEY* issuerKey) {
            return opensslIssued(keyImpostor.get(), impostor, serial, issuer, issuerKey);
        };
        // Signs with xmlsec1 using the given certificate and key.
        const auto xmlsec = [&](const QByteArray& doc, X509* x, EVP_PKEY* k) {
            return signedByXmlsec1(doc, x, k, enveloped);
        };
        // Serial 1C03 from ca2, while client 3's registered issuer is ca, so the sender is not
        // proven: -9.
        QTest::newRow("Impostor, registered client's serial and issuer registered")
            << xmlsec(d1, forged("1C03", ca2.get(), keyCa2.get()).get(), keyImpostor.get()) << false
            << -9 << 0 << 0;
        // The genuine client 3 signs declarant 1's document, so coddecla 1 and codcliente 3.
        QTest::newRow("the client whose issuer is registered")
            << xmlsec(d1, certC3.get(), keyC3.get()) << false << 0 << 1 << 3;
        // A forged 1D04 from ca2 does not match declarant 4's registered issuer.
        QTest::newRow("Impostor, serial of a declarant without PFX, issuer registered")
            << xmlsec(d4, forged("1D04", ca2.get(), keyCa2.get()).get(), keyImpostor.get()) << false
            << -9 << 0 << 0;
        // The genuine declarant 4 signs its own document.
        QTest::newRow("the declarant without PFX whose issuer is registered")
            << xmlsec(d4, certD4.get(), keyD4.get()) << false << 0 << 4 << 0;
        // Status -14 for both the forged and the genuine certificate: the PFX check fails before
        // the two can be told apart.
        QTest::newRow("Impostor, serial of a declarant whose PFX does not open")
            << xmlsec(d5, forged("1D05", ca2.get(), keyCa2.get()).get(), keyImpostor.get()) << false
            << -14 << 0 << 0;
        // The genuine declarant 5 gets the same -14.
        QTest::newRow("the declarant whose PFX does not open")
            << xmlsec(d5, certD5.get(), keyD5.get()) << false << -14 << 0 << 0;
        // Client 1 is authorised for declarant 1 even though the row of exchange 2 is found first
        // by serial.
        QTest::newRow("authorised client, another exchange's row of the declarant first")
            << xmlsec(d1, certC1.get(), keyC1.get()) << true << 0 << 1 << 1;
        // The forged 1D01 is refused even when the other exchange's row comes first.
        QTest::newRow("Impostor, declarant's serial, another exchange's row first")
            << xmlsec(d1, forged("1D01", ca2.get(), keyCa2.get()).get(), keyImpostor.get()) << true
            << -9 << 0 << 0;
        // The genuine declarant 1 is accepted even when the other exchange's row comes first.
        QTest::newRow("the declarant, another exchange's row first")
            << xmlsec(d1, certD.get(), keyD.get()) << true << 0 << 1 << 0;
        // Client 4 is registered with the intermediate's name, typed in the program's own one-line
        // form.
        QTest::newRow("client under the intermediate authority, issuer registered")
            << xmlsec(d1, certC4.get(), keyC4.get()) << false << 0 << 1 << 4;
        // ca is the root of the intermediate and so is trusted, but its name is not client 4's
        // registered issuer.
        QTest::newRow("Impostor from the intermediate's own root, that client's serial")
            << xmlsec(d1, forged("1C04", ca.get(), keyCa.get()).get(), keyImpostor.get()) << false
            << -9 << 0 << 0;
        // certC5bis matches client 6's issuer, and client 6 is authorised.
        QTest::newRow("one serial under two authorities: the authorised one")
            << xmlsec(d1, certC5bis.get(), keyC5.get()) << false << 0 << 1 << 6;
        // certC5 matches client 5, which is not authorised for declarant 1: -12.
        QTest::newRow("one serial under two authorities: the other one")
            << xmlsec(d1, certC5.get(), keyC5.get()) << false << -12 << 0 << 0;
    }
    // Runs one row of forgedSerials_data and checks the status, the sender and which expiry was
    // written.
    void forgedSerials() {
        // Fetches the signed message.
        QFETCH(QString, message);
        // Fetches whether the other exchange's row is inserted first.
        QFETCH(bool, otherExchangeFirst);
        // Fetches the expected status.
        QFETCH(int, status);
        // Fetches the expected declarant.
        QFETCH(int, declarant);
        // Fetches the expected client.
        QFETCH(int, client);
        // An empty message means xmlsec1 failed.
        QVERIFY(!message.isEmpty());
        // Row id 0 has the same document number and serial as declarant 1, under exchange 2.
        if (otherExchangeFirst) {
            // Inserts row 0 before any other row of that serial.
            QCOMPARE(db->exec("WS", QStringList{"insert into wsdeclarantes (id, tipo_doc, "
                                                "nro_doc, intercambio, certserial, pfxfile, "
                                                "pfxpass) values (0, 4, '211234560019', 2, "
                                                "'1D01', '', '')"}),
                     QString());
            // The row a look-up by serial alone finds.
            QCOMPARE(soap->codigo_de_declarante_por_serial("1D01"), 0);
        }
        // The guard removes row 0 after each row that inserted it.
        const auto removeRow = qScopeGuard([&] {
            // Only rows that inserted row 0 delete it.
            if (otherExchangeFirst)
                db->exec("WS", QStringList{"delete from wsdeclarantes where id=0"});
        });
        // Sentinel expiries that no certificate has, so any expiry the relay writes shows up.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // Snapshot taken before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // Runs the service and checks the status.
        QCOMPARE(soap->GetXmlStatus(base64(message), out), status);
        // The answer must be well-formed for every status, refusals included.
        const QString answer = soap->XmlError(status);
        // xmllint must accept the answer.
        QVERIFY2(wellFormed(answer), qPrintable(answer));
        // A refused message leaves the tables unchanged.
        if (status != 0) {
            // Checks that nothing changed.
            QCOMPARE(tableDump(), before);
            // Nothing more to check for a refusal.
            return;
        }
        // The impostor's name must not appear in the answer.
        QVERIFY2(!answer.contains("Impostor"), qPrintable(answer));
        // The declarant the relay settled on.
        QCOMPARE(soap->coddecla, declarant);
        // The client the relay settled on.
        QCOMPARE(soap->codcliente, client);
        // The expiry of the accepted certificate is written to the sender's own row: the client's
        // row when a client signed, the declarant's otherwise.
        const QString expiry = soap->cert->ValidTo().toString("yyyyMMdd");
        // A client signed.
        if (client > 0) {
            // The client's row holds the expiry.
            QCOMPARE(db->value("WS", QStringLiteral("select vencimiento from wsclientes where "
                                                    "id=%1")
                                         .arg(client)),
                     expiry);
            // A row with the same serial from another issuer is another certificate.
            if (client == 6)
                QCOMPARE(db->value("WS", "select vencimiento from wsclientes where id=5"),
                         QStringLiteral("19000102"));
        } else {
            // The declarant signed, so the declarant's row holds the expiry.
            QCOMPARE(db->value("WS", QStringLiteral("select vencimiento from wsdeclarantes "
                                                    "where id=%1")
                                         .arg(declarant)),
                     expiry);
        }
    }

    // A registered issuer is a name: the registered authority's client, and its declarant
    // without PFX, are known under every form the operator may have registered its name in;
    // another trusted authority's certificates with their serials are refused unless X.509
    // holds the two names equal.
    void issuerIsAnX509Name_data() {
        // Index into pairs.
        QTest::addColumn<int>("pair");
        // The issuer text the operator registered.
        QTest::addColumn<QString>("registered");
        // Whether client 40 or declarant 40 signs.
        QTest::addColumn<bool>("client");
        // Built only once, even if this data function runs again.
        if (pairs.empty())
            buildPairs();
        // One block of rows for each authority pair.
        for (int i = 0; i < int(pairs.size()); ++i) {
            // The A authority of this pair.
            X509* a = pairs[size_t(i)].a.get();
            // openssl's default line, which starts with the 7 characters "issuer=".
            const QString line = opensslIssuerLine(a);
            // line.mid(7) drops those 7 characters.
            QList<QPair<QString, QString>> forms{{"openssl's line", line},
                                                 {"without issuer=", line.mid(7)}};
            // Four -nameopt variants of the same name.
            for (const char* o : {"oneline", "utf8", "RFC2253", "oneline,-esc_msb"})
                forms.append({QString("-nameopt ") + o, opensslIssuerLine(a, {o})});
            // The program's own one-line form of A's subject name, which is the issuer name of A's
            // senders.
            forms.append(
                {"our own one-line form", TX509Certificate::OneLineName(X509_get_subject_name(a))});
            // 7 forms × 2 senders for each of the 24 pairs gives 336 rows.
            for (const auto& [form, registered] : forms)
                for (const bool client : {true, false})
                    QTest::addRow("%s; %s; %s", qPrintable(pairs[size_t(i)].label),
                                  qPrintable(form), client ? "client" : "declarant without PFX")
                        << i << registered << client;
        }
    }
    // Runs one row of issuerIsAnX509Name_data: registers one written form of A's name, then sends
    // a message from A's sender and one from B's.
    void issuerIsAnX509Name() {
        // Fetches the pair.
        QFETCH(int, pair);
        // Fetches the registered text.
        QFETCH(QString, registered);
        // Fetches whether the client signs.
        QFETCH(bool, client);
        // The pair of authorities for this row.
        const AuthorityPair& p = pairs[size_t(pair)];
        // Stops if the registered form came out empty.
        QVERIFY(!registered.isEmpty());
        // Both authorities of the pair are added to the normal bundle, so B is trusted as much as
        // A.
        const QString caFile = root.filePath("par.pem");
        // Writes the bundle plus A and B.
        QVERIFY(writeBytes(caFile, testenv::fileBytes(root.filePath("autoridades.pem")) +
                                       certPem(p.a.get()) + certPem(p.b.get())));
        // Points the relay at it.
        Registro::writeProgramString("CA_FILE", caFile);
        // The guard points CA_FILE back at the normal bundle afterwards.
        const auto restore = qScopeGuard(
            [&] { Registro::writeProgramString("CA_FILE", root.filePath("autoridades.pem")); });
        // The row to register on: the client's or the declarant's.
        const QString table = client ? "wsclientes" : "wsdeclarantes";
        // Registers this written form on row 40 of the chosen table.
        QCOMPARE(db->exec("WS", {"update " + table + " set certemisor=" + sqlText(registered) +
                                 " where id=40"}),
                 QString());
        // Client 40 signs for declarant 1, which authorises it. Declarant 40 signs its own
        // document.
        const QByteArray doc = declaration("4", client ? "211234560019" : "214040400011", "AMPARO");
        // Reads the sender the relay settled on.
        const auto sender = [&] { return client ? soap->codcliente : soap->coddecla; };
        // Output of the calls below.
        QString out;
        // A's sender must be accepted, which proves that this written form matches A's name.
        QCOMPARE(soap->GetXmlStatus(
                     base64(signedBy(client ? p.clientA.get() : p.declaA.get(), doc)), out),
                 0);
        // That sender was row 40.
        QCOMPARE(sender(), 40);
        // Sentinel expiries, reset after A's message wrote the real one.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // Snapshot before B's message.
        const QStringList before = tableDump();
        // B's sender, with the same subject, key and serial as A's.
        const int status = soap->GetXmlStatus(
            base64(signedBy(client ? p.clientB.get() : p.declaB.get(), doc)), out);
        // B's refusal is an ordinary one, with no reason pointing at the registration.
        QCOMPARE(soap->motivo_rechazo, QString());
        // The names are equal: B's sender is accepted as row 40.
        if (p.equal) {
            // Accepted.
            QCOMPARE(status, 0);
            // As row 40.
            QCOMPARE(sender(), 40);
        } else {
            // Not proven.
            QCOMPARE(status, -9);
            // Nothing changed.
            QCOMPARE(tableDump(), before);
        }
    }

    // A registration that is not one name matches nothing: the message is refused, nothing
    // changes, and the operator is told which row to mend.
    void issuerRegistrationThatIsNoName_data() {
        // The issuer text written on row 40.
        QTest::addColumn<QString>("registered");
        // Whether the client signs.
        QTest::addColumn<bool>("client");
        // The test authority's line in openssl's default form.
        const QString line = opensslIssuerLine(ca.get());
        // One label and one registered text per row.
        const struct {
            // Used in the row name.
            const char* label;
            // The text written into certemisor.
            QString registered;
        } rows[] = {
            {"no attribute", "Autoridad de prueba"},
            {"an unknown attribute type", "issuer=XX = Autoridad de prueba"},
            {"an unclosed quote", "issuer=CN = \"Autoridad de prueba"},
            {"two issuer lines", line + "\n" + line},
            {"issuer= alone", "issuer="},
            // What the engine's driver would read of it is the authority's line.
            {"a NUL after the authority's line", line + QChar(0) + ", C = UY"},
            {"longer than its column, blanks inside a value",
             "issuer=CN = Autoridad" + QString(TSoapDNA::kLargoEmisor, ' ') + "de prueba"},
            {"an attribute type of absurd length",
             "issuer=2.5.4." + QString(300, '3') + " = Autoridad de prueba"},
            {"separators and a closing backslash that escapes nothing",
             "issuer=CN=Autoridad de prueba,C=UY\\"},
            // Not blank to X.509: it registers something, and that is no name.
            {"a no-break space alone", QString(QChar(0xA0))},
        };
        // Each registration is tried by the client and by the declarant.
        for (const auto& r : rows)
            for (const bool client : {true, false})
                QTest::addRow("%s; %s", r.label, client ? "client" : "declarant without PFX")
                    << r.registered << client;
    }
    // Each row registers text that is no X.509 name on row 40 and expects the relay to refuse the
    // sender and name the row to mend.
    void issuerRegistrationThatIsNoName() {
        // Fetches the registered text.
        QFETCH(QString, registered);
        // Fetches whether the client signs.
        QFETCH(bool, client);
        // The statics are made on the first call, after initTestCase has created keySender and ca,
        // and are reused by every row.
        static const Cert clientCert =
            makeCert(keySender.get(), subjectNamed("Cliente Cuarenta"), "1C40", -3600,
                     365L * 24 * 3600, ca.get(), keyCa.get());
        // Declarant 40's certificate, made the same way.
        static const Cert declaCert =
            makeCert(keySender.get(), subjectNamed("Declarante Cuarenta"), "1D40", -3600,
                     365L * 24 * 3600, ca.get(), keyCa.get());
        // Rewrites the same sin-nombre PEM file with the chosen certificate on every row.
        const auto signer = loaded(client ? clientCert : declaCert, keySender, "sin-nombre");
        // Stops if it failed to load.
        QVERIFY(signer);
        // The row to register on.
        const QString table = client ? "wsclientes" : "wsdeclarantes";
        // Keeps the error text instead of requiring success, because one engine may refuse the
        // value.
        const QString stored = db->exec(
            "WS", {"update " + table + " set certemisor=" + sqlText(registered) + " where id=40"});
        // On MariaDB a text longer than the column is refused by the server, so there is nothing
        // to read back and the row ends here.
        if (db->isMariaDb() && registered.size() > TSoapDNA::kLargoEmisor) {
            // The server itself keeps no text longer than the column.
            QVERIFY(!stored.isEmpty());
            // The row ends here.
            return;
        }
        // Every other engine stored the text.
        QCOMPARE(stored, QString());
        // Sentinel expiries.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // Snapshot before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // A registration that is no name matches no certificate: -9.
        QCOMPARE(soap->GetXmlStatus(
                     base64(signedBy(
                         signer.get(),
                         declaration("4", client ? "211234560019" : "214040400011", "AMPARO"))),
                     out),
                 -9);
        // Nothing changed.
        QCOMPARE(tableDump(), before);
        // The reason starts with the table and the row id.
        QVERIFY2(soap->motivo_rechazo.startsWith("El emisor registrado en " + table + " (id 40)"),
                 qPrintable(soap->motivo_rechazo));
        // It says the text is no X.509 name.
        QVERIFY2(soap->motivo_rechazo.contains("no es un nombre X.509"),
                 qPrintable(soap->motivo_rechazo));
    }

    // The relay reads a declarant's PFX and CA_FILE only when each is a regular file of a sane
    // size: a pipe, a device or a folder is refused at once, as a file that does not open. A
    // link to a regular file is read.
    void filesThatAreNotFiles_data() {
        // The PFX file name given to declarant 41.
        QTest::addColumn<QString>("pfx");
        // A file under root to use as CA_FILE; empty keeps the normal bundle.
        QTest::addColumn<QString>("caFile");
        // Whether a client signs.
        QTest::addColumn<bool>("client");
        // The expected status.
        QTest::addColumn<int>("status");
        // A named pipe as the PFX.
        QTest::newRow("declarant's PFX a named pipe, a client signs")
            << "tuberia.pfx" << QString() << true << -14;
        QTest::newRow("declarant's PFX a named pipe, the declarant signs")
            << "tuberia.pfx" << QString() << false << -14;
        // A link to /dev/zero as the PFX.
        QTest::newRow("declarant's PFX a link to the zero device")
            << "cero.pfx" << QString() << true << -14;
        // A file one byte over the size limit.
        QTest::newRow("declarant's PFX larger than any certificate")
            << "grande.pfx" << QString() << true << -14;
        // A link to a real PFX is read: status 0.
        QTest::newRow("declarant's PFX a link to its PFX file")
            << "enlace.pfx" << QString() << true << 0;
        // A PFX that opens, with a CA_FILE that is not a regular file: every sender is unproven,
        // so -9.
        QTest::newRow("CA_FILE a named pipe") << "decla41.pfx"
                                              << "tuberia.pem" << true << -9;
        // CA_FILE a link to the zero device.
        QTest::newRow("CA_FILE a link to the zero device") << "decla41.pfx"
                                                           << "cero.pem" << true << -9;
        // CA_FILE a folder.
        QTest::newRow("CA_FILE a folder") << "decla41.pfx"
                                          << "cert" << true << -9;
        // CA_FILE one byte over the size limit.
        QTest::newRow("CA_FILE larger than any bundle of authorities")
            << "decla41.pfx"
            << "grande.pem" << true << -9;
        // A link to the real bundle is read: status 0.
        QTest::newRow("CA_FILE a link to the authorities' file") << "decla41.pfx"
                                                                 << "enlace.pem" << true << 0;
    }
    // Runs one row of filesThatAreNotFiles_data against declarant 41 with the given PFX name and
    // CA_FILE.
    void filesThatAreNotFiles() {
        // Fetches the PFX name.
        QFETCH(QString, pfx);
        // Fetches the CA_FILE name.
        QFETCH(QString, caFile);
        // Fetches whether the client signs.
        QFETCH(bool, client);
        // Fetches the expected status.
        QFETCH(int, status);
        // exists() follows links and is false for a link whose target is missing, so isSymLink
        // also counts. The fixtures persist in root and are made only on the first row that needs
        // them.
        const auto present = [](const QString& path) {
            return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
        };
        // The named pipes, created once.
        for (const QString& pipe :
             {root.filePath("cert/tuberia.pfx"), root.filePath("tuberia.pem")})
            if (!present(pipe))
                QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        // The links to /dev/zero.
        for (const QString& zero : {root.filePath("cert/cero.pfx"), root.filePath("cero.pem")})
            if (!present(zero))
                QVERIFY(QFile::link("/dev/zero", zero));
        // One byte over TX509Certificate::kMaxCertFile. resize extends the file without writing
        // its contents.
        for (const QString& big : {root.filePath("cert/grande.pfx"), root.filePath("grande.pem")})
            if (!present(big)) {
                // A new file at that path.
                QFile f(big);
                // Opened for writing.
                QVERIFY(f.open(QIODevice::WriteOnly));
                // Grown to the limit plus one byte.
                QVERIFY(f.resize(TX509Certificate::kMaxCertFile + 1));
            }
        // A link to declarant 41's real PFX.
        if (!present(root.filePath("cert/enlace.pfx")))
            QVERIFY(
                QFile::link(root.filePath("cert/decla41.pfx"), root.filePath("cert/enlace.pfx")));
        // A link to the real bundle.
        if (!present(root.filePath("enlace.pem")))
            QVERIFY(QFile::link(root.filePath("autoridades.pem"), root.filePath("enlace.pem")));

        // The PFX name under test, the right password, and no issuer, so only the file itself can
        // fail.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set pfxfile=" + sqlText(pfx) +
                                     ", pfxpass='clave 41', certemisor=NULL where id=41",
                                 "update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // An empty CA_FILE name leaves the normal bundle in place.
        if (!caFile.isEmpty())
            Registro::writeProgramString("CA_FILE", root.filePath(caFile));
        // The guard restores the normal bundle afterwards.
        const auto restore = qScopeGuard(
            [&] { Registro::writeProgramString("CA_FILE", root.filePath("autoridades.pem")); });
        // Client 1 or declarant 41 signs declarant 41's document.
        const QString message =
            signedBy(client ? c1.get() : decla41.get(), declaration("4", "214141410011", "AMPARO"));
        // Snapshot before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // The call must return within 20 seconds, so a read that blocks on a pipe or never ends on
        // /dev/zero fails the test instead of hanging it.
        QCOMPARE(withinSeconds(20, "GetXmlStatus",
                               [&] { return soap->GetXmlStatus(base64(message), out); }),
                 status);
        // On success, declarant 41's row gets its PFX certificate's expiry, also when the client
        // signed.
        if (status == 0)
            QCOMPARE(db->value("WS", "select vencimiento from wsdeclarantes where id=41"),
                     decla41->ValidTo().toString("yyyyMMdd"));
        else
            QCOMPARE(tableDump(), before);
    }

    // A declarant's PFX must hold its row's certificate, that serial from the issuer the row
    // registered: another certificate would sign on the declarant's behalf and give the row its
    // expiry. Otherwise the message is refused as when the PFX does not open, and the row stays.
    void pfxHoldsTheRowsCertificate_data() {
        // The PFX file name for row 41.
        QTest::addColumn<QString>("pfx");
        // The PFX password for row 41.
        QTest::addColumn<QString>("pass");
        // The issuer for row 41; a null string stores NULL.
        QTest::addColumn<QString>("registered");
        // Whether the client signs.
        QTest::addColumn<bool>("client");
        // The expected status.
        QTest::addColumn<int>("status");
        // The line of ca, the issuer of certD41.
        const QString caLine = opensslIssuerLine(certD41.get());
        // decla.pfx holds certD (serial 1D01), not row 41's 1D41.
        QTest::newRow("another declarant's PFX, a client signs")
            << "decla.pfx"
            << "clave" << QString() << true << -14;
        // The same PFX, with the declarant signing.
        QTest::newRow("another declarant's PFX, the declarant signs")
            << "decla.pfx"
            << "clave" << QString() << false << -14;
        // The PFX holds 1D41 from ca2 while the row registers ca.
        QTest::newRow("the row's serial from another authority than the registered one")
            << "decla41-segunda.pfx"
            << "clave 41" << caLine << true << -14;
        // A registration that is no name also rejects the PFX, and the reason names the row.
        QTest::newRow("the row's registration is no name") << "decla41.pfx"
                                                           << "clave 41"
                                                           << "Autoridad de prueba" << true << -14;
        // Row 41's own certificate with its issuer registered.
        QTest::newRow("the row's certificate, its issuer registered, a client signs")
            << "decla41.pfx"
            << "clave 41" << caLine << true << 0;
        // The same, with the declarant signing.
        QTest::newRow("the row's certificate, its issuer registered, the declarant signs")
            << "decla41.pfx"
            << "clave 41" << caLine << false << 0;
        // With no issuer registered, only the serial is compared.
        QTest::newRow("the row's certificate, no issuer registered")
            << "decla41.pfx"
            << "clave 41" << QString() << true << 0;
    }
    // Runs one row of pfxHoldsTheRowsCertificate_data with the given PFX, password and issuer on
    // row 41.
    void pfxHoldsTheRowsCertificate() {
        // Fetches the PFX name.
        QFETCH(QString, pfx);
        // Fetches the password.
        QFETCH(QString, pass);
        // Fetches the registered issuer.
        QFETCH(QString, registered);
        // Fetches whether the client signs.
        QFETCH(bool, client);
        // Fetches the expected status.
        QFETCH(int, status);
        // isNull, not isEmpty, decides whether NULL is stored.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set pfxfile=" + sqlText(pfx) +
                                     ", pfxpass=" + sqlText(pass) + ", certemisor=" +
                                     (registered.isNull() ? "NULL" : sqlText(registered)) +
                                     " where id=41",
                                 "update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // The message to send.
        const QString message =
            signedBy(client ? c1.get() : decla41.get(), declaration("4", "214141410011", "AMPARO"));
        // Snapshot before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // Runs the service under the 20-second limit.
        QCOMPARE(withinSeconds(20, "GetXmlStatus",
                               [&] { return soap->GetXmlStatus(base64(message), out); }),
                 status);
        // A refused message:
        if (status != 0) {
            // leaves nothing changed,
            QCOMPARE(tableDump(), before);
            // carries the row's serial 1D41 in the answer,
            QVERIFY(soap->XmlError(status).contains("Serial:1D41</Descripcion>"));
            // and names the row only when its registration is no name.
            QCOMPARE(soap->motivo_rechazo.contains("wsdeclarantes (id 41)"),
                     registered == "Autoridad de prueba");
            // Nothing more to check.
            return;
        }
        // Accepted as declarant 41.
        QCOMPARE(soap->coddecla, 41);
        // Row 41's expiry written.
        QCOMPARE(db->value("WS", "select vencimiento from wsdeclarantes where id=41"),
                 decla41->ValidTo().toString("yyyyMMdd"));
        // When a client signed, the relay loaded the declarant's certificate from the PFX and its
        // serial is 1D41.
        if (client)
            QCOMPARE(soap->certDecla.SerialNumber(), QStringLiteral("1D41"));
    }

    // A declarant's serial, PFX name or PFX password that holds a NUL is not read as the text
    // before it (the driver of one engine reads no further, and a password would be cut there
    // on its way to the PFX): the message is refused, nothing changes, and the operator is told
    // which row to correct.
    void declarantTextsWithANul_data() {
        // Which column of row 41 gets the NUL.
        QTest::addColumn<QString>("column");
        // The value, with a NUL inside.
        QTest::addColumn<QString>("value");
        // Whether the client signs.
        QTest::addColumn<bool>("client");
        // The expected status.
        QTest::addColumn<int>("status");
        // How the reason must start.
        QTest::addColumn<QString>("why");
        // A string holding just one NUL.
        const QString nul(QChar(0));
        // The serial: -11, the status for a declarant without a serial.
        QTest::newRow("the serial, the declarant signs")
            << "certserial"
            << "1D41" + nul + "FF" << false << -11 << "El serial registrado";
        // The same, with the client signing.
        QTest::newRow("the serial, a client signs")
            << "certserial"
            << "1D41" + nul + "FF" << true << -11 << "El serial registrado";
        // The PFX name: -14.
        QTest::newRow("the PFX name, a client signs")
            << "pfxfile"
            << "decla41.pfx" + nul + "-vieja" << true << -14 << "El archivo PFX registrado";
        // The same, with the declarant signing.
        QTest::newRow("the PFX name, the declarant signs")
            << "pfxfile"
            << "decla41.pfx" + nul + "-vieja" << false << -14 << "El archivo PFX registrado";
        // The PFX password: -14.
        QTest::newRow("the PFX password, a client signs")
            << "pfxpass"
            << "clave 41" + nul + "x" << true << -14 << "La clave del PFX registrada";
        // The same, with the declarant signing.
        QTest::newRow("the PFX password, the declarant signs")
            << "pfxpass"
            << "clave 41" + nul + "x" << false << -14 << "La clave del PFX registrada";
        // The issuer: -9.
        QTest::newRow("the issuer, a client signs")
            << "certemisor" << opensslIssuerLine(certD41.get()) + nul + ", C = UY" << true << -9
            << "El emisor registrado";
    }
    // Runs one row of declarantTextsWithANul_data: stores the value on row 41, sends a message,
    // and checks the refusal and its reason.
    void declarantTextsWithANul() {
        // Fetches the column.
        QFETCH(QString, column);
        // Fetches the value.
        QFETCH(QString, value);
        // Fetches whether the client signs.
        QFETCH(bool, client);
        // Fetches the expected status.
        QFETCH(int, status);
        // Fetches the expected start of the reason.
        QFETCH(QString, why);
        // The guard restores every column this test changes on row 41.
        const auto restore = qScopeGuard([&] {
            db->exec("WS", QStringList{"update wsdeclarantes set certserial='1D41', "
                                       "pfxfile='decla41.pfx', "
                                       "pfxpass='clave 41', certemisor=NULL where id=41"});
        });
        // sqlText writes the NUL as the engine's char(0), so the stored value really holds it.
        QCOMPARE(db->exec("WS", {"update wsdeclarantes set " + column + "=" + sqlText(value) +
                                     " where id=41",
                                 "update wsdeclarantes set vencimiento='19000101'",
                                 "update wsclientes set vencimiento='19000102'"}),
                 QString());
        // Snapshot before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // Runs the service and checks the status.
        QCOMPARE(soap->GetXmlStatus(base64(signedBy(client ? c1.get() : decla41.get(),
                                                    declaration("4", "214141410011", "AMPARO"))),
                                    out),
                 status);
        // Nothing changed.
        QCOMPARE(tableDump(), before);
        // The reason starts with the field and the row.
        QVERIFY2(soap->motivo_rechazo.startsWith(why + " en wsdeclarantes (id 41)"),
                 qPrintable(soap->motivo_rechazo));
        // It mentions the null character.
        QVERIFY2(soap->motivo_rechazo.contains(QString::fromUtf8("carácter nulo")),
                 qPrintable(soap->motivo_rechazo));
    }

    // Only a certificate meant for signing signs: its key usage, where stated, allows a digital
    // signature or non-repudiation, and its extended key usage, where stated, is a signer's.
    void signingCertificatesOnly_data() {
        // Extension lines passed to the openssl tool.
        QTest::addColumn<QByteArray>("extensions");
        // The expected status.
        QTest::addColumn<int>("status");
        // No usage stated at all.
        QTest::newRow("no usage stated") << QByteArray() << 0;
        // Digital signature.
        QTest::newRow("digital signature") << QByteArray("keyUsage=critical,digitalSignature") << 0;
        // Non-repudiation only.
        QTest::newRow("non-repudiation only")
            << QByteArray("keyUsage=critical,nonRepudiation") << 0;
        // A person's certificate.
        QTest::newRow("a person's: clientAuth and emailProtection")
            << QByteArray("keyUsage=digitalSignature,nonRepudiation\n"
                          "extendedKeyUsage=clientAuth,emailProtection")
            << 0;
        // Document signing.
        QTest::newRow("document signing") << QByteArray("extendedKeyUsage=1.3.6.1.5.5.7.3.36") << 0;
        // TLS server with key exchange.
        QTest::newRow("TLS server only, key exchange")
            << QByteArray("keyUsage=critical,keyEncipherment\nextendedKeyUsage=serverAuth") << -9;
        // TLS server, even with digitalSignature present: -9.
        QTest::newRow("TLS server only")
            << QByteArray("keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth")
            << -9;
        // Time stamps only.
        QTest::newRow("time stamps only")
            << QByteArray("extendedKeyUsage=critical,timeStamping") << -9;
        // Certificate signing only.
        QTest::newRow("certificate signing only")
            << QByteArray("keyUsage=critical,keyCertSign") << -9;
    }
    // Issues a certificate with the row's usage extensions, signs with it, and checks the status.
    void signingCertificatesOnly() {
        // Fetches the extensions.
        QFETCH(QByteArray, extensions);
        // Fetches the expected status.
        QFETCH(int, status);
        // Client 1's key, serial and issuer, so only the usage extensions differ from an
        // authorised sender.
        const Cert x = opensslIssued(keyC1.get(), "/C=UY/CN=Cliente Uno", "1C01", ca.get(),
                                     keyCa.get(), extensions);
        // Stops if the openssl tool failed.
        QVERIFY(x);
        // Signed with xmlsec1 using the enveloped transform.
        const QString message = signedByXmlsec1(declaration("4", "211234560019", "AMPARO"), x.get(),
                                                keyC1.get(), transform(kEnveloped));
        // Stops if xmlsec1 failed.
        QVERIFY(!message.isEmpty());
        // Output of the call below.
        QString out;
        // Runs the service and checks the status.
        QCOMPARE(soap->GetXmlStatus(base64(message), out), status);
    }

    // Rows pairing a message with the status GetXmlStatus must return.
    void statuses_data() {
        // The message.
        QTest::addColumn<QString>("message");
        // The expected status.
        QTest::addColumn<int>("status");
        // The exchange code is lowercase here, and statuses still expects Intercambio to be
        // "AMPARO".
        const QByteArray ok = declaration("4", "211234560019", "amparo");
        // Signed by the declarant.
        QTest::newRow("declarant signed") << signedBy(decla.get(), ok) << 0;
        // Signed by client 1, authorised for declarant 1.
        QTest::newRow("authorised client") << signedBy(c1.get(), ok) << 0;
        // Malformed XML: -1.
        QTest::newRow("not XML") << QString("<DAE><a></DAE>") << -1;
        // A DTD declaring an entity is refused as -1, like malformed XML.
        QTest::newRow("entity declared")
            << QString("<!DOCTYPE DAE [<!ENTITY x \"4\">]><DAE>&x;</DAE>") << -1;
        // No exchange element: -3.
        QTest::newRow("no exchange tag")
            << signedBy(decla.get(), declaration("4", "211234560019", QString())) << -3;
        // An empty exchange element: -4.
        QTest::newRow("empty exchange tag")
            << signedBy(decla.get(), declaration("4", "211234560019", "")) << -4;
        // No document type: -6.
        QTest::newRow("no document type")
            << signedBy(decla.get(), declaration(QString(), "211234560019", "AMPARO")) << -6;
        // No document number: -7.
        QTest::newRow("no document number")
            << signedBy(decla.get(), declaration("4", QString(), "AMPARO")) << -7;
        // No signature: -9.
        QTest::newRow("unsigned") << QString::fromLatin1(ok) << -9;
        // A document number no declarant has: -10.
        QTest::newRow("declarant without exchange")
            << signedBy(decla.get(), declaration("4", "210000000000", "AMPARO")) << -10;
        // Declarant 2 has an empty serial: -11.
        QTest::newRow("declarant without serial")
            << signedBy(c1.get(), declaration("4", "219999990011", "AMPARO")) << -11;
        // Client 2 is not authorised: -12.
        QTest::newRow("client not authorised") << signedBy(c2.get(), ok) << -12;
        // Declarant 3's PFX does not exist: -14.
        QTest::newRow("declarant's PFX missing")
            << signedBy(c1.get(), declaration("4", "213333330011", "AMPARO")) << -14;

        // Signed by one client, carrying another's certificate.
        QString forged = signedBy(c2.get(), ok);
        // Client 1's certificate, base64-encoded for swapping in.
        const QString c1b64 = QString::fromLatin1(certDer(certC1.get()).toBase64());
        // The signature was made with c2's key but now carries c1's certificate, so it no longer
        // verifies.
        forged.replace(QRegularExpression("<X509Certificate>[^<]*</X509Certificate>"),
                       "<X509Certificate>" + c1b64 + "</X509Certificate>");
        // -9.
        QTest::newRow("another client's certificate") << forged << -9;
        // Signed by client 1,
        QString changed = signedBy(c1.get(), ok);
        // then changed in the signed text.
        changed.replace("VALOR", "VALOS");
        // -9.
        QTest::newRow("changed after signing") << changed << -9;

        // Signed with the xmlsec1 tool: what counts is the certificate and what the signature
        // covers, not who made it.
        const QByteArray enveloped = transform(kEnveloped);
        // xmlsec1 signature by the authorised client.
        QTest::newRow("xmlsec1: authorised client")
            << signedByXmlsec1(ok, certC1.get(), keyC1.get(), enveloped) << 0;
        // Adding exclusive C14N after the enveloped transform still covers the whole document.
        QTest::newRow("xmlsec1: declarant, canonicalised")
            << signedByXmlsec1(ok, certD.get(), keyD.get(), enveloped + transform(kExcC14n)) << 0;
        // Made once: client 1's key and serial under the intermediate authority.
        static const Cert c1ByIntermediate =
            makeCert(keyC1.get(), subjectNamed("Cliente Uno"), "1C01", -3600, 365L * 24 * 3600,
                     inter.get(), keyInter.get());
        // Accepted through the intermediate authority.
        QTest::newRow("xmlsec1: authorised client, intermediate authority")
            << signedByXmlsec1(ok, c1ByIntermediate.get(), keyC1.get(), enveloped) << 0;
        // A signature that leaves a field out of what it covers.
        const QByteArray sinId =
            transform(kXPath, "<XPath xmlns:d=\"http://www.aduanas.gub.uy/DAE\">"
                              "not(ancestor-or-self::d:IdDocumento)</XPath>");
        // Refused even though nothing was changed.
        QTest::newRow("xmlsec1: XPath filter leaving IdDocumento out")
            << signedByXmlsec1(ok, certC1.get(), keyC1.get(), enveloped + sinId) << -9;
        // Because IdDocumento is outside the signature, switching it to declarant 3's number keeps
        // the signature valid, and the message must still be refused.
        QString otroDeclarante = signedByXmlsec1(ok, certC1.get(), keyC1.get(), enveloped + sinId);
        // Switches the document number.
        otroDeclarante.replace("211234560019", "213333330011");
        // -9.
        QTest::newRow("xmlsec1: XPath filter, IdDocumento changed") << otroDeclarante << -9;

        // Certificates anyone can make, carrying a known serial.
        const long year = 365L * 24 * 3600;
        // Statics made once: a key that no authority vouches for.
        static const Key forger = makeKey();
        // Makes the certificates below with forger's key.
        static const Cert selfD = makeCert(forger.get(), subjectNamed("Decla"), "1D01");
        // Client 1's serial under the same key.
        static const Cert selfC = makeCert(forger.get(), subjectNamed("Cliente Uno"), "1C01");
        // Issued by the authority that is not in CA_FILE.
        static const Cert untrusted = makeCert(forger.get(), subjectNamed("Cliente Uno"), "1C01",
                                               -3600, year, otra.get(), keyOtra.get());
        // Client 1's own key and issuer, valid from two years ago until an hour ago.
        static const Cert expired = makeCert(keyC1.get(), subjectNamed("Cliente Uno"), "1C01",
                                             -2 * year, -3600, ca.get(), keyCa.get());
        // A trusted authority, but declarant 1's PFX holds a different certificate.
        static const Cert otherAuthority = makeCert(forger.get(), subjectNamed("Decla"), "1D01",
                                                    -3600, year, ca2.get(), keyCa2.get());
        // -9.
        QTest::newRow("forged self-signed, declarant's serial")
            << signedByXmlsec1(ok, selfD.get(), forger.get(), enveloped) << -9;
        // -9.
        QTest::newRow("forged self-signed, client's serial")
            << signedByXmlsec1(ok, selfC.get(), forger.get(), enveloped) << -9;
        // -9.
        QTest::newRow("untrusted authority")
            << signedByXmlsec1(ok, untrusted.get(), forger.get(), enveloped) << -9;
        // -9.
        QTest::newRow("expired") << signedByXmlsec1(ok, expired.get(), keyC1.get(), enveloped)
                                 << -9;
        // -9.
        QTest::newRow("declarant's serial, another key from a trusted authority")
            << signedByXmlsec1(ok, otherAuthority.get(), forger.get(), enveloped) << -9;
    }
    // Runs one row of statuses_data and checks the status, the answer, and what was written or
    // kept.
    void statuses() {
        // Fetches the message.
        QFETCH(QString, message);
        // Fetches the expected status.
        QFETCH(int, status);
        // An empty message means xmlsec1 failed.
        QVERIFY(!message.isEmpty());
        // Expiries that no certificate has, so that any expiry written shows.
        if (status != 0)
            QCOMPARE(db->exec("WS", {"update wsdeclarantes set vencimiento='19000101'",
                                     "update wsclientes set vencimiento='19000102'"}),
                     QString());
        // Snapshot before the call.
        const QStringList before = tableDump();
        // Output of the call below.
        QString out;
        // Runs the service and checks the status.
        QCOMPARE(soap->GetXmlStatus(base64(message), out), status);
        // The output parameter never carries markup.
        QVERIFY(!out.contains('<'));
        // The answer for this status.
        const QString answer = soap->XmlError(status);
        // It must be well-formed.
        QVERIFY2(wellFormed(answer), qPrintable(answer));
        QVERIFY(answer.contains(
            QStringLiteral("<Codigo>I%1</Codigo>").arg(-status, 3, 10, QChar('0'))));
        // An accepted message:
        if (status == 0) {
            // Every accepted row in statuses_data is for declarant 1.
            QCOMPARE(soap->coddecla, 1);
            // Its serial is 1D01.
            QCOMPARE(soap->sn_decla, QStringLiteral("1D01"));
            // The lowercase code of the first row comes back as AMPARO.
            QCOMPARE(soap->Intercambio, QStringLiteral("AMPARO"));
            // Either the answer carries <SerialDec> or the message was signed with serial 1D01.
            QVERIFY(answer.contains("<SerialDec>") || soap->sn_mensaje == "1D01");
            // The expiry of the accepted certificate.
            const QString expiry = soap->cert->ValidTo().toString("yyyyMMdd");
            // The declarant's row holds its own certificate's expiry, also when the client signed.
            QCOMPARE(db->value("WS", "select vencimiento from wsdeclarantes where id=1"),
                     decla->ValidTo().toString("yyyyMMdd"));
            // The client's row gets the signing certificate's expiry only when the client signed.
            if (soap->sn_mensaje == "1C01")
                QCOMPARE(db->value("WS", "select vencimiento from wsclientes where id=1"), expiry);
        } else {
            // A refused message changes no row; a sender that was not proven is not kept.
            QCOMPARE(tableDump(), before);
            // An unproven sender leaves cert null.
            if (status == -9)
                QVERIFY(!soap->cert);
        }
    }

    // Only the authorities of CA_FILE vouch for a sender: without it nobody does, not even
    // the system's authorities (here made to hold the test one); a CA_FILE that cannot be read
    // trusts nobody.
    void trustComesFromCaFile_data() {
        // The value written to CA_FILE.
        QTest::addColumn<QString>("caFile");
        // The expected status.
        QTest::addColumn<int>("status");
        // The normal bundle.
        QTest::newRow("test authority") << root.filePath("autoridades.pem") << 0;
        // SSL_CERT_FILE points at the test bundle, so a -9 here shows that OpenSSL's default store
        // is not consulted.
        QTest::newRow("empty, the system's holding the test authority") << QString() << -9;
        // A file that does not exist.
        QTest::newRow("missing file") << root.filePath("no-existe.pem") << -9;
        // A PFX is not a PEM bundle.
        QTest::newRow("not a certificate file") << root.filePath("cert/decla.pfx") << -9;
    }
    // Writes the row's CA_FILE and checks the status of client 1's message.
    void trustComesFromCaFile() {
        // Fetches the CA_FILE value.
        QFETCH(QString, caFile);
        // Fetches the expected status.
        QFETCH(int, status);
        // Sets CA_FILE.
        Registro::writeProgramString("CA_FILE", caFile);
        // Saved so it can be restored, null when unset.
        const QByteArray systemFile = qgetenv("SSL_CERT_FILE");
        // OpenSSL reads its default certificate file from this variable.
        qputenv("SSL_CERT_FILE", QFile::encodeName(root.filePath("autoridades.pem")));
        // The guard restores both CA_FILE and the variable, unsetting it if it was unset before.
        const auto restore = qScopeGuard([&] {
            Registro::writeProgramString("CA_FILE", root.filePath("autoridades.pem"));
            if (systemFile.isNull())
                qunsetenv("SSL_CERT_FILE");
            else
                qputenv("SSL_CERT_FILE", systemFile);
        });
        // Output of the call below.
        QString out;
        // Client 1 signs declarant 1's document.
        QCOMPARE(soap->GetXmlStatus(
                     base64(signedBy(c1.get(), declaration("4", "211234560019", "AMPARO"))), out),
                 status);
    }

    // Checks that answers stay well-formed XML for every status, whatever the signer's name or the
    // raw message holds.
    void answerEscapesEverything() {
        // Output of the calls below.
        QString out;
        // Signed by the declarant, whose CN holds special characters.
        QCOMPARE(
            soap->GetXmlStatus(
                base64(signedBy(decla.get(), declaration("4", "211234560019", "AMPARO"))), out),
            0);
        // The answer for status 0.
        const QString answer = soap->XmlError(0);
        // It must be well-formed.
        QVERIFY(wellFormed(answer));
        // The XML-special characters become entities, the backslash stays as it is, and the
        // character outside the BMP becomes a decimal character reference.
        QVERIFY(answer.contains("<CN>Decla &lt;&amp;&gt; &quot;&apos;\\ &#128512;</CN>"));
        // Every status from -16 to 0 has a well-formed answer.
        for (int s = -16; s <= 0; ++s)
            QVERIFY2(wellFormed(soap->XmlError(s)), qPrintable(QString::number(s)));
        // Statuses outside that range give an empty answer.
        QVERIFY(soap->XmlError(-17).isEmpty());
        // A positive status also gives an empty answer.
        QVERIFY(soap->XmlError(1).isEmpty());
        // The raw message of a refusal is quoted, escaped.
        QCOMPARE(soap->GetXmlStatus(base64("<a>&<b>\x01"), out), -1);
        // The refusal answer is still well-formed.
        QVERIFY(wellFormed(soap->XmlError(-1)));
    }

    // SQL quotes, a backslash and an entity placed in the document number or in the exchange code.
    void hostileIdentifiers_data() {
        // The document number.
        QTest::addColumn<QString>("idDoc");
        // The exchange code.
        QTest::addColumn<QString>("codigo");
        // Attacks the document number.
        QTest::newRow("document number") << "21' or '1'='1 \\ &amp; x"
                                         << "AMPARO";
        // Attacks the exchange code.
        QTest::newRow("exchange") << "211234560019"
                                  << "AMPARO' or 1=1 -- \\ &amp;";
    }
    // Sends declarant-signed messages with those fields and checks that no row changes and the
    // field is read as parsed text.
    void hostileIdentifiers() {
        // Fetches the document number.
        QFETCH(QString, idDoc);
        // Fetches the exchange code.
        QFETCH(QString, codigo);
        // Snapshot before the call.
        const QStringList before = tableDump();
        // The number of messages before the call.
        const QString count = db->value("WS", "select count(*) from mensajes");
        // Output of the call below.
        QString out;
        // Signed by the declarant.
        const int status =
            soap->GetXmlStatus(base64(signedBy(decla.get(), declaration("4", idDoc, codigo))), out);
        // Matches no declarant: -10.
        QCOMPARE(status, -10);
        // The parser turned &amp; into &, so the field holds the parsed text.
        QVERIFY(soap->nro_doc.contains('&') || soap->Intercambio.contains('&'));
        // The answer is still well-formed.
        QVERIFY(wellFormed(soap->XmlError(status)));
        // Nothing changed.
        QCOMPARE(tableDump(), before);
        // No message row was added.
        QCOMPARE(db->value("WS", "select count(*) from mensajes"), count);
    }

    // Numbers two copies of a message and checks the mensajes row and the IN and OU files that the
    // salvo_archivo_* methods write.
    void messageNumbersAndFiles() {
        // Output of the call below.
        QString out;
        // Client 1 signs declarant 1's document.
        const QString message = signedBy(c1.get(), declaration("4", "211234560019", "AMPARO"));
        // Accepted, so the relay knows the sender.
        QCOMPARE(soap->GetXmlStatus(base64(message), out), 0);
        // A quote and a backslash that must be stored as they are.
        soap->userdna = "usuario'\\";
        // The password holds an ampersand.
        soap->passdna = "clave&";
        // Numbers the message and writes its IN file.
        soap->salvo_archivo_in(base64(message), "AMPARO");
        // The first number.
        const int first = soap->id_mensaje;
        // The same message again.
        soap->salvo_archivo_in(base64(message), "AMPARO");
        // The second number.
        const int second = soap->id_mensaje;
        // Numbers are positive.
        QVERIFY(first > 0);
        // Consecutive.
        QCOMPARE(second, first + 1);
        // userdna kept exactly as given.
        QCOMPARE(
            db->value("WS", QStringLiteral("select userdna from mensajes where id=%1").arg(second)),
            QStringLiteral("usuario'\\"));
        // The exchange is stored as its number, 15 for AMPARO.
        QCOMPARE(
            db->value("WS",
                      QStringLiteral("select intercambio from mensajes where id=%1").arg(second)),
            QStringLiteral("15"));
        // The hash is sha1ENC of the decoded message text.
        QCOMPARE(
            db->value("WS", QStringLiteral("select hash from mensajes where id=%1").arg(second)),
            TX509Signer::sha1ENC(message));
        // Files go under root/type/yyyyMMdd of the current date.
        const QString day = root.filePath("AMPARO/" + QDate::currentDate().toString("yyyyMMdd"));
        // IN followed by the number padded to 14 digits: number 7 gives IN00000000000007.xml.
        const QString inFile = day + QStringLiteral("/IN%1.xml").arg(second, 14, 10, QChar('0'));
        // The IN file exists.
        QVERIFY(QFileInfo::exists(inFile));
        // The message followed by CRLF.
        QCOMPARE(testenv::fileBytes(inFile), message.toLatin1() + "\r\n");
        // The answer goes to an OU file with the same number.
        soap->salvo_archivo_out("<Respuesta/>", "AMPARO");
        // The OU file holds the answer followed by CRLF.
        QCOMPARE(
            testenv::fileBytes(day + QStringLiteral("/OU%1.xml").arg(second, 14, 10, QChar('0'))),
            QByteArray("<Respuesta/>\r\n"));
        // Rewrites that same IN file, each line ending in CRLF.
        soap->salvo_archivo_in_DNA({"a", "b"}, "AMPARO");
        // The file now holds the two lines.
        QCOMPARE(testenv::fileBytes(inFile), QByteArray("a\r\nb\r\n"));
        // The file name is 20 characters long.
        QVERIFY(QFileInfo(inFile).fileName().size() == QString("IN00000000000001.xml").size());
        // A type that leaves root throws.
        QVERIFY_THROWS_EXCEPTION(EExchangeError, soap->salvo_archivo_out("x", "../fuera"));
        // So does "..".
        QVERIFY_THROWS_EXCEPTION(EExchangeError, soap->salvo_archivo_in(base64("x"), ".."));
        // Nothing was created next to root.
        QVERIFY(!QFileInfo::exists(QFileInfo(root.path()).path() + "/fuera"));
    }

    // A message-type folder or a day folder that is a link to somewhere else: no message file
    // is ever written there. salvo_archivo_in and salvo_archivo_out fall back from a linked day
    // folder to the type's own; salvo_archivo_in_DNA makes no folder and writes nothing.
    void messageFilesNeverLeaveTheRoot_data() {
        // Which of the three writing methods to call.
        QTest::addColumn<QString>("operation");
        // Whether the whole type folder is a link, or only the day folder.
        QTest::addColumn<bool>("linkedType");
        // Whether the call must throw.
        QTest::addColumn<bool>("throws");
        // A linked type folder makes every method throw.
        QTest::newRow("in, linked type folder") << "in" << true << true;
        // A linked day folder: salvo_archivo_in writes in the type folder.
        QTest::newRow("in, linked day folder") << "in" << false << false;
        // A linked type folder.
        QTest::newRow("out, linked type folder") << "out" << true << true;
        // A linked day folder: salvo_archivo_out falls back the same way.
        QTest::newRow("out, linked day folder") << "out" << false << false;
        // A linked type folder.
        QTest::newRow("in DNA, linked type folder") << "dna" << true << true;
        // salvo_archivo_in_DNA throws even for a linked day folder.
        QTest::newRow("in DNA, linked day folder") << "dna" << false << true;
    }
    // Runs one row of messageFilesNeverLeaveTheRoot_data and checks where the message file ends
    // up.
    void messageFilesNeverLeaveTheRoot() {
        // Fetches the operation.
        QFETCH(QString, operation);
        // Fetches whether the type folder is linked.
        QFETCH(bool, linkedType);
        // Fetches whether a throw is expected.
        QFETCH(bool, throws);
        // root persists across rows, so a counter gives each row its own type folder, ENLACE1 to
        // ENLACE6.
        static int row = 0;
        // This row's type name.
        const QString tipo = "ENLACE" + QString::number(++row);
        // Today's day folder name.
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        // A temporary folder outside root, the target of the links.
        QTemporaryDir outside;
        // The place a link points to holds a day folder, as a writer through it would want.
        QVERIFY(QDir(outside.path()).mkpath(day));
        // The type folder under root.
        const QString typeFolder = root.filePath(tipo);
        // Links the whole type folder,
        if (linkedType) {
            // to the outside folder.
            QVERIFY(QFile::link(outside.path(), typeFolder));
        } else {
            // or makes a real type folder
            QVERIFY(QDir().mkpath(typeFolder));
            // whose day folder is the link.
            QVERIFY(QFile::link(outside.filePath(day), typeFolder + "/" + day));
        }
        // Output of the call below.
        QString out;
        // An accepted message first, so the relay holds the state these methods use.
        QCOMPARE(soap->GetXmlStatus(
                     base64(signedBy(c1.get(), declaration("4", "211234560019", "AMPARO"))), out),
                 0);
        // A fixed number, so the expected file name is known.
        soap->id_mensaje = 7;
        // Set when the call throws.
        bool thrown = false;
        // Calls the row's method.
        try {
            // The three methods.
            if (operation == "in")
                soap->salvo_archivo_in(base64("<DAE/>"), tipo);
            else if (operation == "out")
                soap->salvo_archivo_out("<Respuesta/>", tipo);
            else
                soap->salvo_archivo_in_DNA({"<DAE/>"}, tipo);
        } catch (const EExchangeError& e) {
            // Record the throw.
            thrown = true;
            // The error says the path is not a folder.
            QVERIFY2(e.message().contains("no es una carpeta"), qPrintable(e.message()));
        }
        // Thrown exactly when the row expects it.
        QCOMPARE(thrown, throws);
        // Nothing was written outside root.
        QCOMPARE(QDir(outside.filePath(day)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        // The outside folder still holds only its day folder.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{day});
        // The link is still a link, not replaced by a folder.
        QVERIFY(QFileInfo(linkedType ? typeFolder : typeFolder + "/" + day).isSymLink());
        // When nothing was thrown:
        if (!throws) {
            // The fallback file sits directly in the type folder, named by MessageFileName.
            const QString file =
                typeFolder + "/" +
                TSoapDNA::MessageFileName(operation == "out" ? "OU" : "IN", soap->id_mensaje);
            // It is a regular file.
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        }
    }

    // Relay processes numbering messages at once, each on its own connection, all the same
    // message: every one gets a number, no two the same.
    void messageNumbersUnderConcurrentRelays() {
        // Runs only on MariaDB.
        if (!db->isMariaDb())
            QSKIP("Several relay processes share a database server");
        // 6 relays × 8 messages = 48 numbers, all of them expected to be distinct.
        constexpr int kRelays = 6;
        // Messages per relay.
        constexpr int kMessages = 8;
        // The count of messages before the run.
        const int before = db->value("WS", "select count(*) from mensajes").toInt();
        // Guards everything the threads share.
        std::mutex mutex;
        // Error texts from the threads.
        QStringList failures;
        // Every number handed out.
        QList<int> ids;
        // Each thread plays one relay process with its own TSoapDNA and connection.
        auto relay = [&] {
            // This thread's relay.
            std::unique_ptr<TSoapDNA> own;
            {
                // Construction is serialised under the mutex; only the numbering calls run at the
                // same time.
                std::lock_guard<std::mutex> l(mutex);
                // Built while holding the lock.
                own = std::make_unique<TSoapDNA>();
            }
            // This thread's numbers.
            QList<int> mine;
            // Any failure is recorded instead of thrown.
            try {
                // Each relay needs its own connection.
                if (!own->Consulta())
                    throw EExchangeError("sin conexión");
                // Eight numbers for the same hash.
                for (int i = 0; i < kMessages; ++i)
                    mine << own->GetIdMensaje("mismo mensaje", 15);
            } catch (const std::exception& e) {
                // Takes the lock.
                std::lock_guard<std::mutex> l(mutex);
                // Records the error text.
                failures << QString::fromUtf8(e.what());
            }
            // Teardown and merging the numbers also happen under the lock.
            std::lock_guard<std::mutex> l(mutex);
            // The relay is destroyed while holding the lock.
            own.reset();
            // Adds this thread's numbers.
            ids << mine;
        };
        // The threads.
        std::vector<std::thread> threads;
        // Starts 6 of them.
        for (int i = 0; i < kRelays; ++i)
            threads.emplace_back(relay);
        // Waits for all of them.
        for (std::thread& t : threads)
            t.join();
        // No thread failed.
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
        // 48 numbers.
        QCOMPARE(ids.size(), kRelays * kMessages);
        // All different.
        QCOMPARE(QSet<int>(ids.begin(), ids.end()).size(), kRelays * kMessages);
        // 48 new rows.
        QCOMPARE(db->value("WS", "select count(*) from mensajes").toInt(),
                 before + kRelays * kMessages);
        // Each row holds the hash text it was given.
        QCOMPARE(db->value("WS", "select count(*) from mensajes where hash='mismo mensaje'"),
                 QString::number(kRelays * kMessages));
    }

    // SignDae signs a client-signed message again with the declarant's PFX and leaves a
    // declarant-signed message untouched.
    void signDaeForTheDeclarant() {
        // Output of the calls below.
        QString out;
        // Declarant 1's document.
        const QByteArray doc = declaration("4", "211234560019", "AMPARO");
        // Signed by client 1.
        const QString byClient = signedBy(c1.get(), doc);
        // Accepted.
        QCOMPARE(soap->GetXmlStatus(base64(byClient), out), 0);
        // Re-signed for declarant 1.
        const QString resigned = soap->SignDae(base64(byClient));
        // The root signature now verifies against certD, declarant 1's certificate from decla.pfx.
        QCOMPARE(TX509Signer::VerifyRootSignature(resigned.toLatin1(), certD.get()), QString());
        // The client's signature was replaced, not added to: exactly one Signature element.
        QCOMPARE(resigned.count("<Signature xmlns"), 1);
        // Signed by the declarant itself.
        const QString byDecla = signedBy(decla.get(), doc);
        // Accepted.
        QCOMPARE(soap->GetXmlStatus(base64(byDecla), out), 0);
        // Returned unchanged.
        QCOMPARE(soap->SignDae(base64(byDecla)), byDecla);
    }

    // Calls the look-up helpers directly.
    void lookUps() {
        // Sentinel values that show whether the call wrote anything.
        QString file = "antes", pass = "antes";
        // Declarant 1's PFX name and password.
        soap->Get_Certificate_Data("211234560019", file, pass);
        // The PFX name.
        QCOMPARE(file, QStringLiteral("decla.pfx"));
        // The password.
        QCOMPARE(pass, QStringLiteral("clave"));
        // An unknown number, holding a quote, leaves the outputs as the previous call set them.
        soap->Get_Certificate_Data("no' existe", file, pass);
        // Still decla.pfx from the previous call.
        QCOMPARE(file, QStringLiteral("decla.pfx"));
        // Returns 0 for these arguments.
        QCOMPARE(soap->tipo_de_firmado(1, 2, 1), 0);
        // 1C02 is client row 2.
        QCOMPARE(soap->codigo_de_cliente_por_serial("1C02"), 2);
        // Nothing is checked; the call must simply not throw.
        soap->seteo_vencimiento_certificado(3, "1C01", QDateTime::currentDateTime());
    }

    // The exchange name and its number.
    void exchangeTypes_data() {
        // The exchange name.
        QTest::addColumn<QString>("tipo");
        // Its number.
        QTest::addColumn<int>("number");
        // Lowercase.
        QTest::newRow("viajes") << "viajes" << 1;
        // Uppercase.
        QTest::newRow("convalida") << "CONVALIDA" << 11;
        // Mixed case: the name is matched regardless of case.
        QTest::newRow("amparo") << "Amparo" << 15;
        // Not a prefix match: gives 0.
        QTest::newRow("unknown") << "CONVALIDADA" << 0;
    }
    // Checks the number doy_tipo_intercambio gives for each name.
    void exchangeTypes() {
        // Fetches the name.
        QFETCH(QString, tipo);
        // Fetches the expected number.
        QFETCH(int, number);
        // Compares the result.
        QCOMPARE(TSoapDNA::doy_tipo_intercambio(tipo), number);
    }

    // SOAP answers and what ExtractResponse returns for each.
    void extractResponse_data() {
        // The SOAP text.
        QTest::addColumn<QString>("source");
        // The expected result.
        QTest::addColumn<QString>("expected");
        // Shared opening.
        const QString env =
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">";
        // The text of the element inside the Body's child, with entities decoded: &amp; becomes &
        // and &#225; becomes á.
        QTest::newRow("answer") << env + "\r\n<SOAP-ENV:Body><R><Out>texto &amp; "
                                         "m&#225;s</Out></R></SOAP-ENV:Body></SOAP-ENV:Envelope>"
                                << QString::fromUtf8("texto & más");
        // No Body: empty.
        QTest::newRow("no body") << env + "<SOAP-ENV:Header/></SOAP-ENV:Envelope>"
                                 << "";
        // A Body with an empty child: empty.
        QTest::newRow("short body")
            << env + "<SOAP-ENV:Body><R/></SOAP-ENV:Body></SOAP-ENV:Envelope>"
            << "";
        // Not XML: "error".
        QTest::newRow("not XML") << "<a>"
                                 << "error";
        // An entity declaration: "error".
        QTest::newRow("entity") << "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"
                                << "error";
    }
    // Checks ExtractResponse against each row.
    void extractResponse() {
        // Fetches the SOAP text.
        QFETCH(QString, source);
        // Fetches the expected result.
        QFETCH(QString, expected);
        // Compares.
        QCOMPARE(soap->ExtractResponse(source), expected);
    }

    // Checks how ConfigRequest rewrites a request stream.
    void configRequest() {
        // A request with a CRLF and 200 trailing blanks.
        QByteArray stream = "<Execute xmlns=\"urn:x\"><In_>abc</In_></Execute>\r\n";
        // The trailing blanks.
        stream += QByteArray(200, ' ');
        // Rewritten for Amparo.
        TSoapDNA::ConfigRequest("Amparo", stream);
        // Execute becomes m:Amparo.Execute in prefix m and In_ becomes m:In, with 8 and 12 blanks
        // of indent. The inner CRLF is gone, the 200 blanks stay, and a CRLF is added at the end.
        QCOMPARE(stream, QByteArray("        <m:Amparo.Execute xmlns:m=\"urn:x\">            "
                                    "<m:In>abc</m:In></m:Amparo.Execute>" +
                                    QByteArray(200, ' ') + "\r\n"));
        // A stream without those elements:
        QByteArray shorter = "<a/>";
        // Rewritten for X.
        TSoapDNA::ConfigRequest("X", shorter);
        // only gains the CRLF.
        QCOMPARE(shorter, QByteArray("<a/>\r\n"));
    }

    // Checks the test-file reader and how credentials are taken from a request and sent on.
    void testFileAndCredentials() {
        // A small test file.
        const QString file = root.filePath("prueba.xml");
        // Written without a final CRLF.
        writeBytes(file, "uno\r\ndos");
        // The contents with a CRLF added, base64-encoded.
        QCOMPARE(soap->GetTestFile(file),
                 QString::fromLatin1(QByteArray("uno\r\ndos\r\n").toBase64()));

        // A local HTTP server that records the requests it gets.
        LoopbackHttpServer server;
        // Its first answer.
        server.answer(200, "<SOAP-ENV:Envelope/>");
        // The client whose credentials are set.
        TSoapCliente cliente;
        // The query part is not part of the request target checked below.
        cliente.WSDLLocation = server.url("/wsdl/IRelay") + "?x=1";
        // Basic credentials with blanks around the user and the password.
        TWebRequest request{"Basic " + QByteArray(" usuario : clave ").toBase64()};
        // Reads them from the request.
        soap->setSoapuserPass(cliente, &request);
        // Trimmed user.
        QCOMPARE(soap->userdna, QStringLiteral("usuario"));
        // Trimmed password.
        QCOMPARE(soap->passdna, QStringLiteral("clave"));
        // Copied to the client.
        QCOMPARE(cliente.UserName, QStringLiteral("usuario"));
        // Accepted.
        QVERIFY(soap->userok);
        // The request reached the WSDL path.
        QCOMPARE(server.last().target, QByteArray("/wsdl/IRelay"));
        // The Authorization header sent on is rebuilt from the trimmed pair.
        QCOMPARE(server.last().header("authorization"),
                 "Basic " + QByteArray("usuario:clave").toBase64());
        // The answer becomes HTML.
        server.answer(200, "<html/>");
        // Not Basic credentials.
        TWebRequest other{"Bearer xyz"};
        // Read again.
        soap->setSoapuserPass(cliente, &other);
        // userok is false after this call.
        QVERIFY(!soap->userok);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestServiciosRelay)
#include "tst_ServiciosRelay.moc"
