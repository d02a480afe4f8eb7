#pragma once
// The one way the program parses XML that comes from outside (relay answers, certificate-of-
// origin files, signer answers): no network, no DTD (a document that declares one is refused,
// so no entity is ever loaded or expanded) and nothing over 16 MiB.
#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

class XmlDoc {
public:
    static constexpr qsizetype kMaxSize = 16 * 1024 * 1024;

    XmlDoc() = default;
    ~XmlDoc();
    XmlDoc(XmlDoc&& other) noexcept : m_doc(other.m_doc) { other.m_doc = nullptr; }
    XmlDoc& operator=(XmlDoc&& other) noexcept;
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // A null document and a message in Spanish in *error when the input is refused.
    static XmlDoc parse(const QByteArray& data, QString* error = nullptr);
    // A document that is already text: read as the characters it holds, whatever encoding its
    // declaration names.
    static XmlDoc parseText(const QString& text, QString* error = nullptr);
    static XmlDoc parseFile(const QString& path, QString* error = nullptr);

    bool isNull() const { return m_doc == nullptr; }
    explicit operator bool() const { return m_doc != nullptr; }
    xmlDocPtr doc() const { return m_doc; }
    // The document element (null for a null document).
    xmlNodePtr root() const;
    // Hands the document over to the caller, who frees it with xmlFreeDoc.
    xmlDocPtr release();

private:
    explicit XmlDoc(xmlDocPtr doc) : m_doc(doc) {}
    // `encoding` null: as the bytes and their declaration say.
    static XmlDoc parseBytes(const QByteArray& data, const char* encoding, QString* error);
    xmlDocPtr m_doc = nullptr;
};
