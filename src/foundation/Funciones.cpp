#include "Funciones.h"
#include <QStringList>
#include <cstdio>
QString saco_campo(const QString& text, int n, QChar sep, QChar, bool trim) {
    if (text.isEmpty()) return {};
    QString s; bool q = false;
    for (QChar c : text) { if (c == '"') q = !q; s += (c == sep && !q) ? QChar('|') : c; }
    QStringList f = s.split('|');
    if (n < 1 || n > f.size()) return {};
    QString r = f[n - 1]; r.remove('"');
    return trim ? r.trimmed() : r;
}
QString Saco_espacios_de_mas(const QString& s) { QString r = s; while (r.contains("  ")) r.replace("  ", " "); return r; }
QString pongo_ceros(const QString& s) { QString r = s; r.replace(' ', '0'); return r; }
DialogHandler::~DialogHandler() = default;
void DialogHandler::error(const QString& m) { fprintf(stderr, "%s\n", qPrintable(m)); }
bool DialogHandler::confirm(const QString&) { return false; }
void DialogHandler::report(const QString& m) { fprintf(stderr, "%s\n", qPrintable(m)); }
static DialogHandler g_default; static DialogHandler* g_h = &g_default;
DialogHandler* setDialogHandler(DialogHandler* h) { DialogHandler* o = g_h; g_h = h ? h : &g_default; return o; }
void AvisoError(const QString& m) { g_h->error(m); }
bool Confirmacion(const QString& q) { return g_h->confirm(q); }
void muestroAvisoDeError(const QString& f, const QString& d, const std::exception*, const QString& o) { g_h->report("Formulario: " + f + "\nDescripción: " + d + "\n\nOtros Datos: " + o); }
