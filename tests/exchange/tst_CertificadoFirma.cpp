// The signing certificate over the user's certificate folder: loading by name, RUT, file and
// text, the data it describes, the pick list.
#include "CertificadoFirma.h"
#include "Plazo.h"
#include "TestCerts.h"
#include "TestEnv.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace testcerts;

namespace {

const QString kRuc = QStringLiteral("212345670018");

} // namespace

// Each slot runs against the user's certificate folder, which init empties before every row. The
// keys and the issuing chain are made once in initTestCase and shared by all rows.
class TestCertificadoFirma : public QObject {
    Q_OBJECT

    Key key;
    // The second key signs both the root and the issuing authority, so it is the authority's key
    // for issued. In privateKey it is also the key that does not match the certificate.
    Key otherKey;
    // An authority whose name needs escaping in every form (made by the openssl tool under a
    // root of its own), and a certificate it issued.
    Cert issuingCa, issued;
    // A certificate whose issuer has a multi-valued RDN and attributes of several string types.
    Cert multiIssued;

private slots:
    // Runs once before any slot. A null key stops the whole case here, before any row tries to
    // build on it.
    void initTestCase() {
        key = makeKey();
        otherKey = makeKey();
        QVERIFY(key && otherKey);
        // The root is self-signed over otherKey and has an accented name. It exists only so that
        // issuingCa has an issuer other than itself.
        const Cert root = makeCa(otherKey.get(), QString::fromUtf8("Raíz"));
        // The text given to the openssl tool holds two backslashes where the "our own one-line
        // form" row below holds one. The name also carries a comma inside O and quotes inside CN,
        // so every printed form has to escape something.
        issuingCa = opensslIssued(
            otherKey.get(),
            QString::fromUtf8("/C=UY/O=Depósito, Prueba S.A./CN=Autoridad \\\\ \"uno\""), "01",
            root.get(), otherKey.get(), "basicConstraints=critical,CA:TRUE");
        QVERIFY(issuingCa);
        // The leaf "Cliente", serial 1C01, is signed with otherKey, the key of issuingCa. Its
        // issuer name is therefore the awkward one built above.
        issued =
            opensslIssued(key.get(), "/C=UY/CN=Cliente", "1C01", issuingCa.get(), otherKey.get());
        QVERIFY(issued);
    }
    // Files left by an earlier row would otherwise take part in the search by name, RUT or pick
    // list.
    void init() { clearStore(); }

    // An operator registers a sender's issuer as the openssl tool prints it; the line names the
    // issuer whatever name options printed it, and letter case and blanks do not count. Another
    // authority's line, the certificate's own subject or a part of the name names no issuer.
    void issuerAsRegistered_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<bool>("matches");
        QVERIFY(issued);
        // This is the default output of the openssl tool; the next line checks that it begins with
        // "issuer=".
        const QString line = opensslIssuerLine(issued.get());
        QVERIFY2(line.startsWith("issuer="), qPrintable(line));
        QTest::newRow("openssl's line") << line << true;
        // The seven characters of "issuer=" are dropped, so the bare name must match too.
        QTest::newRow("without issuer=") << line.mid(7) << true;
        // Upper case, doubled blanks and a trailing blank all change the text but not the name.
        QTest::newRow("upper case, blanks doubled")
            << line.toUpper().replace(" ", "  ") + " " << true;
        // Each -nameopt form orders and escapes the same RDNs differently. With "-esc_msb" the
        // accented bytes are printed raw instead of escaped.
        for (const char* o : {"oneline", "utf8", "RFC2253", "oneline,-esc_msb"})
            QTest::newRow(qPrintable(QString("-nameopt ") + o))
                << opensslIssuerLine(issued.get(), {o}) << true;
        // This is the slash form that OneLineName gives, with the single backslash the name really
        // holds.
        QTest::newRow("our own one-line form")
            << QString::fromUtf8("/C=UY/O=Depósito, Prueba S.A./CN=Autoridad \\ \"uno\"") << true;
        // Read in one pass: a value with a run of 100,000 blanks inside costs no more than its
        // length, in every form (X.509 holds the run one blank).
        const QString run(100000, ' ');
        // An empty option means the tool's default output, which the row title calls "default".
        for (const char* o : {"", "utf8", "RFC2253"})
            QTest::addRow("100,000 blanks inside a value, -nameopt %s", *o ? o : "default")
                << opensslIssuerLine(issued.get(), *o ? QStringList{o} : QStringList())
                       .replace("Prueba", run + "Prueba")
                << true;
        // The same 100,000-blank run is put into OneLineName's slash form, checking the one-pass
        // reading there too.
        QTest::newRow("100,000 blanks inside a value, our own one-line form")
            << TX509Certificate::OneLineName(X509_get_issuer_name(issued.get()))
                   .replace("Prueba", run + "Prueba")
            << true;
        // The line of issuingCa names its own issuer, the root, which is another authority.
        QTest::newRow("another authority") << opensslIssuerLine(issuingCa.get()) << false;
        // The leaf's subject "Cliente" written as an issuer line must not match its real issuer.
        QTest::newRow("the certificate's own subject")
            << "issuer=" + TX509Certificate::OneLineName(X509_get_subject_name(issued.get()))
            << false;
        // Only the country RDN is given. A prefix of the name is not the name.
        QTest::newRow("part of the name") << "issuer=C = UY" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("issuer= alone") << "issuer=" << false;
    }
    void issuerAsRegistered() {
        QFETCH(QString, registered);
        QFETCH(bool, matches);
        // Every row, the empty one included, carries a non-null string. A null here means the row
        // was not filled in.
        QVERIFY(!registered.isNull());
        // IssuerIs compares the issuer name of issued with the registered text, whichever printed
        // form that text has.
        QCOMPARE(IssuerIs(issued.get(), registered), matches);
    }

    // The name registered is read whole: a multi-valued RDN, an attribute OpenSSL knows only by
    // its number (RFC 2253 writes its value in hexadecimal), an e-mail address (an IA5String),
    // types and values copied in capitals. An RDN split in two is another name.
    void registeredIssuerIsReadWhole_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<bool>("matches");
        // Static, so the key and authority are made once even if the data function runs again.
        static const Key caKey = makeKey();
        // The true on OU joins it to O as one multi-valued RDN, as the "/O=Acme+OU=Firma/" check
        // further down shows. The CN holds a comma, quotes and a plus, which every form must
        // escape.
        static const Cert ca =
            makeCaNamed(caKey.get(), {{"C", "UY", V_ASN1_PRINTABLESTRING},
                                      {"O", "Acme"},
                                      {"OU", "Firma", MBSTRING_UTF8, true},
                                      {"1.3.6.1.4.1.99999.1", QString::fromUtf8("Valor único")},
                                      {"emailAddress", "ca@acme.example", V_ASN1_IA5STRING},
                                      {"CN", "Autoridad, \"Siete\" + Ocho"}});
        // Stored in the member because the data function runs before registeredIssuerIsReadWhole,
        // which reads it.
        multiIssued =
            makeCertWithKeyId(key.get(), subjectNamed("Cliente"), "1C07", ca.get(), caKey.get());
        QVERIFY(multiIssued);
        const QString line = opensslIssuerLine(multiIssued.get());
        // These checks make sure each printed form really shows what the rows rely on: " + " for
        // the joined RDN here, and hex for the dotted attribute below.
        QVERIFY2(line.contains(" + "), qPrintable(line));
        const QString rfc2253 = opensslIssuerLine(multiIssued.get(), {"RFC2253"});
        QVERIFY2(rfc2253.contains("1.3.6.1.4.1.99999.1=#"), qPrintable(rfc2253));
        QTest::newRow("openssl's line") << line << true;
        for (const char* o : {"oneline", "utf8", "RFC2253", "oneline,-esc_msb"})
            QTest::newRow(qPrintable(QString("-nameopt ") + o))
                << opensslIssuerLine(multiIssued.get(), {o}) << true;
        // Capitals change attribute types and values alike, and the line still names the issuer.
        QTest::newRow("openssl's line in capitals") << line.toUpper() << true;
        const QString propia =
            TX509Certificate::OneLineName(X509_get_issuer_name(multiIssued.get()));
        QVERIFY2(propia.contains("/O=Acme+OU=Firma/"), qPrintable(propia));
        QTest::newRow("our own one-line form") << propia << true;
        // Turning "+OU=" into "/OU=" makes O and OU two RDNs, so the text names a different
        // issuer.
        QTest::newRow("our own one-line form, the multi-valued RDN split in two")
            << QString(propia).replace("+OU=", "/OU=") << false;
        QTest::newRow("the multi-valued RDN split in two")
            << QString(line).replace(" + ", ", ") << false;
    }
    void registeredIssuerIsReadWhole() {
        QFETCH(QString, registered);
        QFETCH(bool, matches);
        QString why;
        // Every row here is a readable name, so even a mismatch must leave the reason empty. Only
        // text that is no name fills it.
        QCOMPARE(IssuerIs(multiIssued.get(), registered, &why), matches);
        QCOMPARE(why, QString());
    }

    // A registration that is not one name names no issuer, and says why in Spanish.
    void registeredIssuerThatIsNoName_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("why");
        const QString line = opensslIssuerLine(issued.get());
        // Each expected reason is a fragment the Spanish message must contain, not the whole
        // message.
        QTest::newRow("empty") << "" << QString::fromUtf8("está vacío");
        // "issuer=" followed only by blanks counts as empty.
        QTest::newRow("issuer= alone") << "issuer=  " << QString::fromUtf8("está vacío");
        QTest::newRow("two lines") << line + "\n" + line << QString::fromUtf8("más de una línea");
        QTest::newRow("no attribute") << "Autoridad de prueba"
                                      << "no es de la forma TIPO=valor";
        QTest::newRow("an unknown attribute type")
            << "issuer=XX = Autoridad" << QString::fromUtf8("«XX» no es un tipo");
        QTest::newRow("an unclosed quote") << "issuer=C = UY, CN = \"Autoridad"
                                           << "no se cierran";
        QTest::newRow("a separator at the end") << "C = UY, "
                                                << "termina en un separador";
        QTest::newRow("escaped bytes that are not UTF-8") << "C = UY, CN = Autoridad \\FF"
                                                          << "no es texto UTF-8";
        QTest::newRow("a hexadecimal value that is no string") << "C = UY, CN = #0500"
                                                               << "hexadecimal";
        // "2.5.4." is 6 characters, so with 100,000 threes the type is 100006 characters long, and
        // the message quotes that length.
        QTest::newRow("an attribute type of 100,000 characters")
            << "issuer=2.5.4." + QString(100000, '3') + " = Autoridad"
            << "no es un tipo de atributo: tiene 100006 caracteres";
        // The trailing backslash has nothing after it to escape.
        QTest::newRow("separators, a backslash that escapes nothing") << "C=UY,CN=Autoridad\\"
                                                                      << "no escapa nada";
        // A NUL in the middle of a value is refused, even though readable text follows it.
        QTest::newRow("a NUL") << "C = UY, CN = Autoridad" + QString(QChar(0)) + ", O = Otra"
                               << QString::fromUtf8("carácter nulo");
    }
    void registeredIssuerThatIsNoName() {
        QFETCH(QString, registered);
        QFETCH(QString, why);
        QString porque;
        // RegisteredIssuer parses the text alone and fills porque with the reason.
        QVERIFY(!RegisteredIssuer(registered, &porque));
        QVERIFY2(porque.contains(why), qPrintable(porque));
        QString again;
        // IssuerIs must fail with exactly the same reason, so both go through the same reading of
        // the text.
        QVERIFY(!IssuerIs(issued.get(), registered, &again));
        QCOMPARE(again, porque);
    }

    // The folder sits under XDG_DATA_HOME and ends in the application's certificate path.
    void storeFolderIsPrivate() {
        const QString dir = TX509Certificate::StoreFolder();
        QVERIFY(dir.endsWith(QLatin1String("/Veltrano/certificados")));
        QVERIFY(dir.startsWith(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))));
        // The mask 0x0077 keeps only the group and other bits of QFile::Permissions. Comparing the
        // result to empty means only the owner has access.
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
        // Opened up by hand, the folder is owner-only again on its next use.
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther |
                                               QFile::ExeOther | QFile::ReadGroup));
        TX509Certificate c;
        // A lookup that finds nothing still opens the folder, and that is when its mode is put
        // back.
        QVERIFY(!c.LoadByCommonName("NADIE"));
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
    }

    // A key file that group or others may read is not used, and the reason says how to mend it;
    // a certificate without its key may be readable by all.
    void keyFileReadableByOthers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("used");
        // Each mode is an octal Unix mode: 0640 lets the group read and 0604 lets others read.
        // Either is enough to refuse a file that holds a key.
        QTest::newRow("PKCS#12, owner only") << "a.p12" << true << 0600 << true;
        QTest::newRow("PKCS#12, readable by all") << "a.p12" << true << 0644 << false;
        QTest::newRow("PFX, readable by the group") << "a.pfx" << true << 0640 << false;
        QTest::newRow("PEM with key, readable by all") << "a.pem" << true << 0604 << false;
        QTest::newRow("PEM certificate only, readable by all") << "a.pem" << false << 0644 << true;
    }
    void keyFileReadableByOthers() {
        QFETCH(QString, file);
        QFETCH(bool, withKey);
        QFETCH(int, mode);
        QFETCH(bool, used);
        // Every row uses the same subject CLAVE and serial 0C. The file kind and its mode are what
        // vary.
        Cert x = makeCert(key.get(), subjectNamed("CLAVE"), "0C");
        const QString path = storeFile(file);
        // PEM rows write the key only when withKey is set. PKCS#12 rows always hold the key.
        if (file.endsWith(".pem"))
            QVERIFY(writePem(path, x.get(), withKey ? key.get() : nullptr));
        else
            QVERIFY(writeP12(path, x.get(), key.get(), "clave"));
        // chmod runs after writing, so the file ends up with exactly the row's mode whatever mode
        // the writer left.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
        TX509Certificate c;
        QCOMPARE(c.LoadByCommonName("CLAVE"), used);
        if (used) {
            QVERIFY(c.LoadError().isEmpty());
            // A loaded certificate has a key only if the file held one. That is only the PEM row
            // without a key, which loads at 0644.
            QCOMPARE(c.HasPrivateKey(), withKey);
        } else {
            // A refused file is named by its full path. The message carries the chmod 600 command
            // with that path in single quotes.
            QVERIFY2(c.LoadError().contains(path), qPrintable(c.LoadError()));
            QVERIFY(c.LoadError().contains("chmod 600 '" + path + "'"));
            // Nothing is loaded from a refused file, so no serial is set.
            QVERIFY(c.SerialNumber().isEmpty());
        }
    }

    void loadByCommonName_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("serial");
        // a-empresa.p12 (serial 0A) and b-empresa.pem (serial 0B) share a common name. The file
        // named later, b-, gives 0B.
        QTest::newRow("two with one name: the later file wins") << "EMPRESA SA" << true << "0B";
        QTest::newRow("expired is not loaded") << "VENCIDO" << false << "";
        QTest::newRow("not yet valid is loaded") << "FUTURO" << true << "0D";
        QTest::newRow("letter case counts") << "empresa sa" << false << "";
        QTest::newRow("unknown name") << "NADIE" << false << "";
    }
    void loadByCommonName() {
        QFETCH(QString, asked);
        QFETCH(bool, found);
        QFETCH(QString, serial);
        Cert a = makeCert(key.get(), subjectNamed("EMPRESA SA"), "0A");
        Cert b = makeCert(key.get(), subjectNamed("EMPRESA SA"), "0B");
        // The two numbers are seconds from now for the start and end of validity. −20 days to −1
        // day gives an expired certificate.
        Cert expired = makeCert(key.get(), subjectNamed("VENCIDO"), "0C", -20 * 86400, -86400);
        // This one is valid from 5 days ahead to 30 days ahead. It still loads, unlike the expired
        // one.
        Cert future = makeCert(key.get(), subjectNamed("FUTURO"), "0D", 5 * 86400, 30 * 86400);
        QVERIFY(writeP12(storeFile("a-empresa.p12"), a.get(), key.get(), "Empresa uno"));
        QVERIFY(writePem(storeFile("b-empresa.pem"), b.get(), key.get()));
        QVERIFY(writePem(storeFile("c-vencido.pem"), expired.get(), key.get()));
        // The .pfx is written with an empty password, which the folder search can read.
        QVERIFY(writeP12(storeFile("d-futuro.pfx"), future.get(), key.get(), QString()));

        TX509Certificate c;
        // FUTURO is loaded first, so a failed load can be seen to keep it. That is why the serial
        // expected on failure is 0D.
        QVERIFY(c.LoadByCommonName("FUTURO")); // something loaded before: a failure keeps it
        QCOMPARE(c.LoadByCommonName(asked), found);
        QCOMPARE(c.SerialNumber(), found ? serial : QStringLiteral("0D"));
    }

    // A file of the folder that holds no usable certificate is named, with why, when the
    // certificate asked for is not found; a usable one of another name does not hide it.
    void unusableFiles_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        // %2 is filled from also: the missing target of a broken link, or the end date of an
        // expired certificate.
        QTest::addColumn<QString>("why"); // %1: the file's path
        QTest::newRow("a folder") << "firma.p12"
                                  << "folder"
                                  << "%1 es una carpeta, no un archivo de certificado; no se usa.";
        QTest::newRow("a link to a file that is gone")
            << "firma.pem"
            << "broken link"
            << "%1 es un enlace a %2, que no existe; no se usa.";
        QTest::newRow("a pipe") << "firma.crt"
                                << "pipe"
                                << "%1 no es un archivo común; no se usa.";
        // /dev/zero exists but is a device. Through the link it is not a regular file, and it is
        // never read to its end.
        QTest::newRow("a link to the zero device") << "firma.p12"
                                                   << "zero"
                                                   << "%1 no es un archivo común; no se usa.";
        // The limit in the message, 16 MiB, is kMaxCertFile. The file is made one byte over it.
        QTest::newRow("larger than any certificate")
            << "firma.pem"
            << "huge"
            << "El archivo %1 no se usa: es demasiado grande para ser un certificado (más de 16 "
               "MiB).";
        QTest::newRow("a damaged PKCS#12")
            << "firma.p12"
            << "damaged"
            << "El archivo %1 no se usa: no es un certificado PKCS#12 que se pueda leer: está "
               "dañado o tiene contraseña.";
        QTest::newRow("a PKCS#12 with a password")
            << "firma.pfx"
            << "password"
            << "El archivo %1 no se usa: no es un certificado PKCS#12 que se pueda leer: está "
               "dañado o tiene contraseña.";
        QTest::newRow("a damaged PEM")
            << "firma.pem"
            << "damaged"
            << "El archivo %1 no se usa: no es un certificado que se pueda leer: está dañado o "
               "no es un certificado.";
        QTest::newRow("an empty file") << "firma.crt"
                                       << "empty"
                                       << "El archivo %1 no se usa: está vacío.";
        QTest::newRow("expired")
            << "firma.p12"
            << "expired"
            << "El archivo %1 tiene el certificado de FIRMA, que venció el %2; no se usa.";
        QTest::newRow("not readable by this user")
            << "firma.p12"
            << "no permission"
            << "El archivo %1 no se usa: este usuario no tiene permiso para leerlo.";
    }
    void unusableFiles() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, why);
        const QString path = storeFile(file);
        Cert x = makeCert(key.get(), subjectNamed("FIRMA"), "21");
        Cert other = makeCert(key.get(), subjectNamed("OTRA"), "22");
        // A usable certificate of another name is present in every row. It must not hide the
        // unusable file, and it must still load afterwards.
        QVERIFY(writeP12(storeFile("otra.p12"), other.get(), key.get(), "otra"));
        QString also;
        if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "broken link") {
            // borrado.pem is never created, so the link dangles.
            also = storeFile("borrado.pem");
            QVERIFY(QFile::link(also, path));
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "huge") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Growing the empty file with resize makes it one byte over the limit without writing
            // its content.
            QVERIFY(f.resize(TX509Certificate::kMaxCertFile + 1));
        } else if (kind == "damaged") {
            QVERIFY(writeP12(path, x.get(), key.get(), "firma"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const QByteArray whole = f.readAll();
            // Cutting the PKCS#12 to half its size leaves a file that cannot be parsed.
            QVERIFY(f.resize(whole.size() / 2));
        } else if (kind == "password") {
            // The extra argument gives the file a password. The folder search has none to offer,
            // so the message matches the damaged row.
            QVERIFY(writeP12(path, x.get(), key.get(), "firma", "secreto"));
        } else if (kind == "empty") {
            QVERIFY(writeBytes(path, QByteArray()));
        } else if (kind == "expired") {
            Cert expired = makeCert(key.get(), subjectNamed("FIRMA"), "23", -20 * 86400, -86400);
            QVERIFY(writeP12(path, expired.get(), key.get(), "firma"));
            TX509Certificate c;
            // LoadFromPfx reads the expired file directly with an empty password. Only ValidTo is
            // needed here, formatted into %2 as the message shows the date.
            QVERIFY(c.LoadFromPfx(path, ""));
            also = c.ValidTo().toString("dd/MM/yyyy HH:mm");
        } else if (kind == "no permission") {
            // Whoever may read every file (root) reads it, and it is used.
            if (::geteuid() == 0)
                QSKIP("this user reads a file whatever its permissions");
            QVERIFY(writeP12(path, x.get(), key.get(), "firma"));
            // Mode 0 leaves this user without read permission.
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        }
        TX509Certificate c;
        // Every load is bounded by 20 seconds, so a pipe or /dev/zero that blocks the reader fails
        // the row instead of hanging the run.
        const auto cargo = [&c](const char* nombre) {
            return withinSeconds(20, "LoadByCommonName",
                                 [&] { return c.LoadByCommonName(nombre); });
        };
        QVERIFY(!cargo("FIRMA"));
        // arg(path, also) fills %1 and %2. When also stays empty, the messages without %2 are
        // unaffected.
        QCOMPARE(c.LoadError(), why.arg(path, also));
        // Other certificates of the folder are still there to choose.
        QVERIFY(cargo("OTRA"));
        // The pick list of valid certificates skips the unusable file and shows only OTRA.
        QCOMPARE(withinSeconds(20, "nombres_certificados",
                               [&] { return c.nombres_certificados(true, false); }),
                 QStringList{"OTRA"});
    }

    void serialRutAndNames_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("sn");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<QString>("rut");
        // 0x0A1B2C = 10·65536 + 27·256 + 44 = 662316. The subject's serialNumber "RUC" + kRuc
        // yields kRuc as Rut().
        QTest::newRow("plain serial") << QByteArray("0A1B2C") << "RUC" + kRuc << "0A1B2C"
                                      << "662316" << kRuc;
        // FF1234 has its top bit set, so the DER integer gains a leading 00 byte to stay positive.
        // The hex shows 00FF1234, while the decimal 0xFF1234 = 16716340.
        QTest::newRow("leading 00 kept") << QByteArray("FF1234") << "RUC" + kRuc << "00FF1234"
                                         << "16716340" << kRuc;
        // 0x0102 = 258. A subject serialNumber without the RUC prefix gives an empty Rut().
        QTest::newRow("no RUC in the subject") << QByteArray("0102") << "CI12345678"
                                               << "0102"
                                               << "258"
                                               << "";
    }
    void serialRutAndNames() {
        QFETCH(QByteArray, serial);
        QFETCH(QString, sn);
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QFETCH(QString, rut);
        Name name{{"C", "UY"},          {"ST", "Montevideo"},
                  {"L", "Montevideo"},  {"O", "Org SA"},
                  {"OU", "Aduana"},     {"CN", "FIRMANTE"},
                  {"serialNumber", sn}, {"emailAddress", "firma@example.com"}};
        // makeCert signs with the subject's own key and name, so the issuer equals this subject.
        Cert x = makeCert(key.get(), name, serial);
        QVERIFY(writeP12(storeFile("firma.p12"), x.get(), key.get(), "Mi firma"));
        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("FIRMANTE"));
        QCOMPARE(c.SerialNumber(), hex);
        // Subject().SerialNumber holds the certificate's serial in hex, not the subject's
        // serialNumber attribute.
        QCOMPARE(c.Subject().SerialNumber, hex);
        QCOMPARE(c.SerialNumberDec(), dec);
        QCOMPARE(c.Rut(), rut);
        // FullName comes from the PKCS#12 file's friendly name "Mi firma", not from any attribute
        // of the subject.
        QCOMPARE(c.Subject().FullName, QStringLiteral("Mi firma"));
        QCOMPARE(c.Subject().Email, QStringLiteral("firma@example.com"));
        QCOMPARE(c.Subject().State, QStringLiteral("Montevideo"));
        QCOMPARE(c.Subject().OrganizationUnit, QStringLiteral("Aduana"));
        // The certificate is self-signed, so the issuer's FullName is the subject's CN.
        QCOMPARE(c.Issuer().FullName, QStringLiteral("FIRMANTE"));
        // UniqueID lists the RDNs last to first with short types (E, SN, CN …), joined by commas
        // without blanks.
        QCOMPARE(c.Issuer().UniqueID,
                 "E=firma@example.com,SN=" + sn +
                     ",CN=FIRMANTE,OU=Aduana,O=Org SA,L=Montevideo,ST=Montevideo,C=UY");
        QVERIFY(c.ValidTo() > QDateTime::currentDateTime());
    }

    void loadByRut() {
        Cert x = makeCert(key.get(), subjectNamed("CON RUC", "RUC" + kRuc), "01");
        Cert y = makeCert(key.get(), subjectNamed("OTRO", "RUC210000000011"), "02");
        QVERIFY(writePem(storeFile("a.pem"), x.get(), key.get()));
        QVERIFY(writePem(storeFile("b.pem"), y.get(), key.get()));
        TX509Certificate c;
        // LoadByRUT picks the certificate whose subject serialNumber carries this RUC, which is x
        // here, not y.
        QVERIFY(c.LoadByRUT(kRuc));
        QCOMPARE(c.Subject().CommonName, QStringLiteral("CON RUC"));
        // An unknown RUT fails and leaves the earlier certificate loaded.
        QVERIFY(!c.LoadByRUT("999999999999"));
        QCOMPARE(c.Subject().CommonName, QStringLiteral("CON RUC"));
    }

    void privateKey_data() {
        QTest::addColumn<QString>("file");
        // Kind 2 writes the other key next to the certificate, and that key does not pair with it.
        QTest::addColumn<int>("keyKind"); // 0 none, 1 own key, 2 another certificate's key
        QTest::addColumn<bool>("hasKey");
        QTest::newRow("p12 with its key") << "k.p12" << 1 << true;
        QTest::newRow("pem with its key") << "k.pem" << 1 << true;
        QTest::newRow("pem without key") << "k.pem" << 0 << false;
        QTest::newRow("crt without key") << "k.crt" << 0 << false;
        // A key that does not match the certificate counts as no key.
        QTest::newRow("pem with a key of another") << "k.pem" << 2 << false;
    }
    void privateKey() {
        QFETCH(QString, file);
        QFETCH(int, keyKind);
        QFETCH(bool, hasKey);
        Cert x = makeCert(key.get(), subjectNamed("CLAVE"), "05");
        EVP_PKEY* k = keyKind == 0 ? nullptr : keyKind == 1 ? key.get() : otherKey.get();
        if (file.endsWith(QLatin1String(".p12")))
            QVERIFY(writeP12(storeFile(file), x.get(), k, "clave"));
        else
            QVERIFY(writePem(storeFile(file), x.get(), k));
        TX509Certificate c;
        QVERIFY(c.LoadByCommonName("CLAVE"));
        QCOMPARE(c.HasPrivateKey(), hasKey);
        // A PKCS#12 gives its friendly name "clave". A PEM file gives its base file name: "k" from
        // k.pem.
        QCOMPARE(c.Subject().FullName, file.endsWith(QLatin1String(".p12"))
                                           ? QStringLiteral("clave")
                                           : QStringLiteral("k"));
    }

    void pickList_data() {
        QTest::addColumn<bool>("vigentes");
        QTest::addColumn<bool>("pk");
        QTest::addColumn<QStringList>("names");
        // Names are sorted without regard to case ("alfa" before "Beta", "zeta futuro" before
        // "Zeta pronto"), and the duplicate "Beta" is kept.
        QTest::newRow("all") << false << false
                             << QStringList{"alfa",        "Beta",         "Beta",
                                            "SIN CLAVE",   "VENCE PRONTO", "VENCIDO",
                                            "zeta futuro", "Zeta pronto"};
        // "Valid" means valid three hours from now. VENCE PRONTO ends in 1 h and zeta futuro
        // starts in 5 h, so both are left out. Zeta pronto starts in 1 h, so it stays.
        QTest::newRow("valid three hours ahead")
            << true << false << QStringList{"alfa", "Beta", "Beta", "SIN CLAVE", "Zeta pronto"};
        // Asking for a key drops only SIN CLAVE, which is written without one. Expired and future
        // certificates remain.
        QTest::newRow("with key") << false << true
                                  << QStringList{"alfa",         "Beta",    "Beta",
                                                 "VENCE PRONTO", "VENCIDO", "zeta futuro",
                                                 "Zeta pronto"};
        QTest::newRow("valid with key")
            << true << true << QStringList{"alfa", "Beta", "Beta", "Zeta pronto"};
    }
    void pickList() {
        QFETCH(bool, vigentes);
        QFETCH(bool, pk);
        QFETCH(QStringList, names);
        struct StoreCert {
            const char* file;
            const char* cn;
            long from, to;
            bool withKey;
        };
        // The from and to values are seconds from now. The file numbers give the folder's order,
        // which the sorted list must not follow.
        const StoreCert entries[] = {
            {"1.pem", "Beta", -3600, 86400, true},
            {"2.pem", "alfa", -3600, 86400, true},
            {"3.pem", "Beta", -3600, 86400, true},
            {"4.pem", "VENCIDO", -86400, -3600, true},
            {"5.pem", "VENCE PRONTO", -3600, 3600, true},
            {"6.pem", "zeta futuro", 5 * 3600, 86400, true},
            {"7.pem", "Zeta pronto", 3600, 86400, true},
            {"8.pem", "SIN CLAVE", -3600, 86400, false},
        };
        // Serials run 1, 2, … in hex, so each certificate differs from the others even where the
        // names repeat.
        int serial = 1;
        for (const StoreCert& s : entries) {
            Cert x = makeCert(key.get(), subjectNamed(s.cn), QByteArray::number(serial++, 16),
                              s.from, s.to);
            QVERIFY(writePem(storeFile(s.file), x.get(), s.withKey ? key.get() : nullptr));
        }
        TX509Certificate c;
        QCOMPARE(c.nombres_certificados(vigentes, pk), names);
    }

    void loadFromBase64_data() {
        QTest::addColumn<int>("kind"); // 0 base64 DER, 1 PEM text, 2 not base64, 3 not a cert
        QTest::addColumn<bool>("ok");
        QTest::newRow("base64 of a certificate") << 0 << true;
        QTest::newRow("PEM text") << 1 << true;
        QTest::newRow("not base64") << 2 << false;
        QTest::newRow("base64 of something else") << 3 << false;
    }
    void loadFromBase64() {
        QFETCH(int, kind);
        QFETCH(bool, ok);
        Cert first = makeCert(key.get(), subjectNamed("PRIMERO"), "11");
        Cert second = makeCert(key.get(), subjectNamed("SEGUNDO"), "22");
        QVERIFY(writePem(storeFile("p.pem"), first.get(), key.get()));
        TX509Certificate c;
        // PRIMERO is loaded first so that a failed text load can be seen to keep it.
        QVERIFY(c.LoadByCommonName("PRIMERO"));
        const QByteArray der = certDer(second.get());
        QString text;
        switch (kind) {
        case 0: {
            const QByteArray b64 = der.toBase64();
            // The base64 is broken after 64 characters with CR LF, so line breaks inside the text
            // must be skipped.
            text = QString::fromLatin1(b64.left(64) + "\r\n" + b64.mid(64));
            break;
        }
        case 1:
            text = QString::fromLatin1(certPem(second.get()));
            break;
        case 2:
            text = QStringLiteral("esto no es un certificado");
            break;
        default:
            // This is valid base64 of bytes that are not a certificate.
            text = QString::fromLatin1(QByteArray("<DAE>hola</DAE>").toBase64());
        }
        QCOMPARE(c.LoadFromBase64(text), ok);
        QCOMPARE(c.Subject().CommonName,
                 ok ? QStringLiteral("SEGUNDO") : QStringLiteral("PRIMERO"));
        QCOMPARE(c.SerialNumber(), ok ? QStringLiteral("22") : QStringLiteral("11"));
        if (ok)
            QCOMPARE(c.GetEncodeCert(), QString::fromLatin1(der.toBase64()));
    }

    void filesAndPfx() {
        QTemporaryDir dir;
        Cert x = makeCert(key.get(), subjectNamed("ARCHIVO"), "33");
        const QString p12 = dir.filePath("a.pfx");
        // The PKCS#12 here has the password "secreto"; it is loaded directly, not through the
        // certificate folder.
        QVERIFY(writeP12(p12, x.get(), key.get(), "archivo", "secreto"));
        TX509Certificate c;
        // A missing file and a wrong password both fail, and leave nothing loaded.
        QVERIFY(!c.LoadFromPfx(dir.filePath("no-existe.pfx"), "secreto"));
        QVERIFY(!c.LoadFromPfx(p12, "otra"));
        QVERIFY(c.SerialNumber().isEmpty());
        QVERIFY(c.LoadFromPfx(p12, "secreto"));
        QVERIFY(c.HasPrivateKey());
        const QString bundle = dir.filePath("a.p7b");
        // The saved .p7b holds the certificate without its private key, as the reload shows.
        QVERIFY(c.SaveToFile(bundle));
        TX509Certificate saved;
        QVERIFY(saved.LoadFromFile(bundle));
        QCOMPARE(saved.SerialNumber(), c.SerialNumber());
        QCOMPARE(saved.Subject().CommonName, QStringLiteral("ARCHIVO"));
        QVERIFY(!saved.HasPrivateKey());
        const QString pem = dir.filePath("b.pem");
        QVERIFY(writePem(pem, x.get()));
        TX509Certificate d;
        QVERIFY(d.LoadFromFile(pem));
        QCOMPARE(d.Subject().CommonName, QStringLiteral("ARCHIVO"));
        QVERIFY(!d.HasPrivateKey());
        // LoadByIssuerSerial finds nothing for an issuer "x" and serial "y".
        QVERIFY(!d.LoadByIssuerSerial("x", "y"));
    }
};

QTEST_GUILESS_MAIN(TestCertificadoFirma)
#include "tst_CertificadoFirma.moc"
