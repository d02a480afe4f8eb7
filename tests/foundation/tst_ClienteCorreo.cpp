// The mail component: which mail program it chooses, and what reaches the mail program (a stub
// xdg-email first on PATH that writes down the arguments it was given).
#include "ClienteCorreo.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

void programasInstalados(const QStringList& names) {
    QFile::remove(Registro::machineFile());
    QDir().mkpath(QFileInfo(Registro::machineFile()).absolutePath());
    QSettings m(Registro::machineFile(), QSettings::IniFormat);
    for (const QString& n : names)
        m.setValue("SOFTWARE/Clients/Mail/" + n + "/DLLPath", "x");
}

// A stub xdg-email first on PATH, which writes each argument it gets followed by a NUL.
class StubXdgEmail {
public:
    StubXdgEmail() : m_path(qEnvironmentVariable("PATH")) {
        const QString script = m_dir.path() + "/xdg-email";
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" +
                QFile::encodeName(record()) + ".tmp\"\nmv \"" + QFile::encodeName(record()) +
                ".tmp\" \"" + QFile::encodeName(record()) + "\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (m_dir.path() + ":" + m_path).toLocal8Bit());
    }
    ~StubXdgEmail() { qputenv("PATH", m_path.toLocal8Bit()); }
    QString record() const { return m_dir.path() + "/argumentos"; }
    QString dir() const { return m_dir.path(); }
    QStringList arguments() const {
        QStringList out;
        for (const QByteArray& a : testenv::fileBytes(record()).split('\0'))
            out << QString::fromUtf8(a);
        out.removeLast(); // after the last NUL
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace

class TestClienteCorreo : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QFile::remove(Registro::machineFile());
        Registro::writeProgramString("MailClient", QString());
    }

    void eleccionDelPrograma_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("guardado en otra caja")
            << QStringList{"Evolution", "Thunderbird"} << "THUNDERBIRD" << 1;
        QTest::newRow("ya no instalado")
            << QStringList{"Evolution", "Thunderbird"} << "Hotmail" << 0;
        QTest::newRow("sin eleccion") << QStringList{"Evolution"} << "" << 0;
        QTest::newRow("outlook no se ofrece")
            << QStringList{"Microsoft Outlook", "Thunderbird"} << "Microsoft Outlook" << 0;
    }
    void eleccionDelPrograma() {
        QFETCH(QStringList, installed);
        QFETCH(QString, stored);
        QFETCH(int, index);
        programasInstalados(installed);
        Registro::writeProgramString("MailClient", stored);
        TMailClient mail;
        QVERIFY(!mail.MailClients().contains("Microsoft Outlook"));
        QCOMPARE(mail.ClientIndex(), index);

        QComboBox combo;
        mail.Cargo_Combo_Programas(&combo);
        QCOMPARE(combo.count(), mail.MailClients().size());
        QCOMPARE(combo.currentIndex(), index);
        QCOMPARE(Registro::readProgramString("MailClient"), stored); // filling writes nothing
        if (combo.count() > 1) {
            const int other = index == 0 ? 1 : 0;
            combo.setCurrentIndex(other);
            QCOMPARE(mail.ClientIndex(), other);
            QCOMPARE(Registro::readProgramString("MailClient"), combo.currentText());
            QCOMPARE(TMailClient().ClientIndex(), other);
        }
    }

    void sinProgramasConfiguradosUsaElDelEscritorio() {
        programasInstalados({});
        StubXdgEmail stub;
        TMailClient mail;
        QCOMPARE(mail.MailClients(), QStringList{TMailClient::ProgramaDelEscritorio()});
        QCOMPARE(mail.ClientIndex(), 0);
    }

    void sinNingunPrograma() {
        programasInstalados({});
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        TMailClient mail;
        qputenv("PATH", path);
        QCOMPARE(mail.ClientIndex(), -1);
        RecordingDialogs dialogs;
        QVERIFY(!mail.Send());
        QCOMPARE(dialogs.errors,
                 QStringList{"Falta definir el cliente de correo a utilizar (Outlook, Hotmail, "
                             "Thunderbird, etc)"});
    }

    void destinatariosYAdjuntos() {
        TRecipients r;
        r.AddMail("");
        r.AddMail("  ana@example.com ");
        r.AddMail("b@example.com", " Beto ");
        QCOMPARE(r.Count(), 2);
        QCOMPARE(r.get_item(0).email, QStringLiteral("ana@example.com"));
        QCOMPARE(r.get_item(0).Name, QStringLiteral("ana@example.com"));
        QCOMPARE(r.get_item(1).Name, QStringLiteral("Beto"));
        TAttachments a;
        a.AddAttachment("/tmp/x.pdf");
        a.AddAttachment("/tmp/y.pdf", "Factura");
        QCOMPARE(a.get_item(0).DisplayName, QStringLiteral("/tmp/x.pdf"));
        QCOMPARE(a.get_item(1).DisplayName, QStringLiteral("Factura"));
    }

    void elProgramaRecibeTodoLiteral() {
        programasInstalados({"Thunderbird"});
        StubXdgEmail stub;
        const QString adjunto = stub.dir() + "/informe $(id).pdf";
        QFile f(adjunto);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        TMailClient mail;
        mail.Subject = QString::fromUtf8("Amparo $(touch /tmp/x) `id` \"comillas\" 'simples' ñ");
        mail.Body = {"línea 1; rm -rf ~", "--attach /etc/passwd", "$HOME \\n"};
        mail.MailTo.AddMail("ana@example.com", "Ana");
        mail.MailTo.AddMail("-x@example.com");
        mail.MailCC.AddMail("cc@example.com");
        mail.MailBCC.AddMail("bcc@example.com");
        mail.AttachmentFiles.AddAttachment(adjunto, "Informe");
        RecordingDialogs dialogs;
        QVERIFY(mail.Send());
        QTRY_VERIFY(QFileInfo::exists(stub.record()));
        QCOMPARE(stub.arguments(),
                 (QStringList{"--utf8", "--to", "ana@example.com", "--to", "-x@example.com", "--cc",
                              "cc@example.com", "--bcc", "bcc@example.com", "--subject",
                              mail.Subject, "--body",
                              QString::fromUtf8("línea 1; rm -rf ~\r\n--attach /etc/passwd\r\n"
                                                "$HOME \\n"),
                              "--attach", adjunto}));
        QVERIFY(dialogs.errors.isEmpty());

        mail.Clear();
        QCOMPARE(mail.MailTo.Count(), 0);
        QVERIFY(mail.Body.isEmpty());
        QCOMPARE(mail.AttachmentFiles.Count(), 0);
        QVERIFY(!mail.Subject.isEmpty());
        QCOMPARE(mail.Argumentos(), (QStringList{"--utf8", "--subject", mail.Subject}));
    }

    void adjuntoQueFalta() {
        programasInstalados({"Thunderbird"});
        StubXdgEmail stub;
        TMailClient mail;
        mail.AttachmentFiles.AddAttachment(stub.dir() + "/no-existe.pdf");
        RecordingDialogs dialogs;
        QVERIFY(!mail.Send());
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(dialogs.errors.first().contains("no-existe.pdf"));
        QTest::qWait(100);
        QVERIFY(!QFileInfo::exists(stub.record()));
    }

    void programaQueNoArranca() {
        programasInstalados({"Thunderbird"});
        TMailClient mail;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        RecordingDialogs dialogs;
        const bool sent = mail.Send();
        qputenv("PATH", path);
        QVERIFY(!sent);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(dialogs.errors.first().contains("xdg-email"));
    }
};

QTEST_MAIN(TestClienteCorreo)
#include "tst_ClienteCorreo.moc"
