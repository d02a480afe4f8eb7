// Signing DAE-like documents of about 10 KB, 100 KB and 1 MB: in-process, and with xmlsec1
// on the same document and key, per signature of a run that repeats it.
#include "BenchTable.h"
#include "FirmadorXml.h"
#include "TestCerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Appends whole Item elements until the size reaches the target, so the result overshoots by up to
// one item plus the closing tag; the text carries CRLF line ends, character references (among them
// &#13;&#10;) and empty elements.
QByteArray daeOfSize(qsizetype target) {
    QByteArray d = "<DAE xmlns=\"http://www.aduanas.gub.uy/DAE\">\r\n<Cabezal>\r\n"
                   "<Texto>Caf&#233; del Pa&#237;s ? S.A.</Texto>\r\n<Vacio/>\r\n</Cabezal>\r\n";
    // The size is checked before each append: for a target of 10240 the loop stops at the first
    // length of 10240 or more.
    for (int i = 1; d.size() < target; ++i)
        d += "<Item><Nro>" + QByteArray::number(i) +
             "</Nro><Desc>Mercader&#237;a varia ? linea&#13;&#10;dos</Desc><Bultos>12</Bultos>"
             "<Peso>1234.50</Peso><Obs/></Item>\r\n";
    return d + "</DAE>";
}

// xmlsec1's template: an enveloped RSA-SHA1 signature over the whole document (URI=""), with
// inclusive C14N and with empty DigestValue, SignatureValue and X509Certificate elements for
// xmlsec1 to fill.
const QByteArray kTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"\"><Transforms><Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/>"
    "</Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/>"
    "</X509Data></KeyInfo></Signature>";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Holds the PEM key and certificate, the template and xmlsec1's output, all removed when it
    // goes out of scope.
    QTemporaryDir dir;
    testcerts::Key key = testcerts::makeKey();
    testcerts::Cert cert =
        testcerts::makeCert(key.get(), {{"C", "UY"}, {"CN", "BENCH FIRMA"}}, "00FF01");
    const QString store = TX509Certificate::StoreFolder();
    // The same key and certificate are written twice: as a PKCS#12 file in the store folder, under
    // the common name LoadByCommonName asks for below, and as PEM files for xmlsec1.
    testcerts::writeP12(store + "/bench.p12", cert.get(), key.get(), "bench");
    const QString keyFile = dir.filePath("key.pem");
    const QString certFile = dir.filePath("cert.pem");
    testcerts::writeBytes(keyFile, testcerts::keyPem(key.get()));
    testcerts::writePem(certFile, cert.get());

    TX509Certificate c;
    if (!c.LoadByCommonName("BENCH FIRMA")) {
        std::fprintf(stderr, "certificate not loaded\n");
        return 1;
    }
    TX509Signer signer;
    signer.AssignX509Certificate(&c, true, false);

    bench::header();
    for (const auto& [label, size, repeats] :
         {std::tuple{"10 KB", 10 * 1024, 200}, std::tuple{"100 KB", 100 * 1024, 40},
          std::tuple{"1 MB", 1024 * 1024, 8}}) {
        const QByteArray doc = daeOfSize(size);
        QByteArray tmpl = doc;
        // The Signature goes before the last CRLF, as the DAE's last child; the in-process side
        // signs doc, which has no template.
        tmpl.insert(tmpl.lastIndexOf("\r\n</DAE>"), kTemplate);
        const QString tmplFile = dir.filePath("tmpl.xml");
        testcerts::writeBytes(tmplFile, tmpl);

        bool failed = false;
        const auto ours = [&] {
            return bench::timedMs([&] {
                       for (int i = 0; i < repeats; ++i)
                           failed = failed || signer.SignXml(doc).isEmpty();
                   }) /
                   repeats;
        };
        // One xmlsec1 process signing the document K times, less one signing it once: the
        // start, the key loading and the first signature drop out.
        const auto command = [&](int k) {
            QProcess p;
            const double t = bench::timedMs([&] {
                // --repeat makes one process sign k times, overwriting out.xml each time.
                p.start("xmlsec1",
                        {"--sign", "--repeat", QString::number(k), "--privkey-pem",
                         keyFile + "," + certFile, "--output", dir.filePath("out.xml"), tmplFile});
                p.waitForFinished(-1);
            });
            if (p.exitCode() != 0) {
                std::fprintf(stderr, "xmlsec1 failed: %s\n", p.readAllStandardError().constData());
                failed = true;
            }
            return t;
        };
        // With repeats 40: command(41) less command(1) leaves 40 signatures, divided by 40.
        const auto anchor = [&] { return (command(repeats + 1) - command(1)) / repeats; };
        const bench::Figures f = bench::alternate(5, ours, anchor);
        if (failed)
            return 1;
        // The engine column is "-" because no database takes part.
        bench::row(QStringLiteral("sign %1 (%2 bytes)").arg(label).arg(doc.size()), "-",
                   bench::ms(f.ours), bench::ms(f.anchor) + " xmlsec1", f.ratio, "<= 1.0x",
                   f.ratio <= 1.0);
    }
    return 0;
}
