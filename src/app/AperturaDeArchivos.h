#pragma once
// Opening a file the program wrote (a spreadsheet, a report) with a program of the desktop, and
// saying why when none opens it: an opener that finds nothing to open the file with says so
// only on a terminal the user never sees.
#include <QString>

// What is opened, for the reasons given to the user: its kind by extension (".xlsx") and
// whether it is said "la" (una planilla) or "lo" (un reporte).
struct TArchivoParaAbrir {
    QString archivo;
    QString extension;
    bool femenino = true;
};

// Starts programa on the file, or the desktop's opener (xdg-open) when programa is empty.
// Empty when the file was opened (or the program is still at it), otherwise why not, in
// Spanish and without a final period.
QString abro_archivo(const TArchivoParaAbrir& a, const QString& programa = QString());
