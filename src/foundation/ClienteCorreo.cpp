#include "ClienteCorreo.h"

#include "Funciones.h"
#include "Registro.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

TMailClient* MapiMail = nullptr;

namespace {

const QString kClave = QStringLiteral("MailClient");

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

QStringList TMailClient::Argumentos() const {
    // Each value is one argument of its own: no shell ever reads it, and an option name is
    // always followed by its value, so a value that looks like an option stays a value.
    QStringList args{QStringLiteral("--utf8")};
    const struct {
        const char* option;
        const TRecipients* list;
    } recipients[] = {{"--to", &MailTo}, {"--cc", &MailCC}, {"--bcc", &MailBCC}};
    for (const auto& r : recipients) {
        for (int i = 0; i < r.list->Count(); ++i)
            args << QLatin1String(r.option) << r.list->get_item(i).email;
    }
    if (!Subject.isEmpty())
        args << QStringLiteral("--subject") << Subject;
    if (!Body.isEmpty())
        args << QStringLiteral("--body") << Body.join(QLatin1String("\r\n"));
    for (int i = 0; i < AttachmentFiles.Count(); ++i)
        args << QStringLiteral("--attach") << AttachmentFiles.get_item(i).FileName;
    return args;
}

bool TMailClient::SendMailMapi() {
    if (fClientIndex < 0) {
        AvisoError(QStringLiteral(
            "Falta definir el cliente de correo a utilizar (Outlook, Hotmail, Thunderbird, etc)"));
        return false;
    }
    for (int i = 0; i < AttachmentFiles.Count(); ++i) {
        const QString file = AttachmentFiles.get_item(i).FileName;
        if (!QFileInfo(file).isFile()) {
            AvisoError(QStringLiteral("No se encontró el archivo adjunto: ") + file);
            return false;
        }
    }
    if (!QProcess::startDetached(Programa(), Argumentos())) {
        AvisoError(QStringLiteral("No se pudo abrir el programa de correo (%1). Verifique que "
                                  "esté instalado.")
                       .arg(Programa()));
        return false;
    }
    return true;
}
