// A registered issuer read as an X.509 name keeps every character of its values, a byte order
// mark that starts one included; our own one-line form of a name writes it too.
#include "NombreX509.h"

#include <QTest>

namespace {

const QChar kMarca(0xFEFF);

// A name of one CN, its value as given.
X509NamePtr nombreConCN(const QString& valor) {
    X509NamePtr n(X509_NAME_new());
    const QByteArray v = valor.toUtf8();
    X509_NAME_add_entry_by_txt(n.get(), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(v.constData()), int(v.size()),
                               -1, 0);
    return n;
}

} // namespace

class TestNombreX509 : public QObject {
    Q_OBJECT

private slots:
    void byteOrderMarkStartingAValue_data() {
        QTest::addColumn<QString>("registrado");
        const QString valor = kMarca + QStringLiteral("Autoridad Ocho");
        QTest::newRow("RFC 2253 line") << "CN=" + valor;
        QTest::newRow("openssl's default line") << "issuer=CN = " + valor;
        QTest::newRow("our own one-line form") << "/CN=" + valor;
        QTest::newRow("the mark escaped as RFC 2253 writes it")
            << QStringLiteral("CN=\\EF\\BB\\BFAutoridad Ocho");
    }
    // The registered name is the authority's with the mark, never the one without it.
    void byteOrderMarkStartingAValue() {
        QFETCH(QString, registrado);
        QString porque;
        const X509NamePtr leido = RegisteredIssuer(registrado, &porque);
        QVERIFY2(leido, qPrintable(porque));
        const X509NamePtr con = nombreConCN(kMarca + QStringLiteral("Autoridad Ocho"));
        const X509NamePtr sin = nombreConCN(QStringLiteral("Autoridad Ocho"));
        QCOMPARE(X509_NAME_cmp(leido.get(), con.get()), 0);
        QVERIFY(X509_NAME_cmp(leido.get(), sin.get()) != 0);
        QCOMPARE(NombreEnUnaLinea(leido.get()), QStringLiteral("/CN=") + kMarca + "Autoridad Ocho");
    }

    // Bytes that are no UTF-8 stay refused.
    void valueThatIsNoUtf8() {
        QString porque;
        QVERIFY(!RegisteredIssuer(QStringLiteral("CN=\\FF\\FEAutoridad"), &porque));
        QVERIFY2(porque.contains(QStringLiteral("no es texto UTF-8")), qPrintable(porque));
    }
};

QTEST_GUILESS_MAIN(TestNombreX509)
#include "tst_NombreX509.moc"
