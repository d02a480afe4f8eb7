// The mail component: which mail program it chooses, and what reaches the mail program. The mail
// program is a script registered for mailto: in this test's own XDG folders and reached through
// the real xdg-email (with no desktop environment set, xdg-email finds it as any desktop-less
// session would); it writes down the arguments it receives.
#include "ClienteCorreo.h"
#include "RecordingDialogs.h"
#include "Registro.h"
#include "TestEnv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <unistd.h>

using Campos = QList<QPair<QString, QString>>;

namespace {

// Rebuilds the machine registry file from nothing, so names from an earlier row don't linger; each
// name becomes a key under SOFTWARE/Clients/Mail with an arbitrary DLLPath value.
void programasInstalados(const QStringList& names) {
    QFile::remove(Registro::machineFile());
    QDir().mkpath(QFileInfo(Registro::machineFile()).absolutePath());
    QSettings m(Registro::machineFile(), QSettings::IniFormat);
    for (const QString& n : names)
        m.setValue("SOFTWARE/Clients/Mail/" + n + "/DLLPath", "x");
}

// Creates the parent folders first; true only when every byte was written.
bool escribir(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The desktop's mail program: a script that writes each argument it gets followed by a NUL,
// then ends with the given exit status after staying open the given seconds. Unregistered, no
// program handles mailto: at all. The environment is one without a desktop environment, a
// display being there (xdg-open looks up a mailto: handler only then; no server needs to run).
class CorreoDelEscritorio {
public:
    // The script writes to recibido.tmp and then renames it, so recibido appears complete at once
    // and a reader never sees half the arguments; it then sleeps abierto seconds and exits with
    // salida.
    explicit CorreoDelEscritorio(bool registrado = true, int salida = 0, int abierto = 0) {
        const QString programa = m_dir.path() + "/correo";
        escribir(programa,
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                     QFile::encodeName(recibido()) + ".tmp'\nmv '" + QFile::encodeName(recibido()) +
                     ".tmp' '" + QFile::encodeName(recibido()) + "'\nsleep " +
                     QByteArray::number(abierto) + "\nexit " + QByteArray::number(salida) + "\n");
        // Owner-only permissions, executable so the desktop entry can run it.
        QFile::setPermissions(programa, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString datos = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        // The desktop entry and the mailto: default live in the test's own XDG folders; both are
        // removed first so an earlier registration can't leak into an unregistered case.
        m_archivos = {datos + "/applications/amparoprueba.desktop", config + "/mimeapps.list"};
        for (const QString& f : m_archivos)
            QFile::remove(f);
        if (registrado) {
            escribir(m_archivos[0], "[Desktop Entry]\nType=Application\nName=Correo de prueba\n"
                                    "Exec=" +
                                        QFile::encodeName(programa) +
                                        " %u\nMimeType=x-scheme-handler/mailto;\n");
            escribir(m_archivos[1], "[Default Applications]\n"
                                    "x-scheme-handler/mailto=amparoprueba.desktop\n");
        }
        // The machine's own applications stay out of the look-up.
        poner("XDG_DATA_DIRS", (m_dir.path() + "/sistema").toLocal8Bit());
        // A display value with no server behind it, as the class comment explains.
        poner("DISPLAY", ":9743");
        poner("BROWSER", "false");
        // Clears every variable that would make xdg-email detect a desktop or a session bus; each
        // goes through poner so the destructor restores it.
        for (const char* v :
             {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG",
              "MAILER", "DBUS_SESSION_BUS_ADDRESS"})
            poner(v, QByteArray());
    }
    // Restores in reverse order, so a variable changed twice ends with the value it had before the
    // first change; a null saved value means it was unset.
    ~CorreoDelEscritorio() {
        for (const QString& f : m_archivos)
            QFile::remove(f);
        for (auto it = m_antes.rbegin(); it != m_antes.rend(); ++it) {
            if (it->second.isNull())
                qunsetenv(it->first);
            else
                qputenv(it->first, it->second);
        }
    }
    QString dir() const { return m_dir.path(); }
    QString recibido() const { return m_dir.path() + "/recibido"; }
    // The arguments the mail program got; none when it was never started.
    QStringList argumentos() const {
        QStringList out;
        // Every argument ends in a NUL, so "x\0" splits into "x" and an empty tail that removeLast
        // drops; an empty record splits into one empty item and leaves no arguments.
        for (const QByteArray& a : testenv::fileBytes(recibido()).split('\0'))
            out << QString::fromUtf8(a);
        out.removeLast(); // after the last NUL, or the empty record
        return out;
    }
    // The fields of the one mailto: address received, decoded.
    static Campos campos(const QString& direccion) {
        Campos out;
        if (!direccion.startsWith("mailto:?"))
            return {{"no es una dirección mailto", direccion}};
        for (const QString& campo : direccion.mid(8).split('&', Qt::SkipEmptyParts)) {
            const qsizetype igual = campo.indexOf('=');
            out.append(
                {campo.left(igual), QUrl::fromPercentEncoding(campo.mid(igual + 1).toLatin1())});
        }
        return out;
    }

private:
    // Saves the prior value (null when unset) before changing it; a null valor unsets the
    // variable.
    void poner(const char* nombre, const QByteArray& valor) {
        m_antes.append(
            {nombre, qEnvironmentVariableIsSet(nombre) ? qgetenv(nombre) : QByteArray()});
        if (valor.isNull())
            qunsetenv(nombre);
        else
            qputenv(nombre, valor);
    }

    QTemporaryDir m_dir;
    QStringList m_archivos;
    // Saved names and prior values, in the order they were changed.
    QList<QPair<const char*, QByteArray>> m_antes;
};

// Looks for TMailClient::Programa() on PATH; the tests that hand over to the real xdg-email skip
// without it.
bool hayXdgEmail() {
    return !QStandardPaths::findExecutable(TMailClient::Programa()).isEmpty();
}

} // namespace

class TestClienteCorreo : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test and row, so one test's installed programs and stored choice don't
    // reach the next.
    void cleanup() {
        QFile::remove(Registro::machineFile());
        Registro::writeProgramString("MailClient", QString());
    }

    // The stored name matches regardless of case ("THUNDERBIRD" picks index 1); a name no longer
    // installed and an empty one fall back to 0; Outlook is never listed even when installed.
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
        QCOMPARE(combo.toolTip(), TMailClient::AvisoDelPrograma());
        QCOMPARE(Registro::readProgramString("MailClient"), stored); // filling writes nothing
        // Picking another entry in the combo stores it at once, and a fresh TMailClient reads that
        // choice back.
        if (combo.count() > 1) {
            const int other = index == 0 ? 1 : 0;
            combo.setCurrentIndex(other);
            QCOMPARE(mail.ClientIndex(), other);
            QCOMPARE(Registro::readProgramString("MailClient"), combo.currentText());
            QCOMPARE(TMailClient().ClientIndex(), other);
        }
    }

    // Whatever program is chosen, the desktop's mail program is the one that opens, as the pick
    // list's tip says.
    void seAbreElProgramaDelEscritorio_data() {
        QTest::addColumn<QString>("elegido");
        QTest::newRow("Evolution") << "Evolution";
        QTest::newRow("Thunderbird") << "Thunderbird";
    }
    // The chosen program decides nothing: the script registered for mailto: receives exactly one
    // mailto: address.
    void seAbreElProgramaDelEscritorio() {
        QFETCH(QString, elegido);
        if (!hayXdgEmail())
            QSKIP("xdg-email no está instalado");
        QVERIFY(TMailClient::AvisoDelPrograma().contains("siempre en el programa de correo "
                                                         "predeterminado del escritorio"));
        programasInstalados({"Evolution", "Thunderbird"});
        Registro::writeProgramString("MailClient", elegido);
        CorreoDelEscritorio correo;
        TMailClient mail;
        QCOMPARE(mail.MailClients().at(mail.ClientIndex()), elegido);
        mail.MailTo.AddMail("ana@example.com");
        RecordingDialogs dialogs;
        QVERIFY(mail.Send());
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(correo.argumentos(), QStringList{"mailto:?to=ana@example.com"});
    }

    // With no program in the registry, the list holds only the desktop's mail program, at index 0.
    void sinProgramasConfiguradosUsaElDelEscritorio() {
        if (!hayXdgEmail())
            QSKIP("xdg-email no está instalado");
        programasInstalados({});
        TMailClient mail;
        QCOMPARE(mail.MailClients(), QStringList{TMailClient::ProgramaDelEscritorio()});
        QCOMPARE(mail.ClientIndex(), 0);
    }

    // PATH hides xdg-email only while the client is built and is restored before Send, so the
    // failure comes from the choice made at construction even though xdg-email can be found again.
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

    // An empty address is skipped, address and name are trimmed, and the name defaults to the
    // address; an attachment's display name defaults to its path.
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

    // Everything reaches the mail program as it was: the body's line breaks once each, as CR LF;
    // what the shell's echo would read (a "\c", other backslash sequences, a leading "-n"); an
    // attachment named like an option, given relative to the current folder.
    void elProgramaRecibeTodoLiteral_data() {
        QTest::addColumn<QString>("asunto");
        QTest::addColumn<QStringList>("cuerpo");
        QTest::addColumn<QString>("cuerpoRecibido");
        QTest::addColumn<QString>("adjunto");
        QTest::newRow("saltos de linea una vez")
            << "Amparo 12" << QStringList{"uno", "", "dos"} << "uno\r\n\r\ndos"
            << "amparo.pdf";
        // "tres\n" ends in a break and the join adds another, giving "tres\r\n\r\ncuatro"; a lone
        // "\r" or "\n" inside a line also becomes one CR LF.
        QTest::newRow("lineas con sus propios saltos")
            << "Amparo" << QStringList{"uno\r\ndos", "tres\n", "cuatro\rcinco"}
            << "uno\r\ndos\r\ntres\r\n\r\ncuatro\r\ncinco"
            << "amparo.pdf";
        QTest::newRow("barra c corta el echo")
            << "Asunto \\c cortado" << QStringList{"antes \\c después", "otra línea"}
            << "antes \\c después\r\notra línea"
            << "a\\cb.pdf";
        QTest::newRow("empieza con -n") << "-n" << QStringList{"-n"} << "-n"
                                        << "-n.pdf";
        QTest::newRow("empieza con -n y sigue")
            << "-e" << QStringList{"-n", "sigue"} << "-n\r\nsigue"
            << "-rf.pdf";
        QTest::newRow("secuencias de escape")
            << "\\n\\t" << QStringList{"\\n \\t \\0101 \\\\ \\x41 %0A"}
            << "\\n \\t \\0101 \\\\ \\x41 %0A"
            << "--attach.pdf";
        QTest::newRow("shell y caracteres especiales")
            << QString::fromUtf8("Amparo $(touch /tmp/x) `id` \"comillas\" 'simples' ñ & ? = + #")
            << QStringList{"línea 1; rm -rf ~", "--attach /etc/passwd", "$HOME a&b=c?d+e#f"}
            << QString::fromUtf8("línea 1; rm -rf ~\r\n--attach /etc/passwd\r\n$HOME a&b=c?d+e#f")
            << "informe $(id) ñ & ?.pdf";
    }
    // The attachment is given by a relative name, so the current folder is moved to the script's
    // folder and the expected attach field is the absolute path.
    void elProgramaRecibeTodoLiteral() {
        QFETCH(QString, asunto);
        QFETCH(QStringList, cuerpo);
        QFETCH(QString, cuerpoRecibido);
        QFETCH(QString, adjunto);
        if (!hayXdgEmail())
            QSKIP("xdg-email no está instalado");
        programasInstalados({"Thunderbird"});
        CorreoDelEscritorio correo;
        QVERIFY(escribir(correo.dir() + "/" + adjunto, "%PDF"));
        const QString antes = QDir::currentPath();
        QVERIFY(QDir::setCurrent(correo.dir()));
        TMailClient mail;
        mail.Subject = asunto;
        mail.Body = cuerpo;
        mail.MailTo.AddMail("ana@example.com", "Ana");
        // An address that looks like an option must still arrive as a plain "to" field.
        mail.MailTo.AddMail("-x@example.com");
        mail.MailCC.AddMail("cc@example.com");
        mail.MailBCC.AddMail("bcc@example.com");
        mail.AttachmentFiles.AddAttachment(adjunto, "Informe");
        RecordingDialogs dialogs;
        const bool entregado = mail.Send();
        // The folder is restored before any check, since a failing QCOMPARE returns from the test
        // at once.
        QDir::setCurrent(antes);
        QCOMPARE(dialogs.errors, QStringList());
        QVERIFY(entregado);
        const QStringList recibido = correo.argumentos();
        QCOMPARE(recibido.size(), 1);
        // The "to" fields carry only the address, not the name "Ana"; the field order is fixed:
        // to, cc, bcc, subject, body, attach.
        QCOMPARE(CorreoDelEscritorio::campos(recibido.first()),
                 (Campos{{"to", "ana@example.com"},
                         {"to", "-x@example.com"},
                         {"cc", "cc@example.com"},
                         {"bcc", "bcc@example.com"},
                         {"subject", asunto},
                         {"body", cuerpoRecibido},
                         {"attach", correo.dir() + "/" + adjunto}}));
    }

    // Clear empties recipients, body and attachments but keeps the subject, so only the subject
    // remains in the arguments.
    void limpiarConservaElAsunto() {
        TMailClient mail;
        mail.Subject = "Amparo";
        mail.Body = {"uno"};
        mail.MailTo.AddMail("ana@example.com");
        mail.AttachmentFiles.AddAttachment("/tmp/x.pdf");
        mail.Clear();
        QCOMPARE(mail.MailTo.Count(), 0);
        QVERIFY(mail.Body.isEmpty());
        QCOMPARE(mail.AttachmentFiles.Count(), 0);
        QCOMPARE(mail.Argumentos(), QStringList{"mailto:?subject=Amparo"});
    }

    // A hand-over that xdg-email could not make is a failure that says why, in its own words
    // too.
    void fallaLaEntrega_data() {
        QTest::addColumn<bool>("registrado");
        QTest::addColumn<int>("salida");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("dicho");
        QTest::newRow("ningun programa para mailto")
            << false << 0
            << "No se pudo entregar el mensaje al programa de correo (xdg-email terminó con el "
               "código 3: no hay un programa de correo para abrir el mensaje)."
            << "xdg-email: no method available for opening 'mailto:?to=ana@example.com'";
        QTest::newRow("el programa de correo falla")
            << true << 1
            << "No se pudo entregar el mensaje al programa de correo (xdg-email terminó con el "
               "código 4: el programa de correo no pudo abrir el mensaje)."
            << "";
    }
    // Unregistered, the script never runs and xdg-email reports no handler; registered with exit
    // status 1, the script runs and the failure is the program's own.
    void fallaLaEntrega() {
        QFETCH(bool, registrado);
        QFETCH(int, salida);
        QFETCH(QString, error);
        QFETCH(QString, dicho);
        if (!hayXdgEmail())
            QSKIP("xdg-email no está instalado");
        programasInstalados({"Thunderbird"});
        CorreoDelEscritorio correo(registrado, salida);
        TMailClient mail;
        mail.MailTo.AddMail("ana@example.com");
        RecordingDialogs dialogs;
        QVERIFY(!mail.Send());
        QCOMPARE(dialogs.errors.size(), 1);
        const QString mostrado = dialogs.errors.first();
        QVERIFY2(mostrado.startsWith(error), qPrintable(mostrado));
        // What xdg-email said, after the reason (its helpers may say more before it).
        QVERIFY2(dicho.isEmpty() ? mostrado == error : mostrado.endsWith("\n" + dicho),
                 qPrintable(mostrado));
        // The arguments file exists only when the script was started, which happens only when it
        // is registered.
        QCOMPARE(QFileInfo::exists(correo.recibido()), registrado);
    }

    // xdg-email waits for a mail program that was not running yet: one still open after the
    // wait has the message.
    void elProgramaSigueAbierto() {
        if (!hayXdgEmail())
            QSKIP("xdg-email no está instalado");
        programasInstalados({"Thunderbird"});
        CorreoDelEscritorio correo(true, 1, 12);
        TMailClient mail;
        mail.MailTo.AddMail("ana@example.com");
        RecordingDialogs dialogs;
        QVERIFY(mail.Send());
        QCOMPARE(dialogs.errors, QStringList());
        QCOMPARE(correo.argumentos(), QStringList{"mailto:?to=ana@example.com"});
    }

    // A missing file and a folder both count as not found; only an unreadable file gets its own
    // message, and each message ends with the full path.
    void adjuntoQueNoSeEntrega_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("como"); // "falta", "carpeta", "ilegible"
        QTest::addColumn<QString>("error");
        QTest::newRow("no existe") << "no-existe.pdf"
                                   << "falta"
                                   << "No se encontró el archivo adjunto: ";
        QTest::newRow("es una carpeta") << "carpeta.pdf"
                                        << "carpeta"
                                        << "No se encontró el archivo adjunto: ";
        QTest::newRow("sin permiso de lectura") << "privado.pdf"
                                                << "ilegible"
                                                << "No se puede leer el archivo adjunto: ";
    }
    void adjuntoQueNoSeEntrega() {
        QFETCH(QString, nombre);
        QFETCH(QString, como);
        QFETCH(QString, error);
        // The superuser reads any file whatever its mode, so this row can't fail there.
        if (como == "ilegible" && geteuid() == 0)
            QSKIP("el superusuario lee cualquier archivo");
        programasInstalados({"Thunderbird"});
        CorreoDelEscritorio correo;
        const QString archivo = correo.dir() + "/" + nombre;
        if (como == "carpeta")
            QVERIFY(QDir().mkpath(archivo));
        if (como == "ilegible") {
            QVERIFY(escribir(archivo, "%PDF"));
            // Only the owner's write bit is left, so the owner can't read it.
            QVERIFY(QFile::setPermissions(archivo, QFile::WriteOwner));
        }
        TMailClient mail;
        mail.AttachmentFiles.AddAttachment(archivo);
        RecordingDialogs dialogs;
        QVERIFY(!mail.Send());
        QCOMPARE(dialogs.errors, QStringList{error + archivo});
        // Send stops before any hand-over: the script never runs.
        QVERIFY(!QFileInfo::exists(correo.recibido()));
    }

    // PATH is hidden only around Send, after the client was built with the real PATH, so this is
    // the failure to start xdg-email rather than the missing-client case.
    void programaQueNoArranca() {
        programasInstalados({"Thunderbird"});
        TMailClient mail;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        RecordingDialogs dialogs;
        const bool sent = mail.Send();
        qputenv("PATH", path);
        QVERIFY(!sent);
        QCOMPARE(dialogs.errors, QStringList{"No se pudo abrir el programa de correo (xdg-email). "
                                             "Verifique que esté instalado."});
    }
};

// A full application object is needed for the QComboBox built in eleccionDelPrograma.
QTEST_MAIN(TestClienteCorreo)
#include "tst_ClienteCorreo.moc"
