#pragma once
// The mail component: a message with subject, body, recipients and attachments handed to the
// desktop's mail program (xdg-email, started with an argument list, never through a shell), for
// the user to look at and send. The installed mail programs come from the machine's settings
// ("SOFTWARE\Clients\Mail"); the user's choice is the program setting "MailClient". xdg-email
// opens the desktop's default mail program whatever the choice, and the pick list says so.
#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;

struct TAttachment {
    QString FileName;
    QString DisplayName;
};

class TAttachments {
public:
    TAttachment& add();
    TAttachment& get_item(int i) { return m_items[i]; }
    const TAttachment& get_item(int i) const { return m_items[i]; }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    // An empty display name shows the file name.
    void AddAttachment(const QString& FileName, const QString& DisplayName = QString());

private:
    QList<TAttachment> m_items;
};

struct TRecipient {
    QString email;
    QString Name;
};

class TRecipients {
public:
    TRecipient& add();
    TRecipient& get_item(int i) { return m_items[i]; }
    const TRecipient& get_item(int i) const { return m_items[i]; }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    // Nothing is added for an empty address; the address is kept trimmed, an empty name
    // becomes the address.
    void AddMail(const QString& Email, const QString& Name = QString());

private:
    QList<TRecipient> m_items;
};

class TMailClient {
public:
    // Reads the installed mail programs and selects the one the user chose (letter case
    // ignored), else the first; none installed leaves no choice (-1).
    TMailClient();

    // Empties attachments, body and recipients; the subject stays.
    void Clear();
    // Fills the pick list with the mail programs and selects the chosen one; picking another
    // one there makes it the choice, remembered in the setting "MailClient". Its tip says that the
    // desktop's mail program opens whatever is chosen.
    void Cargo_Combo_Programas(QComboBox* Combo);
    // Hands the message to the mail program. True when it got there; otherwise the reason was
    // shown (no mail program, a missing or unreadable attachment, xdg-email missing, or
    // xdg-email failing, with its exit status and what it said).
    bool Send();

    int ClientIndex() const { return fClientIndex; }
    const QStringList& MailClients() const { return FMailClients; }

    // The name the list shows for the desktop's mail program when the settings name none.
    static QString ProgramaDelEscritorio();
    // The pick list's tip: which program opens.
    static QString AvisoDelPrograma();
    // What is started: the program and its arguments for the current message (one mailto:
    // address holding recipients, subject, body and attachments).
    static QString Programa() { return QStringLiteral("xdg-email"); }
    QStringList Argumentos() const;

    QString Subject;
    QStringList Body;
    TAttachments AttachmentFiles;
    TRecipients MailTo;
    TRecipients MailCC;
    TRecipients MailBCC;

private:
    bool SendMailMapi();
    bool Entregar();
    void ProgramasChange(QComboBox* Combo);

    int fClientIndex = -1;
    QStringList FMailClients;
};

// The program's mail component, made at start-up.
extern TMailClient* MapiMail;
