// Signing DAE-like documents of about 10 KB, 100 KB and 1 MB: in-process, and with the
// xmlsec1 command on the same document and key. Prints both times and their ratio.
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

QByteArray daeOfSize(qsizetype target) {
    QByteArray d = "<DAE xmlns=\"http://www.aduanas.gub.uy/DAE\">\r\n<Cabezal>\r\n"
                   "<Texto>Caf&#233; del Pa&#237;s ? S.A.</Texto>\r\n<Vacio/>\r\n</Cabezal>\r\n";
    for (int i = 1; d.size() < target; ++i)
        d += "<Item><Nro>" + QByteArray::number(i) +
             "</Nro><Desc>Mercader&#237;a varia ? linea&#13;&#10;dos</Desc><Bultos>12</Bultos>"
             "<Peso>1234.50</Peso><Obs/></Item>\r\n";
    return d + "</DAE>";
}

const QByteArray kTemplate =
    "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
    "<Reference URI=\"\"><Transforms><Transform "
    "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><DigestValue/>"
    "</Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/>"
    "</X509Data></KeyInfo></Signature>";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    testcerts::Key key = testcerts::makeKey();
    testcerts::Cert cert =
        testcerts::makeCert(key.get(), {{"C", "UY"}, {"CN", "BENCH FIRMA"}}, "00FF01");
    const QString store = TX509Certificate::StoreFolder();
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

    std::printf("%-10s %8s %14s %14s %8s\n", "document", "bytes", "in-process ms", "xmlsec1 ms",
                "ratio");
    for (const auto& [label, size, rounds] :
         {std::tuple{"10 KB", 10 * 1024, 30}, std::tuple{"100 KB", 100 * 1024, 15},
          std::tuple{"1 MB", 1024 * 1024, 5}}) {
        const QByteArray doc = daeOfSize(size);
        QByteArray tmpl = doc;
        tmpl.insert(tmpl.lastIndexOf("\r\n</DAE>"), kTemplate);
        const QString tmplFile = dir.filePath("tmpl.xml");
        testcerts::writeBytes(tmplFile, tmpl);

        std::vector<double> inProcess, command;
        signer.SignXml(doc); // warm-up
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            const QString out = signer.SignXml(doc);
            inProcess.push_back(t.nsecsElapsed() / 1e6);
            if (out.isEmpty())
                return 1;
        }
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start("xmlsec1", {"--sign", "--privkey-pem", keyFile + "," + certFile, "--output",
                                dir.filePath("out.xml"), tmplFile});
            p.waitForFinished(-1);
            command.push_back(t.nsecsElapsed() / 1e6);
            if (p.exitCode() != 0) {
                std::fprintf(stderr, "xmlsec1 failed: %s\n", p.readAllStandardError().constData());
                return 1;
            }
        }
        const double a = median(inProcess), b = median(command);
        std::printf("%-10s %8lld %14.2f %14.2f %8.2f\n", label, static_cast<long long>(doc.size()),
                    a, b, a / b);
    }
    return 0;
}
