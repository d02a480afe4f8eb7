#pragma once
// The HTML report: one or more lists turned into one page, written to a new file in the
// user's temporary folder and opened with the desktop's program for web pages (xdg-open).
//
// Every text taken from a list or given as a title is written as typed: "&", "<", ">" and '"'
// as entities and every character outside ASCII as a numeric character reference, so the page
// shows the same in any browser whatever encoding it assumes (the file is plain ASCII).
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;
class TListViewEx;

// The first heading of every report; nothing in the program sets it.
extern QString CabezalReportes;

// Writes the report of the lists and opens it; the type and title of each list are read at the
// list's index: 1 every column, 2 caption and first cell, 3 caption and first two cells (any
// other type writes no table). A list without rows writes nothing. Returns the file written.
// A file that cannot be written raises std::runtime_error with the reason; nothing is opened
// then. The page is opened without waiting on the desktop's program (the windows stay live
// while it runs): when no program opens it, an error box says why and names the file written,
// which stays, once the event loop learns it.
QString GeneroRepHTMLEx(const QString& titulo, const QString& subtitulo,
                        const QList<const TListViewEx*>& listas, const QList<int>& tipos,
                        const QStringList& titulos);

// The page itself, written to a device.
void EscriboRepHTML(QIODevice& destino, const QString& titulo, const QString& subtitulo,
                    const QList<const TListViewEx*>& listas, const QList<int>& tipos,
                    const QStringList& titulos);

// The text as the page writes it (see above).
QString EscHtml(const QString& texto);

// The user's temporary folder.
QString WinTmpDir();
// A new, empty file of a unique name in the temporary folder, readable and writable by the
// user alone: "GES", a unique part and the extension (with its dot). Raises std::runtime_error
// when none can be made.
QString WinTmpFile(const QString& extension);
