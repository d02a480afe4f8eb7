#pragma once
// Opening a file the program wrote (a spreadsheet, a report) with a program of the desktop, and
// saying why when none opens it: an opener that finds nothing to open the file with says so
// only on a terminal the user never sees.
#include <QString>

#include <functional>

class QObject;

// What is opened, for the reasons given to the user: its kind by extension (".xlsx") and
// whether it is said "la" (una planilla) or "lo" (un reporte).
struct TArchivoParaAbrir {
    QString archivo;
    QString extension;
    bool femenino = true;
};

// Starts programa on the file, or the desktop's opener (xdg-open) when programa is empty, and
// waits while it may still fail (a few seconds at most). Empty when the file was opened (or the
// program is still at it), otherwise why not, in Spanish and without a final period.
QString abro_archivo(const TArchivoParaAbrir& a, const QString& programa = QString());

// The same without waiting: answers as soon as the opener is started, so that the windows stay
// live while a desktop that runs the file's program in the foreground keeps its opener running.
// alTerminar gets the answer of abro_archivo through the event loop, unless contexto is gone
// by then.
void abro_archivo_sin_esperar(const TArchivoParaAbrir& a, QObject* contexto,
                              const std::function<void(const QString& porque)>& alTerminar,
                              const QString& programa = QString());
