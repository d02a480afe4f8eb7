#include "ClienteCorreo.h"

#include "Funciones.h"
#include "Registro.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

TMailClient* MapiMail = nullptr;

namespace {

const QString kClave = QStringLiteral("MailClient");
constexpr auto kEsperaDeEntrega = std::chrono::seconds(10);

} // namespace

TAttachment& TAttachments::add() {
    m_items.append(TAttachment());
    return m_items.last();
}

void TAttachments::AddAttachment(const QString& FileName, const QString& DisplayName) {
    TAttachment& a = add();
    a.FileName = FileName;
    a.DisplayName = DisplayName.isEmpty() ? FileName : DisplayName;
}

TRecipient& TRecipients::add() {
    m_items.append(TRecipient());
    return m_items.last();
}

void TRecipients::AddMail(const QString& Email, const QString& Name) {
    if (Email.isEmpty())
        return;
    TRecipient& r = add();
    r.email = Email.trimmed();
    r.Name = (Name.isEmpty() ? Email : Name).trimmed();
}

QString TMailClient::AvisoDelPrograma() {
    return QStringLiteral("El mensaje se abre siempre en el programa de correo predeterminado del "
                          "escritorio; la elección se recuerda, pero no cambia el programa que "
                          "se abre.");
}

QString TMailClient::ProgramaDelEscritorio() {
    return QStringLiteral("Programa de correo del escritorio");
}

TMailClient::TMailClient() {
    // Outlook's automation does not exist here: every program is reached through xdg-email.
    for (const QString& name :
         Registro::subKeys(QStringLiteral("SOFTWARE\\Clients\\Mail"), Registro::Root::LocalMachine))
        if (!name.contains(QLatin1String("OUTLOOK"), Qt::CaseInsensitive))
            FMailClients.append(name);
    if (FMailClients.isEmpty() && !QStandardPaths::findExecutable(Programa()).isEmpty())
        FMailClients.append(ProgramaDelEscritorio());
    const QString chosen = Registro::readProgramString(kClave);
    for (int i = 0; i < FMailClients.size() && fClientIndex < 0; ++i)
        if (!chosen.isEmpty() && FMailClients[i].compare(chosen, Qt::CaseInsensitive) == 0)
            fClientIndex = i;
    if (fClientIndex < 0)
        fClientIndex = FMailClients.isEmpty() ? -1 : 0;
}

void TMailClient::Clear() {
    AttachmentFiles.Clear();
    Body.clear();
    MailTo.Clear();
    MailCC.Clear();
    MailBCC.Clear();
}

void TMailClient::Cargo_Combo_Programas(QComboBox* Combo) {
    Combo->disconnect(Combo, &QComboBox::currentIndexChanged, nullptr, nullptr);
    Combo->clear();
    Combo->addItems(FMailClients);
    Combo->setCurrentIndex(fClientIndex);
    Combo->setToolTip(AvisoDelPrograma());
    QObject::connect(Combo, &QComboBox::currentIndexChanged, Combo,
                     [this, Combo] { ProgramasChange(Combo); });
}

void TMailClient::ProgramasChange(QComboBox* Combo) {
    fClientIndex = Combo->currentIndex();
    if (fClientIndex >= 0)
        Registro::writeProgramString(kClave, Combo->currentText());
}

bool TMailClient::Send() {
    return SendMailMapi();
}

namespace {

// RFC 6068 wants every line break of the body as CR LF; lines may already hold breaks of any kind.
QString cuerpoConSaltosCrLf(const QStringList& lineas) {
    QString texto = lineas.join(QLatin1Char('\n'));
    texto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return texto.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

QString codificado(const QString& valor, const QByteArray& intactos = "@") {
    return QString::fromLatin1(QUrl::toPercentEncoding(valor, intactos));
}

QString motivoDeSalida(int codigo) {
    switch (codigo) {
    case 1:
        return QStringLiteral("argumentos no válidos");
    case 2:
        return QStringLiteral("un archivo no existe");
    case 3:
        return QStringLiteral("no hay un programa de correo para abrir el mensaje");
    case 4:
        return QStringLiteral("el programa de correo no pudo abrir el mensaje");
    case 5:
        return QStringLiteral("sin permiso para leer un archivo");
    default:
        return QStringLiteral("error desconocido");
    }
}

} // namespace

QStringList TMailClient::Argumentos() const {
    // The whole message travels as one mailto: address that we encode ourselves. xdg-email
    // encodes its --body, --subject and --attach values through the shell's echo, which eats a
    // "\c" and what follows it, reads other backslash sequences, swallows a lone "-n" and turns
    // every CR LF into CR CR LF; a fully percent-encoded address holds none of what echo reads.
    // Attachments are absolute paths, so no file name can be taken for an option.
    QStringList campos;
    const struct {
        const char* campo;
        const TRecipients* list;
    } recipients[] = {{"to", &MailTo}, {"cc", &MailCC}, {"bcc", &MailBCC}};
    for (const auto& r : recipients) {
        for (int i = 0; i < r.list->Count(); ++i)
            campos << QLatin1String(r.campo) + QLatin1Char('=') +
                          codificado(r.list->get_item(i).email);
    }
    if (!Subject.isEmpty())
        campos << QStringLiteral("subject=") + codificado(Subject);
    if (!Body.isEmpty())
        campos << QStringLiteral("body=") + codificado(cuerpoConSaltosCrLf(Body));
    for (int i = 0; i < AttachmentFiles.Count(); ++i)
        campos << QStringLiteral("attach=") +
                      codificado(QFileInfo(AttachmentFiles.get_item(i).FileName).absoluteFilePath(),
                                 "/");
    return {QStringLiteral("mailto:?") + campos.join(QLatin1Char('&'))};
}

bool TMailClient::SendMailMapi() {
    if (fClientIndex < 0) {
        AvisoError(QStringLiteral(
            "Falta definir el cliente de correo a utilizar (Outlook, Hotmail, Thunderbird, etc)"));
        return false;
    }
    for (int i = 0; i < AttachmentFiles.Count(); ++i) {
        const QString file = AttachmentFiles.get_item(i).FileName;
        const QFileInfo info(file);
        if (!info.isFile()) {
            AvisoError(QStringLiteral("No se encontró el archivo adjunto: ") + file);
            return false;
        }
        if (!info.isReadable()) {
            AvisoError(QStringLiteral("No se puede leer el archivo adjunto: ") + file);
            return false;
        }
    }
    return Entregar();
}

bool TMailClient::Entregar() {
    // What xdg-email says goes to a file, not a pipe: a mail program that stays open and keeps
    // writing would otherwise block on a pipe nobody reads.
    auto mensajes = std::make_shared<QTemporaryFile>();
    if (!mensajes->open()) {
        AvisoError(QStringLiteral("No se pudo abrir el programa de correo: no se puede crear un "
                                  "archivo temporal (%1).")
                       .arg(mensajes->errorString()));
        return false;
    }
    // Owned by the application, so that one still running when the program ends is let go.
    auto* proceso = new QProcess(QCoreApplication::instance());
    proceso->setStandardOutputFile(QProcess::nullDevice());
    proceso->setStandardErrorFile(mensajes->fileName());
    proceso->start(Programa(), Argumentos());
    if (!proceso->waitForStarted()) {
        delete proceso;
        AvisoError(QStringLiteral("No se pudo abrir el programa de correo (%1). Verifique que "
                                  "esté instalado.")
                       .arg(Programa()));
        return false;
    }
    // xdg-email refuses or fails within moments. Without a desktop environment it then waits
    // for the mail program itself, so one still running after the wait has handed the message
    // over: it is left to run, and freed when it ends.
    QEventLoop espera;
    QObject::connect(proceso, &QProcess::finished, &espera, &QEventLoop::quit);
    QTimer::singleShot(kEsperaDeEntrega, &espera, &QEventLoop::quit);
    if (proceso->state() != QProcess::NotRunning)
        espera.exec(QEventLoop::ExcludeUserInputEvents);
    if (proceso->state() != QProcess::NotRunning) {
        QObject::connect(proceso, &QProcess::finished, proceso,
                         [proceso, mensajes] { proceso->deleteLater(); });
        return true;
    }
    const bool entregado =
        proceso->exitStatus() == QProcess::NormalExit && proceso->exitCode() == 0;
    if (!entregado) {
        const QString salida = QString::fromLocal8Bit(mensajes->readAll()).trimmed();
        const QString motivo = proceso->exitStatus() == QProcess::NormalExit
                                   ? QStringLiteral("%1 terminó con el código %2: %3")
                                         .arg(Programa())
                                         .arg(proceso->exitCode())
                                         .arg(motivoDeSalida(proceso->exitCode()))
                                   : QStringLiteral("%1 terminó de forma anormal").arg(Programa());
        AvisoError(QStringLiteral("No se pudo entregar el mensaje al programa de correo (%1).")
                       .arg(motivo) +
                   (salida.isEmpty() ? QString() : QStringLiteral("\n") + salida));
    }
    delete proceso;
    return entregado;
}
